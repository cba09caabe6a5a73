// Runs the built quorvex in a working directory and kills it on the spot
// (SIGKILL, nothing flushed) when the test sees the moment it waits for, as a
// host that loses power would.
#ifndef QVX_TESTS_APP_QUORVEX_STOP_H
#define QVX_TESTS_APP_QUORVEX_STOP_H

#include <functional>
#include <string>
#include <vector>

#include "quorvex_run.h"

struct stopped_run {
    bool stopped = false;  // killed because `stop_when` said so
    bool exited = false;   // ended by itself
    int status = -1;       // its exit status when it ended by itself
};

// Starts quorvex with `args` in `dir` and asks `stop_when` every few
// milliseconds until the run ends; kills it the first time the answer is
// true. A run that takes longer than `timeout_seconds` is killed too (and is
// neither stopped nor exited).
stopped_run run_quorvex_until(const work_dir& dir, const std::function<bool()>& stop_when,
                              const std::vector<std::string>& args = {}, int timeout_seconds = 60);

#endif
