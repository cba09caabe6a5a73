// A run stopped at any point and restarted loses no record and writes none
// twice. Each run is a child process that a stand-in search drives through
// the real start, checkpoint and end of the run driver; a stop is the child
// ending on the spot, with nothing flushed.
#include "app/checkpoint.h"
#include "app/qvex_error.h"
#include "app/state_file.h"
#include "program/worker.h"

#include "test_state_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <csignal>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace state_test;

enum stop_point {
    run_to_the_end,
    after_record,       // the step's record written, its checkpoint not taken
    at_result_synced,   // inside the step's checkpoint: result on disk, state file old
    at_state_replaced,  // inside the step's checkpoint: both on disk, runtime not told
    after_end,          // the result file complete, the runtime's finish not reached
};

struct stop {
    stop_point where;
    int step;  // plan step; the plan's length names the final checkpoint
};

constexpr int exit_stopped = 40;
constexpr int exit_finished = 41;
constexpr int exit_wrong_counts = 42;
constexpr int exit_error = 43;

stop planned_stop;
int step_in_work = 0;
// The child writes into it the step it starts at (an int), then, when
// reporting steps, one byte after each step's checkpoint.
int progress_fd = -1;
bool report_steps = false;

void stop_inside_checkpoint(checkpoint_stage stage) {
    if (step_in_work != planned_stop.step) return;
    if ((stage == checkpoint_result_synced && planned_stop.where == at_result_synced) ||
        (stage == checkpoint_state_replaced && planned_stop.where == at_state_replaced)) {
        _exit(exit_stopped);
    }
}

// The run of one process: start or resume, then one spike per plan step
// (peak power step + 1) with a checkpoint after each, then the end.
[[noreturn]] void run_process(stop s) {
    // The run's own lines (summary, errors) go to a log beside its files.
    if (std::freopen("run.log", "a", stderr) == nullptr) _exit(exit_error);
    try {
        planned_stop = s;
        checkpoint_stage_hook = stop_inside_checkpoint;
        qvex_init_state();
        begin_or_resume_run(analysis_state);
        const int start = analysis_state.icfft;
        if (write(progress_fd, &start, sizeof start) != sizeof start) _exit(exit_error);
        for (int i = start; i < num_cfft; ++i) {
            step_in_work = i;
            analysis_state.icfft = i;
            SPIKE_INFO candidate;
            candidate.peak_power = i + 1;
            candidate.fft_len = 64;
            candidate.score = candidate.peak_power;
            if (outfile.printf("%s", candidate.print_xml(0, 0, 1, "spike").c_str()) < 0) _exit(exit_error);
            ++signal_count;
            ++spike_count;
            if (candidate.score > best_spike->score) *best_spike = candidate;
            if (s.where == after_record && s.step == i) _exit(exit_stopped);
            checkpoint(true);
            const char reported = 's';
            if (report_steps && write(progress_fd, &reported, 1) != 1) _exit(exit_error);
        }
        step_in_work = num_cfft;
        checkpoint(true);
        write_result_end();
        if (s.where == after_end) _exit(exit_stopped);
        _exit(signal_count == num_cfft && spike_count == num_cfft ? exit_finished : exit_wrong_counts);
    } catch (const qvex_error& e) {
        e.print();
        _exit(exit_error);
    }
}

// The number of a state file's element `tag`; false when it has none.
bool state_number(const std::string& state, const std::string& tag, int& value) {
    const auto at = state.find("<" + tag + ">");
    return at != std::string::npos && std::sscanf(state.c_str() + at + tag.size() + 2, "%d", &value) == 1;
}

// The number of a state file's element `tag`, or -1 when it has none.
int state_number(const std::string& state, const std::string& tag) {
    int value = -1;
    return state_number(state, tag, value) ? value : -1;
}

// Where a run must start from the state file `state` (empty for none): the
// step after the one it names, as this search has no power-over-time bin in
// progress; 0 without a state file. -1 for a state naming no such position.
int resume_step(const std::string& state) {
    if (state.empty()) return 0;
    int step = -1, bin = 0;
    if (!state_number(state, "ncfft", step) || !state_number(state, "potfreq", bin) || bin != -1) return -1;
    return step + 1;
}

