// Runs the built quorvex in a fresh temporary working directory, as the
// runtime does when started stand-alone, and collects what it left behind.
#ifndef QVX_TESTS_APP_QUORVEX_RUN_H
#define QVX_TESTS_APP_QUORVEX_RUN_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/wu_config.h"

// A temporary directory, removed with everything in it at destruction.
class work_dir {
public:
    work_dir();
    ~work_dir();
    work_dir(const work_dir&) = delete;
    work_dir& operator=(const work_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;  // empty when absent or not a regular file
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

struct quorvex_run {
    bool exited = false;  // false: killed by a signal or timed out
    int status = -1;      // exit status (0 .. 255) when exited
    int signal = 0;       // the signal that ended it, when it did not time out
    std::string out;      // standard output
    std::string err;      // standard error before the runtime redirected it
    std::string log;      // "stderr.txt", where the runtime sends standard error
    std::string result;   // "result.qvx"
};

// The command line and environment of a run of quorvex, made before the fork
// (between fork and exec only async-signal-safe calls are allowed): the
// program and `args`; this process's environment with a failed allocation
// reaching the program's own handling rather than the sanitizer's report,
// and `asan_options` added to the sanitizer's options. A `control` that is
// not empty runs the test program quorvex_checkpoint_test instead, with that
// checkpoint control (tests/app/checkpoint_control.h).
class quorvex_command {
public:
    explicit quorvex_command(const std::vector<std::string>& args, const std::string& asan_options = "",
                             const std::string& control = "");
    quorvex_command(const quorvex_command&) = delete;
    quorvex_command& operator=(const quorvex_command&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> argv_text_, env_text_;
    std::vector<char*> argv_, envp_;
};

// Runs quorvex with `args` (after the program name) in `dir`; `asan_options`
// are added to the sanitizer's options of the run. A `control` that is not
// empty runs the test program with that checkpoint control.
quorvex_run run_quorvex(const work_dir& dir, const std::vector<std::string>& args = {},
                        const std::string& asan_options = "", const std::string& control = "");

// The shipped program and the test program with the checkpoint control.
const char* quorvex_binary();
const char* quorvex_checkpoint_test_binary();

// Several runs at once (a successful run spends two seconds in the
// runtime's finish); results in the order of the requests. A request with a
// `control` runs the test program with that checkpoint control.
struct quorvex_request {
    const work_dir* dir;
    std::vector<std::string> args;
    std::string control = "";
};
std::vector<quorvex_run> run_quorvex_all(const std::vector<quorvex_request>& requests);

// A small work unit that reads fast: 4096 samples of 8 bits, encoded in
// x-quorvex, with short FFT lengths.
wu_config small_wu_config();

// Writes the work unit of `config` as "work_unit.qvx" into `dir`.
void write_work_unit(const work_dir& dir, const wu_config& config);
std::string work_unit_text(const wu_config& config);

// Writes into `dir` the FFTW wisdom file that a run of `config` finds there:
// every plan of such a run made with FFTW_PATIENT (in this process, once per
// set of lengths). FFTW_MEASURE times its candidates, so two runs without
// wisdom, or a first run and its restart (which plans with FFTW_PATIENT once
// the first run has written the file), may choose other algorithms and
// differ in the last bits of their powers; runs that share this wisdom make
// the same plans and give the same records. Does nothing for a header the
// run would refuse.
void seed_wisdom(const work_dir& dir, const wu_config& config);
// The same into any directory, such as a client's project directory.
void seed_wisdom(const std::string& directory, const wu_config& config);

// Sets a configuration key, failing the test on a bad key or value.
void set_key(wu_config& config, const std::string& key, const std::string& value);

// Sets the modification time of `path` to `age` before now (a test's stale
// temporaries).
void age_file(const std::string& path, std::chrono::seconds age);

// A process id that no process has any more (a test's dead writer).
pid_t finished_process();

// Whether a sanitizer reported anything in the run's output.
bool has_sanitizer_report(const quorvex_run& run);

#endif
