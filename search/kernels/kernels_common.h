// What the scalar and AVX2 twins of the kernels share, so that both compute
// the same values: the chirp's constants and its double-precision pieces.
//
// The functions are defined once, in kernels.cpp, which is compiled for the
// baseline instruction set; nothing here is inline, so no copy built with
// AVX2 instructions can stand in for them on a processor without AVX2.
#ifndef QVX_SEARCH_KERNELS_KERNELS_COMMON_H
#define QVX_SEARCH_KERNELS_KERNELS_COMMON_H

#include <cstdint>

#include "app/run_state.h"

// sin((π/2)·u) ≈ u × ((s0 − s1·v) + w × (s2 − s3·v)) and
// cos((π/2)·u) ≈ (1 − c1·v) + w × (c2 − c3·v), with v = u², w = v²,
// for u in [−0.5, 0.5]; every "x − y·v" and "A + w × B" is one fused
// multiply-add.
constexpr float chirp_sin0 = 1.5707964f;
constexpr float chirp_sin1 = 0.6459636f;
constexpr float chirp_sin2 = 0.07968198f;
constexpr float chirp_sin3 = 0.004607575f;
constexpr float chirp_cos1 = 1.2336978f;
constexpr float chirp_cos2 = 0.2536086f;
constexpr float chirp_cos3 = 0.020439163f;

// a = chirp_rate × 0.5 / sample_rate²: the phase of sample i is a·i² turns.
double chirp_phase_step(double chirp_rate, double sample_rate);

// e = 2^52 for a ≥ 0, −2^52 for a < 0: t + (e − (e + t)) is t minus its
// nearest integer for |t| < 2^52, without a library call.
double chirp_rounding_offset(double a);

// Index of the first sample after the last whole group of `group` samples
// that starts at `first` and ends inside the range (count ≥ 0).
std::int64_t chirp_grouped_end(int first, int count, int group);

// De-chirps samples [from, to) one at a time in double precision: the same
// fraction of a turn as the groups, then the library's cosine and sine.
void chirp_samples_exact(double a, double e, const qvex_complex* source,
                         qvex_complex* destination, std::int64_t from, std::int64_t to);

// chirp_rate_ind 0: destination[first … first + count − 1] := source[...].
void copy_samples(const qvex_complex* source, qvex_complex* destination, int first, int count);

#endif
