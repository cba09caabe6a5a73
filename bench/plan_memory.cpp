// Peak memory of building the chirp-rate and FFT-length plan. Each case is
// a generated work-unit header whose chirp limit gives a plan of a chosen
// size, up to the largest the header check admits. A child process reads
// the header (through the program's header check) and builds the plan; its
// peak resident memory comes from wait4. A second child reads the header
// only, so the difference is what the building adds at its peak.
//
//   build-release/bench/qvx_plan_memory            the cases below
//   build-release/bench/qvx_plan_memory 1e6 2e6    chirp limits of your own
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "search/plan/chirp_fft_pairs.h"
#include "search/plan/fft_lengths.h"
#include "search/plan/parameter_check.h"
#include "tools/wu_config.h"
#include "tools/wu_writer.h"

namespace {

// 2^20 samples, every FFT length from 8 to 131072 walked up to the limit:
// the shortest lengths take nearly all of the steps.
std::string header_text(double chirp_limit) {
    wu_config config;
    std::string error;
    char chirps[64];
    std::snprintf(chirps, sizeof chirps, "%.17g:262136", chirp_limit);
    if (!config.set("chirps", chirps, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    return wu_header_text(make_wu_header(config));
}

// Reads the header as the program does, its header check included, into swi.
// False when the header is refused.
bool read_header(const std::string& text) {
    FILE* file = tmpfile();
    if (file == nullptr) return false;
    std::fputs(text.c_str(), file);
    std::rewind(file);
    search_parameter_check = check_search_parameters;
    bool ok = true;
    try {
        qvex_parse_wu_header(file);
        fill_fft_length_table(swi);
    } catch (const qvex_error&) {
        ok = false;
    }
    std::fclose(file);
    return ok;
}

struct child_result {
    int status = -1;      // the child's exit status
    long peak_kib = 0;    // its peak resident memory
    int steps = 0;        // the plan's steps, when built
};

// Runs `work` in a child that reports an int through a pipe.
template <class Work>
child_result in_child(Work work) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) std::exit(2);
    if (pid == 0) {
        close(fds[0]);
        const int value = work();
        const ssize_t written = write(fds[1], &value, sizeof value);
        _exit(written == static_cast<ssize_t>(sizeof value) ? 0 : 3);
    }
    close(fds[1]);
    child_result r;
    if (read(fds[0], &r.steps, sizeof r.steps) != static_cast<ssize_t>(sizeof r.steps)) r.steps = -1;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kib = usage.ru_maxrss;
    return r;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    // Limits (Hz/s) that give about 2.3, 7.1 and 9.999 million steps; the
    // last is within 1500 steps of the largest plan the header check admits
    // (10^7 steps), and a limit of 4378 is refused.
    std::vector<double> limits = {1000.0, 3100.0, 4375.0};
    if (argc > 1) {
        limits.clear();
        for (int i = 1; i < argc; ++i) limits.push_back(std::strtod(argv[i], nullptr));
    }
    // The plan builder writes its summary line on standard error.
    if (!std::freopen("/dev/null", "w", stderr)) return 2;

    std::printf("| chirp limit (Hz/s) | steps | plan array | peak, header only | peak, plan built | building adds |\n");
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    for (double limit : limits) {
        const std::string text = header_text(limit);
        const child_result base = in_child([&] { return read_header(text) ? 0 : -1; });
        const child_result built = in_child([&] {
            if (!read_header(text)) return -1;
            ChirpFftPair_t* pairs = nullptr;
            double unit = 0.0;
            const int steps = build_chirp_fft_pairs(&pairs, &unit);
            std::free(pairs);
            return steps;
        });
        if (base.steps < 0 || built.steps < 0) {
            std::printf("| %.0f | refused by the header check or not built (%d) | | | | |\n", limit, built.steps);
            continue;
        }
        const double array_mib = static_cast<double>(built.steps) * sizeof(ChirpFftPair_t) / (1024.0 * 1024.0);
        std::printf("| %.0f | %d | %.1f MiB | %.1f MiB | %.1f MiB | %.1f MiB |\n", limit, built.steps, array_mib,
                    mib(base.peak_kib), mib(built.peak_kib), mib(built.peak_kib - base.peak_kib));
        std::fflush(stdout);
    }
    return 0;
}