// Reads the step a child reports it started at; -1 when none came within
// `limit`.
int read_start(int fd, std::chrono::seconds limit) {
    pollfd p{fd, POLLIN, 0};
    int start = -1;
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) <= 0 ||
        read(fd, &start, sizeof start) != sizeof start)
        return -1;
    return start;
}

// The message of a restart that did not start where the state file before
// it says, or empty.
std::string wrong_start(const std::string& state_before, int start) {
    const int resume = resume_step(state_before);
    if (start == resume && resume >= 0) return "";
    const std::string started =
        "a run " + (start < 0 ? std::string("reported no start") : "started at step " + std::to_string(start));
    if (state_before.empty()) return started + " without a state file, not at step 0";
    return started + " from a state file naming step " + std::to_string(state_number(state_before, "ncfft")) +
           " and bin " + std::to_string(state_number(state_before, "potfreq")) + ", not at step " +
           std::to_string(resume);
}

// Runs one process to its end; fails the test when it did not start where
// the state file says.
int run_in_child(stop s) {
    const std::string before = read_file("state.qvx");
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        progress_fd = fds[1];
        run_process(s);
    }
    close(fds[1]);
    const int start = child < 0 ? -1 : read_start(fds[0], std::chrono::seconds(30));
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    // A child that failed before it started reports none; its status says so.
    const std::string wrong = start < 0 ? "" : wrong_start(before, start);
    if (!wrong.empty()) {
        ADD_FAILURE() << wrong;
        return -1;
    }
    return WEXITSTATUS(status);
}

// Each spike of a plan of `steps` once, the last also as the best, and one end.
void expect_each_record_once(const std::string& result, int steps) {
    ASSERT_EQ(result.compare(0, 9, "<result>\n"), 0);
    for (int peak = 1; peak < steps; ++peak) {
        EXPECT_EQ(count_of(result, "<peak_power>" + std::to_string(peak) + "</peak_power>"), 1u) << peak;
    }
    EXPECT_EQ(count_of(result, "<peak_power>" + std::to_string(steps) + "</peak_power>"), 2u);
    EXPECT_EQ(count_of(result, "<best_spike>"), 1u);
    EXPECT_EQ(count_of(result, "<best_gaussian>"), 1u);
    EXPECT_EQ(count_of(result, "<quorvex_version>"), 1u);
    EXPECT_EQ(count_of(result, "</result>"), 1u);
    EXPECT_EQ(result.substr(result.size() - 9), "</result>");
}

struct crash_case {
    const char* what;
    std::vector<stop> stops;  // one process per stop, then one that finishes
};

class CheckpointCrash : public RunDirectory {};

TEST_F(CheckpointCrash, EveryRecordIsInTheResultFileExactlyOnce) {
    const crash_case cases[] = {
        {"no stop", {}},
        {"a record written after the last checkpoint", {{after_record, 4}}},
        {"before the first checkpoint", {{after_record, 0}}},
        {"result flushed, state file not yet replaced", {{at_result_synced, 4}}},
        {"both files written, runtime not told", {{at_state_replaced, 4}}},
        {"inside the final checkpoint", {{at_result_synced, test_plan_steps}}},
        {"after the final checkpoint's state file", {{at_state_replaced, test_plan_steps}}},
        {"after the end was written", {{after_end, 0}}},
        {"stopped again after the restart", {{after_record, 2}, {at_result_synced, 6}, {after_end, 0}}},
        {"stopped twice at the same step", {{at_result_synced, 5}, {at_result_synced, 5}}},
    };
    for (const crash_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("state.qvx");
        std::remove("result.qvx");
        for (const stop& s : c.stops) ASSERT_EQ(run_in_child(s), exit_stopped);
        ASSERT_EQ(run_in_child({run_to_the_end, 0}), exit_finished) << read_file("run.log");

        expect_each_record_once(read_file("result.qvx"), test_plan_steps);
    }
}

// A child that reports each step's checkpoint through a pipe.
struct reporting_child {
    pid_t pid = -1;
    int reports = -1;  // the pipe's end to read
};

