#include "app/runtime_bridge.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boinc/boinc_api.h>
#include <boinc/diagnostics.h>
#include <boinc/filesys.h>

#include "app/durable_file.h"
#include "app/input_file.h"
#include "app/qvex_error.h"
#include "app/run_state.h"

void (*temporary_exit_hook)(int delay_seconds, const char* reason, bool notice) = nullptr;

namespace {

// The retry file is one short line; a file this long is not ours.
constexpr std::size_t retry_text_size = 64;

// "<step> <count>\n" as exit_for_retry writes it: two decimal numbers, the
// step within int and the count within what is ever written.
bool read_retry_count(const std::string& text, long& step, long& count) {
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    step = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || step < INT_MIN || step > INT_MAX) return false;
    p = end;
    count = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || count < 0 || count > max_retries_per_step) return false;
    const std::size_t used = static_cast<std::size_t>(end - text.c_str());
    return text.find_first_not_of(" \t\r\n", used) == std::string::npos;
}

// Retries already taken by `step`; 0 when the file is absent, counts another
// step or cannot be read. A count that cannot be read is said on standard
// error: something other than a regular file in its place (a FIFO would hold
// the open for ever), a file that fails to open or to read, or one that is
// not a count of ours.
int retries_taken(int step) {
    input_open_status opened;
    FILE* file = open_regular_file(retry_file_name, opened);
    if (file == nullptr) {
        const int error = errno;
        if (opened == input_not_regular)
            std::fprintf(stderr, "Retry count ignored (%s is not a regular file).\n", retry_file_name);
        else if (error != ENOENT)
            std::fprintf(stderr, "Retry count ignored (%s cannot be opened: errno=%d).\n", retry_file_name, error);
        return 0;
    }
    char text[retry_text_size];
    const std::size_t length = std::fread(text, 1, sizeof text, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    long saved_step = 0, count = 0;
    if (failed) {
        std::fprintf(stderr, "Retry count ignored (%s cannot be read).\n", retry_file_name);
        return 0;
    }
    if (length == sizeof text || !read_retry_count(std::string(text, length), saved_step, count)) {
        std::fprintf(stderr, "Retry count ignored (%s does not hold a count).\n", retry_file_name);
        return 0;
    }
    return saved_step == step ? static_cast<int>(count) : 0;
}

}  // namespace

void report_fraction_done(double fraction) { boinc_fraction_done(fraction); }

void install_fatal_signal_handlers() {
    boinc_install_signal_handlers();
    ignore_file_size_signal();
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

// An empty project directory (a host that gave none, or a caller that never
// started the runtime) is the working directory, never the root.
const char* project_directory() { return app_init_data.project_dir[0] != '\0' ? app_init_data.project_dir : "./"; }

void exit_for_retry(int delay_seconds, const char* reason, bool notice) {
    const int step = analysis_state.icfft;
    const int taken = retries_taken(step);
    if (taken + 1 >= max_retries_per_step) {
        std::remove(retry_file_name);
        throw qvex_error(QVEX_FLOATING_POINT, "runtime_bridge", 60,
                         std::string("the same plan step failed ") + std::to_string(max_retries_per_step) +
                             " times: " + reason);
    }
    const std::string count = std::to_string(step) + " " + std::to_string(taken + 1) + "\n";
    // A count that cannot be written only lets the next try count afresh.
    replace_file_durably(retry_file_name, count);
    if (temporary_exit_hook != nullptr) {
        temporary_exit_hook(delay_seconds, reason, notice);
        return;
    }
    // The runtime's exit does not flush the error stream, which it buffers.
    std::fflush(stderr);
    boinc_temporary_exit(delay_seconds, reason, notice);
}

void forget_retries() { std::remove(retry_file_name); }

FILE* open_runtime_file(const char* path, const char* mode) { return boinc_fopen(path, mode); }
