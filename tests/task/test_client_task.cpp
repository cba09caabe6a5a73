// quorvex as a real task of Debian's BOINC client: run to the end,
// suspended and resumed, quit with the client and restarted, aborted. Each
// test starts its own client on a loopback port in a temporary directory,
// and compares the result file the client kept with that of a stand-alone
// run of the same work unit sharing the same FFT wisdom.
#include "boinc_client.h"
#include "program_run.h"
#include "result_records.h"

#include "tests/app/quorvex_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The longest a task of the work unit below may take under the client, on a
// loaded machine, with the sanitizers.
constexpr auto task_limit = 300s;

// Samples, plan and signals for a search of a few seconds with thousands of
// spikes and autocorrelations, checkpointed after each of its 35 steps.
// The smoothing chunk is larger than the samples, so no smoothing plan is
// made (that keeps the seeding of the wisdom short).
wu_config task_work_unit() {
    wu_config config = small_wu_config();
    set_key(config, "nsamples", "65536");
    set_key(config, "analysis_fft_lengths", "4088");  // 8 .. 2048
    set_key(config, "autocorr_fftlen", "2048");
    set_key(config, "chirps", "30:4088");
    set_key(config, "max_signals", "100000");
    set_key(config, "bsmooth_chunk_size", "131072");
    std::string error;
    if (!config.add_signal("tone bin=100 fft_len=1024 power=2", error)) ADD_FAILURE() << error;
    if (!config.add_signal("chirp bin=300 fft_len=1024 power=2 rate=1", error)) ADD_FAILURE() << error;
    return config;
}

// The result file of an unbroken stand-alone run, made while the client test
// runs.
class ClientTask : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = task_work_unit();
        work_unit_ = work_unit_text(config_);
        // The wisdom is planned once, here, for the stand-alone run and the
        // client's project directory alike.
        seed_wisdom(reference_dir_, config_);
        reference_dir_.write("work_unit.qvx", work_unit_);
        reference_ = std::async(std::launch::async, [this] { return run_unbroken(reference_dir_, task_limit); });
    }

    // Starts a client whose project directory holds the same wisdom.
    std::unique_ptr<boinc_client> make_client(int checkpoint_seconds = 1) {
        auto client = std::make_unique<boinc_client>(QUORVEX_BINARY, work_unit_, checkpoint_seconds);
        seed_wisdom(client->project_dir(), config_);
        return client;
    }

    const std::string& reference_result() {
        if (!reference_run_) {
            reference_run_ = reference_.get();
            EXPECT_TRUE(reference_run_->ok) << reference_run_->log.substr(0, 3000);
            EXPECT_GT(read_result_records(reference_run_->result).signal_count, 1000) << "a test without records";
        }
        return reference_run_->result;
    }

    wu_config config_;
    std::string work_unit_;
    work_dir reference_dir_;
    std::future<unbroken_run> reference_;
    std::optional<unbroken_run> reference_run_;
};

std::string describe(const boinc_client& client) {
    return "client log:\n" + client.log() + "\ntask's standard error (end):\n" +
           client.task_stderr().substr(client.task_stderr().size() > 3000 ? client.task_stderr().size() - 3000 : 0);
}

// Waits until the task has taken a checkpoint in its slot and is running.
void wait_for_first_checkpoint(boinc_client& client) {
    ASSERT_TRUE(boinc_client::wait_for(
        [&] { return path_exists(client.slot_dir() + "/state.qvx") && client.task().pid > 0; }, 120s))
        << describe(client);
}

// Waits until the client shows the task as ended, successfully or not.
client_task wait_for_end(boinc_client& client) {
    client_task t;
    const bool ended = boinc_client::wait_for(
        [&] {
            t = client.task();
            return t.listed && t.ready_to_report;
        },
        task_limit);
    EXPECT_TRUE(ended) << "state " << t.state << ", " << t.active_task_state << "\n" << describe(client);
    return t;
}

