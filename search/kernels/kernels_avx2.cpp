// The AVX2/FMA twins of the kernels. Each gives the bits of its scalar twin
// in kernels.cpp: the same operations in the same order per value, only
// eight values at a time. Loads and stores are the unaligned forms, which
// cost nothing extra on aligned addresses and keep odd pointers correct.
//
// This file is built for AVX2 alone, so it uses no inline function or
// template of a header (std::fma, std::gcd, ...): the linker keeps one copy
// of such a function for the whole program, and if it kept the one built
// here, the plain twins would run AVX2 instructions too. Intrinsics and the
// functions of the unnamed namespace below are local to this file.
#include "search/kernels/kernels.h"

#include <immintrin.h>

#include "search/kernels/avx2_transpose.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "search/kernels/cpu_features.h"
#include "search/kernels/kernels_common.h"

namespace {

// ---------------------------------------------------------------------------
// Chirp

// a·i² minus its nearest integer, for four indices.
__m256d chirp_fraction4(__m256d i, __m256d a, __m256d e) {
    const __m256d t = _mm256_mul_pd(a, _mm256_mul_pd(i, i));
    return _mm256_add_pd(t, _mm256_sub_pd(e, _mm256_add_pd(e, t)));
}

// cos and sin of eight samples' phases, each beside both floats of its
// sample: samples 0 0 1 1 2 2 3 3 in the `low` vectors, 4 4 ... 7 7 in `high`.
struct rotation8 {
    __m256 cos_low;
    __m256 cos_high;
    __m256 sin_low;
    __m256 sin_high;
};

// cos and sin of 2π·u for eight samples whose fractions are in `low`
// (samples 0 1 4 5) and `high` (samples 2 3 6 7). That order puts each
// sample's values in the floats of its (re, im) pair with one unpack.
rotation8 chirp_rotation8(__m256d low, __m256d high) {
    const __m256 u = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    const __m256 v = _mm256_mul_ps(u, u);
    const __m256 w = _mm256_mul_ps(v, v);
    const __m256 s = _mm256_mul_ps(
        u, _mm256_fmadd_ps(w,
                           _mm256_fnmadd_ps(_mm256_set1_ps(chirp_sin3), v,
                                            _mm256_set1_ps(chirp_sin2)),
                           _mm256_fnmadd_ps(_mm256_set1_ps(chirp_sin1), v,
                                            _mm256_set1_ps(chirp_sin0))));
    const __m256 c = _mm256_fmadd_ps(
        w, _mm256_fnmadd_ps(_mm256_set1_ps(chirp_cos3), v, _mm256_set1_ps(chirp_cos2)),
        _mm256_fnmadd_ps(_mm256_set1_ps(chirp_cos1), v, _mm256_set1_ps(1.0f)));
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 c2 = _mm256_sub_ps(_mm256_mul_ps(c, c), _mm256_mul_ps(s, s));
    const __m256 s2 = _mm256_mul_ps(_mm256_mul_ps(c, s), two);
    const __m256 cc = _mm256_mul_ps(c2, c2);
    const __m256 ss = _mm256_mul_ps(s2, s2);
    const __m256 k = _mm256_sub_ps(_mm256_sub_ps(two, cc), ss);
    const __m256 cosine = _mm256_mul_ps(_mm256_sub_ps(cc, ss), k);
    const __m256 sine = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(s2, c2), two), k);
    return {_mm256_unpacklo_ps(cosine, cosine), _mm256_unpackhi_ps(cosine, cosine),
            _mm256_unpacklo_ps(sine, sine), _mm256_unpackhi_ps(sine, sine)};
}

// Four samples (re, im, ...) times cos + j·sin:
// (re·cos − im·sin, im·cos + re·sin).
__m256 rotate4(__m256 x, __m256 cosine, __m256 sine) {
    const __m256 swapped = _mm256_permute_ps(x, 0xB1);
    return _mm256_addsub_ps(_mm256_mul_ps(x, cosine), _mm256_mul_ps(swapped, sine));
}

