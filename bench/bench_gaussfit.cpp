// Timings of the Gaussian search's per-bin work, plain and AVX2: resampling a
// bin's power over time (GetPoT) at the group sizes of the real FFT lengths,
// and the fit of one bin (GaussFit) for noise that the quick test drops, noise
// that it lets through, and a bin holding a Gaussian.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "search/detect/gaussfit.h"
#include "search/detect/pot_series.h"
#include "search/kernels/cpu_features.h"
#include "search/plan/pot_info.h"

namespace {

constexpr int gauss_length = 64;
constexpr int samples = 1 << 20;

ChirpFftPair_t pair = {0.0, 0, 1024, 1, 0};

// A work unit of 2^20 samples sweeping 5 beam widths, Gaussians of 64 values
// with the generated work units' thresholds, one plan step. Nothing is
// reportable (the peak threshold is out of reach) and a Gaussian has been
// reported, so candidates stop at their chi-square: the timings are the fit's.
void set_up_run() {
    static bool done = false;
    if (done) return;
    done = true;
    swi.nsamples = samples;
    swi.subband_sample_rate = 9765.625;
    swi.angle_range = swi.true_angle_range = 0.5;
    swi.beam_width = 0.1;
    analysis_config& cfg = swi.analysis_cfg;
    cfg.gauss_pot_length = gauss_length;
    cfg.pot_t_offset = 1.0;
    cfg.gauss_chi_sq_thresh = 1.42;
    cfg.gauss_null_chi_sq_thresh = 2.22;
    cfg.gauss_power_thresh = 3.0;
    cfg.gauss_peak_power_thresh = 3.2;
    cfg.pulse_pot_length = 256;
    cfg.triplet_pot_length = 256;
    chirp_fft_pairs = &pair;
    num_cfft = 1;
    analysis_state.icfft = 0;
    init_pot_info(1, samples);
    pot_info.gauss_peak_power_thresh = 1e30;
    reset_best_signals();
    best_gaussian->display_power_thresh = 3.2 / 3.0;
    gaussian_count = 1;
}

bool choose_twin(benchmark::State& state, bool avx2) {
    set_up_run();
    set_avx2_kernels(avx2);
    if (avx2 && !use_avx2_kernels()) {
        state.SkipWithError("no AVX2 on this processor");
        return false;
    }
    return true;
}

std::vector<float> exponential_powers(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::exponential_distribution<float> power(1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = power(random);
    return v;
}

// The series of `bins` bins of single spectra (the longest FFT lengths): the
// quick test drops most, some go through to the filters.
std::vector<std::vector<float>> noise_bins(int bins) {
    std::vector<std::vector<float>> out;
    for (int b = 0; b < bins; ++b) out.push_back(exponential_powers(gauss_length, 100 + b));
    return out;
}

void fit_bins(benchmark::State& state, bool avx2, const std::vector<std::vector<float>>& bins) {
    if (!choose_twin(state, avx2)) return;
    std::vector<float> pot(2 * gauss_length, 0.0f);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::vector<float>& series = bins[i++ % bins.size()];
        std::copy(series.begin(), series.end(), pot.begin());
        benchmark::DoNotOptimize(GaussFit(pot.data(), pair.fft_len, 1));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void fit_noise(benchmark::State& state, bool avx2) {
    static const std::vector<std::vector<float>> bins = noise_bins(256);
    fit_bins(state, avx2, bins);
}

// Bins whose strongest stretch passes the quick test, so every one is
// filtered and its centres screened.
void fit_passing_noise(benchmark::State& state, bool avx2) {
    static const std::vector<std::vector<float>> bins = [] {
        std::vector<std::vector<float>> out = noise_bins(256);
        for (std::vector<float>& s : out)
            for (int i = 28; i < 36; ++i) s[i] += 1.5f;
        return out;
    }();
    fit_bins(state, avx2, bins);
}

// A beam-shaped rise and fall over noise of 16 spectra per value: many
// centres are fitted.
void fit_gaussian(benchmark::State& state, bool avx2) {
    static const std::vector<std::vector<float>> bins = [] {
        std::vector<std::vector<float>> out;
        const double sigma_sq = 5.436 * 5.436;
        for (int b = 0; b < 64; ++b) {
            std::vector<float> s(gauss_length);
            std::mt19937 random(b);
            std::gamma_distribution<float> power(16.0f, 1.0f / 16);
            for (int i = 0; i < gauss_length; ++i)
                s[i] = power(random) * static_cast<float>(1 + 3 * std::exp(-0.693 * (i - 31.3) * (i - 31.3) / sigma_sq));
            out.push_back(s);
        }
        return out;
    }();
    fit_bins(state, avx2, bins);
}

// The fits at FFT length 16384 of a work unit of 2^20 samples, where most
// of a run's fits are: one spectrum behind each value, so noise passes the
// quick test and the display threshold often, and, with no Gaussian
// reported yet, every candidate under the chi-square limit is scored.
void fit_single_spectra(benchmark::State& state, bool avx2) {
    static const std::vector<std::vector<float>> bins = noise_bins(256);
    if (!choose_twin(state, avx2)) return;
    const int fft_len = pair.fft_len;
    const long long reported = gaussian_count;
    pair.fft_len = 16384;
    gaussian_count = 0;
    fit_bins(state, avx2, bins);
    pair.fft_len = fft_len;
    gaussian_count = reported;
}

// One bin's series of n = gauss_length × group values resampled: the Gaussian
// pass of FFT length samples / n.
void resample(benchmark::State& state, bool avx2) {
    if (!choose_twin(state, avx2)) return;
    const int group = static_cast<int>(state.range(0));
    const int n = gauss_length * group;
    const int fft_len = 8;
    const std::vector<float> spectra = exponential_powers(n * fft_len, 3);
    std::vector<float> out(gauss_length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetPoT(spectra.data(), n * fft_len, fft_len, out.data(), gauss_length, 5));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_GaussFit_noise_plain(benchmark::State& s) { fit_noise(s, false); }
void BM_GaussFit_noise_avx2(benchmark::State& s) { fit_noise(s, true); }
void BM_GaussFit_passing_noise_plain(benchmark::State& s) { fit_passing_noise(s, false); }
void BM_GaussFit_passing_noise_avx2(benchmark::State& s) { fit_passing_noise(s, true); }
void BM_GaussFit_gaussian_plain(benchmark::State& s) { fit_gaussian(s, false); }
void BM_GaussFit_gaussian_avx2(benchmark::State& s) { fit_gaussian(s, true); }
void BM_GaussFit_single_spectra_plain(benchmark::State& s) { fit_single_spectra(s, false); }
void BM_GaussFit_single_spectra_avx2(benchmark::State& s) { fit_single_spectra(s, true); }
void BM_GetPoT_plain(benchmark::State& s) { resample(s, false); }
void BM_GetPoT_avx2(benchmark::State& s) { resample(s, true); }

BENCHMARK(BM_GaussFit_noise_plain);
BENCHMARK(BM_GaussFit_noise_avx2);
BENCHMARK(BM_GaussFit_passing_noise_plain);
BENCHMARK(BM_GaussFit_passing_noise_avx2);
BENCHMARK(BM_GaussFit_gaussian_plain);
BENCHMARK(BM_GaussFit_gaussian_avx2);
BENCHMARK(BM_GaussFit_single_spectra_plain);
BENCHMARK(BM_GaussFit_single_spectra_avx2);
BENCHMARK(BM_GetPoT_plain)->Arg(1)->Arg(2)->Arg(4)->Arg(16)->Arg(256);
BENCHMARK(BM_GetPoT_avx2)->Arg(1)->Arg(2)->Arg(4)->Arg(16)->Arg(256);

}  // namespace
