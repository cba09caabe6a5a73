// The spike search: the strongest bin of one power spectrum, normalised to
// the spectrum's mean, is a spike candidate. It becomes the run's best spike
// when it beats it (or when there is none yet) and is reported when it
// exceeds the work unit's spike_thresh.
#ifndef QVX_SEARCH_DETECT_SPIKE_H
#define QVX_SEARCH_DETECT_SPIKE_H

#include "app/qvex_header.h"

// The candidate of FFT `ifft` of the current plan step: `peak` is the power
// of its strongest bin `bin` (bin 0 excluded, the lowest bin among equals),
// `mean` the mean power of all its bins. The driver calls this once per power
// spectrum, so nothing is built unless the candidate is the best or
// reportable. A candidate that is not a finite number (a blank spectrum) is
// neither. Returns 0.
int FindSpikes(int fft_len_ignored, int ifft, const WORKUNIT_INFO& info, int bin, float peak, float mean);

// Not called by the run. The spikes_per_spectrum strongest distinct powers of
// the spectrum `power` of length n (each pass takes the strongest bin below
// the previous pass's power; the passes end when none is left). The
// strongest power and its bin, and the mean, are used when given, else
// found. Returns 0.
int FindSpikesInSpectrum(const float* power, int n, int ifft, const WORKUNIT_INFO& info,
                         const float* strongest = nullptr, const int* strongest_bin = nullptr,
                         const float* mean = nullptr);

// Not called by the run. A candidate whose `peak` is already normalised.
int FindSpikesOfPeak(int fft_len_ignored, int ifft, const WORKUNIT_INFO& info, int bin, float peak);

// Not called by the run. As FindSpikesOfPeak for a spectrum of plan step
// `pair_index` instead of the current one; an index outside the plan finds
// nothing.
int FindSpikesOfPeakAtPair(int fft_len_ignored, int ifft, const WORKUNIT_INFO& info, int bin, int pair_index,
                           float peak);

#endif
