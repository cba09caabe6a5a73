// The walk of the chirp-rate and FFT-length plan: for every pair the
// de-chirp, the transforms, the power spectra with their spike and
// autocorrelation searches, and for the pairs that need it the transposed
// spectra handed to the power-over-time analysis; checkpoints between pairs.
#ifndef QVX_SEARCH_PLAN_WALK_H
#define QVX_SEARCH_PLAN_WALK_H

#include "app/chirp_fft_plan.h"
#include "app/run_state.h"

// The buffers of the search, 64-byte aligned, held from start-up to the end
// of the search (or until a failure leaves it).
struct analysis_buffers {
    analysis_buffers() = default;
    ~analysis_buffers() { release(); }
    analysis_buffers(const analysis_buffers&) = delete;
    analysis_buffers& operator=(const analysis_buffers&) = delete;
    void release();

    // Output of the transforms and their power spectra: NumDataPoints
    // complex values; in the single-pair path eight slots, slot s at float
    // index s * fft_len.
    qvex_complex* WorkData = nullptr;
    // NumDataPoints + 8 floats: the spectra of one power-over-time pair,
    // bin b of transform t at b * nffts + t.
    float* tPowerSpectrum = nullptr;
    // autocorr_fftlen floats, when the autocorrelation search runs.
    float* AutoCorrelation = nullptr;
};

// Slot fft_len mod 37 tells whether the triplet search applies to pairs of
// that FFT length (the powers of two 2 .. 2^30 leave different remainders).
constexpr int triplet_applies_slots = 37;
extern int triplet_applies[triplet_applies_slots];

// Fills triplet_applies from the window lengths of the power-over-time series
// of every FFT length; needs pot_info.
void fill_triplet_applies(int NumDataPoints);

// Whether a pair is searched alone for its power over time (a Gaussian or
// pulse flag, or triplets at its length).
bool needs_power_over_time(const ChirpFftPair_t& pair);

// From this pair on, pairs that need no power-over-time analysis are worked
// in batches, block by block; before it every pair is a batch of its own.
// 500 in the program; tests move pairs between the two ways with it.
extern int first_batched_pair;

// Walks the plan from state.icfft to its end. Failures are raised as
// qvex_error.
void walk_plan(ANALYSIS_INFO& state, analysis_buffers& buffers);

#endif
