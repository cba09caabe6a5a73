// The frame of the result file: its opening for a fresh run and, until the
// search exists, the end that the search will write. Kept in one place so
// that the run-state and result-file code can take it over whole.
#ifndef QVX_APP_RESULT_FRAME_H
#define QVX_APP_RESULT_FRAME_H

#include <cstdio>

constexpr const char* result_open_tag = "<result>\n";
constexpr const char* result_version_tag = "<quorvex_version>8.22</quorvex_version>\n";
constexpr const char* result_close_tag = "</result>";

// qvex_init_state, the fresh frame's file handling and the end of the file
// live with the run state in result_file.h.
#include "app/result_file.h"

// A fresh run's frame: "<result>" and the header's XML, written to `file`
// at the indentation level raised by 2 (which stays raised for the records
// that follow). Returns 0.
int write_result_frame(FILE* file);

// Stands in for the search until it exists: ends the result file as the end
// of the search does (write_result_end: best records, version tag, summary,
// "</result>", the indentation lowered again, outfile closed). Returns 0;
// raises code 3 on a failed write or close.
int end_result_without_search();

#endif