void expect_completed(const client_task& t, const boinc_client& client) {
    EXPECT_EQ(t.state, "uploaded") << describe(client);
    EXPECT_EQ(t.exit_status, 0) << describe(client);
}

// CPU time of a process in clock ticks, -1 when it is gone.
long cpu_ticks(pid_t pid) {
    const std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
    const std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// The local addresses of the sockets listening on `port` (hexadecimal, as
// /proc/net/tcp and tcp6 show them).
std::vector<std::string> listeners_on(int port) {
    std::vector<std::string> addresses;
    char port_text[8];
    std::snprintf(port_text, sizeof port_text, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(read_text_file(table));
        std::string line;
        std::getline(lines, line);  // the column names
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            constexpr const char* listening = "0A";
            if (colon != std::string::npos && local.substr(colon + 1) == port_text && state == listening)
                addresses.push_back(local.substr(0, colon));
        }
    }
    return addresses;
}

TEST_F(ClientTask, RunsToTheEndWithTheRecordsOfAStandAloneRun) {
    auto client = make_client();
    client->start();
    // The client's RPC port listens on loopback only.
    constexpr const char* loopback = "0100007F";  // 127.0.0.1
    EXPECT_EQ(listeners_on(client->port()), std::vector<std::string>{loopback});
    const client_task t = wait_for_end(*client);
    expect_completed(t, *client);

    const std::string result = read_text_file(client->result_path());
    EXPECT_EQ(record_difference(reference_result(), result), "");
    // Nothing broke the run, so the file is the stand-alone one byte for byte.
    EXPECT_TRUE(result == reference_result());
    // It ended through the runtime's finish, as a completed task does.
    EXPECT_NE(client->task_stderr().find("called boinc_finish(0)"), std::string::npos) << describe(*client);
}

// The whole client or the one task suspended after a checkpoint: the task
// stays in memory and stops working, and after the resume it ends as if
// nothing happened, in the same process.
TEST_F(ClientTask, ASuspendAndResumeInTheMiddleChangesNothing) {
    struct suspend_case {
        const char* what;
        std::vector<std::string> suspend, resume;
    };
    const suspend_case cases[] = {
        {"the task", {"--task", boinc_client::master_url, boinc_client::result_name, "suspend"},
         {"--task", boinc_client::master_url, boinc_client::result_name, "resume"}},
        {"the client's run mode", {"--set_run_mode", "never"}, {"--set_run_mode", "auto"}},
    };
    for (const suspend_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = make_client();
        client->start();
        ASSERT_NO_FATAL_FAILURE(wait_for_first_checkpoint(*client));
        const pid_t pid = client->task().pid;

        ASSERT_EQ(client->boinccmd(c.suspend).status, 0);
        ASSERT_TRUE(boinc_client::wait_for([&] { return client->task().active_task_state == "SUSPENDED"; }, 30s))
            << describe(*client);
        // Suspended: the process is still there and does no work. The
        // runtime's timer thread still wakes ten times a second, which may
        // come to a tick or two; a working task takes about 150 in 1.5 s.
        std::this_thread::sleep_for(500ms);
        const long before = cpu_ticks(pid);
        const auto result_size = read_text_file(client->result_path()).size();
        std::this_thread::sleep_for(1500ms);
        EXPECT_GE(before, 0) << "the task left memory";
        EXPECT_LE(cpu_ticks(pid) - before, 5) << "the suspended task went on working";
        EXPECT_EQ(read_text_file(client->result_path()).size(), result_size);

        ASSERT_EQ(client->boinccmd(c.resume).status, 0);
        ASSERT_TRUE(boinc_client::wait_for([&] { return client->task().active_task_state != "SUSPENDED"; }, 30s));
        const client_task resumed = client->task();
        if (!resumed.ready_to_report) {
            EXPECT_EQ(resumed.pid, pid) << "resumed in another process";
        }
        const client_task t = wait_for_end(*client);
        expect_completed(t, *client);
        const std::string result = read_text_file(client->result_path());
        EXPECT_EQ(record_difference(reference_result(), result), "");
        // No start resumed from the state file: every record is two blanks deep.
        const result_records records = read_result_records(result);
        EXPECT_EQ(records.indented_signals, records.signal_count);
    }
}

