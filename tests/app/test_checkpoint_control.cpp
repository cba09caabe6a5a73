// The test program's checkpoint control: it reaches the chosen call of the
// checkpoint by construction and takes, holds or ends the run there, so the
// tests built on it do not depend on the host's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "checkpoint_control.h"
#include "quorvex_run.h"

namespace {

TEST(CheckpointControl, ReadsItsWordsAndRefusesOthers) {
    struct parse_case {
        const char* text;
        bool ok;
        int every_ms = -1, skip = 0;
        chosen_call at = chosen_call::none;
        bool take = true;
        chosen_action then = chosen_action::go;
    };
    const parse_case cases[] = {
        {"", true, -1, 0, chosen_call::none, true, chosen_action::go},
        {"every_ms=50", true, 50, 0, chosen_call::none, true, chosen_action::go},
        {"at=pulse skip=3 then=kill", true, -1, 3, chosen_call::pulse, true, chosen_action::kill},
        {"at=step take=0 then=hold", true, -1, 0, chosen_call::step, false, chosen_action::hold},
        {"  at=gaussian   then=go  ", true, -1, 0, chosen_call::gaussian, true, chosen_action::go},
        {"at=any", true, -1, 0, chosen_call::any, true, chosen_action::go},
        {"at=step then=retry", true, -1, 0, chosen_call::step, true, chosen_action::retry},
        {"at=bin", false, -1, 0, chosen_call::none, true, chosen_action::go},
        {"skip=-1", false, -1, 0, chosen_call::none, true, chosen_action::go},
        {"skip=2x", false, -1, 0, chosen_call::none, true, chosen_action::go},
        {"every_ms=", false, -1, 0, chosen_call::none, true, chosen_action::go},
        {"take=yes", false, -1, 0, chosen_call::none, true, chosen_action::go},
        {"then=stop", false, -1, 0, chosen_call::none, true, chosen_action::go},
        {"holdon", false, -1, 0, chosen_call::none, true, chosen_action::go},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.text);
        checkpoint_control control;
        std::string error;
        ASSERT_EQ(parse_checkpoint_control(c.text, control, error), c.ok);
        if (!c.ok) {
            EXPECT_NE(error.find("unknown checkpoint control word"), std::string::npos);
            continue;
        }
        EXPECT_EQ(control.every_ms, c.every_ms);
        EXPECT_EQ(control.skip, c.skip);
        EXPECT_EQ(control.at, c.at);
        EXPECT_EQ(control.take, c.take);
        EXPECT_EQ(control.then, c.then);
    }
}

// A plan of 9 steps (lengths 8 to 2048 at rate 0) with spikes only: no
// power-over-time pass at all.
wu_config steps_only() {
    wu_config config = small_wu_config();
    set_key(config, "chirps", "0:4088");
    set_key(config, "triplet_min", "131072");
    set_key(config, "pulse_fft_max", "4");
    set_key(config, "max_signals", "10000");
    return config;
}

std::string tag_value(const std::string& text, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const auto at = text.find(open);
    if (at == std::string::npos) return "";
    return text.substr(at + open.size(), text.find('<', at + open.size()) - at - open.size());
}

struct kill_case {
    const char* what;
    const char* control;
    bool state_file;     // one is on the disk after the kill
    const char* ncfft;   // its step
    const char* chosen;  // the program's line about the chosen call
};

TEST(CheckpointControl, KillsTheRunAtTheChosenCall) {
    const kill_case cases[] = {
        {"after the checkpoint of the third step", "at=step skip=2 then=kill", true, "2",
         "chosen call at step 2, bin -1, pass 0 (checkpoint taken)"},
        {"at the second step without a checkpoint", "at=step skip=1 take=0 then=kill", false, "",
         "chosen call at step 1, bin -1, pass 0 (checkpoint not taken)"},
        // A checkpoint at every call: the one before the chosen call is there.
        {"with a checkpoint at every call", "every_ms=0 at=step skip=4 take=0 then=kill", true, "3",
         "chosen call at step 4, bin -1, pass 0 (checkpoint not taken)"},
    };
    const wu_config config = steps_only();
    for (const kill_case& c : cases) {
        SCOPED_TRACE(c.what);
        work_dir dir;
        write_work_unit(dir, config);
        seed_wisdom(dir, config);
        const quorvex_run run = run_quorvex(dir, {}, "", c.control);
        EXPECT_FALSE(run.exited) << run.log;
        EXPECT_EQ(run.signal, SIGKILL) << run.log;
        EXPECT_NE(run.log.find(std::string("Checkpoint control: ") + c.chosen), std::string::npos) << run.log;
        const std::string state = dir.read("state.qvx");
        EXPECT_EQ(!state.empty(), c.state_file);
        if (c.state_file) {
            EXPECT_EQ(tag_value(state, "ncfft"), c.ncfft) << state;
            EXPECT_EQ(tag_value(state, "potfreq"), "-1") << state;
        }
    }
}

// A chosen call the run never makes leaves it alone: it runs to its end.
TEST(CheckpointControl, ACallThatNeverComesChangesNothing) {
    const wu_config config = steps_only();
    work_dir dir;
    write_work_unit(dir, config);
    seed_wisdom(dir, config);
    const quorvex_run run = run_quorvex(dir, {}, "", "at=pulse then=kill");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.find("Checkpoint control"), std::string::npos) << run.log;
    EXPECT_NE(run.result.find("</result>"), std::string::npos);
}

// Held at the chosen call, the run has taken its checkpoint and waits; once
// the test removes the hold file it goes on to its end.
TEST(CheckpointControl, HoldsTheRunUntilTheTestLetsItGo) {
    const wu_config config = steps_only();
    work_dir dir;
    write_work_unit(dir, config);
    seed_wisdom(dir, config);
    quorvex_run run;
    std::thread runner([&] { run = run_quorvex(dir, {}, "", "at=step skip=1 then=hold"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    while (!dir.exists(checkpoint_held_file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool held = dir.exists(checkpoint_held_file);
    EXPECT_TRUE(held) << "the run never held at its second step";
    if (held) {
        EXPECT_EQ(dir.read(checkpoint_held_file), "1 -1 0\n");
        EXPECT_EQ(tag_value(dir.read("state.qvx"), "ncfft"), "1");
        EXPECT_TRUE(dir.read("result.qvx").find("</result>") == std::string::npos);
        std::remove(dir.file(checkpoint_held_file).c_str());
    }
    runner.join();
    ASSERT_TRUE(run.exited) << run.log;
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.result.find("</result>"), std::string::npos);
}

}  // namespace
