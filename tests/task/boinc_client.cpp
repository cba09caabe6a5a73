/*
 * Lays out a BOINC data directory by hand, then runs the client on it as a child process and
 * steers it through separate boinccmd runs. The constructor writes the files; start() must come
 * before any boinccmd call, since it picks the port those calls use. start(), quit() and stop()
 * share pid_, which running() sets back to 0 once it has reaped the child. task() parses what
 * boinccmd prints and notes the task's process ids, so that stop() can kill a task that outlived
 * its client. Waiting for the client is done by polling against a deadline.
 */
#include "boinc_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/app/checkpoint_control.h"

// POSIX leaves this declaration to the program; start_on copies the environment from it, less one
// variable.
extern char** environ;

#ifndef BOINC_CLIENT_BINARY
// The build may define another path. It goes to execve, which searches no PATH, so a bare program
// name would be looked up in the current directory only.
#define BOINC_CLIENT_BINARY "/usr/bin/boinc"
#endif
#ifndef BOINCCMD_BINARY
#define BOINCCMD_BINARY "/usr/bin/boinccmd"
#endif

namespace fs = std::filesystem;

namespace {

// The project directory's name: the master URL without its scheme, every
// character but letters, digits and ".-_" made "_", no trailing "_".
constexpr const char* project_dir_name = "127.0.0.1_quorvex";
constexpr const char* app_name = "quorvex";
constexpr const char* executable_name = "quorvex_7.05";
constexpr const char* work_unit_name = "wu_1";
constexpr const char* work_unit_file_name = "wu_1.qvx";
// The 7.05 of the executable's name as a whole number. The app version, the work unit and the
// result all state it, and they must agree for the client to match them.
constexpr int app_version_number = 705;

// How long the client may take to answer its first RPC, and to quit while a
// task runs (it waits for the task to leave).
constexpr std::chrono::seconds rpc_ready_limit{20};
constexpr std::chrono::seconds quit_limit{30};
// How long the client may take to leave after SIGTERM before stop() sends SIGKILL.
constexpr std::chrono::seconds term_limit{10};
// Bounds one boinccmd run, so that a client that accepts a call but gives no answer cannot hang
// the test.
constexpr int boinccmd_timeout_seconds = 20;
constexpr int start_attempts = 3;

// Close-on-exec, so that no program started meanwhile by another thread
// holds the file open (an executable open for writing cannot be run).
void write_text_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    // The mode counts only when the file is created, and the umask is taken off it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const char* at = text.data();
    std::size_t left = text.size();
    // write may take fewer bytes than it was offered, so each round goes on where the last one
    // stopped; a call interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as a failure too, or the loop could spin without getting on.
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    // close can be the first call to report a delayed write error, so its result is checked as
    // well.
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

// A port on loopback that nothing listens on at this moment.
int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel picks a free port at bind, and getsockname reads back which one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free loopback port");
    }
    ::close(fd);
    // The socket is closed by now, so the client can bind the port, but nothing reserves it until
    // then; start() tries another port when this one is lost.
    return ntohs(address.sin_port);
}

