// The autocorrelation search: an echo at a fixed delay shows in the DCT-II of
// a power spectrum, whose first half holds the autocorrelation by lag. The
// strongest lags, normalised to the spectrum's total, are ranked against the
// run's best autocorrelation and reported above the work unit's
// autocorr_thresh.
#ifndef QVX_SEARCH_DETECT_AUTOCORR_H
#define QVX_SEARCH_DETECT_AUTOCORR_H

#include "app/qvex_header.h"

// `values` is the transform of the power spectrum of FFT `ifft` (fft_len
// floats); its first half is overwritten with its squares. Makes
// autocorr_per_spectrum passes, each taking the strongest lag (never lag 0)
// strictly below the previous pass's; they end early when no such lag is
// left. A lag stronger than lag 0 asks for a retry from the last checkpoint.
// Nothing is built for a lag that is neither the best nor reportable, nor for
// one whose power is not a finite number. Returns 0.
int FindAutoCorrelation(float* values, int fft_len, int ifft, const WORKUNIT_INFO& info);

#endif
