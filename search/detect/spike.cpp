/*
 * Turns the strongest bin of a power spectrum into a spike candidate and carries it to the best
 * spike and the signal report. The four entry points differ in where the normalised power and the
 * plan step come from. Each asks spike_matters first and calls offer_spike for the few candidates
 * that change something, so the signal's place is not worked out for the rest. offer_spike updates
 * best_spike before it reports, and the next candidate is measured against that updated value.
 */
#include "search/detect/spike.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/fft_len_text.h"
#include "app/qvex_error.h"
#include "app/run_state.h"
#include "app/time_freq.h"
#include "search/report/report_steps.h"
#include "search/report/signal_report.h"

namespace {

// How a variant of the search shows a new best spike (score, power, bin,
// fft_len, ifft, plan step) and where it raises a writer's status.
struct spike_variant {
    // A printf format: its conversions must match the arguments in offer_spike, two floating-point
    // values and then four ints.
    const char* new_best_format;
    int error_line;
};

const spike_variant find_spikes = {
    "R New best spike:score:%.5g, power: %.5g, index=%d, fft_len=%d, ifft=%d,icfft=%d\n", 464};
const spike_variant in_spectrum = {
    "New best spike:score:%.5g, power: %.5g, index=%d, fft_len=%d, ifft=%d,icfft=%d\n", 397};
const spike_variant of_peak = {
    "R1 New best spike: score:%.5g, power: %.5g, index=%d, fft_len=%d, ifft=%d, icfft=%d\n", 568};
const spike_variant of_peak_at_pair = {
    "R2 New best spike: score:%.5g, power: %.5g, index=%d, fft_len=%d, ifft=%d, icfft=%d\n", 628};

// A best spike with fft_len 0 counts as empty and gives way to whatever comes, even a power of 0.
// Otherwise a tie keeps the earlier spike.
bool beats_best_spike(double peak) { return peak > best_spike->score || best_spike->fft_len == 0; }

// Whether a candidate of normalised power `peak` changes anything: the best
// spike or the result file. Nothing is built for the others.
bool spike_matters(double peak, double threshold) {
    // The finite test has to come first: a NaN would still be taken as the first best spike, and
    // an infinite peak would beat every finite one. A spectrum of zeros gives 0 / 0, a NaN, and
    // stops here.
    return std::isfinite(peak) && (beats_best_spike(peak) || peak > threshold);
}

void print_spike(const SPIKE_INFO& s) {
    const shown_fft_len len = show_fft_len(s.fft_len);
    std::fprintf(stderr, "Spike: peak=%.7g, time=%.4g, d_freq=%.12g, chirp=%.5g, fft_len=%d%c\n", s.peak_power,
                 seconds_into_recording(s.time), s.detection_freq, s.chirp_rate, len.value, len.unit);
}

// The candidate in bin `bin` of FFT `ifft` of plan step `pair` (shown as
// `step`): best update, then report above `threshold`.
void offer_spike(double peak, int bin, int ifft, const ChirpFftPair_t& pair, int step, double threshold,
                 const spike_variant& variant) {
    const bool new_best = beats_best_spike(peak);
    SPIKE_INFO s;
    s.peak_power = peak;
    s.mean_power = 1.0;  // the power is normalised to the mean
    s.score = peak;
    s.bin = bin;
    s.fft_ind = ifft;
    // Time and frequency are both derived with the FFT length of `pair`, so it must be the plan
    // step that the spectrum was made with.
    set_place(s, place_signal(pair, fft_time_offset(ifft, pair.fft_len), bin_to_frequency(bin, pair.fft_len)));
    if (new_best) {
        *best_spike = s;
        if (show_new_best_lines()) {
            std::fprintf(stderr, variant.new_best_format, s.score, s.peak_power, s.bin, static_cast<int>(s.fft_len),
                         s.fft_ind, step);
        }
    }
    // Independent of the best update: with a threshold of 24, a first candidate of 12 becomes the
    // best spike unreported, while one of 30 after a best of 40 is reported only.
    if (peak > threshold) {
        if (show_signal_lines()) print_spike(s);
        const int status = result_spike(s);
        // The exception carries the negated status. By then best_spike may already hold this
        // candidate.
        if (status != 0) throw qvex_error(-status, "spike", variant.error_line, "from result_spike()");
    }
}

// The strongest power of bins 1 .. n-1 strictly below `limit` (when
// `limited`), the lowest bin among equals; bin -1 when there is none.
struct bin_power {
    int bin;
    float power;
};

// The start at minus infinity lets a spectrum of zeros still yield a bin, and a NaN power fails
// the comparison and is passed over.
bin_power strongest_bin(const float* power, int n, bool limited, float limit) {
    bin_power best = {-1, -std::numeric_limits<float>::infinity()};
    for (int k = 1; k < n; ++k) {
        const float p = power[k];
        if ((!limited || p < limit) && p > best.power) best = {k, p};
    }
    return best;
}

}  // namespace

