// quorvex as a real task of Debian's BOINC client: run to the end,
// suspended and resumed, quit with the client and restarted, aborted. Each
// test starts its own client on a loopback port in a temporary directory,
// and compares the result file the client kept with that of a stand-alone
// run of the same work unit sharing the same FFT wisdom.
//
// The suspend, quit and abort tests run the test program, whose checkpoint
// control (tests/app/checkpoint_control.h) the task finds in the
// environment it inherits from the client: the task holds right after a
// chosen checkpoint call, mid-search whatever the host's speed, until the
// test has sent its command and removes the hold file.
#include "boinc_client.h"
#include "program_run.h"
#include "result_records.h"

#include "tests/app/quorvex_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
// The longest a started task may take to reach its hold, and the client to
// carry out a command.
constexpr auto hold_limit = 120s;
constexpr auto command_limit = 30s;

// Holds after the checkpoint of the eleventh step call, with about a third
// of the search done.
constexpr const char* hold_after_a_step = "at=step skip=10 then=hold";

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

    // A client running `executable` as its app, whose project directory
    // holds the same wisdom.
    std::unique_ptr<boinc_client> make_client(const char* executable, int checkpoint_seconds = 1) {
        auto client = std::make_unique<boinc_client>(executable, work_unit_, checkpoint_seconds);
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

// The call the task holds at, from its hold file: its step and process.
struct held_call {
    int step = -1;
    pid_t pid = 0;
};

// Waits until the task holds at its chosen checkpoint call; fails at once
// when the task ends without holding.
void wait_for_hold(boinc_client& client, held_call& held) {
    std::string text;
    client_task t;
    bool ended = false;
    const bool came = boinc_client::wait_for(
        [&] {
            text = read_text_file(client.held_file());
            t = client.task();
            if (!text.empty() && text.back() == '\n' && t.pid > 0) return true;
            ended = t.ready_to_report;
            return ended;
        },
        hold_limit);
    ASSERT_FALSE(ended) << "the task ended without holding at its chosen checkpoint call, so nothing reached it "
                           "mid-search\n"
                        << describe(client);
    ASSERT_TRUE(came) << "the task never held at its chosen checkpoint call\n" << describe(client);
    int bin = 0, pass = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %d", &held.step, &bin, &pass), 3) << text;
    held.pid = t.pid;
}

// Lets a held task go on; a task that left keeps its hold file in the slot.
void release_hold(const boinc_client& client) { std::remove(client.held_file().c_str()); }

// Waits until the client shows the task as ended, successfully or not. With
// `released`, a task that holds again was started anew by another process,
// whose hold nobody releases: that ends the wait as a failure.
client_task wait_for_end(boinc_client& client, bool released = false) {
    client_task t;
    bool held_again = false;
    const bool ended = boinc_client::wait_for(
        [&] {
            t = client.task();
            held_again = released && path_exists(client.held_file());
            return (t.listed && t.ready_to_report) || held_again;
        },
        task_limit);
    EXPECT_FALSE(held_again) << "the released task held again: another process started it anew\n"
                             << describe(client);
    EXPECT_TRUE(ended) << "the task never ended: state " << t.state << ", " << t.active_task_state << "\n"
                       << describe(client);
    return t;
}

// The process that called the runtime's finish, from the task's standard
// error ("HH:MM:SS (PID): called boinc_finish(0)"); 0 when none did.
pid_t finishing_pid(const boinc_client& client) {
    const std::string text = client.task_stderr();
    const std::string::size_type call = text.rfind("): called boinc_finish");
    if (call == std::string::npos) return 0;
    const std::string::size_type open = text.rfind('(', call);
    if (open == std::string::npos) return 0;
    return static_cast<pid_t>(std::atol(text.c_str() + open + 1));
}

// Whether the task's result file is complete, its search over.
bool result_complete(const boinc_client& client) {
    return read_text_file(client.result_path()).find("</result>") != std::string::npos;
}

std::string tag_value(const std::string& text, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const auto at = text.find(open);
    if (at == std::string::npos) return "";
    return text.substr(at + open.size(), text.find('<', at + open.size()) - at - open.size());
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

long long file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Waits until the task rests mid-search: a window in which it takes at
// most a few clock ticks of CPU time, its result file stays as it was and
// is not yet complete. The runtime's timer thread still wakes ten times a
// second, which may come to a tick or two; a working task takes about 150
// in a window. Empty when it rested, else what it did instead.
std::string rest_fault(const boinc_client& client, pid_t pid) {
    constexpr auto window = 1500ms;
    constexpr long idle_ticks = 5;
    long worked = 0;
    bool finished = false;
    const bool rested = boinc_client::wait_for(
        [&] {
            const long before = cpu_ticks(pid);
            const long long size = file_size(client.result_path());
            std::this_thread::sleep_for(window);
            const long after = cpu_ticks(pid);
            finished = result_complete(client);
            if (before < 0 || after < 0 || finished) return true;
            worked = after - before;
            return worked <= idle_ticks && file_size(client.result_path()) == size;
        },
        command_limit);
    if (cpu_ticks(pid) < 0) return "the task left memory";
    if (finished) return "the task's search went on to its end";
    if (!rested) return "the task went on working: " + std::to_string(worked) + " ticks in its last window";
    return "";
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
    auto client = make_client(quorvex_binary());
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

// The whole client or the one task suspended while it holds mid-search:
// the task stays in memory and does no work even once its hold is released,
// and after the resume it ends as if nothing happened, in the same process.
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
        auto client = make_client(quorvex_checkpoint_test_binary());
        client->start(hold_after_a_step);
        held_call held;
        ASSERT_NO_FATAL_FAILURE(wait_for_hold(*client, held));

        ASSERT_EQ(client->boinccmd(c.suspend).status, 0);
        ASSERT_TRUE(boinc_client::wait_for([&] { return client->task().active_task_state == "SUSPENDED"; },
                                           command_limit))
            << "the client never showed the task suspended\n" << describe(*client);
        // Released only now: from here on, only the suspension keeps it idle.
        release_hold(*client);
        EXPECT_EQ(rest_fault(*client, held.pid), "") << "suspended, its hold released";

        ASSERT_EQ(client->boinccmd(c.resume).status, 0);
        ASSERT_TRUE(boinc_client::wait_for([&] { return client->task().active_task_state != "SUSPENDED"; },
                                           command_limit))
            << "the client never showed the task resumed\n" << describe(*client);
        const client_task t = wait_for_end(*client, true);
        expect_completed(t, *client);
        EXPECT_EQ(finishing_pid(*client), held.pid) << "the task ended in another process\n" << describe(*client);
        const std::string result = read_text_file(client->result_path());
        EXPECT_EQ(record_difference(reference_result(), result), "");
        // No start resumed from the state file: every record is two blanks deep.
        const result_records records = read_result_records(result);
        EXPECT_EQ(records.indented_signals, records.signal_count);
    }
}

// The client quits while the task holds mid-search and starts again: the
// task resumes from its last checkpoint (or afresh when it had none) and
// every record is in the result file exactly once.
TEST_F(ClientTask, QuittingTheClientAndStartingItAgainResumesWithEveryRecordOnce) {
    struct quit_case {
        const char* what;
        int checkpoint_seconds;
        std::vector<const char*> quit_starts;  // the control of each start that is quit
        bool checkpointed;                     // each of them holds right after its checkpoint
    };
    const quit_case cases[] = {
        {"after a checkpoint", 1, {hold_after_a_step}, true},
        // Each process counts its own calls: the second start holds further on.
        {"twice, each after a checkpoint", 1, {"at=step skip=5 then=hold", "at=step skip=5 then=hold"}, true},
        // The runtime asks for no checkpoint in this run, nor does the control.
        {"before any checkpoint", 600, {"at=step skip=10 take=0 then=hold"}, false},
    };
    for (const quit_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = make_client(quorvex_checkpoint_test_binary(), c.checkpoint_seconds);
        int last_step = -1;
        int first_start_signals = -1;  // as its checkpoint counted them
        for (const char* control : c.quit_starts) {
            SCOPED_TRACE(control);
            client->start(control);
            held_call held;
            ASSERT_NO_FATAL_FAILURE(wait_for_hold(*client, held));
            const std::string state = read_text_file(client->slot_dir() + "/state.qvx");
            if (c.checkpointed) {
                EXPECT_EQ(tag_value(state, "ncfft"), std::to_string(held.step)) << "not the held call's checkpoint";
                // A start that began afresh would hold at the same step again.
                EXPECT_GT(held.step, last_step) << "this start did not resume from the last checkpoint";
                if (first_start_signals < 0) first_start_signals = std::atoi(tag_value(state, "signal_count").c_str());
            } else {
                EXPECT_EQ(state, "") << "a checkpoint was taken before the quit";
                EXPECT_TRUE(path_exists(client->result_path())) << "the result file was not begun";
            }
            last_step = held.step;
            EXPECT_TRUE(client->quit()) << "the client did not quit by itself\n" << describe(*client);
            EXPECT_TRUE(boinc_client::wait_for([&] { return cpu_ticks(held.pid) < 0; }, command_limit))
                << "the task outlived the client";
            EXPECT_FALSE(result_complete(*client)) << "the search was over before the quit";
            // The held process is gone but its hold file is not: the next
            // start must find the slot without it.
            release_hold(*client);
        }
        client->start();
        const client_task t = wait_for_end(*client, true);
        expect_completed(t, *client);

        const std::string result = read_text_file(client->result_path());
        EXPECT_EQ(record_difference(reference_result(), result), "");
        // The records up to the first start's checkpoint came from it, two
        // blanks deep; every later start resumed from the state file and
        // wrote at level 0. A start without a checkpoint begins afresh.
        const result_records records = read_result_records(result);
        if (c.checkpointed) {
            EXPECT_GT(first_start_signals, 0);
            EXPECT_EQ(records.indented_signals, first_start_signals);
            EXPECT_LT(records.indented_signals, records.signal_count);
        } else {
            EXPECT_EQ(records.indented_signals, records.signal_count);
        }
    }
}

// An abort while the task holds mid-search ends the task, and the client
// reports it aborted and does not start it again.
TEST_F(ClientTask, AnAbortEndsTheTaskAndTheClientReportsItAborted) {
    auto client = make_client(quorvex_checkpoint_test_binary());
    client->start(hold_after_a_step);
    held_call held;
    ASSERT_NO_FATAL_FAILURE(wait_for_hold(*client, held));

    ASSERT_EQ(client->control_task("abort").status, 0);
    EXPECT_TRUE(boinc_client::wait_for([&] { return cpu_ticks(held.pid) < 0; }, command_limit))
        << "the aborted task still runs\n" << describe(*client);
    EXPECT_FALSE(result_complete(*client)) << "the search was over before the abort";
    // Should the abort not have ended it, the task goes on to its end and
    // shows as completed below.
    release_hold(*client);
    const client_task t = wait_for_end(*client);
    EXPECT_EQ(t.state, "aborted") << describe(*client);
    // The client's code for a task aborted through its GUI.
    constexpr int exit_aborted_via_gui = 203;
    EXPECT_EQ(t.exit_status, exit_aborted_via_gui);
    EXPECT_EQ(finishing_pid(*client), 0) << "the aborted task called the runtime's finish";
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