// Runs a command with its output captured, for at most `timeout_seconds`.
command_output run_command(const std::vector<std::string>& words, int timeout_seconds) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // execv wants pointers to writable, null-terminated strings. They point into `copy`, which
    // must stay unchanged until the fork, and are made before it because the child of a process
    // with threads should not allocate memory.
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // dup2 clears close-on-exec on the two copies, so they survive the exec while the pipe's own
    // descriptors close. The child leaves with _exit, which runs none of the parent's exit
    // handlers; 127 is the shell's status for a command that could not be run.
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    command_output out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    int status = 0;
    bool exited = false;
    for (;;) {
        // Emptying the pipe in each round keeps a talkative command from blocking on a full pipe
        // and so never exiting. The read end does not block: the inner loop stops at -1 when
        // nothing is there yet, and the deadline below is still reached.
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.text.append(buffer, static_cast<size_t>(got));
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // read gives 0 only when no process holds the write end any more, which is why the parent
        // closed its own copy after the fork. Both conditions together mean that the command is
        // reaped and its output is complete.
        if (exited && got == 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // The deadline can also pass after the exit, when a descendant of the command still
            // holds the pipe. The process id is reaped then and must not be signalled.
            if (!exited) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            ::close(pipe_fds[0]);
            out.status = -1;
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(pipe_fds[0]);
    // A command that a signal ended gives -1, the same as one that ran out of time.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Value of the first line "   label: value" in boinccmd's listing, or empty when there is none.
// The newline and three blanks in the search keep "state" from matching inside
// "active_task_state".
std::string field_after(const std::string& text, const std::string& label) {
    std::string::size_type at = text.find("\n   " + label + ": ");
    if (at == std::string::npos) return "";
    // Four characters stand before the label and two after it. For "name" that skips 10, so "\n
    // name: wu_1_0" leaves "wu_1_0".
    at += label.size() + 6;
    // On a last line without a newline, npos minus `at` still exceeds what is left, and substr
    // stops at the end of the text.
    return text.substr(at, text.find('\n', at) - at);
}

std::string client_state_text(const std::string& executable_size, const std::string& work_unit_size) {
    // Seven days (604800 seconds) from now, so the deadline lies ahead whenever the test runs.
    const long deadline = static_cast<long>(std::time(nullptr)) + 7 * 86400;
    std::ostringstream s;
    // The version and platform lines tell the client it was not just
    // installed (no benchmarks, no network checks); network mode 3 is "never".
    s << "<client_state>\n"
      << "<core_client_major_version>7</core_client_major_version>\n"
      << "<core_client_minor_version>20</core_client_minor_version>\n"
      << "<core_client_release>5</core_client_release>\n"
      << "<platform_name>x86_64-pc-linux-gnu</platform_name>\n"
      << "<user_network_request>3</user_network_request>\n"
      << "<project>\n  <master_url>" << boinc_client::master_url << "</master_url>\n"
      << "  <project_name>quorvex</project_name>\n"
      << "  <scheduler_url>http://127.0.0.1:1/quorvex_cgi/cgi</scheduler_url>\n"
      << "  <dont_request_more_work/>\n</project>\n"
      << "<app>\n  <name>" << app_name << "</name>\n  <user_friendly_name>quorvex</user_friendly_name>\n</app>\n"
      << "<file>\n  <name>" << executable_name << "</name>\n  <nbytes>" << executable_size
      << "</nbytes>\n  <status>1</status>\n  <executable/>\n</file>\n"
      << "<app_version>\n  <app_name>" << app_name << "</app_name>\n  <version_num>" << app_version_number
      << "</version_num>\n  <platform>x86_64-pc-linux-gnu</platform>\n  <api_version>7.20.5</api_version>\n"
      << "  <file_ref>\n    <file_name>" << executable_name << "</file_name>\n    <main_program/>\n  </file_ref>\n"
      << "</app_version>\n"
      << "<file>\n  <name>" << work_unit_file_name << "</name>\n  <nbytes>" << work_unit_size
      << "</nbytes>\n  <status>1</status>\n</file>\n"
      << "<workunit>\n  <name>" << work_unit_name << "</name>\n  <app_name>" << app_name
      << "</app_name>\n  <version_num>" << app_version_number << "</version_num>\n"
      << "  <rsc_fpops_est>1e12</rsc_fpops_est>\n  <rsc_fpops_bound>1e18</rsc_fpops_bound>\n"
      << "  <rsc_memory_bound>8e9</rsc_memory_bound>\n  <rsc_disk_bound>8e9</rsc_disk_bound>\n"
      << "  <file_ref>\n    <file_name>" << work_unit_file_name
      << "</file_name>\n    <open_name>work_unit.qvx</open_name>\n  </file_ref>\n</workunit>\n"
      // An output file with neither <sticky/> nor an upload URL is deleted
      // as soon as the task ends.
      << "<file>\n  <name>" << boinc_client::result_file_name
      << "</name>\n  <max_nbytes>1000000000</max_nbytes>\n  <status>0</status>\n  <sticky/>\n</file>\n"
      << "<result>\n  <name>" << boinc_client::result_name << "</name>\n  <wu_name>" << work_unit_name
      << "</wu_name>\n  <version_num>" << app_version_number
      << "</version_num>\n  <platform>x86_64-pc-linux-gnu</platform>\n  <state>2</state>\n"
      << "  <report_deadline>" << deadline << "</report_deadline>\n"
      << "  <file_ref>\n    <file_name>" << boinc_client::result_file_name
      << "</file_name>\n    <open_name>result.qvx</open_name>\n  </file_ref>\n</result>\n"
      << "</client_state>\n";
    return s.str();
}

// The options the command line also gives: boinccmd --read_cc_config falls
// back to this file. Tasks keep the normal priority, so that a busy machine
// does not starve them.
const char* const cc_config_text =
    "<cc_config>\n<options>\n"
    "  <skip_cpu_benchmarks>1</skip_cpu_benchmarks>\n"
    "  <unsigned_apps_ok>1</unsigned_apps_ok>\n"
    "  <no_info_fetch>1</no_info_fetch>\n"
    "  <dont_contact_ref_site>1</dont_contact_ref_site>\n"
    "  <no_gpus>1</no_gpus>\n"
    "  <suppress_net_info>1</suppress_net_info>\n"
    "  <no_priority_change>1</no_priority_change>\n"
    "</options>\n</cc_config>\n";

// disk_interval is the checkpoint period the task gets in its init data.
// Other load on the machine must not suspend the task, and a suspended task
// stays in memory.
std::string prefs_text(int checkpoint_seconds) {
    return "<global_preferences>\n  <disk_interval>" + std::to_string(checkpoint_seconds) +
           "</disk_interval>\n  <suspend_cpu_usage>0</suspend_cpu_usage>\n"
           "  <leave_apps_in_memory>1</leave_apps_in_memory>\n"
           "  <run_if_user_active>1</run_if_user_active>\n"
           "  <max_ncpus_pct>100</max_ncpus_pct>\n</global_preferences>\n";
}

// Signal 0 only tests whether the process exists; EPERM means that it does but belongs to another
// user. Ids of 0 and below are ruled out first, as kill takes them for groups of processes.
bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Whether `pid` runs in a directory below `dir`: a task of this client.
bool runs_below(pid_t pid, const std::string& dir) {
    // The link cannot be read once the process is gone, which then counts as not running below
    // `dir`.
    std::error_code error;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    if (error) return false;
    const std::string text = cwd.string();
    return text.compare(0, dir.size(), dir) == 0;
}

}  // namespace

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Copies the whole file. If no character comes, only the failbit of `text` is set and the
    // result is empty, so an empty file and an unreadable one look alike to the caller.
    text << in.rdbuf();
    return text.str();
}

