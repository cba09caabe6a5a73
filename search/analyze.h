// The whole search of one work unit: start-up reports, FFT planning with the
// saved wisdom, the chirp-rate and FFT-length plan, baseline smoothing, the
// walk of the plan (de-chirp, transforms, power spectra, spikes,
// autocorrelations, power over time) with its checkpoints, and the end of the
// result file.
#ifndef QVX_SEARCH_ANALYZE_H
#define QVX_SEARCH_ANALYZE_H

#include "app/run_state.h"

// Searches the samples of `state` from its resume position to the end of the
// plan and completes the result file. Returns 0; every failure is raised as
// qvex_error.
int qvex_analyze(ANALYSIS_INFO& state);

#endif