int chirp_samples_avx2(int group, double chirp_rate, double sample_rate,
                       const qvex_complex* source, qvex_complex* destination, int chirp_rate_ind,
                       int first, int count) {
    if (count <= 0) return 0;
    if (chirp_rate_ind == 0) {
        copy_samples(source, destination, first, count);
        return 0;
    }
    const double a_scalar = chirp_phase_step(chirp_rate, sample_rate);
    const double e_scalar = chirp_rounding_offset(a_scalar);
    const std::int64_t grouped_end = chirp_grouped_end(first, count, group);
    const __m256d a = _mm256_set1_pd(a_scalar);
    const __m256d e = _mm256_set1_pd(e_scalar);
    const __m256d eight = _mm256_set1_pd(8.0);
    const double f = static_cast<double>(first);
    // Integers below 2^53 stay exact under the repeated additions.
    __m256d index_low = _mm256_setr_pd(f, f + 1.0, f + 4.0, f + 5.0);
    __m256d index_high = _mm256_setr_pd(f + 2.0, f + 3.0, f + 6.0, f + 7.0);

    std::int64_t i = first;
    for (; i + 8 <= grouped_end; i += 8) {
        const rotation8 r = chirp_rotation8(chirp_fraction4(index_low, a, e),
                                            chirp_fraction4(index_high, a, e));
        const float* in = source[i];
        float* out = destination[i];
        const __m256 x0 = _mm256_loadu_ps(in);
        const __m256 x1 = _mm256_loadu_ps(in + 8);
        _mm256_storeu_ps(out, rotate4(x0, r.cos_low, r.sin_low));
        _mm256_storeu_ps(out + 8, rotate4(x1, r.cos_high, r.sin_high));
        index_low = _mm256_add_pd(index_low, eight);
        index_high = _mm256_add_pd(index_high, eight);
    }
    if (i < grouped_end) {  // one group of four is left (by4 only)
        const rotation8 r = chirp_rotation8(chirp_fraction4(index_low, a, e),
                                            chirp_fraction4(index_high, a, e));
        const __m256 x0 = _mm256_loadu_ps(source[i]);
        _mm256_storeu_ps(destination[i], rotate4(x0, r.cos_low, r.sin_low));
        i += 4;
    }
    chirp_samples_exact(a_scalar, e_scalar, source, destination, i,
                        static_cast<std::int64_t>(first) + count);
    return 0;
}

// ---------------------------------------------------------------------------
// Transposition

// One row of eight floats with one vector store.
void store_row(float* out, __m256 row) { _mm256_storeu_ps(out, row); }

// The same with one store per float. The empty asm statements keep the
// compiler from merging the eight stores back into one.
void store_row_by_float(float* out, __m256 row) {
    const __m128 low = _mm256_castps256_ps128(row);
    const __m128 high = _mm256_extractf128_ps(row, 1);
    const __m128 parts[8] = {low,  _mm_movehdup_ps(low),  _mm_movehl_ps(low, low),
                             _mm_shuffle_ps(low, low, _MM_SHUFFLE(3, 3, 3, 3)),
                             high, _mm_movehdup_ps(high), _mm_movehl_ps(high, high),
                             _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 3, 3))};
    for (int j = 0; j < 8; ++j) {
        _mm_store_ss(out + j, parts[j]);
        __asm__ volatile("" ::: "memory");
    }
}

// Bins 0 … blocks × 8 − 1 of eight spectra, as rows of the destination.
template <void (*store)(float*, __m256)>
void transpose_blocks(const float* const s[8], int blocks, float* destination,
                      std::ptrdiff_t row) {
    for (int b = 0; b < 8 * blocks; b += 8) {
        // Row i of the block gathers spectra 0 … 3 in its low half and 4 … 7
        // in its high half, so four 4 × 4 transposes within the halves give
        // the destination rows whole.
        __m256 r[8];
        for (int j = 0; j < 4; ++j) {
            r[j] = _mm256_set_m128(_mm_loadu_ps(s[j + 4] + b), _mm_loadu_ps(s[j] + b));
            r[j + 4] =
                _mm256_set_m128(_mm_loadu_ps(s[j + 4] + b + 4), _mm_loadu_ps(s[j] + b + 4));
        }
        for (int h = 0; h < 8; h += 4) {
            const __m256 t0 = _mm256_unpacklo_ps(r[h], r[h + 1]);
            const __m256 t1 = _mm256_unpackhi_ps(r[h], r[h + 1]);
            const __m256 t2 = _mm256_unpacklo_ps(r[h + 2], r[h + 3]);
            const __m256 t3 = _mm256_unpackhi_ps(r[h + 2], r[h + 3]);
            float* out = destination + (b + h) * row;
            store(out, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)));
            store(out + row, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)));
            store(out + 2 * row, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)));
            store(out + 3 * row, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
        }
    }
}

