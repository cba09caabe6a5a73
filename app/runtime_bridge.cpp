#include "app/runtime_bridge.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <boinc/boinc_api.h>
#include <boinc/diagnostics.h>
#include <boinc/filesys.h>

#include "app/durable_file.h"
#include "app/qvex_error.h"
#include "app/run_state.h"

void (*temporary_exit_hook)(int delay_seconds, const char* reason, bool notice) = nullptr;

namespace {

// Retries already taken by `step`; 0 when the file is absent, unreadable or
// counts another step.
int retries_taken(int step) {
    FILE* file = std::fopen(retry_file_name, "r");
    if (file == nullptr) return 0;
    int saved_step = 0;
    int count = 0;
    const bool read = std::fscanf(file, "%d %d", &saved_step, &count) == 2;
    std::fclose(file);
    if (!read || saved_step != step || count < 0 || count > max_retries_per_step) return 0;
    return count;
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
    boinc_temporary_exit(delay_seconds, reason, notice);
}

void forget_retries() { std::remove(retry_file_name); }

FILE* open_runtime_file(const char* path, const char* mode) { return boinc_fopen(path, mode); }