// The client quits while the task runs and starts again: the task resumes
// from its last checkpoint (or afresh when it had none) and every record is
// in the result file exactly once.
TEST_F(ClientTask, QuittingTheClientAndStartingItAgainResumesWithEveryRecordOnce) {
    struct quit_case {
        const char* what;
        int checkpoint_seconds;
        int quits;  // quits before the run may end
        bool resumes;
    };
    const quit_case cases[] = {
        {"after a checkpoint", 1, 1, true},
        {"twice, each after a checkpoint", 1, 2, true},
        {"before any checkpoint", 600, 1, false},
    };
    for (const quit_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = make_client(c.checkpoint_seconds);
        client->start();
        for (int q = 0; q < c.quits; ++q) {
            if (c.resumes) {
                // A fresh checkpoint of this start: the state file changes.
                const std::string state_before = read_text_file(client->slot_dir() + "/state.qvx");
                ASSERT_TRUE(boinc_client::wait_for(
                    [&] {
                        const std::string state = read_text_file(client->slot_dir() + "/state.qvx");
                        return !state.empty() && state != state_before && client->task().pid > 0;
                    },
                    120s))
                    << describe(*client);
            } else {
                // Running, with its result file begun, but not checkpointed.
                ASSERT_TRUE(boinc_client::wait_for(
                    [&] { return client->task().pid > 0 && path_exists(client->result_path()); }, 120s))
                    << describe(*client);
                std::this_thread::sleep_for(1s);
                ASSERT_FALSE(path_exists(client->slot_dir() + "/state.qvx"));
            }
            const pid_t pid = client->task().pid;
            ASSERT_FALSE(client->task().ready_to_report) << "the run ended before the quit; make it longer";
            EXPECT_TRUE(client->quit()) << "the client did not quit by itself\n" << describe(*client);
            EXPECT_TRUE(boinc_client::wait_for([&] { return cpu_ticks(pid) < 0; }, 10s)) << "the task outlived the client";
            client->start();
        }
        const client_task t = wait_for_end(*client);
        expect_completed(t, *client);

        const std::string result = read_text_file(client->result_path());
        EXPECT_EQ(record_difference(reference_result(), result), "");
        // The records before the checkpoint came from the first start, two
        // blanks deep; those after it from a start resumed from the state
        // file, at level 0. A start without a checkpoint begins afresh.
        const result_records records = read_result_records(result);
        if (c.resumes) {
            EXPECT_GT(records.indented_signals, 0);
            EXPECT_LT(records.indented_signals, records.signal_count);
        } else {
            EXPECT_EQ(records.indented_signals, records.signal_count);
        }
    }
}

TEST_F(ClientTask, AnAbortEndsTheTaskAndTheClientReportsItAborted) {
    auto client = make_client();
    client->start();
    ASSERT_NO_FATAL_FAILURE(wait_for_first_checkpoint(*client));
    const pid_t pid = client->task().pid;

    ASSERT_EQ(client->control_task("abort").status, 0);
    const client_task t = wait_for_end(*client);
    EXPECT_EQ(t.state, "aborted") << describe(*client);
    // The client's code for a task aborted through its GUI.
    constexpr int exit_aborted_via_gui = 203;
    EXPECT_EQ(t.exit_status, exit_aborted_via_gui);
    EXPECT_TRUE(boinc_client::wait_for([&] { return cpu_ticks(pid) < 0; }, 10s)) << "the aborted task still runs";
    // The client rewrites its state file a moment after it lists the task
    // as ended, not at once.
    EXPECT_TRUE(boinc_client::wait_for(
        [&] { return client->client_state().find("<state>6</state>") != std::string::npos; }, 10s))
        << "not aborted in the client state";
    // The client stays up and the aborted task does not start again.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(client->running());
    EXPECT_EQ(client->task().pid, 0);
    reference_result();  // the stand-alone run still ends well
}

}  // namespace