// Whether the rows of one call crowd into a few sets of the level-1 data
// cache. Its ways are 4 KiB on the processors we run on, so rows a multiple
// of 1 KiB apart fall into at most four of its sets. A row gets 32 bytes,
// one line, per call; with one vector store per row the store queue then
// holds more lines of one set than the set has ways, and the lines evict
// each other before their stores complete: measured 3 to 6 times slower
// than with one store per float, which keeps a few lines in flight. The
// time series of the power-over-time pairs have such rows (a power of two
// of floats long) for most lengths.
bool rows_crowd_cache_sets(int length, std::ptrdiff_t row) {
    constexpr std::uint64_t crowded_from = 1024;  // bytes; a divisor of the 4-KiB way
    if (length <= 16) return false;               // too few rows to fill a set
    const std::uint64_t distance =
        static_cast<std::uint64_t>(row < 0 ? -row : row) * sizeof(float);
    return distance % crowded_from == 0;
}

// ---------------------------------------------------------------------------
// Power spectra

// re² + im² of bins 0 … 7 of x (16 floats), in bin order.
__m256 powers8(const float* x) {
    const __m256 a = _mm256_loadu_ps(x);
    const __m256 b = _mm256_loadu_ps(x + 8);
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // bins 0 1 4 5 | 2 3 6 7
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 p = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(p), 0xD8));
}

// re² + im² of bins 0 … 3 of x (8 floats), in bin order.
__m128 powers4(const float* x) {
    const __m128 a = _mm_loadu_ps(x);
    const __m128 b = _mm_loadu_ps(x + 4);
    return _mm_hadd_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b));
}

// re × re + im² with one rounding of the sum, bins 0 … 7 in bin order.
__m256 fused_powers8(const float* x) {
    const __m256 a = _mm256_loadu_ps(x);
    const __m256 b = _mm256_loadu_ps(x + 8);
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 p = _mm256_fmadd_ps(re, re, _mm256_mul_ps(im, im));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(p), 0xD8));
}

float power(const float* x) { return x[0] * x[0] + x[1] * x[1]; }

// re × re + im², one rounding.
float fused_power(const float* x) {
    const __m128 re = _mm_set_ss(x[0]);
    return _mm_cvtss_f32(_mm_fmadd_ss(re, re, _mm_set_ss(x[1] * x[1])));
}

// (lane 0 + lane 2) + (lane 1 + lane 3), times 1/length.
float four_lane_mean(__m128 lanes, int length) {
    const __m128 pairs = _mm_add_ps(lanes, _mm_movehl_ps(lanes, lanes));
    const __m128 sum = _mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(sum) * (1.0f / static_cast<float>(length));
}

// max of two sets of four 64-bit keys (all non-negative).
__m256i max_keys(__m256i a, __m256i b) {
    return _mm256_blendv_epi8(b, a, _mm256_cmpgt_epi64(a, b));
}

