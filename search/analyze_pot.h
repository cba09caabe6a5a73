// The power-over-time analysis of one chirp-rate and FFT-length pair: the
// Gaussian pass and the pulse and triplet pass over its frequency bins, each
// bin's power over time being contiguous in the transposed spectra.
#ifndef QVX_SEARCH_ANALYZE_POT_H
#define QVX_SEARCH_ANALYZE_POT_H

#include "app/chirp_fft_plan.h"
#include "app/run_state.h"

// Searches the transposed power spectra of `pair` (bin b of transform t at
// b * nffts + t); bin 0 is never searched. The Gaussian pass (when the pair
// fits Gaussians) resamples each bin's series into GaussPoT and fits it; the
// pulse and triplet pass (when the pair folds pulses, or its window length
// suits triplets) hands each bin's overlapping windows to find_triplets and
// find_pulse. After each bin pot_freq_bin and pot_activity of analysis_state
// name it and its pass (1 Gaussian, 2 pulse and triplet) and a checkpoint may
// be taken.
//
// Resume: activity 1 resumes the Gaussian pass at pot_freq_bin and then runs
// the whole pulse and triplet pass; activity 2 resumes the pulse and triplet
// pass at pot_freq_bin; activity 0 runs both passes from bin 1. Leaves
// pot_freq_bin -1 and pot_activity 0. Returns 0; failures are raised as
// qvex_error (file "analyzePoT").
int analyze_pot(float* PowerSpectrum, int NumDataPoints, ChirpFftPair_t& pair);

// The first bin that analyze_pot searches in `pass` (1 or 2) of a pair of
// `fft_len` bins when it starts from the resume position of `state`: the
// resume bin (at least 1) in the pass in progress, 1 in a pass after it or
// when none is in progress, `fft_len` (no bin) in a pass before it.
int first_pot_bin(const ANALYSIS_INFO& state, int pass, int fft_len);

// The length and overlap of the power-over-time windows of each FFT length,
// in slot fft_len % 37 (the powers of two up to 2^35 have a slot each).
struct pot_window {
    int length;
    int overlap;
};
constexpr int pot_window_slots = 37;
extern pot_window pot_window_table[pot_window_slots];

// The work arrays, created when a pass first needs them and kept for the run:
// GaussPoT holds 2 * gauss_pot_length floats (the upper half stays 0), and
// PulsePoT max_pot_len + 4, where windows that do not start on a multiple of
// four values are copied. 64-byte aligned.
extern float* GaussPoT;
extern float* PulsePoT;

// The searches the passes hand their data to; tests replace them to watch
// the passes.
struct pot_pass_searches {
    int (*gauss_fit)(float* pot, int fft_len, int bin);
    int (*triplets)(const float* pot, int len, int time_offset, int bin, float triplet_thresh);
    int (*pulse)(const float* pot, int len, int time_offset, int bin, float pulse_thresh);
};
extern pot_pass_searches pot_searches;

// For tests: frees the work arrays and forgets the window table, so that the
// next analyze_pot builds them again.
void forget_pot_work_arrays();

#endif
