// Timings of the autocorrelation search's hot loops, plain and AVX2: the
// squares and their sum, one pass's choice of the strongest lag, and a whole
// search of one transform of the real work units' length (131072).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "search/detect/autocorr.h"
#include "search/detect/autocorr_lags.h"
#include "search/kernels/cpu_features.h"

namespace {

constexpr int autocorr_length = 131072;
constexpr int lags = autocorr_length / 2;

// Squaring in place again and again keeps values of magnitude 1 at 1, so
// every round times the same normal numbers (no overflow, no denormals).
std::vector<float> unit_values(int n) {
    std::mt19937 random(1);
    std::vector<float> v(n);
    for (float& x : v) x = (random() & 1) ? 1.0f : -1.0f;
    return v;
}

std::vector<float> random_squares(int n) {
    std::mt19937 random(2);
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

void square_and_sum(benchmark::State& state, bool avx2) {
    if (!choose_twin(state, avx2)) return;
    std::vector<float> v = unit_values(lags);
    for (auto _ : state) {
        benchmark::DoNotOptimize(square_lags_and_sum(v.data(), lags));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * lags);
}

void strongest(benchmark::State& state, bool avx2) {
    if (!choose_twin(state, avx2)) return;
    const std::vector<float> squares = random_squares(lags);
    for (auto _ : state) benchmark::DoNotOptimize(strongest_lag(squares.data(), lags, false, 0.0f));
    state.SetItemsProcessed(state.iterations() * lags);
}

// One spectrum's search with one pass and nothing to report: the run's
// common case.
void whole_search(benchmark::State& state, bool avx2) {
    if (!choose_twin(state, avx2)) return;
    swi.subband_sample_rate = 9765.625;
    swi.analysis_cfg.autocorr_per_spectrum = 1;
    swi.analysis_cfg.autocorr_thresh = 1e30;
    ChirpFftPair_t pair = {0.0, 0, autocorr_length, 0, 0};
    chirp_fft_pairs = &pair;
    num_cfft = 1;
    analysis_state.icfft = 0;
    reset_best_signals();
    std::vector<float> v = unit_values(autocorr_length);
    FindAutoCorrelation(v.data(), autocorr_length, 0, swi);  // the first becomes best
    for (auto _ : state) {
        FindAutoCorrelation(v.data(), autocorr_length, 0, swi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * lags);
    chirp_fft_pairs = nullptr;
    num_cfft = 0;
}

}  // namespace

BENCHMARK_CAPTURE(square_and_sum, plain, false);
BENCHMARK_CAPTURE(square_and_sum, avx2, true);
BENCHMARK_CAPTURE(strongest, plain, false);
BENCHMARK_CAPTURE(strongest, avx2, true);
BENCHMARK_CAPTURE(whole_search, plain, false);
BENCHMARK_CAPTURE(whole_search, avx2, true);
