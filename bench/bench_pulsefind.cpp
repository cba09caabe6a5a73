// Timings of the pulse search, plain beside AVX2: the fold of a window at
// one period (3 pulses, the longest period of the window), the halving of a
// fold, and a whole find_pulse over a window of noise for the window lengths
// of a full-size work unit (2^20 samples, FFT lengths 8 ... 8192: windows of
// 26214 down to 51 values; build/bench/qvx_bench_pulse).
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

// Two halvings of a fold of range(0) / 3 values: in one pass that keeps only
// the second, or one after the other. Values of the first halving per second.
void halve_twice(benchmark::State& state, bool avx2, bool one_pass) {
    if (!choose_twin(state, avx2)) return;
    const int m = static_cast<int>(state.range(0)) / 3;
    const std::vector<float> f = noise(m, 2);
    std::vector<float> halved(m / 2 + 1), quartered(m / 4 + 1);
    float largest[2];
    for (auto _ : state) {
        if (one_pass) {
            halve_fold_twice(f.data(), m, quartered.data(), largest);
        } else {
            largest[0] = halve_fold(f.data(), m, halved.data());
            largest[1] = halve_fold(halved.data(), m / 2, quartered.data());
        }
        benchmark::DoNotOptimize(largest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (m / 2));
}

// The folds of n pulses at the periods from the longest of a window of
// range(0) values down that share their first two pulses (n - 1 of them),
// in one pass or one by one. Folded values per second.
void fold_group(benchmark::State& state, bool avx2, int n, bool together) {
    if (!choose_twin(state, avx2)) return;
    const int len = static_cast<int>(state.range(0));
    const aligned_window pot(noise(len, 1));
    const int last = (n == 3 ? 2 * len / 3 : n == 4 ? 3 * len / 4 : 4 * len / 5);
    int top = last;  // the longest period whose second pulse starts a group
    while ((top + 1 + (n - 1) / 2) / (n - 1) == (top + (n - 1) / 2) / (n - 1)) ++top;
    const int folds = n - 1;
    std::vector<int> offsets(folds * n), lengths(folds);
    std::vector<std::vector<float>> out(folds);
    std::vector<float*> outs(folds);
    int values = 0;
    for (int g = 0; g < folds; ++g) {
        const int p = top - g;
        for (int k = 0; k < n; ++k) offsets[g * n + k] = (k * p + (n - 1) / 2) / (n - 1);
        lengths[g] = p / (n - 1);
        out[g].resize(lengths[g]);
        outs[g] = out[g].data();
        values += lengths[g];
    }
    float largest[max_fold_group];
    for (auto _ : state) {
        if (together) {
            fold_window_group(pot.values, offsets.data(), n, folds, lengths.data(), outs.data(), largest);
        } else {
            for (int g = 0; g < folds; ++g)
                largest[g] = fold_window(pot.values, offsets.data() + g * n, n, lengths[g], outs[g]);
        }
        benchmark::DoNotOptimize(largest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * values);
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
BENCHMARK_CAPTURE(halve_twice, avx2_one_pass, true, true)->Arg(205)->Arg(3277)->Arg(26214);
BENCHMARK_CAPTURE(halve_twice, avx2_two_passes, true, false)->Arg(205)->Arg(3277)->Arg(26214);
BENCHMARK_CAPTURE(fold_group, avx2_3_together, true, 3, true)->Arg(51)->Arg(102)->Arg(205)->Arg(819)->Arg(6554)->Arg(26214);
BENCHMARK_CAPTURE(fold_group, avx2_3_one_by_one, true, 3, false)->Arg(51)->Arg(102)->Arg(205)->Arg(819)->Arg(6554)->Arg(26214);
BENCHMARK_CAPTURE(fold_group, avx2_4_together, true, 4, true)->Arg(51)->Arg(102)->Arg(205)->Arg(819)->Arg(6554)->Arg(26214);
BENCHMARK_CAPTURE(fold_group, avx2_4_one_by_one, true, 4, false)->Arg(51)->Arg(102)->Arg(205)->Arg(819)->Arg(6554)->Arg(26214);
BENCHMARK_CAPTURE(fold_group, avx2_5_together, true, 5, true)->Arg(51)->Arg(102)->Arg(205)->Arg(819)->Arg(6554)->Arg(26214);
BENCHMARK_CAPTURE(fold_group, avx2_5_one_by_one, true, 5, false)->Arg(51)->Arg(102)->Arg(205)->Arg(819)->Arg(6554)->Arg(26214);
// The pulse windows of a work unit of 2^20 samples: 2^20 / (fft_len * 5)
// values (five beam widths swept) for FFT lengths 8 ... 8192.
void run_windows(benchmark::internal::Benchmark* b) {
    for (int len : {26214, 13107, 6554, 3277, 1638, 819, 410, 205, 102, 51}) b->Arg(len);
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK_CAPTURE(whole_search, plain, false)->Apply(run_windows);
BENCHMARK_CAPTURE(whole_search, avx2, true)->Apply(run_windows);
