// The power-over-time analysis of one chirp-rate and FFT-length pair: the
// Gaussian pass and the pulse and triplet pass over its frequency bins.
#ifndef QVX_SEARCH_ANALYZE_POT_H
#define QVX_SEARCH_ANALYZE_POT_H

#include "app/chirp_fft_plan.h"

// Searches the transposed power spectra of `pair` (bin b of transform t at
// b * nffts + t). Resumes from pot_freq_bin and pot_activity of
// analysis_state and leaves them -1 and 0. Returns 0; failures are raised as
// qvex_error.
int analyze_pot(float* PowerSpectrum, int NumDataPoints, ChirpFftPair_t& pair);

#endif