reporting_child start_reporting_child() {
    reporting_child child;
    int fds[2];
    if (pipe(fds) != 0) return child;
    child.pid = fork();
    if (child.pid == 0) {
        close(fds[0]);
        progress_fd = fds[1];
        report_steps = true;
        run_process({run_to_the_end, 0});
    }
    close(fds[1]);
    child.reports = fds[0];
    return child;
}

enum class wait_outcome { reported, ended, timed_out };

// Waits for `n` more reports, each within `limit`; `ended` when the child
// closed its end first.
wait_outcome wait_for_reports(int fd, int n, std::chrono::seconds limit) {
    const int limit_ms = static_cast<int>(std::chrono::milliseconds(limit).count());
    for (int got = 0; got < n; ++got) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, limit_ms) <= 0) return wait_outcome::timed_out;
        char byte;
        if (read(fd, &byte, 1) != 1) return wait_outcome::ended;
    }
    return wait_outcome::reported;
}

// Where a kill left the run: a state file of the killed child's own whose
// step lies before the plan's last, with records, is a kill mid-run.
bool landed_mid_run(const std::string& before, const std::string& after, int steps) {
    if (after.empty() || after == before) return false;
    const int step = state_number(after, "ncfft");
    return step >= 0 && step < steps - 1 && state_number(after, "signal_count") > 0;
}

// Stops that fall anywhere, inside a write or a rename included: each child
// is killed after a random number of its steps, at a random moment within
// about two steps' time, again and again; then one finishes. Only a kill
// that left a state file of the killed child's own, inside the search and
// with records, counts; a child that finished before its kill ends the
// round, and the next round starts afresh.
TEST_F(CheckpointCrash, KilledAtRandomMomentsEveryRecordIsStillThereOnce) {
    constexpr int steps = 300;
    constexpr int kills_per_round = 6;
    constexpr int wanted_mid_run = 30;
    constexpr int max_rounds = 20;
    constexpr auto report_limit = std::chrono::seconds(30);
    plan_.assign(steps, ChirpFftPair_t{});
    for (int i = 0; i < steps; ++i) plan_[i].fft_len = 8;
    chirp_fft_pairs = plan_.data();
    num_cfft = steps;

    // An unbroken child gives the length of a step, checkpoint included.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in_child({run_to_the_end, 0}), exit_finished) << read_file("run.log");
    const auto step_time = std::chrono::duration_cast<std::chrono::microseconds>(
        (std::chrono::steady_clock::now() - start) / steps);
    expect_each_record_once(read_file("result.qvx"), steps);

    std::mt19937 random(20261226);
    std::uniform_int_distribution<long long> within_steps(0, 2 * step_time.count());
    int mid_run = 0, killed = 0, finished_first = 0;
    std::string where;  // each kill: the step of the state file it left, "-" for none of its own
    for (int round = 0; round < max_rounds && mid_run < wanted_mid_run; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::remove("state.qvx");
        std::remove("result.qvx");
        bool finished = false;
        for (int k = 0; k < kills_per_round; ++k) {
            const std::string before = read_file("state.qvx");
            const int resume = std::max(0, resume_step(before));
            std::uniform_int_distribution<int> reports(0, std::max(0, steps - resume - 1));

            const reporting_child child = start_reporting_child();
            ASSERT_GE(child.pid, 0);
            // Every restart resumes where the state file says; one that began
            // afresh would still end with every record once. A child that did
            // not is killed at once and fails the test.
            const std::string wrong = wrong_start(before, read_start(child.reports, report_limit));
            const wait_outcome waited =
                wrong.empty() ? wait_for_reports(child.reports, reports(random), report_limit) : wait_outcome::ended;
            if (waited == wait_outcome::reported)
                std::this_thread::sleep_for(std::chrono::microseconds(within_steps(random)));
            kill(child.pid, SIGKILL);
            int status = 0;
            const pid_t ended = waitpid(child.pid, &status, 0);
            close(child.reports);
            ASSERT_EQ(ended, child.pid);
            ASSERT_EQ(wrong, "") << "after " << killed << " kills in all";
            ASSERT_NE(waited, wait_outcome::timed_out) << "a child reported no step within 30 s";
            // A child that closed its pipe before the kill ended by itself.
            ASSERT_TRUE(waited != wait_outcome::ended || WIFEXITED(status)) << read_file("run.log");
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), exit_finished) << read_file("run.log");
                ++finished_first;
                finished = true;
                break;
            }
            ++killed;
            const std::string after = read_file("state.qvx");
            if (landed_mid_run(before, after, steps)) ++mid_run;
            where += after.empty() || after == before ? "- " : std::to_string(state_number(after, "ncfft")) + " ";
        }
        if (!finished) {
            ASSERT_EQ(run_in_child({run_to_the_end, 0}), exit_finished) << read_file("run.log");
        }
        expect_each_record_once(read_file("result.qvx"), steps);
        if (HasFailure()) return;
    }
    const std::string tally = std::to_string(mid_run) + " of " + std::to_string(killed) +
                              " kills landed mid-run; children that finished before their kill: " +
                              std::to_string(finished_first) +
                              "; the state file's step after each kill (- for none of the killed child's own): " + where;
    EXPECT_GE(mid_run, wanted_mid_run) << "too few kills landed mid-run: " << tally;
    std::cout << tally << "\n";
}

