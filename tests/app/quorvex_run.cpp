#include "quorvex_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <thread>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fftw3.h>

#include "checkpoint_control.h"

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/system_info.h"
#include "search/fft/fft_plans.h"
#include "search/fft/fftw_wisdom.h"
#include "search/kernels/baseline_smooth.h"
#include "search/plan/fft_lengths.h"
#include "tools/wu_writer.h"

namespace {

// Runs at most this many processes at once.
constexpr std::size_t max_parallel_runs = 16;

// A run that takes longer than this is stopped and counts as hung.
constexpr int run_timeout_seconds = 60;

// Reads up to end of file or a real error. It blocks while any process still holds the write end,
// so run_quorvex calls it only after reaping the child.
void drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

}  // namespace

work_dir::work_dir() {
    // mkdtemp replaces the six X's in place, so the pattern must be writable and holds the real
    // path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

work_dir::~work_dir() {
    std::error_code ignored;
    // Deleting entries needs write and search permission on the directory, so the owner's rights
    // come back first in case a test took them away. The error_code overloads keep the destructor
    // from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void work_dir::write(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string work_dir::read(const std::string& name) const {
    // A FIFO or device that a test puts in a file's place is not read.
    struct stat st;
    // Opening a FIFO would block until a writer appears. A missing file also reads as empty;
    // exists() tells the two apart.
    if (::stat(file(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool work_dir::exists(const std::string& name) const {
    struct stat st;
    return ::stat(file(name).c_str(), &st) == 0;
}

const char* quorvex_binary() { return QUORVEX_BINARY; }
const char* quorvex_checkpoint_test_binary() { return QUORVEX_CHECKPOINT_TEST_BINARY; }

quorvex_command::quorvex_command(const std::vector<std::string>& args, const std::string& asan_options,
                                 const std::string& control) {
    argv_text_ = {control.empty() ? QUORVEX_BINARY : QUORVEX_CHECKPOINT_TEST_BINARY};
    argv_text_.insert(argv_text_.end(), args.begin(), args.end());
    std::string asan = "ASAN_OPTIONS=allocator_may_return_null=1";
    const std::string control_prefix = std::string(checkpoint_control_variable) + "=";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asan = std::string(*e) + ":allocator_may_return_null=1";
        else if (std::strncmp(*e, control_prefix.c_str(), control_prefix.size()) != 0)
            env_text_.push_back(*e);
    }
    if (!asan_options.empty()) asan += ":" + asan_options;
    env_text_.push_back(asan);
    if (!control.empty()) env_text_.push_back(control_prefix + control);
    for (std::string& a : argv_text_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (std::string& e : env_text_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
}

quorvex_run run_quorvex(const work_dir& dir, const std::vector<std::string>& args,
                        const std::string& asan_options, const std::string& control) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");

    const quorvex_command command(args, asan_options, control);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execve(command.argv()[0], command.argv(), command.envp());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    quorvex_run run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_timeout_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    bool timed_out = false;
    while (open_fds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t got = ::read(p.fd, buffer, sizeof buffer);
            if (got > 0) {
                (&p == &fds[0] ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(p.fd);
                p.fd = -1;
                --open_fds;
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            drain(p.fd, &p == &fds[0] ? run.out : run.err);
            close(p.fd);
        }
    }
    run.exited = !timed_out && WIFEXITED(wstatus);
    run.status = run.exited ? WEXITSTATUS(wstatus) : -1;
    run.signal = !timed_out && WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    run.log = dir.read("stderr.txt");
    run.result = dir.read("result.qvx");
    return run;
}

std::vector<quorvex_run> run_quorvex_all(const std::vector<quorvex_request>& requests) {
    // A pool of runners, so that a long table does not start every process
    // at once.
    std::vector<quorvex_run> runs(requests.size());
    std::atomic<std::size_t> next{0};
    auto runner = [&] {
        for (std::size_t i; (i = next++) < requests.size();)
            runs[i] = run_quorvex(*requests[i].dir, requests[i].args, "", requests[i].control);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < std::min<std::size_t>(max_parallel_runs, requests.size()); ++t) pool.emplace_back(runner);
    for (std::thread& t : pool) t.join();
    return runs;
}

void set_key(wu_config& config, const std::string& key, const std::string& value) {
    std::string error;
    // A refused key marks the running test as failed but does not stop it; the configuration is
    // used without that change.
    if (!config.set(key, value, error)) ADD_FAILURE() << error;
}

wu_config small_wu_config() {
    wu_config config;
    set_key(config, "nsamples", "4096");
    set_key(config, "bits", "8");
    set_key(config, "noise", "2");
    // 4088 is 4096 - 8, which sets bits 3 to 11: one for each power of two in the range.
    set_key(config, "analysis_fft_lengths", "4088");  // 8 .. 2048
    set_key(config, "autocorr_fftlen", "0");
    set_key(config, "chirps", "10:4088");
    return config;
}

std::string work_unit_text(const wu_config& config) {
    std::string text, error;
    if (!make_work_unit(config, text, error)) ADD_FAILURE() << error;
    return text;
}

void write_work_unit(const work_dir& dir, const wu_config& config) {
    dir.write("work_unit.qvx", work_unit_text(config));
}

namespace {

// The parameters of `config`'s header, as the run reads them; false for a
// header the run refuses.
bool header_of(const wu_config& config, WORKUNIT_INFO& info) {
    std::string text = work_unit_text(config);
    // The stream reads from the string's own buffer, so text must stay alive and unchanged until
    // fclose.
    FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) return false;
    bool read = true;
    // Caught here so that the stream is closed for a refused header too.
    try {
        qvex_parse_wu_header(file, info);
    } catch (const qvex_error&) {
        read = false;
    }
    std::fclose(file);
    return read;
}

}  // namespace

void seed_wisdom(const work_dir& dir, const wu_config& config) { seed_wisdom(dir.path(), config); }

// Patient planning is slow, so its wisdom is made once per set of lengths and then only copied
// into each directory. The cache has no lock: calls must not overlap. A refused header leaves the
// directory without a wisdom file.
void seed_wisdom(const std::string& directory, const wu_config& config) {
    static std::map<std::string, std::string> planned;  // wisdom by the lengths planned
    WORKUNIT_INFO info;
    if (!header_of(config, info)) return;
    const analysis_config& cfg = info.analysis_cfg;
    const bool smoothed = cfg.bsmooth_chunk_size > 0 && info.nsamples >= static_cast<std::uint64_t>(cfg.bsmooth_chunk_size);
    // Lengths 4088 and 0 without smoothing give the key "4088 0 -".
    const std::string key = std::to_string(cfg.analysis_fft_lengths) + " " + std::to_string(cfg.autocorr_fftlen) +
                            " " + (smoothed ? std::to_string(cfg.bsmooth_chunk_size) : "-");
    auto found = planned.find(key);
    if (found == planned.end()) {
        fill_fft_length_table(info);
        fft_plan_set plans;
        // The plans are made only for the wisdom they leave in FFTW, which outlasts destroy.
        plans.create(info, FFTW_PATIENT);
        plans.destroy();
        // The smoothing plans its two transforms of one chunk when the
        // samples hold a whole chunk.
        const int chunk = static_cast<int>(cfg.bsmooth_chunk_size);
        if (smoothed) {
            std::vector<qvex_complex> samples(static_cast<std::size_t>(chunk));
            for (auto& s : samples) s[0] = s[1] = 1.0f;
            v_BaseLineSmooth(samples.data(), chunk, static_cast<int>(cfg.bsmooth_boxcar_length), chunk,
                             FFTW_PATIENT);
        }
        // Wisdom accumulates over the process, so the text can also cover lengths planned for
        // earlier keys. The caller owns the returned string and must free it.
        char* text = fftwf_export_wisdom_to_string();
        found = planned.emplace(key, text ? text : "").first;
        std::free(text);
    }
    char brand[wisdom_brand_size];
    system_info_text("machdep.cpu.brand_string", brand, sizeof brand);
    char path[wisdom_path_size];
    make_wisdom_name(path, sizeof path, directory.c_str(), brand);
    std::ofstream(path, std::ios::binary) << found->second;
}

bool has_sanitizer_report(const quorvex_run& run) {
    for (const std::string* text : {&run.err, &run.log}) {
        // Reports begin "ERROR: AddressSanitizer" or "ERROR: LeakSanitizer";
        // a refused allocation is only a warning.
        if (text->find("ERROR: ") != std::string::npos && text->find("Sanitizer") != std::string::npos) return true;
        // UndefinedBehaviorSanitizer marks its findings this way, without the "ERROR: " prefix
        // tested above.
        if (text->find("runtime error:") != std::string::npos) return true;
    }
    return false;
}

// Sets the modification time of `path` to `age` before now.
void age_file(const std::string& path, std::chrono::seconds age) {
    struct timespec now;
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
    const struct timespec then[2] = {{now.tv_sec - age.count(), 0}, {now.tv_sec - age.count(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), then, 0), 0) << path;
}

// A process id that no process has any more.
pid_t finished_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}
