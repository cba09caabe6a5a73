#include "search/plan_walk.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/aligned_alloc.h"
#include "app/checkpoint.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/runtime_bridge.h"
#include "search/analyze_pot.h"
#include "search/detect/autocorr.h"
#include "search/detect/spike.h"
#include "search/fft/fft_plans.h"
#include "search/kernels/kernels.h"
#include "search/plan/pot_info.h"
#include "search/stage_times.h"

int triplet_applies[triplet_applies_slots];
int first_batched_pair = 500;
double* search_stage_seconds = nullptr;

namespace {

// A chirp index that no pair carries: the first pair of every run de-chirps.
constexpr int no_chirp_index = INT_MIN;

// Batches of pairs that need no power-over-time analysis hold up to this
// many pairs.
constexpr int pairs_per_batch = 100;

// Samples per block of a batch at the least, per de-chirped piece of the
// batched path, and per chunk of the single-pair path.
constexpr int batch_block_samples = 32768;
constexpr int batch_piece_samples = 4096;
constexpr int pot_chunk_samples = 32768;

// Spectra the single-pair path keeps before it transposes them.
constexpr int pot_slots = 8;

// Where a failure of a spectrum's searches is raised from.
struct spectrum_sites {
    int spikes;
    int autocorr;
};
constexpr spectrum_sites batched_sites = {4054, 4073};
constexpr spectrum_sites single_pair_sites = {5012, 5023};

// Which chirp the working samples hold: samples [start, covered) of `data`
// hold `saved_data` de-chirped at index `ind`.
struct dechirp_state {
    int ind;
    std::int64_t covered;
};

// The run's de-chirp state between pairs: samples [0, covered).
dechirp_state current_chirp = {no_chirp_index, 0};

// The spike and autocorrelation searches of one power spectrum (written
// over the first `length` floats of `slot`), unless a restart inside this
// pair's power-over-time analysis already reported them.
void search_spectrum(qvex_complex* slot, int length, int ifft, float peak, int bin, float mean,
                     const analysis_buffers& buffers, const spectrum_sites& sites) {
    if (analysis_state.pot_freq_bin != -1) return;
    if (length >= pot_info.spike_min_fft_len) {
        stage_timer timed(stage_spectra);
        int status = FindSpikes(length, ifft, swi, bin, peak, mean);
        if (status) throw qvex_error(-status, "analyzeFuncs", sites.spikes, "from FindSpikes");
    }
    const long long autocorr_fftlen = swi.analysis_cfg.autocorr_fftlen;
    if (autocorr_fftlen != 0 && length == autocorr_fftlen) {
        {
            stage_timer timed(stage_transforms);
            fft_plans.execute_autocorr(reinterpret_cast<const float*>(slot), buffers.AutoCorrelation);
        }
        stage_timer timed(stage_spectra);
        int status = FindAutoCorrelation(buffers.AutoCorrelation, length, ifft, swi);
        if (status) throw qvex_error(-status, "analyzeFuncs", sites.autocorr, "from FindAutoCorrelation");
    }
}

void take_checkpoint() {
    int status = checkpoint(false);
    if (status) throw qvex_error(-status, "analyzeFuncs", 4146, "from checkpoint() in qvex_analyze()");
}

void finish_if_last(int pair) {
    if (pair == num_cfft - 1) {
        progress = 1.0;
        progress_weight = 0.0;
        report_fraction_done(1.0);
    }
}

// Pairs first .. first + count - 1, none of which needs power over time,
// worked block by block: every pair passes over one block of `block` samples
// before the next block is touched. The samples after the last whole block
// form a last, shorter block, so no pair is passed over.
void run_batch(ANALYSIS_INFO& state, const analysis_buffers& buffers, int first, int count, int block) {
    const std::int64_t samples = state.NumDataPoints;
    const int last_ind = chirp_fft_pairs[first + count - 1].chirp_rate_ind;
    // The peak, its bin and the mean of each spectrum of one piece.
    float peaks[batch_piece_samples];
    int bins[batch_piece_samples];
    float means[batch_piece_samples];
    bool prefix_holds_last = true;  // every block so far ends holding last_ind in full
    std::int64_t covered_after = 0;

    for (std::int64_t start = 0; start < samples; start += block) {
        const std::int64_t end = std::min<std::int64_t>(start + block, samples);
        // The samples of this block hold what the run held before the batch.
        dechirp_state here = {current_chirp.ind, std::clamp(current_chirp.covered, start, end)};
        for (int p = first; p < first + count; ++p) {
            state.icfft = p;
            const ChirpFftPair_t& pair = chirp_fft_pairs[p];
            const int length = pair.fft_len;
            const std::int64_t t_first = start / length;
            const std::int64_t t_end = end / length;
            if (t_end <= t_first) continue;
            const bool dechirp = pair.chirp_rate_ind != here.ind || t_end * length > here.covered;
            const double rate = static_cast<float>(pair.chirp_rate);
            const std::int64_t piece = length < batch_piece_samples ? batch_piece_samples / length : 1;
            for (std::int64_t t = t_first; t < t_end; t += piece) {
                const int n = static_cast<int>(std::min(piece, t_end - t));
                if (dechirp) {
                    stage_timer timed(stage_dechirp);
                    chirp_samples_by4(rate, swi.subband_sample_rate, state.saved_data, state.data, pair.chirp_rate_ind,
                                      static_cast<int>(t * length), n * length);
                }
                {
                    stage_timer timed(stage_transforms);
                    fft_plans.execute_many(length, n, state.data + t * length, buffers.WorkData);
                }
                {
                    stage_timer timed(stage_spectra);
                    power_spectra_in_place(buffers.WorkData, length, n, peaks, bins, means);
                }
                for (int j = 0; j < n; ++j)
                    search_spectrum(buffers.WorkData + static_cast<std::int64_t>(j) * length, length,
                                    static_cast<int>(t + j), peaks[j], bins[j], means[j], buffers, batched_sites);
            }
            if (dechirp) here = {pair.chirp_rate_ind, t_end * length};
        }
        if (prefix_holds_last) {
            if (here.ind == last_ind && here.covered > start) covered_after = here.covered;
            if (here.ind != last_ind || here.covered < end) prefix_holds_last = false;
        }
    }
    current_chirp = {last_ind, covered_after};

    state.icfft = first + count - 1;
    finish_if_last(state.icfft);
    take_checkpoint();
}

// Transposes the last `count` (< 8) spectra of a pair whose number of
// transforms is not a multiple of eight; they stand in slots 0 .. count - 1.
void transpose_partial_group(const analysis_buffers& buffers, int length, int first_transform, int count,
                             int nffts) {
    const float* spectra = reinterpret_cast<const float*>(buffers.WorkData);
    for (int j = 0; j < count; ++j)
        for (int b = 0; b < length; ++b)
            buffers.tPowerSpectrum[static_cast<std::int64_t>(b) * nffts + first_transform + j] =
                spectra[static_cast<std::int64_t>(j) * length + b];
}

// Pair i, which needs the power-over-time analysis: its spectra are
// searched, transposed into tPowerSpectrum and handed to analyze_pot.
void run_single_pair(ANALYSIS_INFO& state, const analysis_buffers& buffers, int i) {
    state.icfft = i;
    ChirpFftPair_t& pair = chirp_fft_pairs[i];
    const int length = pair.fft_len;
    const int nffts = state.NumDataPoints / length;
    const int chunk = length < pot_chunk_samples ? pot_chunk_samples / length : 1;
    const double rate = static_cast<float>(pair.chirp_rate);
    const std::int64_t needed = static_cast<std::int64_t>(nffts) * length;
    const bool dechirp = pair.chirp_rate_ind != current_chirp.ind || needed > current_chirp.covered;
    float* slots = reinterpret_cast<float*>(buffers.WorkData);

    for (int u = 0; u < nffts; u += chunk) {
        const int n = std::min(chunk, nffts - u);
        if (dechirp) {
            stage_timer timed(stage_dechirp);
            chirp_samples_by8(rate, swi.subband_sample_rate, state.saved_data, state.data, pair.chirp_rate_ind,
                              u * length, n * length);
        }
        for (int t = u; t < u + n; ++t) {
            const int slot = t % pot_slots;
            qvex_complex* out = reinterpret_cast<qvex_complex*>(slots + static_cast<std::int64_t>(slot) * length);
            {
                stage_timer timed(stage_transforms);
                fft_plans.execute(length, state.data + static_cast<std::int64_t>(t) * length, out);
            }
            float peak = 0.0f;
            float mean = 0.0f;
            int bin = 0;
            {
                stage_timer timed(stage_spectra);
                power_spectrum_in_place(out, length, &peak, &bin, &mean);
            }
            search_spectrum(out, length, t, peak, bin, mean, buffers, single_pair_sites);
            if (slot == pot_slots - 1) {
                stage_timer timed(stage_transposition);
                transpose_power_spectra(slots, 4 * length, length, buffers.tPowerSpectrum + (t - 7), nffts);
            }
        }
        progress = std::min(static_cast<double>(i) / num_cfft, 1.0);
        report_fraction_done(progress);
    }
    const int left = nffts % pot_slots;
    if (left != 0) {
        stage_timer timed(stage_transposition);
        transpose_partial_group(buffers, length, nffts - left, left, nffts);
    }
    if (dechirp) current_chirp = {pair.chirp_rate_ind, needed};

    int status = analyze_pot(buffers.tPowerSpectrum, state.NumDataPoints, pair);
    if (status) throw qvex_error(-status, "analyzeFuncs", 5214, "from analyze_pot");
    finish_if_last(i);
    status = checkpoint(false);
    if (status) throw qvex_error(-status, "analyzeFuncs", 5225, "from checkpoint() in qvex_analyze()");
}

}  // namespace

