/*
 * Forks a child that execs the program in the work directory with its output discarded, while the
 * parent alternates between a non-blocking wait and the caller's predicate. The child's own end, a
 * true predicate or the passed deadline finishes the loop, and each of these paths reaps the child
 * before it returns.
 */
#include "quorvex_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(2);

}  // namespace

stopped_run run_quorvex_until(const work_dir& dir, const std::function<bool()>& stop_when,
                              const std::vector<std::string>& args, int timeout_seconds) {
    const quorvex_command command(args);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // A failed chdir or exec reaches the parent as an ordinary exit: exited is true and status
        // is 127.
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execve(command.argv()[0], command.argv(), command.envp());
        _exit(127);
    }

    stopped_run run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        int wstatus = 0;
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) {
            run.exited = WIFEXITED(wstatus);
            run.status = run.exited ? WEXITSTATUS(wstatus) : -1;
            return run;
        }
        const bool stop = stop_when();
        if (stop || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait may block, since SIGKILL cannot be caught; its status tells whether the
            // kill or the child's own end came first.
            waitpid(pid, &wstatus, 0);
            // A run that ended by itself just before the kill still counts as ended.
            run.exited = WIFEXITED(wstatus);
            run.status = run.exited ? WEXITSTATUS(wstatus) : -1;
            run.stopped = stop && !run.exited;
            return run;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}
