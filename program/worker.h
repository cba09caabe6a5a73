// The run of the one work unit of the process, from opening the work-unit
// file to the end of the process.
#ifndef QVX_PROGRAM_WORKER_H
#define QVX_PROGRAM_WORKER_H

#include <string>

// Reads the work unit, starts or restores the run, searches it and ends
// the process: status 0 through the runtime's finish call, -code after a
// qvex_error. Never returns.
[[noreturn]] void worker();

// The search of the work unit; releases the sample buffers afterwards.
// Returns the search's status (0 on success).
int qvex_do_work();

// The ending of a result overflow (code 9): a summary, progress 1, a forced
// checkpoint and a successful finish. Never returns.
[[noreturn]] void handle_result_overflow(const std::string& where);

#endif
