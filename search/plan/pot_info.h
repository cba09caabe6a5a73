// The parameters of the power-over-time searches (Gaussians, pulses,
// triplets), derived once per run from the work unit, and the rule that
// sizes a power-over-time window and its overlap.
#ifndef QVX_SEARCH_PLAN_POT_INFO_H
#define QVX_SEARCH_PLAN_POT_INFO_H

#include <cstdint>

#include "app/qvex_header.h"

struct POT_INFO {
    double wu_duration;        // recording length, seconds (single-precision value)
    double beam_rate;          // sky angle swept per second
    double beams_per_sec;      // beam widths swept per second
    int max_pot_len;           // the longest power-over-time series of the run
    double gauss_sigma;        // the beam's standard deviation in Gaussian bins
    double gauss_sigma_sq;
    int gauss_t_offset_start;  // Gaussian centres searched from here ...
    int gauss_t_offset_stop;   // ... to here
    double slew_min, slew_max;
    double gauss_chi_sq_thresh, gauss_power_thresh, gauss_peak_power_thresh;
    double pot_overlap_factor, pulse_beams, pulse_thresh;
    int pulse_max, pulse_min, pulse_fft_max;
    double triplet_thresh;
    int triplet_max;
    int triplet_min;           // at least ceil(3 × triplet_thresh)
    int spike_min_fft_len;     // the shortest FFT length searched for spikes
};

extern POT_INFO pot_info;

// The values of POT_INFO that the work unit `info` alone gives: all but
// max_pot_len, which stays 0. The header check sizes the windows with them
// before there is a plan.
POT_INFO pot_info_from(const WORKUNIT_INFO& info);

// Fills pot_info from `swi` and the first `num_pairs` steps of
// chirp_fft_pairs. With no steps max_pot_len stays 0. The beam values stay 0
// when the work unit's angle range is 0 or not a number.
void init_pot_info(int num_pairs, int NumDataPoints);

// The window length and overlap of a power-over-time series of `n` time
// steps: a window spans pulse_beams beam widths (the whole series when the
// recording sweeps fewer), never more than n.
void get_pot_len(std::int64_t n, int* length, int* overlap);
// The same under the parameters `p` instead of pot_info.
void get_pot_len(const POT_INFO& p, std::int64_t n, int* length, int* overlap);

#endif
