// The pulse reporter: the record of a folded pulse train with its profile
// scaled to bytes, ranked by its snr over its threshold.
#include "search/report/signal_report.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/best_signals.h"
#include "app/fft_len_text.h"
#include "app/run_state.h"
#include "app/time_freq.h"
#include "search/report/report_steps.h"

namespace {

// The profile is scaled so that power × mean shows as this.
constexpr float profile_top = 255.0f;

// A folded power above this many times the period cannot come from the data.
constexpr double implausible_power_per_period = 1.4;

const report_sites pulse_sites = {
    {629, "in ReportPulseEvent() overflow 1 ", "in ReportPulseEvent() overflow 1 \n"},
    647, "in ReportPulseEvent",
    {668, "in ReportPulseEvent() overflow 2 ", "in ReportPulseEvent() overflow 2 \n"},
};

// x cut toward zero to an int as the x86-64 conversion does it: a value no
// int holds, and NaN, give INT_MIN.
int truncate_to_int(float x) {
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT_MIN;
    return static_cast<int>(x);
}

unsigned char low_byte(int x) { return static_cast<unsigned char>(static_cast<unsigned>(x) & 0xFFu); }

// The first `length` profile values as bytes, 0 at the profile's lowest value
// and 255 at power × mean (only the low 8 bits of a larger value are kept).
void set_profile_bytes(PULSE_INFO& p, const float* profile, int length, float power, float mean, float scale) {
    float lowest = profile[0];
    for (int i = 1; i < length; ++i) {
        if (profile[i] < lowest) lowest = profile[i];
    }
    std::vector<unsigned char>& bytes = *p.pot.bytes;
    bytes.assign(static_cast<std::size_t>(length), 0);
    // A flat profile (its peak at its lowest value) has no shape to show:
    // all bytes stay 0 rather than coming from an infinite scale.
    const float span = power * mean - lowest * scale;
    if (span == 0.0f || !std::isfinite(span)) return;
    const float g = profile_top * scale / span;
    if (!std::isfinite(g)) return;
    for (int i = 0; i < length; ++i) bytes[i] = low_byte(truncate_to_int(g * (profile[i] - lowest)));
}

void print_new_best_pulse(const PULSE_INFO& p) {
    std::fprintf(stderr, "Best pulse updated: score=%.4g,power=%.5g,fftlen=%d,freq_bin=%d,time_bin=%d,icfft=%d\n",
                 p.score, p.peak_power, static_cast<int>(p.fft_len), p.freq_bin, p.time_bin, analysis_state.icfft);
}

void print_pulse(const PULSE_INFO& p) {
    const shown_fft_len len = show_fft_len(p.fft_len);
    std::fprintf(stderr,
                 "Pulse: peak=%.7g, time=%.4g, period=%.4g, d_freq=%.12g, score=%.4g, chirp=%.5g, fft_len=%d%c\n",
                 p.peak_power, seconds_into_recording(p.time), p.period, p.detection_freq, p.score, p.chirp_rate,
                 len.value, len.unit);
}

}  // namespace

int ReportPulseEvent(int time_bin, int freq_bin, const float* profile, int report, float power, float mean,
                     float period, float snr, float threshold, float scale) {
    const ChirpFftPair_t& pair = current_pair();
    PULSE_INFO p;
    // The ranking score; the record's own score column stays 0.
    p.score = snr / threshold;
    p.peak_power = power - 1.0f;
    p.mean_power = mean;
    p.period = static_cast<float>(static_cast<double>(period) * pair.fft_len / swi.subband_sample_rate);
    p.snr = snr;
    p.thresh = threshold;
    p.len_prof = truncate_to_int(std::floor(period));
    p.freq_bin = freq_bin;
    p.time_bin = time_bin;
    set_place(p, place_signal(pair, fft_time_offset(time_bin, pair.fft_len),
                              bin_to_frequency(freq_bin, pair.fft_len)));
    // A profile as long as the stored one is not kept in the record.
    if (p.len_prof >= 1 && p.len_prof < swi.analysis_cfg.pulse_pot_length) {
        set_profile_bytes(p, profile, static_cast<int>(p.len_prof), power, mean, scale);
    }

    const bool finite = std::isfinite(p.score) && std::isfinite(p.peak_power);
    if (finite && p.score > best_pulse->score) {
        *best_pulse = p;
        if (show_new_best_lines()) print_new_best_pulse(*best_pulse);
    }
    // Tested for every candidate, reported or not; NaN passes.
    if (static_cast<double>(power) > implausible_power_per_period * static_cast<double>(period)) {
        retry_implausible("Suspicious pulse results, host needs reboot or maintenance", true);
    }
    if (report && finite) {
        if (show_signal_lines()) print_pulse(p);
        report_record(p, "pulse", true, pulse_count, overflow_tests::by_autocorr_length, pulse_sites);
    }
    return 0;
}
