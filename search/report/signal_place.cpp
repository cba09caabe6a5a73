/*
 * Turns an offset in seconds from the start of the recording into the columns that signal records
 * share. The plan step in work and the recording's header come from global run state, so both must
 * be set before a signal is placed.
 */
#include "search/report/signal_report.h"

#include "app/qvex_error.h"
#include "app/run_state.h"
#include "app/time_freq.h"
#include "search/report/report_steps.h"

const ChirpFftPair_t& current_pair() {
    const int step = analysis_state.icfft;
    if (chirp_fft_pairs == nullptr || step < 0 || step >= num_cfft) {
        throw qvex_error(QVEX_BAD_HEADER, report_unit, 60, "icfft outside chirp_fft_pairs in current_pair()");
    }
    return chirp_fft_pairs[step];
}

void interpolate_ra_dec(double* ra, double* decl, double time) { track_position(swi, time, ra, decl); }

double fft_time_offset(int ifft, int fft_len) {
    // The 0.5 picks the middle of the FFT: with fft_len 8 and 4 samples a second, FFT 0 gives 1 s
    // and FFT 1 gives 3 s. It also makes the product a double, so a large ifft * fft_len cannot
    // overflow an int.
    return (ifft + 0.5) * fft_len / swi.subband_sample_rate;
}

double seconds_into_recording(double time) { return (time - swi.time_recorded_jd) * seconds_per_day; }

signal_place place_signal(const ChirpFftPair_t& pair, double time_offset, double freq) {
    signal_place p;
    p.fft_len = pair.fft_len;
    p.chirp_rate = pair.chirp_rate;
    p.freq = freq;
    p.detection_freq = wrap_frequency_to_band(freq, pair.chirp_rate, time_offset);
    p.time = recording_time(swi, time_offset);
    // Needs p.time from the line above, because the sky track is looked up by Julian date, not by
    // offset.
    interpolate_ra_dec(&p.ra, &p.decl, p.time);
    return p;
}
