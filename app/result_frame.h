// The frame of the result file: its opening for a fresh run and, until the
// search exists, the end that the search will write. Kept in one place so
// that the run-state and result-file code can take it over whole.
#ifndef QVX_APP_RESULT_FRAME_H
#define QVX_APP_RESULT_FRAME_H

#include <cstdio>

constexpr const char* result_open_tag = "<result>\n";
constexpr const char* result_version_tag = "<quorvex_version>8.22</quorvex_version>\n";
constexpr const char* result_close_tag = "</result>";

// Start state of a run: resume position at the plan's start, progress 0,
// processor clock base; opens `outfile` on "result.qvx" for appending.
// Returns 0; raises code 1 when the result file cannot be opened.
int qvex_init_state();

// A fresh run's frame: "<result>" and the header's XML, written to `file`
// at the indentation level raised by 2 (which stays raised for the records
// that follow). Returns 0.
int write_result_frame(FILE* file);

// Stands in for the search until it exists: ends the result file as the end
// of the search does (version tag, "</result>", the indentation lowered
// again) and closes `outfile`. Returns 0; raises code 3 on a failed write.
int end_result_without_search();

#endif