// False on any error of stat, and for a symbolic link whose target is missing, since stat follows
// links.
bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

boinc_client::boinc_client(const std::string& executable, const std::string& work_unit, int checkpoint_seconds) {
    // mkdtemp replaces the six X in place, so it needs a writable string; the result is a new
    // folder that no other client object shares.
    std::string pattern = (fs::temp_directory_path() / "quorvex-client-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    data_ = root_ + "/data";
    password_ = "quorvex-test-" + std::to_string(::getpid());
    const std::string project = project_dir();
    // Makes data_ and "projects" on the way, so the writes below find their directories.
    fs::create_directories(project);

    const std::string program = read_text_file(executable);
    if (program.empty()) throw std::runtime_error("cannot read " + executable);
    write_text_file(project + "/" + executable_name, program, 0755);
    write_text_file(project + "/" + work_unit_file_name, work_unit);

    // Without the account file the client silently drops the project.
    write_text_file(data_ + "/account_" + project_dir_name + ".xml",
                    std::string("<account>\n  <master_url>") + master_url +
                        "</master_url>\n  <authenticator>x</authenticator>\n  <project_name>quorvex</project_name>\n"
                        "</account>\n");
    // A wrong size makes the client delete the file, so the real one.
    write_text_file(data_ + "/client_state.xml",
                    client_state_text(std::to_string(fs::file_size(project + "/" + executable_name)),
                                      std::to_string(work_unit.size())));
    write_text_file(data_ + "/cc_config.xml", cc_config_text);
    write_text_file(data_ + "/global_prefs_override.xml", prefs_text(checkpoint_seconds));
    // The client takes its GUI RPC password from this file, and boinccmd() sends password_ with
    // each call, so the two must be equal.
    write_text_file(data_ + "/gui_rpc_auth.cfg", password_ + "\n");
}

boinc_client::~boinc_client() {
    try {
        // stop() can throw, as a boinccmd run does when a pipe or a fork fails, and an exception
        // must not leave a destructor. It comes before the removal because a running client would
        // go on writing into the folder.
        stop();
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string boinc_client::project_dir() const { return data_ + "/projects/" + project_dir_name; }
std::string boinc_client::slot_dir() const { return data_ + "/slots/0"; }
std::string boinc_client::held_file() const { return slot_dir() + "/" + checkpoint_held_file; }
std::string boinc_client::result_path() const { return project_dir() + "/" + result_file_name; }
// The file as the client last wrote it; task() asks the running client instead.
std::string boinc_client::client_state() const { return read_text_file(data_ + "/client_state.xml"); }
std::string boinc_client::log() const { return read_text_file(root_ + "/client.log"); }

// Text between the first pair of <stderr_out> tags, just as it stands in the XML; empty while the
// state holds no such tag.
std::string boinc_client::task_stderr() const {
    const std::string state = client_state();
    std::string::size_type begin = state.find("<stderr_out>");
    if (begin == std::string::npos) return "";
    begin += std::strlen("<stderr_out>");
    return state.substr(begin, state.find("</stderr_out>", begin) - begin);
}

// May be called again after quit(): the data directory stays, so the client goes on from the state
// it saved. When an attempt fails, stop() clears away its client before the next one gets a new
// port.
void boinc_client::start(const std::string& task_control) {
    if (running()) throw std::runtime_error("the client is running already");
    for (int attempt = 0; attempt < start_attempts; ++attempt) {
        if (start_on(free_loopback_port(), task_control)) return;
        stop();
    }
    throw std::runtime_error("the client did not start; its log:\n" + log());
}

bool boinc_client::start_on(int port, const std::string& task_control) {
    // Set before the fork, because the polls below reach the client through boinccmd(), which
    // reads port_.
    port_ = port;
    const std::string log_path = root_ + "/client.log";
    std::vector<std::string> words = {BOINC_CLIENT_BINARY,     "--dir",          data_,
                                      "--gui_rpc_port",        std::to_string(port),
                                      "--skip_cpu_benchmarks", "--unsigned_apps_ok",
                                      "--no_info_fetch",       "--no_gpus",
                                      "--suppress_net_info"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // A control of an earlier start or of the test's own environment is
    // replaced, so each start gets exactly the one it asks for.
    const std::string control_prefix = std::string(checkpoint_control_variable) + "=";
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        // The prefix includes the "=", so a variable whose name merely begins the same way is
        // kept.
        if (std::strncmp(*e, control_prefix.c_str(), control_prefix.size()) != 0) environment.push_back(*e);
    }
    if (!task_control.empty()) environment.push_back(control_prefix + task_control);
    // These pointers refer to the strings in `environment`, so it must be complete by now: growing
    // it could move them.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Appending keeps the output of earlier attempts and starts, which the exception in start()
    // then shows.
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) throw std::runtime_error("cannot open " + log_path);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(log_fd);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // A test process that dies without its destructors (a crash, a
        // timeout of the test runner) still stops its client: SIGTERM makes
        // the client quit and take its task with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come, but the parent id has
        // changed by now. The signal is tied to the thread that forked, so the client also ends
        // when that thread does.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(log_fd, STDOUT_FILENO);
        ::dup2(log_fd, STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log_fd);
    pid_ = pid;
    // It answers once its GUI RPC socket is bound; it exits when it cannot
    // bind (after retrying for half a minute).
    return wait_for(
        [this] {
            // A client that has exited ends the wait at once instead of using up the limit; the
            // running() after the wait then turns this into false.
            if (!running()) return true;
            return boinccmd({"--get_cc_status"}).status == 0;
        },
        rpc_ready_limit) &&
           running();
}

// Does more than ask: the first call after the client's exit reaps it and clears pid_, as the
// system may give the id to another process. ECHILD means the child was already reaped elsewhere.
bool boinc_client::running() {
    // waitpid takes 0 and negative ids for sets of children, so an empty pid_ must not reach it.
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
        pid_ = 0;
        return false;
    }
    return true;
}

bool boinc_client::quit() {
    if (!running()) return false;
    // The status of boinccmd is ignored: what counts is whether the process goes away.
    boinccmd({"--quit"});
    if (wait_for([this] { return !running(); }, quit_limit)) return true;
    // Asks once more and waits another 30 s, then 10 s after SIGTERM, before SIGKILL. A stuck
    // client thus costs about 70 s in all, plus the time the boinccmd runs take.
    stop();
    return false;
}

// Stops the client by its process id, and any task of it that outlived it.
void boinc_client::stop() {
    if (running()) {
        boinccmd({"--quit"});
        if (!wait_for([this] { return !running(); }, quit_limit)) {
            ::kill(pid_, SIGTERM);
            if (!wait_for([this] { return !running(); }, term_limit)) {
                ::kill(pid_, SIGKILL);
                // Reaped here without running(), so pid_ has to be cleared by hand. The wait may
                // block, since SIGKILL cannot be caught or ignored.
                int status = 0;
                ::waitpid(pid_, &status, 0);
                pid_ = 0;
            }
        }
    }
    // Done even when the client had left before. A noted id may belong to another process by now,
    // so only one whose working directory lies below data_ is killed.
    for (pid_t task : task_pids_) {
        if (process_alive(task) && runs_below(task, data_)) ::kill(task, SIGKILL);
    }
}

command_output boinc_client::boinccmd(const std::vector<std::string>& args) const {
    // The connection options go before the command. Each call is a process of its own, and port_
    // is 0 until the first start.
    std::vector<std::string> words = {BOINCCMD_BINARY, "--host", "127.0.0.1:" + std::to_string(port_), "--passwd",
                                      password_};
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words, boinccmd_timeout_seconds);
}