// The peak and the four-lane sum of one spectrum, bins fed in increasing
// order. The peak is tracked per vector lane without branches (the strictly
// greater value replaces, so each lane keeps its lowest bin among equals) and
// the lanes are reduced at the end: the largest value, and of the lanes
// holding it the lowest bin. Bin 0 is kept out of the peak by its caller.
// The sum keeps the four lanes of k mod 4, so its rounding is the scalar
// twin's whatever the vector width.
struct spectrum_tally8 {
    __m128 lanes = _mm_setzero_ps();
    __m256 peak = _mm256_setzero_ps();
    __m256i bin = _mm256_setzero_si256();
    __m256i next_bins = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);

    // Bins k … k + 7; `candidates` are their powers as the peak sees them.
    void add8(__m256 powers, __m256 candidates) {
        lanes = _mm_add_ps(lanes, _mm256_castps256_ps128(powers));
        lanes = _mm_add_ps(lanes, _mm256_extractf128_ps(powers, 1));
        track(candidates);
    }

    // Bins k … k + 3 in the low half; the high half of `candidates` is 0.
    void add4(__m128 powers, __m256 candidates) {
        lanes = _mm_add_ps(lanes, powers);
        track(candidates);
    }

    void track(__m256 candidates) {
        const __m256 greater = _mm256_cmp_ps(candidates, peak, _CMP_GT_OQ);
        peak = _mm256_max_ps(candidates, peak);  // NaN keeps the peak
        bin = _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(bin), _mm256_castsi256_ps(next_bins), greater));
        next_bins = _mm256_add_epi32(next_bins, _mm256_set1_epi32(8));
    }

    // The largest value over the lanes and, of the lanes that hold it, the
    // lowest bin (a lane whose peak is still 0 holds bin 0). Each lane
    // becomes one 64-bit key, the value's bits above INT_MAX − bin: the bits
    // of a non-negative float order like the float, so the largest key is
    // the answer.
    void reduce(float* peak_out, int* bin_out) const {
        constexpr int top = std::numeric_limits<int>::max();
        const __m256i value = _mm256_castps_si256(peak);
        const __m256i rank = _mm256_sub_epi32(_mm256_set1_epi32(top), bin);
        __m256i key =
            max_keys(_mm256_unpacklo_epi32(rank, value), _mm256_unpackhi_epi32(rank, value));
        key = max_keys(key, _mm256_permute2x128_si256(key, key, 1));
        key = max_keys(key, _mm256_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128i best = _mm256_castsi256_si128(key);
        *bin_out = top - _mm_cvtsi128_si32(best);
        const __m128i best_value = _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 1, 1, 1));
        *peak_out = _mm_cvtss_f32(_mm_castsi128_ps(best_value));
    }
};

// The bins from k on, one at a time, then the report. out[k × out_stride]
// receives bin k's power when out is not null.
void finish_spectrum(const spectrum_tally8& tally, const float* x, float* out,
                     std::ptrdiff_t out_stride, int k, int length, float* peak_power,
                     int* peak_bin, float* mean) {
    tally.reduce(peak_power, peak_bin);
    if (length < 1) {
        *mean = 0.0f;
        return;
    }
    if (k == length) {  // no bins outside the groups of four
        *mean = four_lane_mean(tally.lanes, length);
        return;
    }
    float lane[4];
    _mm_storeu_ps(lane, tally.lanes);
    for (; k < length; ++k) {
        const float p = power(x + 2 * static_cast<std::ptrdiff_t>(k));
        if (out) out[k * out_stride] = p;
        lane[k % 4] += p;
        if (k > 0 && p > *peak_power) {
            *peak_power = p;
            *peak_bin = k;
        }
    }
    *mean = ((lane[0] + lane[2]) + (lane[1] + lane[3])) * (1.0f / static_cast<float>(length));
}

// Bin 0 takes no part in the peak.
__m256 without_bin0(__m256 powers) {
    return _mm256_blend_ps(powers, _mm256_setzero_ps(), 0x01);
}

// The spectrum step of one transform; `out` (null for none) receives the
// powers. In place, out is x itself: float k is written after complex k
// (floats 2k, 2k + 1) has been read.
void spectrum_step(const float* x, float* out, int length, float* peak_power, int* peak_bin,
                   float* mean) {
    if (length == 8) {  // the shortest transform of the search, and the most frequent call
        const __m256 p = powers8(x);
        if (out) _mm256_storeu_ps(out, p);
        spectrum_tally8 tally;
        tally.peak = _mm256_max_ps(without_bin0(p), _mm256_setzero_ps());  // NaN becomes 0
        tally.bin = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        tally.reduce(peak_power, peak_bin);
        // Each lane's sum is bin j + bin j + 4 (0 + p is p for the powers).
        const __m128 lanes = _mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1));
        *mean = four_lane_mean(lanes, 8);
        return;
    }
    spectrum_tally8 tally;
    int k = 0;
    if (length >= 8) {
        const __m256 p = powers8(x);
        if (out) _mm256_storeu_ps(out, p);
        tally.add8(p, without_bin0(p));
        for (k = 8; k + 8 <= length; k += 8) {
            const __m256 q = powers8(x + 2 * static_cast<std::ptrdiff_t>(k));
            if (out) _mm256_storeu_ps(out + k, q);
            tally.add8(q, q);
        }
    }
    if (k + 4 <= length) {
        const __m128 p = powers4(x + 2 * static_cast<std::ptrdiff_t>(k));
        if (out) _mm_storeu_ps(out + k, p);
        const __m256 candidates = _mm256_set_m128(_mm_setzero_ps(), p);
        tally.add4(p, k == 0 ? without_bin0(candidates) : candidates);
        k += 4;
    }
    finish_spectrum(tally, x, out, 1, k, length, peak_power, peak_bin, mean);
}


