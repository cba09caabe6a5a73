// Runs of the built program in a working directory that a test can stop at
// any moment: started in the background, its output appended to "run.log".
#ifndef QVX_TESTS_TASK_PROGRAM_RUN_H
#define QVX_TESTS_TASK_PROGRAM_RUN_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/app/quorvex_run.h"

using run_clock = std::chrono::steady_clock;

// What the runs in `dir` wrote: their output ("run.log") and their standard
// error after the runtime redirected it ("stderr.txt").
std::string program_log(const work_dir& dir);

// Starts quorvex in `dir`. A `control` that is not empty starts the test
// program quorvex_checkpoint_test instead, with that checkpoint control
// (tests/app/checkpoint_control.h), such as "every_ms=20".
pid_t start_program(const work_dir& dir, const std::string& control = "");

// How a process ended.
struct program_end {
    bool killed = false;  // by the SIGKILL of end_program
    bool exited = false;
    int status = -1;      // exit status when exited
};

// Waits up to `delay` for the process to end by itself, then kills it with
// SIGKILL; a process that ends on its own just before the kill counts as
// ended by itself.
program_end end_program(pid_t pid, run_clock::duration delay);

// A state file that a run left, and when it was first seen after the start.
struct state_seen {
    run_clock::duration at{};
    std::string text;
};

// A run to its end, without a break.
struct unbroken_run {
    bool ok = false;  // exited with status 0
    std::string result;
    std::string log;
    run_clock::duration first_checkpoint{};  // until "state.qvx" first appeared
    run_clock::duration length{};            // until the process ended
    // Every state file the polls of the run saw (every few milliseconds),
    // in the order they appeared: a checkpoint replaced by the next one
    // between two polls is missing.
    std::vector<state_seen> states;
};
unbroken_run run_unbroken(const work_dir& dir, run_clock::duration limit, const std::string& control = "");

#endif
