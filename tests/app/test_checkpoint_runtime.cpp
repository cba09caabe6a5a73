// Checkpoints through the real runtime, started stand-alone in a child
// process: it asks for one once its checkpoint period has passed, and not
// before.
#include "app/checkpoint.h"
#include "app/qvex_error.h"

#include "test_state_support.h"

#include <boinc/boinc_api.h>

#include <chrono>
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

// Calls the unforced checkpoint every 20 ms until `wait` after `start` and
// returns how long after `start` a state file appeared, or a negative
// duration.
double seconds_until_state_file(clock_type::time_point start, std::chrono::milliseconds wait) {
    while (clock_type::now() - start < wait) {
        checkpoint(false);
        if (file_exists("state.qvx")) return std::chrono::duration<double>(clock_type::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1.0;
}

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
            _exit(seconds_until_state_file(start, std::chrono::milliseconds(1500)) < 0 ? not_taken_as_expected
                                                                                        : taken_too_early);
        }
        checkpoint(false);
        if (file_exists("state.qvx")) _exit(taken_too_early);
        double seconds = seconds_until_state_file(start, std::chrono::milliseconds(5000));
        if (seconds < 0) _exit(never_taken);
        // A second from the runtime's start; the hundredth allows for its
        // clock and this one rounding differently.
        if (seconds < 0.99) _exit(taken_too_early);
        // Taken: the countdown starts again, so the next call writes nothing.
        std::remove("state.qvx");
        checkpoint(false);
        if (file_exists("state.qvx")) _exit(taken_again_at_once);
        _exit(taken_in_time);
    } catch (const qvex_error& e) {
        e.print();
        _exit(error_raised);
    }
}

int run_child(bool with_period_of_one_second) {
    pid_t child = fork();
    if (child == 0) checkpoint_under_runtime(with_period_of_one_second);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class CheckpointRuntime : public RunDirectory {};

TEST_F(CheckpointRuntime, APeriodOfOneSecondGivesACheckpointAfterASecond) {
    EXPECT_EQ(run_child(true), taken_in_time);
}

TEST_F(CheckpointRuntime, StandAloneWithoutInitDataNoCheckpointIsDueForMinutes) {
    EXPECT_EQ(run_child(false), not_taken_as_expected);
}

}  // namespace