command_output boinc_client::control_task(const std::string& operation) const {
    // The client looks a task up by project URL and result name, so both must be those of
    // client_state.xml.
    return boinccmd({"--task", master_url, result_name, operation});
}

// When boinccmd fails or the first task listed has another name, the defaults come back with
// `listed` false, so look at `listed` before the other fields.
client_task boinc_client::task() const {
    client_task t;
    const command_output out = boinccmd({"--get_tasks"});
    if (out.status != 0) return t;
    const std::string& text = out.text;
    if (field_after(text, "name") != result_name) return t;
    t.listed = true;
    t.state = field_after(text, "state");
    t.active_task_state = field_after(text, "active_task_state");
    t.ready_to_report = field_after(text, "ready to report") == "yes";
    t.suspended_via_gui = field_after(text, "suspended via GUI") == "yes";
    const std::string exit_status = field_after(text, "exit_status");
    // An absent line leaves the default -1, which keeps "no status yet" apart from a status of 0.
    if (!exit_status.empty()) t.exit_status = std::atoi(exit_status.c_str());
    const std::string pid = field_after(text, "PID");
    if (!pid.empty()) {
        t.pid = static_cast<pid_t>(std::atol(pid.c_str()));
        // Polls that see the same process add it once, while a restarted task adds its new id: 50,
        // 50, 61 is kept as 50, 61. The list is mutable so that this const method can extend it
        // for stop().
        if (t.pid > 0 && (task_pids_.empty() || task_pids_.back() != t.pid)) task_pids_.push_back(t.pid);
    }
    const std::string fraction = field_after(text, "fraction done");
    if (!fraction.empty()) t.fraction_done = std::atof(fraction.c_str());
    return t;
}

bool boinc_client::wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Asked before the clock is looked at, so even a zero limit gives one try. The limit does
        // not interrupt `ready`: a boinccmd call of up to 20 s begun just before a 20 s limit can
        // stretch the wait to about 40 s.
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
