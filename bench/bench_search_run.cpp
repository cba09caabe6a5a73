// The whole search of a full-size work unit, run end to end by the built
// program, side by side with the FFTW transforms that the same search makes
// (the same plans, from the same wisdom, over buffers of the same size), so
// that their ratio can be read from one run on a shared, noisy machine.
//
// Each case keeps a working directory under the current one, so that the
// wisdom file stays warm from one invocation to the next; the first
// invocation plans every length with FFTW_PATIENT once (about a minute).
// Times are processor times of one thread: the program's from wait4, the
// transforms' from this process's clock.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fftw3.h>

#include "app/aligned_alloc.h"
#include "app/chirp_fft_plan.h"
#include "app/qvex_header.h"
#include "app/qvex_wu.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "app/system_info.h"
#include "search/analyze.h"
#include "search/fft/fft_plans.h"
#include "search/fft/fftw_wisdom.h"
#include "search/kernels/baseline_smooth.h"
#include "search/plan/chirp_fft_pairs.h"
#include "search/plan/fft_lengths.h"
#include "search/plan/pot_info.h"
#include "search/plan_walk.h"
#include "search/stage_times.h"
#include "tools/wu_config.h"
#include "tools/wu_writer.h"

namespace {

constexpr std::uint64_t full_size_samples = 1u << 20;

// Samples per de-chirped piece of the batched path, as the search groups its
// transforms.
constexpr int piece_samples = 4096;

struct preset {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
};

// 2^20 samples of 2 bits, FFT lengths 8 ... 131072, autocorrelations at
// 131072, chirp limits that give about 2900 pairs, and no power-over-time
// pair: the sky slews too fast for Gaussians, no length is short enough for
// pulses, and every series is shorter than the shortest triplet window.
const preset spikes_and_autocorrelations = {
    "spikes_and_autocorrelations",
    {{"nsamples", "1048576"},
     {"bits", "2"},
     {"seed", "11"},
     {"true_angle_range", "5"},
     {"pulse_fft_max", "4"},
     {"triplet_min", "131072"},
     {"chirps", "2:262136"},
     {"max_signals", "30"}}};

// 2^20 samples of 2 bits whose sky track makes Gaussians findable, the
// default pulse and triplet limits, and chirp limits that give about 700
// pairs, many of them searched for Gaussians, pulses and triplets.
const preset pulse_heavy = {
    "pulse_heavy",
    {{"nsamples", "1048576"}, {"bits", "2"}, {"seed", "12"}, {"chirps", "0.3:262136"}, {"max_signals", "30"}}};

const char* const stage_names[search_stage_count] = {"dechirp", "transforms", "spectra", "transposition",
                                                      "gaussian", "triplet", "pulse"};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

double process_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::string wisdom_path(const std::string& dir) {
    char brand[wisdom_brand_size];
    system_info_text("machdep.cpu.brand_string", brand, sizeof brand);
    char path[wisdom_path_size];
    make_wisdom_name(path, sizeof path, dir.c_str(), brand);
    return path;
}

// The case's directory with its work unit.
std::string prepare_directory(const preset& p) {
    const std::string dir = (std::filesystem::current_path() / ("qvx_bench_" + std::string(p.name))).string();
    std::filesystem::create_directories(dir);
    wu_config config;
    std::string error;
    for (const auto& [key, value] : p.keys) {
        const bool ok = std::string(key) == "signal" ? config.add_signal(value, error) : config.set(key, value, error);
        if (!ok) throw std::runtime_error(error);
    }
    std::string text;
    if (!make_work_unit(config, text, error)) throw std::runtime_error(error);
    std::ofstream(dir + "/work_unit.qvx", std::ios::binary) << text;
    return dir;
}

// `swi` and its FFT-length table from the directory's work unit.
void read_header(const std::string& dir) {
    FILE* file = std::fopen((dir + "/work_unit.qvx").c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("no work unit in " + dir);
    qvex_parse_wu_header(file);
    std::fclose(file);
    fill_fft_length_table(swi);
}

// The program's plans and smoothing transforms, made with FFTW_PATIENT once
// and kept in the directory's wisdom file.
void warm_wisdom(const std::string& dir) {
    const std::string path = wisdom_path(dir);
    if (fftwf_import_wisdom_from_filename(path.c_str())) return;
    fft_plans.create(swi, FFTW_PATIENT);
    fft_plans.destroy();
    const int chunk = static_cast<int>(swi.analysis_cfg.bsmooth_chunk_size);
    std::vector<qvex_complex> samples(static_cast<std::size_t>(chunk));
    for (auto& s : samples) s[0] = s[1] = 1.0f;
    v_BaseLineSmooth(samples.data(), chunk, static_cast<int>(swi.analysis_cfg.bsmooth_boxcar_length), chunk,
                     FFTW_PATIENT);
    fftwf_export_wisdom_to_filename(path.c_str());
}

struct program_run {
    double cpu_seconds = 0.0;
    double peak_mib = 0.0;
    int status = -1;
};

// Runs the program from scratch in `dir` (no state file, no result file).
program_run run_program(const std::string& dir) {
    std::filesystem::remove(dir + "/state.qvx");
    std::filesystem::remove(dir + "/result.qvx");
    std::filesystem::remove(dir + "/stderr.txt");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(QUORVEX_BINARY, QUORVEX_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    program_run run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// The search's transforms alone, in the order the search makes them: pairs
// that need no power over time in batches (one pair each before
// first_batched_pair, then up to 100) worked block by block, in pieces of
// 4096 samples; a pair that needs power over time alone, one transform at a
// time; and the autocorrelation transform of every spectrum of its length.
struct transforms_alone {
    double seconds = 0.0;
    int pairs = 0;
};

transforms_alone time_transforms_alone() {
    ChirpFftPair_t* pairs = nullptr;
    double unit = 0.0;
    const int count = build_chirp_fft_pairs(&pairs, &unit);
    chirp_fft_pairs = pairs;
    const std::int64_t n = static_cast<std::int64_t>(swi.nsamples);
    init_pot_info(count, static_cast<int>(n));
    fill_triplet_applies(static_cast<int>(n));
    fft_plans.create(swi, FFTW_PATIENT);
    auto* data = static_cast<qvex_complex*>(malloc_aligned(8 * n, buffer_alignment));
    auto* work = static_cast<qvex_complex*>(malloc_aligned(8 * n, buffer_alignment));
    const long long autocorr = swi.analysis_cfg.autocorr_fftlen;
    auto* lags = static_cast<float*>(malloc_aligned(4 * static_cast<std::uint64_t>(autocorr > 0 ? autocorr : 1), 64));
    std::uint32_t x = 1;
    for (std::int64_t i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            x = x * 1664525u + 1013904223u;
            data[i][c] = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
        }
    }
    auto transform_range = [&](int length, std::int64_t first, std::int64_t end) {
        const std::int64_t piece = length < piece_samples ? piece_samples / length : 1;
        for (std::int64_t t = first; t < end; t += piece) {
            const int m = static_cast<int>(std::min(piece, end - t));
            fft_plans.execute_many(length, m, data + t * length, work);
            if (length == autocorr)
                for (int j = 0; j < m; ++j) fft_plans.execute_autocorr(reinterpret_cast<float*>(work + j * length), lags);
        }
    };

    const double start = process_cpu_seconds();
    for (int i = 0; i < count;) {
        const int limit = i < first_batched_pair ? 1 : 100;
        int batch = 0;
        std::int64_t block = 32768;
        while (batch < limit && i + batch < count && !needs_power_over_time(pairs[i + batch])) {
            block = std::max<std::int64_t>(block, pairs[i + batch].fft_len);
            ++batch;
        }
        if (batch == 0) {
            const int length = pairs[i].fft_len;
            float* slots = reinterpret_cast<float*>(work);
            for (std::int64_t t = 0; t < n / length; ++t) {
                auto* out = reinterpret_cast<qvex_complex*>(slots + (t % 8) * length);
                fft_plans.execute(length, data + t * length, out);
                if (length == autocorr) fft_plans.execute_autocorr(reinterpret_cast<float*>(out), lags);
            }
            ++i;
            continue;
        }
        for (std::int64_t b = 0; b < n; b += block)
            for (int p = i; p < i + batch; ++p) {
                const int length = pairs[p].fft_len;
                transform_range(length, b / length, std::min(b + block, n) / length);
            }
        i += batch;
    }
    const double seconds = process_cpu_seconds() - start;
    fft_plans.destroy();
    free_aligned(data);
    free_aligned(work);
    free_aligned(lags);
    chirp_fft_pairs = nullptr;
    std::free(pairs);
    return {seconds, count};
}

// Every plan of the run made again from the warm wisdom, and the smoothing's
// two transforms (over one chunk).
double warm_planning_seconds(const std::string& dir) {
    fftwf_forget_wisdom();
    const auto start = std::chrono::steady_clock::now();
    fftwf_import_wisdom_from_filename(wisdom_path(dir).c_str());
    fft_plans.create(swi, FFTW_PATIENT);
    const int chunk = static_cast<int>(swi.analysis_cfg.bsmooth_chunk_size);
    std::vector<qvex_complex> samples(static_cast<std::size_t>(chunk));
    for (auto& s : samples) s[0] = s[1] = 1.0f;
    v_BaseLineSmooth(samples.data(), chunk, 0, chunk, FFTW_PATIENT);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fft_plans.destroy();
    return seconds;
}

// The search run in this process, with its time per stage: the work unit
// read as the program reads it, a fresh result file, qvex_analyze. Its lines
// go to "bench_stderr.txt" in the directory.
struct staged_run {
    double cpu_seconds = 0.0;
    double stage[search_stage_count] = {};
};

staged_run run_in_process(const std::string& dir) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // The project directory, where the search keeps its wisdom file, is the
    // case's directory, as for the program started there.
    std::snprintf(app_init_data.project_dir, sizeof app_init_data.project_dir, "%s", dir.c_str());
    std::filesystem::remove("state.qvx");
    std::filesystem::remove("result.qvx");
    std::fflush(stderr);
    const int saved_stderr = dup(2);
    const int log = open("bench_stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 2);
    close(log);

    FILE* file = std::fopen("work_unit.qvx", "rb");
    qvex_parse_wu(file, analysis_state);
    std::fclose(file);
    qvex_init_state();
    initialize_for_wu();
    staged_run run;
    search_stage_seconds = run.stage;
    const double start = process_cpu_seconds();
    qvex_analyze(analysis_state);
    run.cpu_seconds = process_cpu_seconds() - start;
    search_stage_seconds = nullptr;
    free_aligned(analysis_state.data);
    free_aligned(analysis_state.saved_data);
    analysis_state.data = analysis_state.saved_data = nullptr;

    std::fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    std::filesystem::current_path(before);
    return run;
}

void BM_WholeSearch(benchmark::State& state, const preset& p) {
    const std::string dir = prepare_directory(p);
    read_header(dir);
    warm_wisdom(dir);
    for (auto _ : state) {
        const program_run run = run_program(dir);
        if (run.status != 0) {
            state.SkipWithError("the program did not end with status 0");
            return;
        }
        const transforms_alone alone = time_transforms_alone();
        state.SetIterationTime(run.cpu_seconds);
        state.counters["run_cpu_s"] = run.cpu_seconds;
        state.counters["fftw_alone_s"] = alone.seconds;
        state.counters["ratio"] = run.cpu_seconds / alone.seconds;
        state.counters["peak_MiB"] = run.peak_mib;
        state.counters["budget_MiB"] = (32.0 * static_cast<double>(swi.nsamples)) / (1 << 20) + 16.0;
        state.counters["pairs"] = alone.pairs;
        state.counters["warm_planning_s"] = warm_planning_seconds(dir);
        if (state.range(0) != 0) {
            // Each stage's share of the run's time, in percent; "other" is
            // the rest (reading, smoothing, planning, reporting).
            const staged_run staged = run_in_process(dir);
            double timed = 0.0;
            for (int k = 0; k < search_stage_count; ++k) {
                state.counters[std::string(stage_names[k]) + "_%"] = 100.0 * staged.stage[k] / staged.cpu_seconds;
                timed += staged.stage[k];
            }
            state.counters["other_%"] = 100.0 * (staged.cpu_seconds - timed) / staged.cpu_seconds;
        }
    }
}

}  // namespace

// The argument 1 also runs the search in this process to time its stages.
BENCHMARK_CAPTURE(BM_WholeSearch, spikes_and_autocorrelations, spikes_and_autocorrelations)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WholeSearch, pulse_heavy, pulse_heavy)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
