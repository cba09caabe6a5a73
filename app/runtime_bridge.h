// The calls of the search into the volunteer-computing runtime, each behind a
// small function here, so that the search never knows how progress, fatal
// signals and retries reach the client.
#ifndef QVX_APP_RUNTIME_BRIDGE_H
#define QVX_APP_RUNTIME_BRIDGE_H

#include <cstdio>

// Tells the runtime the fraction of the work done (0 to 1).
void report_fraction_done(double fraction);

// Installs the runtime's handlers for fatal signals; the file-size signal
// stays ignored (see ignore_file_size_signal).
void install_fatal_signal_handlers();

// A write past the file-size limit then fails like one on a full disk
// (code 3) instead of the signal killing the process before the program can
// report it.
void ignore_file_size_signal();

// The project directory of the host's init data ("./" when it gave none).
const char* project_directory();

// How often one plan step may ask for a retry before the run gives up.
constexpr int max_retries_per_step = 3;

// File beside the state file counting the retries of one plan step:
// "<step> <count>\n".
constexpr char retry_file_name[] = "state.qvx.retries";

// Asks the client to restart the task from its last checkpoint after
// `delay_seconds` (an implausible value means a damaged computation on the
// host). A value that is implausible on every try would bring the task back
// for ever, so the retries of the plan step in work (`icfft`) are counted
// across restarts, and its third request ends the run with code 13
// ("Floating point failure") instead. Returns only when the runtime could not
// take the exit (or a test hook took it).
void exit_for_retry(int delay_seconds, const char* reason, bool notice);

// Forgets the counted retries (a fresh run starts with none).
void forget_retries();

// Called instead of the runtime's temporary exit when set; null in a run.
extern void (*temporary_exit_hook)(int delay_seconds, const char* reason, bool notice);

// Opens a file the way the runtime opens its own (boinc_fopen, which retries
// while another process holds the file). Null when it cannot be opened.
FILE* open_runtime_file(const char* path, const char* mode);

#endif