// The spectrum steps of eight consecutive transforms of `length` bins (a
// multiple of eight), in place, with one vector lane per transform: after a
// block of bins is transposed, vector i holds bin b + i of the eight
// transforms, so the lanes of the mean and the peak of every transform are
// updated at once, in increasing bin order, and nothing is left to reduce
// across lanes. This is what keeps short spectra cheap.
void spectrum_steps_of_eight(float* x, int length, float* peak_power, int* peak_bin,
                             float* mean) {
    const std::ptrdiff_t stride = 2 * static_cast<std::ptrdiff_t>(length);
    __m256 lanes[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                       _mm256_setzero_ps()};
    __m256 peak = _mm256_setzero_ps();
    __m256i bin = _mm256_setzero_si256();
    for (int b = 0; b < length; b += 8) {
        __m256 p[8];
        for (int s = 0; s < 8; ++s) {
            float* spectrum = x + s * stride;
            p[s] = powers8(spectrum + 2 * static_cast<std::ptrdiff_t>(b));
            _mm256_storeu_ps(spectrum + b, p[s]);
        }
        transpose_8x8(p);
        for (int i = 0; i < 8; ++i) lanes[i % 4] = _mm256_add_ps(lanes[i % 4], p[i]);
        for (int i = b == 0 ? 1 : 0; i < 8; ++i) {
            const __m256 greater = _mm256_cmp_ps(p[i], peak, _CMP_GT_OQ);
            peak = _mm256_max_ps(p[i], peak);
            const __m256i here = _mm256_set1_epi32(b + i);
            bin = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(bin),
                                                       _mm256_castsi256_ps(here), greater));
        }
    }
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(lanes[0], lanes[2]), _mm256_add_ps(lanes[1], lanes[3]));
    _mm256_storeu_ps(mean, _mm256_mul_ps(sum, _mm256_set1_ps(1.0f / static_cast<float>(length))));
    _mm256_storeu_ps(peak_power, peak);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(peak_bin), bin);
}

// Up to this length eight transforms at a time beat one at a time.
constexpr int longest_spectra_by_eight = 512;

}  // namespace

// ---------------------------------------------------------------------------

int chirp_samples_by4_avx2(double chirp_rate, double sample_rate, const qvex_complex* source,
                           qvex_complex* destination, int chirp_rate_ind, int first, int count) {
    ++avx2_twin_runs;
    return chirp_samples_avx2(4, chirp_rate, sample_rate, source, destination, chirp_rate_ind,
                              first, count);
}

int chirp_samples_by8_avx2(double chirp_rate, double sample_rate, const qvex_complex* source,
                           qvex_complex* destination, int chirp_rate_ind, int first, int count) {
    ++avx2_twin_runs;
    return chirp_samples_avx2(8, chirp_rate, sample_rate, source, destination, chirp_rate_ind,
                              first, count);
}

void transpose_power_spectra_avx2(const float* spectra, int stride_bytes, int length,
                                  float* destination, int row_length) {
    ++avx2_twin_runs;
    const char* base = reinterpret_cast<const char*>(spectra);
    const float* s[8];
    for (int j = 0; j < 8; ++j)
        s[j] = reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(stride_bytes) * j);
    const std::ptrdiff_t row = row_length;
    const int blocks = length > 0 ? length / 8 : 0;
    if (rows_crowd_cache_sets(length, row))
        transpose_blocks<store_row_by_float>(s, blocks, destination, row);
    else
        transpose_blocks<store_row>(s, blocks, destination, row);
    int b = 8 * blocks;
    for (; b < length; ++b)
        for (int j = 0; j < 8; ++j) destination[b * row + j] = s[j][b];
}

