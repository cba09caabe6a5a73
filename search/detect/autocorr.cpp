#include "search/detect/autocorr.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/best_signals.h"
#include "app/fft_len_text.h"
#include "app/qvex_error.h"
#include "app/run_state.h"
#include "search/detect/autocorr_lags.h"
#include "search/report/report_steps.h"
#include "search/report/signal_report.h"

namespace {

bool beats_best_autocorr(double peak) { return peak > best_autocorr->score || best_autocorr->fft_len == 0; }

void print_new_best_autocorr(const AUTOCORR_INFO& a) {
    std::fprintf(stderr, "Best autocorr updated:");
    std::fprintf(stderr, "score=%.4g, peak_power=%.4g, bin=%d, fft_ind=%d, icfft=%d\n", a.score, a.peak_power, a.bin,
                 a.fft_ind, analysis_state.icfft);
}

void print_autocorr(const AUTOCORR_INFO& a) {
    const shown_fft_len len = show_fft_len(a.fft_len);
    std::fprintf(stderr, "Autocorr: peak=%.7g, time=%.4g, delay=%.5g, d_freq=%.12g, chirp=%.5g, fft_len=%d%c\n",
                 a.peak_power, seconds_into_recording(a.time), a.delay, a.detection_freq, a.chirp_rate, len.value,
                 len.unit);
}

}  // namespace

int FindAutoCorrelation(float* values, int fft_len, int ifft, const WORKUNIT_INFO& info) {
    const int lags = fft_len / 2;
    if (lags <= 0) return 0;
    const float total = square_lags_and_sum(values, lags);
    const long passes = info.analysis_cfg.autocorr_per_spectrum;
    const double threshold = info.analysis_cfg.autocorr_thresh;
    const float lag0 = values[0];

    // Built at the first pass that is the best or reportable, refilled after.
    std::unique_ptr<AUTOCORR_INFO> candidate;
    bool limited = false;
    float limit = 0.0f;
    for (long pass = 0; pass < passes; ++pass) {
        const lag_choice choice = strongest_lag(values, lags, limited, limit);
        if (choice.lag < 0) break;
        limited = true;
        limit = choice.value;
        // No lag of a true autocorrelation exceeds lag 0.
        if (choice.value > lag0) retry_implausible("Impossible Autocorr power, retrying from checkpoint.", false);

        const float peak = static_cast<float>(fft_len) * choice.value / total;
        const double normalised = peak;
        if (!std::isfinite(normalised)) continue;
        const bool new_best = beats_best_autocorr(normalised);
        const bool reportable = normalised > threshold;
        if (!new_best && !reportable) continue;

        if (!candidate) candidate = std::make_unique<AUTOCORR_INFO>();
        AUTOCORR_INFO& a = *candidate;
        a.peak_power = normalised;
        a.mean_power = 1.0;
        // The lag over the sample rate. The DCT-II of the power spectrum
        // steps its lags by half a sample, so an echo of d samples shows
        // 2d / sample rate here; peers compare this value as it stands.
        a.delay = static_cast<double>(static_cast<float>(choice.lag)) / info.subband_sample_rate;
        a.score = normalised;
        a.bin = choice.lag;
        a.fft_ind = ifft;
        // An echo has no frequency bin of its own: the subband's centre.
        place_signal(a, fft_time_offset(ifft, fft_len), info.subband_center);
        if (new_best) {
            *best_autocorr = a;
            if (show_new_best_lines()) print_new_best_autocorr(a);
        }
        if (reportable) {
            if (show_signal_lines()) print_autocorr(a);
            const int status = result_autocorr(a);
            if (status != 0) throw qvex_error(-status, "autocorr", 298, "from result_autocorr()");
        }
    }
    return 0;
}