int FindSpikes(int, int ifft, const WORKUNIT_INFO& info, int bin, float peak, float mean) {
    // Divided in single precision and widened afterwards, so score and threshold test see the
    // rounded ratio.
    const float ratio = peak / mean;
    const double normalised = ratio;
    const double threshold = info.analysis_cfg.spike_thresh;
    if (!spike_matters(normalised, threshold)) return 0;
    offer_spike(normalised, bin, ifft, current_pair(), analysis_state.icfft, threshold, find_spikes);
    return 0;
}

int FindSpikesInSpectrum(const float* power, int n, int ifft, const WORKUNIT_INFO& info, const float* strongest,
                         const int* strongest_at, const float* mean) {
    // A null spectrum counts as empty. With `mean` and the strongest bin given, the first pass
    // still works and the second ends the loop.
    if (power == nullptr) n = 0;
    float spectrum_mean;
    if (mean != nullptr) {
        spectrum_mean = *mean;
    } else {
        if (n <= 0) return 0;
        float sum = 0.0f;
        // Bin 0 is part of the mean although strongest_bin never picks it.
        for (int k = 0; k < n; ++k) sum += power[k];
        spectrum_mean = sum / static_cast<float>(n);
    }
    const double threshold = info.analysis_cfg.spike_thresh;
    bool limited = false;
    float limit = 0.0f;
    // Powers 9, 7, 7, 5 in bins 1 to 4 give 9, then 7 from bin 2, then 5: the second 7 is not
    // below the limit of 7 and is skipped.
    for (long pass = 0; pass < info.analysis_cfg.spikes_per_spectrum; ++pass) {
        bin_power found;
        if (pass == 0 && strongest != nullptr && strongest_at != nullptr) {
            found = {*strongest_at, *strongest};
        } else {
            found = strongest_bin(power, n, limited, limit);
            if (found.bin < 0) break;
        }
        limited = true;
        limit = found.power;
        const float ratio = found.power / spectrum_mean;
        const double normalised = ratio;
        if (spike_matters(normalised, threshold)) {
            offer_spike(normalised, found.bin, ifft, current_pair(), analysis_state.icfft, threshold, in_spectrum);
        }
    }
    return 0;
}

int FindSpikesOfPeak(int, int ifft, const WORKUNIT_INFO& info, int bin, float peak) {
    const double normalised = peak;
    const double threshold = info.analysis_cfg.spike_thresh;
    if (!spike_matters(normalised, threshold)) return 0;
    offer_spike(normalised, bin, ifft, current_pair(), analysis_state.icfft, threshold, of_peak);
    return 0;
}

int FindSpikesOfPeakAtPair(int, int ifft, const WORKUNIT_INFO& info, int bin, int pair_index, float peak) {
    if (chirp_fft_pairs == nullptr || pair_index < 0 || pair_index >= num_cfft) return 0;
    const double normalised = peak;
    const double threshold = info.analysis_cfg.spike_thresh;
    if (!spike_matters(normalised, threshold)) return 0;
    offer_spike(normalised, bin, ifft, chirp_fft_pairs[pair_index], pair_index, threshold, of_peak_at_pair);
    return 0;
}
