// What the chirp-rate and FFT-length plan derives from the work-unit
// parameters: the recording's duration and slew, the beams it sweeps,
// whether it suits the Gaussian search, the FFT-length limits of the
// Gaussian, pulse and triplet searches, and the chirp-rate step of every
// FFT length. The plan builder and the header check share these, so each
// formula exists once.
#ifndef QVX_SEARCH_PLAN_PLAN_LIMITS_H
#define QVX_SEARCH_PLAN_PLAN_LIMITS_H

#include <cstdint>

#include "app/qvex_header.h"

struct plan_limits {
    double nsamples;                  // N, as a double
    double duration;                  // T = N / sample rate, seconds
    double slew;                      // sky angle swept per second
    double beams;                     // beam widths swept, at least 1
    bool gaussian_capable;            // pot_min_slew <= slew <= pot_max_slew
    std::uint64_t gauss_len_limit;    // N / gauss_pot_length
    std::uint64_t triplet_len_limit;  // N / triplet_min
    std::uint64_t pulse_len_cap;      // longest length the pulse search may fold
    std::int64_t pulse_len_max;       // longest length whose pulses are detectable
    std::int64_t pulse_len_min;       // shortest length the pulse search folds
    std::int64_t triplet_len_min;     // the triplet search's lengths, for its work count
    std::int64_t triplet_len_max;
    double pot_windows_per_series;    // M: power-over-time windows per series
    int num_lengths;                  // the FFT-length table the values are for
    int lengths[fft_length_slots];
    double chirp_step[fft_length_slots];  // chirp-rate step of each table length
    double chirp_rate_unit;               // the smallest step; 0 for an empty table
};

// The plan's values for the work unit `info` with the FFT-length table
// `lengths` (`count` entries, increasing).
plan_limits derive_plan_limits(const WORKUNIT_INFO& info, const int* lengths, int count);

// Whether the Gaussian search runs at FFT length `fft_len`.
bool gauss_fit_length(const plan_limits& limits, std::int64_t fft_len);

// Whether the pulse search may run at FFT length `fft_len` (before the
// alternation along a walk of a Gaussian-capable work unit).
bool pulse_find_length(const plan_limits& limits, std::int64_t fft_len);

// The chirp-rate step of `fft_len` with `pulse_cap` in place of the limits'
// own pulse_len_cap: chirp_resolution over the transform's duration times
// the time over which the later searches integrate its spectra.
double chirp_step_of(const plan_limits& limits, const WORKUNIT_INFO& info, int fft_len, std::uint64_t pulse_cap);

#endif
