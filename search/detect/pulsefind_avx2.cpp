// The AVX2 twins of the pulse search's folds (search/detect/pulse_fold.h): eight
// positions at a time with the sums of the plain loops in the same order;
// the positions past the last whole group of eight are done one by one, so
// nothing beyond the fold (or the window) is read or written. Folds shorter
// than one round of groups are done one by one altogether: a halving reads
// the level just written at an offset that straddles its vector stores, and
// for short folds those stores are still in flight (twice as fast so for
// windows of 256 to 1024 values).
#include "search/detect/pulse_fold.h"

#include <immintrin.h>

#include "search/kernels/cpu_features.h"

namespace {

constexpr int lanes = 8;
// Groups per round: independent sums and maxima hide the adds' latency.
constexpr int groups = 4;

// The largest of the eight lanes (none is NaN: a NaN sum never replaces the
// running maximum).
float largest_lane(__m256 v) {
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

// MAXPS gives its second operand when either is NaN: the running maximum
// stays, as in the plain loop's `sum > largest`.
inline __m256 keep_larger(__m256 sum, __m256 largest) { return _mm256_max_ps(sum, largest); }

template <int Terms>
inline __m256 sum_at(const float* pot, const int* offsets, int i) {
    __m256 sum = _mm256_loadu_ps(pot + i + offsets[0]);
    for (int k = 1; k < Terms; ++k) sum = _mm256_add_ps(sum, _mm256_loadu_ps(pot + i + offsets[k]));
    return sum;
}

// One position at a time, as the plain loop.
template <int Terms>
float fold_tail(const float* pot, const int* offsets, int from, int length, float* fold, float result) {
    for (int i = from; i < length; ++i) {
        float sum = pot[i + offsets[0]];
        for (int k = 1; k < Terms; ++k) sum += pot[i + offsets[k]];
        fold[i] = sum;
        if (sum > result) result = sum;
    }
    return result;
}

float halve_tail(const float* fold, int half, int from, int count, float* halved, float result) {
    for (int i = from; i < count; ++i) {
        const float sum = fold[i] + fold[i + half];
        halved[i] = sum;
        if (sum > result) result = sum;
    }
    return result;
}

template <int Terms>
float fold_terms(const float* pot, const int* offsets, int length, float* fold) {
    if (length < groups * lanes) return fold_tail<Terms>(pot, offsets, 0, length, fold, 0.0f);
    __m256 largest[groups];
    for (__m256& l : largest) l = _mm256_setzero_ps();
    int i = 0;
    for (; i + groups * lanes <= length; i += groups * lanes) {
        for (int g = 0; g < groups; ++g) {
            const __m256 sum = sum_at<Terms>(pot, offsets, i + g * lanes);
            _mm256_storeu_ps(fold + i + g * lanes, sum);
            largest[g] = keep_larger(sum, largest[g]);
        }
    }
    for (; i + lanes <= length; i += lanes) {
        const __m256 sum = sum_at<Terms>(pot, offsets, i);
        _mm256_storeu_ps(fold + i, sum);
        largest[0] = keep_larger(sum, largest[0]);
    }
    const __m256 all = _mm256_max_ps(_mm256_max_ps(largest[0], largest[1]), _mm256_max_ps(largest[2], largest[3]));
    return fold_tail<Terms>(pot, offsets, i, length, fold, largest_lane(all));
}

}  // namespace

float fold_window_avx2(const float* pot, const int* offsets, int terms, int length, float* fold) {
    ++avx2_twin_runs;
    switch (terms) {
        case 1: return fold_terms<1>(pot, offsets, length, fold);
        case 2: return fold_terms<2>(pot, offsets, length, fold);
        case 3: return fold_terms<3>(pot, offsets, length, fold);
        case 4: return fold_terms<4>(pot, offsets, length, fold);
        default: return fold_terms<5>(pot, offsets, length, fold);
    }
}

float halve_fold_avx2(const float* fold, int length, float* halved) {
    ++avx2_twin_runs;
    const int half = (length + 1) / 2;
    const int count = length / 2;
    if (count < groups * lanes) return halve_tail(fold, half, 0, count, halved, 0.0f);
    __m256 largest[groups];
    for (__m256& l : largest) l = _mm256_setzero_ps();
    int i = 0;
    for (; i + groups * lanes <= count; i += groups * lanes) {
        for (int g = 0; g < groups; ++g) {
            const int at = i + g * lanes;
            const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(fold + at), _mm256_loadu_ps(fold + at + half));
            _mm256_storeu_ps(halved + at, sum);
            largest[g] = keep_larger(sum, largest[g]);
        }
    }
    for (; i + lanes <= count; i += lanes) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(fold + i), _mm256_loadu_ps(fold + i + half));
        _mm256_storeu_ps(halved + i, sum);
        largest[0] = keep_larger(sum, largest[0]);
    }
    const __m256 all = _mm256_max_ps(_mm256_max_ps(largest[0], largest[1]), _mm256_max_ps(largest[2], largest[3]));
    return halve_tail(fold, half, i, count, halved, largest_lane(all));
}
