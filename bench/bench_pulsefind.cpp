// Timings of the pulse search, plain beside AVX2: the fold of a window at
// one period (3 pulses, the longest period of the window), the halving of a
// fold, and a whole find_pulse over a window of noise for the window lengths
// of real work units (build/bench/qvx_bench_pulse).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/aligned_alloc.h"
#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "search/detect/pulse_fold.h"
#include "search/detect/pulsefind.h"
#include "search/kernels/cpu_features.h"
#include "search/plan/pot_info.h"

namespace {

std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::exponential_distribution<float> power(1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = power(random);
    return v;
}

bool choose_twin(benchmark::State& state, bool avx2) {
    set_avx2_kernels(avx2);
    if (avx2 && !use_avx2_kernels()) {
        state.SkipWithError("no AVX2 on this processor");
        return false;
    }
    return true;
}

// The window in an aligned block, as the search gets it.
struct aligned_window {
    float* values;
    explicit aligned_window(const std::vector<float>& v)
        : values(static_cast<float*>(malloc_aligned(4 * v.size() + 64, buffer_alignment))) {
        std::copy(v.begin(), v.end(), values);
    }
    ~aligned_window() { free_aligned(values); }
};

// Folded values per second: the fold of 3 pulses at the longest period of a
// window of range(0) values.
void fold(benchmark::State& state, bool avx2) {
    if (!choose_twin(state, avx2)) return;
    const int len = static_cast<int>(state.range(0));
    const aligned_window pot(noise(len, 1));
    const int p = 2 * len / 3;
    const int offsets[] = {0, (p + 1) / 2, p};
    const int m = p / 2;
    std::vector<float> out(m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fold_window(pot.values, offsets, 3, m, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m);
}

void halve(benchmark::State& state, bool avx2) {
    if (!choose_twin(state, avx2)) return;
    const int m = static_cast<int>(state.range(0)) / 3;
    const std::vector<float> f = noise(m, 2);
    std::vector<float> out(m / 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(halve_fold(f.data(), m, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (m / 2));
}

// One window of noise with the work unit's thresholds, after one search of
// it has set the best pulse (so the timed searches offer nothing and report
// nothing, as most windows of a run). Windows per second.
void whole_search(benchmark::State& state, bool avx2) {
    if (!choose_twin(state, avx2)) return;
    const int len = static_cast<int>(state.range(0));
    verbose_level = 0;
    swi.subband_sample_rate = 9765.625;
    swi.analysis_cfg.pulse_display_thresh = 0.5;
    swi.analysis_cfg.pulse_pot_length = 256;
    pot_info = POT_INFO{};
    pot_info.pulse_thresh = 19.5;
    pot_info.pulse_beams = 1.0;
    pot_info.max_pot_len = 32768;
    ChirpFftPair_t pair = {0.0, 0, 32, 0, 1};
    chirp_fft_pairs = &pair;
    num_cfft = 1;
    analysis_state.icfft = 0;
    reset_best_signals();
    const aligned_window pot(noise(len, 3));
    try {
        find_pulse(pot.values, len, 0, 5, 0.0f);
    } catch (const qvex_error&) {
        state.SkipWithError("the window reports a pulse");
        return;
    }
    for (auto _ : state) {
        find_pulse(pot.values, len, 0, 5, 0.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    chirp_fft_pairs = nullptr;
    num_cfft = 0;
}

}  // namespace

BENCHMARK_CAPTURE(fold, plain, false)->RangeMultiplier(4)->Range(64, 32768);
BENCHMARK_CAPTURE(fold, avx2, true)->RangeMultiplier(4)->Range(64, 32768);
BENCHMARK_CAPTURE(halve, plain, false)->RangeMultiplier(4)->Range(64, 32768);
BENCHMARK_CAPTURE(halve, avx2, true)->RangeMultiplier(4)->Range(64, 32768);
BENCHMARK_CAPTURE(whole_search, plain, false)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(whole_search, avx2, true)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);
