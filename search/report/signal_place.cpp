#include "search/report/signal_report.h"

#include <cmath>
#include <cstdint>

#include "app/qvex_error.h"
#include "app/run_state.h"
#include "app/time_freq.h"
#include "search/report/report_steps.h"

namespace {

constexpr double hours_per_day = 24.0;
// Two track points further apart in RA than this are taken to straddle 0 h.
constexpr double ra_wrap_hours = 12.0;

// The double nearest 1 / 86400: a time offset becomes days by one fused
// multiply-add with it.
constexpr double days_per_second = 1.0 / seconds_per_day;

}  // namespace

const ChirpFftPair_t& current_pair() {
    const int step = analysis_state.icfft;
    if (chirp_fft_pairs == nullptr || step < 0 || step >= num_cfft) {
        throw qvex_error(QVEX_BAD_HEADER, report_unit, 60, "icfft outside chirp_fft_pairs in current_pair()");
    }
    return chirp_fft_pairs[step];
}

void interpolate_ra_dec(double* ra, double* decl, double time) {
    const coordinate_t* c = swi.coords;
    const std::uint64_t n = c != nullptr ? swi.num_coords : 0;
    // The header validation refuses shorter tracks; a lone point stands still.
    if (n < 2) {
        *ra = n == 1 ? c[0].ra : 0.0;
        *decl = n == 1 ? c[0].dec : 0.0;
        return;
    }
    std::uint64_t k = 1;
    // The first point at or after `time` ends the segment; none, the last.
    while (k < n - 1 && !(time <= c[k].time)) ++k;

    const double t0 = c[k - 1].time, t1 = c[k].time;
    const double ra0 = c[k - 1].ra;
    double ra1 = c[k].ra;
    if (ra0 - ra1 > ra_wrap_hours) {
        ra1 += hours_per_day;
    } else if (ra1 - ra0 > ra_wrap_hours) {
        ra1 -= hours_per_day;
    }
    double r = ra0 + (time - t0) * (ra1 - ra0) / (t1 - t0);
    // Exactly 24 h stays 24 h; NaN takes the first branch.
    if (!(r >= 0.0)) {
        r += hours_per_day;
    } else if (r > hours_per_day) {
        r -= hours_per_day;
    }
    *ra = r;
    *decl = c[k - 1].dec + (time - t0) * (c[k].dec - c[k - 1].dec) / (t1 - t0);
}

double fft_time_offset(int ifft, int fft_len) {
    return (ifft + 0.5) * fft_len / swi.subband_sample_rate;
}

double seconds_into_recording(double time) { return (time - swi.time_recorded_jd) * seconds_per_day; }

signal_place place_signal(const ChirpFftPair_t& pair, double time_offset, double freq) {
    signal_place p;
    p.fft_len = pair.fft_len;
    p.chirp_rate = pair.chirp_rate;
    p.freq = freq;
    p.detection_freq = wrap_frequency_to_band(freq, pair.chirp_rate, time_offset);
    p.time = std::fma(time_offset, days_per_second, swi.time_recorded_jd);
    interpolate_ra_dec(&p.ra, &p.decl, p.time);
    return p;
}
