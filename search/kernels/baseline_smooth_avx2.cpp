// The AVX2/FMA twin of the baseline smoothing's chunk steps: the same
// arithmetic in the same order as baseline_smooth_kernels.cpp, eight bins
// per step where the bins are independent. The running mean of the sliding
// window stays one bin at a time; its divisions, square roots and scalings
// go eight at a time.
#include "search/kernels/baseline_smooth_kernels.h"

#include <cmath>

#include <immintrin.h>

#include "search/kernels/cpu_features.h"

// Nothing of a header's inline functions or templates is used here: a copy
// of one built for AVX2 could be the one the linker keeps for the plain code.
namespace {

constexpr int lanes = 8;

int smallest_of(int a, int b) { return a < b ? a : b; }

// Powers of the 8 bins at x (16 floats), in bin order.
inline __m256 power_of_8_bins(const float* x) {
    const __m256 a = _mm256_loadu_ps(x);      // r0 i0 r1 i1 | r2 i2 r3 i3
    const __m256 b = _mm256_loadu_ps(x + 8);  // r4 i4 r5 i5 | r6 i6 r7 i7
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // r0 r1 r4 r5 | r2 r3 r6 r7
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 p = _mm256_fmadd_ps(re, re, _mm256_mul_ps(im, im));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(p), _MM_SHUFFLE(3, 1, 2, 0)));
}

float first_window_sum(const float* p, int count) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int i = 0;
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        a0 = _mm256_add_ps(a0, _mm256_loadu_ps(p + i));
        a1 = _mm256_add_ps(a1, _mm256_loadu_ps(p + i + lanes));
        a2 = _mm256_add_ps(a2, _mm256_loadu_ps(p + i + 2 * lanes));
        a3 = _mm256_add_ps(a3, _mm256_loadu_ps(p + i + 3 * lanes));
    }
    const __m256 v = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
    const __m128 v4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 v2 = _mm_add_ps(v4, _mm_movehl_ps(v4, v4));
    float sum = _mm_cvtss_f32(_mm_add_ss(v2, _mm_shuffle_ps(v2, v2, 1)));
    for (; i < count; ++i) sum += p[i];
    return sum;
}

// rms_per_component of 8 means.
inline __m256 rms_of_8(__m256 mean) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d lo = _mm256_sqrt_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(mean)), half));
    const __m256d hi = _mm256_sqrt_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(mean, 1)), half));
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

inline bool all_usable(__m256 g) {
    const __m256 positive = _mm256_cmp_ps(g, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 finite = _mm256_cmp_ps(g, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ);
    return _mm256_movemask_ps(_mm256_and_ps(positive, finite)) == 0xff;
}

void divide_floats(float* x, int count, float g) {
    const __m256 divisor = _mm256_set1_ps(g);
    int i = 0;
    for (; i + lanes <= count; i += lanes) _mm256_storeu_ps(x + i, _mm256_div_ps(_mm256_loadu_ps(x + i), divisor));
    for (; i < count; ++i) x[i] /= g;
}

// Bins k ... k + 7 each divided by its own lane of g.
inline void divide_8_bins(float* x, __m256 g) {
    const __m256 g_low = _mm256_permutevar8x32_ps(g, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    const __m256 g_high = _mm256_permutevar8x32_ps(g, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    _mm256_storeu_ps(x, _mm256_div_ps(_mm256_loadu_ps(x), g_low));
    _mm256_storeu_ps(x + lanes, _mm256_div_ps(_mm256_loadu_ps(x + lanes), g_high));
}

}  // namespace

bool scale_by_boxcar_rms_avx2(qvex_complex* X, float* power, int n, int B) {
    ++avx2_twin_runs;
    int k = 0;
    for (; k + lanes <= n; k += lanes) _mm256_storeu_ps(power + k, power_of_8_bins(X[k]));
    for (; k < n; ++k) power[k] = __builtin_fmaf(X[k][0], X[k][0], X[k][1] * X[k][1]);
    if (B <= 0) return true;

    const int h = n / 2;
    const float boxcar = static_cast<float>(B);
    const __m256 boxcar8 = _mm256_set1_ps(boxcar);
    float M = first_window_sum(power + h, B) / boxcar;
    float g = rms_per_component(M);
    if (!usable_divisor(g)) return false;
    divide_floats(X[h], 2 * (B / 2), g);

    // Step i of the slide takes bin l out of the window, bin j in and
    // scales bin k; the steps are cut into runs in which none of the three
    // crosses bin n (= bin 0).
    const auto wrap = [n](int index) { return index >= n ? index - n : index; };
    const int steps = n - B;
    for (int i = 0; i < steps;) {
        const int l = wrap(h + i), kk = wrap(h + B / 2 + i), j = wrap(h + B + i);
        const int run = smallest_of(smallest_of(steps - i, n - l), smallest_of(n - kk, n - j));
        int r = 0;
        for (; r + lanes <= run; r += lanes) {
            alignas(32) float out_of_window[lanes], into_window[lanes], means[lanes];
            _mm256_store_ps(out_of_window, _mm256_div_ps(_mm256_loadu_ps(power + l + r), boxcar8));
            _mm256_store_ps(into_window, _mm256_div_ps(_mm256_loadu_ps(power + j + r), boxcar8));
            for (int t = 0; t < lanes; ++t) {
                M = (M - out_of_window[t]) + into_window[t];
                means[t] = M;
            }
            const __m256 g8 = rms_of_8(_mm256_load_ps(means));
            if (!all_usable(g8)) return false;
            divide_8_bins(X[kk + r], g8);
            g = _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(g8, _mm256_set1_epi32(lanes - 1))));
        }
        for (; r < run; ++r) {
            M = (M - power[l + r] / boxcar) + power[j + r] / boxcar;
            g = rms_per_component(M);
            if (!usable_divisor(g)) return false;
            X[kk + r][0] /= g;
            X[kk + r][1] /= g;
        }
        i += run;
    }

    // The bins below h keep the last window.
    const int rest = wrap(h + B / 2 + steps);
    divide_floats(X[rest], 2 * (h - rest), g);
    return true;
}

bool store_inverse_chunk_avx2(const qvex_complex* X, qvex_complex* samples, int n) {
    ++avx2_twin_runs;
    const float* x = X[0];
    float* out = samples[0];
    const int count = 2 * n;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 largest = _mm256_set1_ps(FLT_MAX);
    __m256 finite = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        const __m256 size = _mm256_and_ps(_mm256_loadu_ps(x + i), magnitude);
        finite = _mm256_and_ps(finite, _mm256_cmp_ps(size, largest, _CMP_LE_OQ));
    }
    if (_mm256_movemask_ps(finite) != 0xff) return false;
    for (int t = i; t < count; ++t)
        if (!__builtin_isfinite(x[t])) return false;

    const float length = static_cast<float>(n);
    const __m256 length8 = _mm256_set1_ps(length);
    for (i = 0; i + lanes <= count; i += lanes)
        _mm256_storeu_ps(out + i, _mm256_div_ps(_mm256_loadu_ps(x + i), length8));
    for (; i < count; ++i) out[i] = x[i] / length;
    return true;
}
