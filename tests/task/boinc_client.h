// Runs a program as a real task under Debian's BOINC client, with no project
// server: a data directory in a temporary folder describes one project, one
// app version, one work unit and one result whose files are all present, so
// the client starts the task at once. The client listens for GUI RPCs on a
// free loopback port, is driven with boinccmd, and makes no network
// connection (network mode "never", unsigned apps accepted, no info fetch).
//
// Each client is stopped by its own process id when the test ends, also when
// it fails: first through boinccmd --quit, then SIGTERM, then SIGKILL.
#ifndef QVX_TESTS_TASK_BOINC_CLIENT_H
#define QVX_TESTS_TASK_BOINC_CLIENT_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// What boinccmd --get_tasks says of the one task.
struct client_task {
    bool listed = false;
    std::string state;              // "downloaded", "uploaded", "aborted", "compute error", ...
    std::string active_task_state;  // "EXECUTING", "SUSPENDED", "UNINITIALIZED", ...
    bool ready_to_report = false;
    bool suspended_via_gui = false;
    int exit_status = -1;           // -1 while the client shows none
    pid_t pid = 0;                  // the task's process while it runs
    double fraction_done = 0.0;
};

struct command_output {
    int status = -1;  // exit status, -1 when it did not exit in time
    std::string text; // standard output and error
};

class boinc_client {
public:
    // The names the data directory gives the task's pieces.
    static constexpr const char* master_url = "http://127.0.0.1/quorvex/";
    static constexpr const char* result_name = "wu_1_0";
    static constexpr const char* result_file_name = "wu_1_0_r0";

    // Lays out the data directory: `executable` copied in as the app
    // version's main program, `work_unit` as the work unit's file (open name
    // "work_unit.qvx"), the result file with open name "result.qvx", and the
    // preferences with a checkpoint period of `checkpoint_seconds`.
    boinc_client(const std::string& executable, const std::string& work_unit, int checkpoint_seconds = 1);
    ~boinc_client();
    boinc_client(const boinc_client&) = delete;
    boinc_client& operator=(const boinc_client&) = delete;

    // Starts the client and waits until it answers GUI RPCs. A port that
    // another process took in between is replaced by a new one. The client
    // gets this process's environment with `task_control`, when not empty, as
    // the test program's checkpoint control (QVX_TEST_CHECKPOINTS). The
    // client passes its environment on to the task it starts (adding only
    // LD_LIBRARY_PATH), and a work unit cannot reach it.
    void start(const std::string& task_control = "");
    // Asks the client to quit and waits until its process is gone; true when
    // it left by itself, false when it had to be stopped with SIGTERM or
    // SIGKILL (or was not running).
    bool quit();
    bool running();

    command_output boinccmd(const std::vector<std::string>& args) const;
    // suspend, resume or abort the task.
    command_output control_task(const std::string& operation) const;
    client_task task() const;

    // Polls `ready` every 50 ms for at most `limit`; false when it never held.
    static bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit);

    const std::string& data_dir() const { return data_; }
    std::string project_dir() const;
    std::string slot_dir() const;  // the one task's slot
    // "checkpoint_held" in the slot: written by a task of the test program
    // when it holds at its chosen checkpoint call, and left behind when the
    // task ends while holding; removing it lets a held task go on.
    std::string held_file() const;
    std::string result_path() const;
    std::string client_state() const;
    // The task's standard error as the client kept it (<stderr_out>).
    std::string task_stderr() const;
    // The client's own output, for failure messages.
    std::string log() const;
    int port() const { return port_; }

private:
    bool start_on(int port, const std::string& task_control);
    void stop();

    std::string root_;   // the temporary folder
    std::string data_;   // the client's data directory inside it
    std::string password_;
    int port_ = 0;
    pid_t pid_ = 0;
    mutable std::vector<pid_t> task_pids_;  // tasks seen, so none outlives the test
};

// The text of a file, empty when absent.
std::string read_text_file(const std::string& path);
bool path_exists(const std::string& path);

#endif
