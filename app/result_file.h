// The result file: the run state's start, the fresh frame, the end that a
// completed search writes, and the summary of the run on standard error.
#ifndef QVX_APP_RESULT_FILE_H
#define QVX_APP_RESULT_FILE_H

#include <cstdio>
#include <string>

// Logical name of the result file; the runtime resolves it.
constexpr char result_file_name[] = "result.qvx";

// The frame's fixed texts.
constexpr const char* result_open_tag = "<result>\n";
constexpr const char* result_version_tag = "<quorvex_version>8.22</quorvex_version>\n";
constexpr const char* result_close_tag = "</result>";

// The result file's physical path, set by qvex_init_state.
extern std::string result_file_path;

// Whether outfile is open (qvex_init_state opens it, write_result_end closes it).
extern bool outfile_is_open;

// Whether a group header line was written (the run writes none).
extern bool result_group_written;

// Starts the run state: processor clock, resume position at the start of the
// plan, progress 0, fresh best records, outfile opened for appending on the
// resolved result file. Returns 0; failures are thrown (code 5 when something
// other than a regular file stands in the result file's place).
int qvex_init_state();

// A fresh run's frame: empties the result file, writes "<result>" and the
// work-unit header, and raises the XML indentation by 2 for the records that
// follow. Failures are thrown (code 5 when the file cannot be created or is
// not a regular file, 3 when it cannot be written).
void initialize_for_wu();

// A fresh run's frame: "<result>" and the header's XML, written to `file`
// at the indentation level raised by 2 (which stays raised for the records
// that follow). Returns 0.
int write_result_frame(FILE* file);

// The frame that a fresh run of the current work unit writes, as text: the
// bytes a result file it began starts with.
std::string result_frame_text();

// Appends `text` to outfile as bytes (the runtime's printf refuses texts
// longer than its own format buffer, which a record with long power-over-time
// arrays can be). False when the write failed; the caller raises its error.
bool append_result_text(const std::string& text);

// The end of a completed search, after its last checkpoint: the best
// records, the version element, the summary, "</result>" and the close of
// outfile. A failed write or close is thrown as code 3: a result file that did
// not reach the disk never ends the run as a success.
void write_result_end();

// The run's best signals, counts and processor time on standard error.
void print_signal_summary();

// Group lines of the result file; the run calls none of them.
int result_group_write_header();
int result_group_end();
int result_group_reset();
void stderr_newline();

#endif