void power_spectrum_in_place_avx2(qvex_complex* buffer, int length, float* peak_power,
                                  int* peak_bin, float* mean) {
    ++avx2_twin_runs;
    float* x = reinterpret_cast<float*>(buffer);
    spectrum_step(x, x, length, peak_power, peak_bin, mean);
}

void power_spectra_in_place_avx2(qvex_complex* buffer, int length, int count, float* peak_power,
                                 int* peak_bin, float* mean) {
    ++avx2_twin_runs;
    float* x = reinterpret_cast<float*>(buffer);
    const std::ptrdiff_t stride = 2 * static_cast<std::ptrdiff_t>(length);
    int s = 0;
    if (length > 0 && length % 8 == 0 && length <= longest_spectra_by_eight) {
        for (; s + 8 <= count; s += 8)
            spectrum_steps_of_eight(x + s * stride, length, peak_power + s, peak_bin + s,
                                    mean + s);
    }
    for (; s < count; ++s)
        spectrum_step(x + s * stride, x + s * stride, length, peak_power + s, peak_bin + s,
                      mean + s);
}

void spectrum_peak_avx2(const qvex_complex* buffer, int length, float* peak_power,
                        int* peak_bin, float* mean) {
    ++avx2_twin_runs;
    spectrum_step(reinterpret_cast<const float*>(buffer), nullptr, length, peak_power, peak_bin,
                  mean);
}

void power_spectrum_by4_avx2(const qvex_complex* input, float* output, int length) {
    ++avx2_twin_runs;
    const float* x = reinterpret_cast<const float*>(input);
    const int grouped = length / 4 * 4;
    int k = 0;
    for (; k + 8 <= grouped; k += 8) _mm256_storeu_ps(output + k, powers8(x + 2 * k));
    if (k < grouped) {
        _mm_storeu_ps(output + k, powers4(x + 2 * k));
        k += 4;
    }
    for (; k < length; ++k)
        output[k] = fused_power(x + 2 * static_cast<std::ptrdiff_t>(k));
}

void power_spectrum_by8_avx2(const qvex_complex* input, float* output, int length) {
    ++avx2_twin_runs;
    const float* x = reinterpret_cast<const float*>(input);
    int k = 0;
    for (; k + 8 <= length; k += 8) _mm256_storeu_ps(output + k, fused_powers8(x + 2 * k));
    for (; k < length; ++k) output[k] = fused_power(x + 2 * static_cast<std::ptrdiff_t>(k));
}

void power_spectra_of_four_avx2(const qvex_complex* transforms, int length, float* destination,
                                int row_length, float* peak_power, int* peak_bin, float* mean) {
    ++avx2_twin_runs;
    const float* x[4];
    for (int j = 0; j < 4; ++j)
        x[j] = reinterpret_cast<const float*>(transforms + static_cast<std::ptrdiff_t>(j) * length);
    const std::ptrdiff_t row = row_length;
    spectrum_tally8 tally[4];
    int b = 0;
    for (; b + 8 <= length; b += 8) {
        __m256 p[4];
        for (int j = 0; j < 4; ++j) {
            p[j] = powers8(x[j] + 2 * static_cast<std::ptrdiff_t>(b));
            tally[j].add8(p[j], b == 0 ? without_bin0(p[j]) : p[j]);
        }
        // Bins b … b + 7 of the four transforms become rows b … b + 7 of
        // four floats: [row b | row b + 4], [row b + 1 | row b + 5], ...
        const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]);
        const __m256 t1 = _mm256_unpackhi_ps(p[0], p[1]);
        const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]);
        const __m256 t3 = _mm256_unpackhi_ps(p[2], p[3]);
        const __m256 rows[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                                _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                                _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                                _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
        for (int r = 0; r < 4; ++r) {
            _mm_storeu_ps(destination + (b + r) * row, _mm256_castps256_ps128(rows[r]));
            _mm_storeu_ps(destination + (b + r + 4) * row, _mm256_extractf128_ps(rows[r], 1));
        }
    }
    for (int j = 0; j < 4; ++j)
        finish_spectrum(tally[j], x[j], destination + j, row, b, length, peak_power + j,
                        peak_bin + j, mean + j);
}