// A fresh run writes its records inside <result>, two blanks deep; a
// restarted one appends at level 0.
TEST_F(CheckpointCrash, RestartAppendsAtLevelZeroWhileAFreshRunWritesAtLevelTwo) {
    ASSERT_EQ(run_in_child({after_record, 3}), exit_stopped);
    ASSERT_EQ(run_in_child({run_to_the_end, 0}), exit_finished);
    const std::string result = read_file("result.qvx");
    EXPECT_NE(result.find("\n  <spike>\n    <peak_power>1</peak_power>\n"), std::string::npos);
    EXPECT_NE(result.find("\n  <spike>\n    <peak_power>3</peak_power>\n"), std::string::npos);
    EXPECT_NE(result.find("\n<spike>\n  <peak_power>4</peak_power>\n"), std::string::npos);
    EXPECT_NE(result.find("\n<best_spike>\n  <peak_power>10</peak_power>\n"), std::string::npos);
    EXPECT_NE(result.find("</quorvex_version>\n</result>"), std::string::npos);

    std::remove("state.qvx");
    std::remove("result.qvx");
    ASSERT_EQ(run_in_child({run_to_the_end, 0}), exit_finished);
    const std::string fresh = read_file("result.qvx");
    EXPECT_NE(fresh.find("\n  <best_spike>\n    <peak_power>10</peak_power>\n"), std::string::npos);
}

// A result overflow ends the run as a success after a forced checkpoint: the
// records written so far are on the disk, the state file describes them, and
// the file has no end.
TEST_F(CheckpointCrash, AResultOverflowEndsWithAForcedCheckpoint) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (std::freopen("run.log", "a", stderr) == nullptr) _exit(exit_error);
        try {
            qvex_init_state();
            begin_or_resume_run(analysis_state);
            analysis_state.icfft = 6;
            SPIKE_INFO candidate;
            candidate.peak_power = 5.5;
            candidate.fft_len = 64;
            outfile.printf("%s", candidate.print_xml(0, 0, 1, "spike").c_str());
            signal_count = spike_count = 1;
            handle_result_overflow("in worker()");
        } catch (const qvex_error& e) {
            e.print();
        }
        _exit(exit_error);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file("run.log");
    const std::string result = read_file("result.qvx");
    EXPECT_NE(result.find("<peak_power>5.5</peak_power>"), std::string::npos) << result;
    EXPECT_TRUE(result.size() > 9 && result.compare(result.size() - 9, 9, "</spike>\n") == 0) << result;
    const std::string state = read_file("state.qvx");
    EXPECT_NE(state.find("<ncfft>6</ncfft>\n"), std::string::npos) << state;
    EXPECT_NE(state.find("<signal_count>1</signal_count>\n"), std::string::npos);
    EXPECT_NE(state.find("<prog>0.99999990</prog>\n"), std::string::npos);
    EXPECT_NE(state.find("<result_length>" + std::to_string(result.size()) + "</result_length>"), std::string::npos);
    const std::string log = read_file("run.log");
    EXPECT_NE(log.find("Quorvex Informational message -9 result_overflow\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Spike count:    1\n"), std::string::npos) << log;
}

}  // namespace
