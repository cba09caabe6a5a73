/*
 * Forks the program into a work directory, then either kills it after a given delay or follows it
 * to its end while collecting the successive texts of its state file. start_program only hands
 * back a process id; end_program or run_unbroken has to reap it. Both poll every 2 ms without
 * blocking, so they can watch the clock too.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

std::string program_log(const work_dir& dir) { return dir.read("run.log") + dir.read("stderr.txt"); }

pid_t start_program(const work_dir& dir, const std::string& control) {
    // Made before the fork: the child only opens, changes directory and
    // executes, as a child of a process with other threads must.
    const std::string log = dir.file("run.log");
    const quorvex_command command({}, "", control);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Ends with the thread that started it, should the test die first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no signal would come.
    if (getppid() != parent) _exit(127);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(127);
}

program_end end_program(pid_t pid, run_clock::duration delay) {
    const auto kill_at = run_clock::now() + delay;
    program_end end;
    int wstatus = 0;
    for (;;) {
        if (waitpid(pid, &wstatus, WNOHANG) == pid) break;
        if (run_clock::now() >= kill_at) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            // The process may have ended between the last poll and the kill, so the wait status
            // decides, not the fact that a signal was sent.
            if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) {
                end.killed = true;
                return end;
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    end.exited = WIFEXITED(wstatus);
    end.status = end.exited ? WEXITSTATUS(wstatus) : -1;
    return end;
}

unbroken_run run_unbroken(const work_dir& dir, run_clock::duration limit, const std::string& control) {
    unbroken_run run;
    const auto start = run_clock::now();
    const pid_t pid = start_program(dir, control);
    int wstatus = 0;
    bool ended = false;
    while (!ended) {
        // Waiting comes before reading, so the round that finds the process ended still picks up
        // its last state file.
        ended = waitpid(pid, &wstatus, WNOHANG) == pid;
        const auto now = run_clock::now() - start;
        if (ended) run.length = now;
        // The file is replaced whole by a rename, so each read sees one
        // checkpoint's text.
        std::string state = dir.read("state.qvx");
        // Only a change counts: polls that read A, A, B store two entries.
        if (!state.empty() && (run.states.empty() || run.states.back().text != state)) {
            if (run.states.empty()) run.first_checkpoint = now;
            run.states.push_back({now, std::move(state)});
        }
        // `ended` stays false here, so a run over the limit gives `ok` false and a zero `length`.
        if (!ended && now > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.ok = ended && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    run.result = dir.read("result.qvx");
    run.log = program_log(dir);
    return run;
}
