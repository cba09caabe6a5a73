#include "app/signal_extremes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/qvex_header.h"
#include "app/time_freq.h"

namespace {

// FFT lengths of the analysis are powers of two an int holds.
constexpr int fft_length_bits = 31;

// The positions of the signals from `first` to `last` (Julian dates). Segment
// k serves the times after point k - 1 through point k; the first one also
// those before, the last one those after. On each, the position is
// monotonic in time, so its values at the ends of the times it serves bound
// it; an end at point k - 1 itself stands for the times just after it.
const char* non_finite_position(const WORKUNIT_INFO& info, double first, double last) {
    const coordinate_t* c = info.coords;
    const std::uint64_t n = info.num_coords;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (std::uint64_t k = 1; k < n; ++k) {
        const double after = k > 1 ? c[k - 1].time : -infinity;
        const double through = k < n - 1 ? c[k].time : infinity;
        const double from = std::max(first, after), to = std::min(last, through);
        if (from > to || !(to > after)) continue;
        for (double time : {from, to}) {
            double ra = 0.0, decl = 0.0;
            segment_position(info, k, time, &ra, &decl);
            if (!std::isfinite(ra)) return "swi.coords: ra over the recording not finite";
            if (!std::isfinite(decl)) return "swi.coords: dec over the recording not finite";
        }
    }
    return nullptr;
}

}  // namespace

const char* non_finite_signal_place(const WORKUNIT_INFO& info) {
    // Every signal's time offset, and every period and delay, lies between 0
    // and the recording's length; the power-over-time searches take that
    // length, and the periods, in single precision.
    const double length = static_cast<double>(info.nsamples) / info.subband_sample_rate;
    const float single_length = static_cast<float>(length);
    if (!std::isfinite(length) || !std::isfinite(single_length))
        return "swi.subband_sample_rate: recording length not finite";
    const double longest = std::max(length, static_cast<double>(single_length));

    // A finite date moves by at most a single-precision length of days: the
    // times stay finite, the positions need not.
    const double first = recording_time(info, 0.0), last = recording_time(info, longest);
    if (const char* why = non_finite_position(info, first, last)) return why;

    // A bin's frequency grows with its offset from bin 0: the last bin below
    // the negative ones gives the highest, the first negative one the lowest.
    double lowest = info.subband_base, highest = info.subband_base;
    const std::uint64_t mask = static_cast<std::uint64_t>(info.analysis_cfg.analysis_fft_lengths);
    for (int j = 0; j < fft_length_bits; ++j) {
        if (((mask >> j) & 1u) == 0) continue;
        const int fft_len = 1 << j;
        const int top = static_cast<int>(fft_len - negative_bins(info, fft_len));
        for (int bin : {top - 1, top < fft_len ? top : 0}) {
            const double freq = bin_to_frequency(info, bin, fft_len);
            if (!std::isfinite(freq)) return "swi.subband_base: bin frequency not finite";
            lowest = std::min(lowest, freq);
            highest = std::max(highest, freq);
        }
    }
    // An autocorrelation is placed at the subband's centre.
    if (info.analysis_cfg.autocorr_fftlen != 0) {
        lowest = std::min(lowest, info.subband_center);
        highest = std::max(highest, info.subband_center);
    }

    // The detection frequency drifts by the chirp rate over the time offset
    // and is folded into the band: with finite band edges it is finite
    // wherever the drifted frequency is, which is bounded by its extremes.
    double band_lo = 0.0, band_hi = 0.0;
    frequency_band(info, &band_lo, &band_hi);
    if (!std::isfinite(band_lo) || !std::isfinite(band_hi)) return "swi.subband_base: band edges not finite";
    double chirp_limit = 0.0;
    for (const chirp_parameter_t& entry : info.analysis_cfg.chirps)
        if (entry.chirp_limit >= 0) chirp_limit = std::max(chirp_limit, entry.chirp_limit);
    // Twice the limit over the time, which cannot overflow where twice the
    // time over the limit would not.
    const double drift_time = chirp_rate_bound * longest;
    if (!std::isfinite(wrap_frequency_to_band(info, lowest, -chirp_limit, drift_time)) ||
        !std::isfinite(wrap_frequency_to_band(info, highest, chirp_limit, drift_time)))
        return "swi.analysis_cfg.chirps: detection frequency not finite";
    return nullptr;
}
