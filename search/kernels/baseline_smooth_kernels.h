// The per-chunk steps of the baseline smoothing between its two transforms,
// in a plain version and an AVX2/FMA twin that gives the same bits.
#ifndef QVX_SEARCH_KERNELS_BASELINE_SMOOTH_KERNELS_H
#define QVX_SEARCH_KERNELS_BASELINE_SMOOTH_KERNELS_H

#include <cfloat>
#include <cmath>

#include "app/run_state.h"

// Divides every bin k of the spectrum X (n bins) by the RMS amplitude per
// component, sqrt(mean power / 2), of its window of B bins
// k - B/2 + 1 ... k + (B - B/2), taken circularly across bin 0 but never
// across the band edge h = n / 2: bins just above h use the window
// h ... h + B - 1, bins just below h the window h - B ... h - 1.
// 0 <= B <= n / 2; B = 0 scales nothing.
//
// The bits are fixed by the order of the arithmetic, which both versions
// keep: power[k] := fma(re, re, im * im); the first window's sum in four
// accumulators of eight lanes, 32 bins per step, the accumulators added as
// (a0 + a1) + (a2 + a3) and the lanes reduced (halves, quarters, the last
// pair), then the remaining bins one by one; its mean S / B; then the
// running mean M := (M - power[l] / B) + power[j] / B, one bin in and one
// out per bin; the divisor rms_per_component(M); re and im each divided.
//
// `power` (n floats) receives the power. Returns false, with X partly
// scaled, as soon as a window's divisor is 0 or not finite.
bool scale_by_boxcar_rms(qvex_complex* X, float* power, int n, int B);
bool scale_by_boxcar_rms_avx2(qvex_complex* X, float* power, int n, int B);

// samples[s] := X[s] / n (re and im each divided by n as a float) for
// s = 0 ... n - 1 when every value of X is finite; otherwise returns false
// and leaves samples alone.
bool store_inverse_chunk(const qvex_complex* X, qvex_complex* samples, int n);
bool store_inverse_chunk_avx2(const qvex_complex* X, qvex_complex* samples, int n);

// The RMS amplitude per component of a window of mean power M: sqrt(M * 0.5)
// in double, rounded to float once. Static, like usable_divisor: each twin's
// file keeps its own copy, so the AVX2 build of it can never stand in for the
// plain one.
static inline float rms_per_component(float mean_power) {
    return static_cast<float>(std::sqrt(static_cast<double>(mean_power) * 0.5));
}

// Whether g can divide a bin without making it infinite or NaN.
static inline bool usable_divisor(float g) { return g > 0.0f && g <= FLT_MAX; }

#endif
