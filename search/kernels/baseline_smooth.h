// Baseline smoothing: before any search the spectrum of the samples is
// flattened chunk by chunk, every bin divided by the RMS amplitude of a
// boxcar of neighbouring bins, so that the bins of every chunk have about
// the same mean power whatever the shape of the subband's power over
// frequency.
#ifndef QVX_SEARCH_KERNELS_BASELINE_SMOOTH_H
#define QVX_SEARCH_KERNELS_BASELINE_SMOOTH_H

#include "app/run_state.h"

// Smooths the whole chunks of NumPointsInChunk samples of `samples` in
// place with a boxcar of BoxCarLength bins (0 ... NumPointsInChunk / 2; 0
// scales no bin); samples after the last whole chunk are left alone. FFTW
// plans with `flags` (FFTW_PATIENT or FFTW_MEASURE). A chunk in which a
// window has power 0 or a value is not finite is left as it was. Returns 0.
// Ends the process with status 1 when the power array cannot be allocated;
// raises qvex_error code 4 for the other allocations and plans, code 6 for
// lengths out of range.
int v_BaseLineSmooth(qvex_complex* samples, int NumDataPoints, int BoxCarLength, int NumPointsInChunk,
                     unsigned flags);

#endif
