// Whole runs of the test program killed (SIGKILL, as a power cut) right
// after the checkpoint of a chosen call inside a power-over-time pass, so
// that a restart resumes inside that pass whatever the host's speed, and the
// checks that each kill landed where the test planned it.
#ifndef QVX_TESTS_SEARCH_KILLED_RUN_H
#define QVX_TESTS_SEARCH_KILLED_RUN_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/quorvex_run.h"
#include "tests/search/result_records.h"

// The passes as the state file names them.
constexpr int gaussian_pass = 1;
constexpr int pulse_pass = 2;

// A kill: the checkpoint control that makes it (the chosen call counted from
// the start of its own process) and where that call must be.
struct planned_kill {
    const char* control;
    int step, bin;
};

// The resume position of a state file.
struct resume_point {
    int step = -1, bin = -1, pass = -1;
    bool operator<(const resume_point& later) const {
        return std::tie(step, bin) < std::tie(later.step, later.bin);
    }
};

// The number of element `tag` in `text`, or -1 when it is absent.
inline long state_number(const std::string& text, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const auto at = text.find(open);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + open.size(), nullptr, 10);
}

struct kill_outcome {
    bool landed = false;  // killed at the planned call, its checkpoint on the disk
    resume_point state;   // what the state file names
    long records = 0;     // records of the test's kind in the result file
};

// Runs the test program in `dir` with the control of `kill` and checks that
// it got there: killed by SIGKILL after its chosen call in `pass` at the
// planned step and bin, the state file of that checkpoint naming the same
// position and as many records of `kind` as the result file holds. A run
// that `resumes` must have restarted from the state file before it.
inline kill_outcome run_killed(const work_dir& dir, const planned_kill& kill, int pass, const std::string& kind,
                               bool resumes) {
    SCOPED_TRACE(kill.control);
    kill_outcome out;
    const std::size_t logged = dir.read("stderr.txt").size();  // the runtime appends to it
    const quorvex_run run = run_quorvex(dir, {}, "", kill.control);
    const std::string log = run.log.size() >= logged ? run.log.substr(logged) : run.log;
    if (run.exited || run.signal != SIGKILL) {
        ADD_FAILURE() << "the run was never killed at its chosen call (exit status " << run.status << ", signal "
                      << run.signal << ")\n"
                      << log;
        return out;
    }
    const std::string chosen = "Checkpoint control: chosen call at step " + std::to_string(kill.step) + ", bin " +
                               std::to_string(kill.bin) + ", pass " + std::to_string(pass) + " (checkpoint taken)";
    const bool chosen_there = log.find(chosen) != std::string::npos;
    EXPECT_TRUE(chosen_there) << "no \"" << chosen << "\" in\n" << log;
    const bool restarted = log.find("Restarted at") != std::string::npos;
    const bool ignored = log.find("State file ignored") != std::string::npos;
    EXPECT_EQ(restarted, resumes) << (resumes ? "the run did not resume\n" : "the first run resumed\n") << log;
    EXPECT_FALSE(ignored) << log;

    const std::string state = dir.read("state.qvx");
    out.state = {static_cast<int>(state_number(state, "ncfft")), static_cast<int>(state_number(state, "potfreq")),
                 static_cast<int>(state_number(state, "potactivity"))};
    const bool state_there = out.state.step == kill.step && out.state.bin == kill.bin && out.state.pass == pass;
    EXPECT_TRUE(state_there) << "the state file names step " << out.state.step << ", bin " << out.state.bin
                             << ", pass " << out.state.pass << ", not step " << kill.step << ", bin " << kill.bin
                             << ", pass " << pass;
    out.records = static_cast<long>(result_records(dir.read("result.qvx"), kind).size());
    const long counted_records = state_number(state, kind + "_count");
    const bool counted = counted_records == out.records;
    EXPECT_TRUE(counted) << "the result file holds " << out.records << " records of " << kind
                         << ", the state file counts " << counted_records;
    out.landed = chosen_there && restarted == resumes && !ignored && state_there && counted;
    return out;
}

// Runs `kills` in `dir` one after the other, each life restarting from the
// state file the one before it left, and checks each as run_killed does, each
// later than the one before and with more records of `kind` in the result
// file. False when one never came where it was planned.
inline bool run_planned_kills(const work_dir& dir, const std::vector<planned_kill>& kills, int pass,
                              const std::string& kind) {
    resume_point previous;
    long records = 0;
    for (std::size_t i = 0; i < kills.size(); ++i) {
        const kill_outcome out = run_killed(dir, kills[i], pass, kind, i > 0);
        if (!out.landed) {
            ADD_FAILURE() << "the kill " << kills[i].control << " never came where it was planned";
            return false;
        }
        EXPECT_TRUE(previous < out.state) << "the state file is no later than the one before";
        EXPECT_GT(out.records, records) << "no new records of " << kind << " in the result file at the kill";
        previous = out.state;
        records = out.records;
    }
    return true;
}

#endif