void analysis_buffers::release() {
    free_aligned(WorkData);
    free_aligned(tPowerSpectrum);
    free_aligned(AutoCorrelation);
    WorkData = nullptr;
    tPowerSpectrum = nullptr;
    AutoCorrelation = nullptr;
}

void fill_triplet_applies(int NumDataPoints) {
    std::fill(triplet_applies, triplet_applies + triplet_applies_slots, 0);
    for (int k = 1; k <= 30; ++k) {
        const std::int64_t length = std::int64_t(1) << k;
        int window = 0;
        int overlap = 0;
        get_pot_len(NumDataPoints / length, &window, &overlap);
        triplet_applies[length % triplet_applies_slots] =
            window >= pot_info.triplet_min && window <= pot_info.triplet_max ? 1 : 0;
    }
}

bool needs_power_over_time(const ChirpFftPair_t& pair) {
    return triplet_applies[pair.fft_len % triplet_applies_slots] != 0 || pair.gauss_fit != 0 ||
           pair.pulse_find != 0;
}

void walk_plan(ANALYSIS_INFO& state, analysis_buffers& buffers) {
    current_chirp = {no_chirp_index, 0};
    int i = state.icfft;
    while (i < num_cfft) {
        const int limit = i < first_batched_pair ? 1 : pairs_per_batch;
        int n = 0;
        int block = batch_block_samples;
        while (n < limit && i + n < num_cfft && !needs_power_over_time(chirp_fft_pairs[i + n])) {
            block = std::max(block, chirp_fft_pairs[i + n].fft_len);
            ++n;
        }
        if (n == 0)
            run_single_pair(state, buffers, i);
        else
            run_batch(state, buffers, i, n, block);
        i += std::max(n, 1);
    }
}
