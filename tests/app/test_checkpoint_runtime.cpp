// Checkpoints through the real runtime, started stand-alone in a child
// process: it asks for one once its checkpoint period has passed, and not
// before.
#include "app/checkpoint.h"
#include "app/qvex_error.h"

#include "test_state_support.h"

#include <boinc/boinc_api.h>

#include <chrono>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace state_test;

enum runtime_outcome {
    taken_in_time = 0,
    taken_too_early = 1,
    never_taken = 2,
    taken_again_at_once = 3,
    init_failed = 4,
    error_raised = 5,
    not_taken_as_expected = 6,
};

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The unforced call that gave a state file: when it began and when it had
// returned, in seconds after the clock's start.
struct taken_call {
    double began = -1.0;
    double returned = -1.0;  // negative: no call gave one
};

// Calls the unforced checkpoint every 20 ms, the first call at once, until
// `wait` after `start` or until a state file appears.
taken_call first_call_giving_state_file(clock_type::time_point start, std::chrono::milliseconds wait) {
    while (clock_type::now() - start < wait) {
        const double began = seconds_since(start);
        checkpoint(false);
        if (file_exists("state.qvx")) return {began, seconds_since(start)};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// The runtime's clock and this one may round differently: a hundredth of a
// second of slack. A stall of this process between two statements makes a
// checkpoint legitimately due, so a checkpoint counts as too early only when
// the call that gave it had returned before this much time had passed.
constexpr double period_seconds = 0.99;

// The child's part: start the runtime, then checkpoint as the search does.
[[noreturn]] void checkpoint_under_runtime(bool with_period_of_one_second) {
    if (with_period_of_one_second) {
        write_file("init_data.xml", "<app_init_data><checkpoint_period>1</checkpoint_period></app_init_data>\n");
    }
    // Started before the runtime, whose countdown begins in boinc_init: a
    // stall of this process anywhere after it only makes the checkpoint
    // come later on this clock, never sooner.
    const auto start = clock_type::now();
    if (boinc_init() != 0) _exit(init_failed);
    try {
        write_file("result.qvx", "<result>\n");
        if (!with_period_of_one_second) {
            // Stand-alone without init data: a period of minutes.
            _exit(first_call_giving_state_file(start, std::chrono::milliseconds(1500)).returned < 0
                      ? not_taken_as_expected
                      : taken_too_early);
        }
        // Due a second after the runtime's start; the first call comes right
        // after it.
        const taken_call taken = first_call_giving_state_file(start, std::chrono::milliseconds(5000));
        if (taken.returned < 0) _exit(never_taken);
        if (taken.returned < period_seconds) _exit(taken_too_early);
        // Taken: the countdown starts again inside that call, so the next
        // call writes nothing unless a second has passed since it began.
        std::remove("state.qvx");
        checkpoint(false);
        if (file_exists("state.qvx") && seconds_since(start) - taken.began < period_seconds)
            _exit(taken_again_at_once);
        _exit(taken_in_time);
    } catch (const qvex_error& e) {
        e.print();
        _exit(error_raised);
    }
}

// How the child's run went, in words.
std::string run_child(bool with_period_of_one_second) {
    pid_t child = fork();
    if (child == 0) checkpoint_under_runtime(with_period_of_one_second);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "no exit";
    switch (WEXITSTATUS(status)) {
        case taken_in_time: return "taken in time";
        case taken_too_early: return "taken too early";
        case never_taken: return "never taken";
        case taken_again_at_once: return "taken again at once";
        case init_failed: return "boinc_init failed";
        case error_raised: return "error raised";
        case not_taken_as_expected: return "not taken, as expected";
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

class CheckpointRuntime : public RunDirectory {};

TEST_F(CheckpointRuntime, APeriodOfOneSecondGivesACheckpointAfterASecond) {
    EXPECT_EQ(run_child(true), "taken in time");
}

TEST_F(CheckpointRuntime, StandAloneWithoutInitDataNoCheckpointIsDueForMinutes) {
    EXPECT_EQ(run_child(false), "not taken, as expected");
}

}  // namespace
