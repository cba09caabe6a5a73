// The AVX2 twins of the pulse search's folds (search/detect/pulse_fold.h): eight
// positions at a time with the sums of the plain loops in the same order.
// A length that is not a multiple of eight ends with one more group of eight
// that ends at the last position and overlaps the one before it: the
// positions it repeats get the same sums again, and a maximum does not mind
// seeing a value twice. So nothing beyond the fold (or the window) is read
// or written. Lengths below eight are done one by one.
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

// The fold's terms as pointers held in registers: read through the offsets
// array, each load would wait for the offsets to be read again after every
// store into the fold (the compiler cannot tell that the two do not meet).
template <int Terms>
struct fold_terms {
    const float* at[Terms];

    fold_terms(const float* pot, const int* offsets) {
        for (int k = 0; k < Terms; ++k) at[k] = pot + offsets[k];
    }

    __m256 sum8(int i) const {
        __m256 sum = _mm256_loadu_ps(at[0] + i);
        for (int k = 1; k < Terms; ++k) sum = _mm256_add_ps(sum, _mm256_loadu_ps(at[k] + i));
        return sum;
    }

    float sum1(int i) const {
        float sum = at[0][i];
        for (int k = 1; k < Terms; ++k) sum += at[k][i];
        return sum;
    }
};

// One position at a time, as the plain loop.
template <int Terms>
float fold_short(const fold_terms<Terms>& terms, int length, float* fold) {
    float largest = 0.0f;
    for (int i = 0; i < length; ++i) {
        const float sum = terms.sum1(i);
        fold[i] = sum;
        if (sum > largest) largest = sum;
    }
    return largest;
}

// Four running maxima, one per group of a round: independent maxima hide
// the latency of MAXPS. Named, not an array, so that they stay in registers.
struct running_max {
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), c = _mm256_setzero_ps(), d = _mm256_setzero_ps();

    float largest() const { return largest_lane(_mm256_max_ps(_mm256_max_ps(a, b), _mm256_max_ps(c, d))); }
};

// `group(at, maximum)` over positions 0 .. count - 1 (count >= lanes), eight
// at a time and four groups a round, each group into its own maximum; a last
// part group is done again over the last eight positions, which stores the
// same values again. Returns the largest value seen, at least 0.
template <class Group>
float largest_over_groups(int count, Group&& group) {
    running_max m;
    int i = 0;
    for (; i + groups * lanes <= count; i += groups * lanes) {
        group(i, m.a);
        group(i + lanes, m.b);
        group(i + 2 * lanes, m.c);
        group(i + 3 * lanes, m.d);
    }
    for (; i + lanes <= count; i += lanes) group(i, m.a);
    if (i < count) group(count - lanes, m.b);
    return m.largest();
}

template <int Terms>
float fold_with(const float* pot, const int* offsets, int length, float* fold) {
    const fold_terms<Terms> terms(pot, offsets);
    if (length < lanes) return fold_short(terms, length, fold);
    return largest_over_groups(length, [&](int at, __m256& largest) {
        const __m256 sum = terms.sum8(at);
        _mm256_storeu_ps(fold + at, sum);
        largest = keep_larger(sum, largest);
    });
}

// Folds that share their first two terms: the sum of those is loaded and
// added once per group of eight positions for all of them. Over the
// positions that all folds have, the groups go side by side; each fold's
// last positions are then done on their own (a shorter fold is one value
// shorter at most in the search, but any lengths are handled).
template <int Terms, int Folds>
void fold_group_with(const float* pot, const int* offsets, const int* lengths, float* const* out,
                     float* largest) {
    constexpr int rest_terms = Terms - 2;
    const float* const first = pot + offsets[0];
    const float* const second = pot + offsets[1];
    const float* rest[Folds][rest_terms > 0 ? rest_terms : 1];
    float* dst[Folds];
    int shortest = lengths[0];
    for (int g = 0; g < Folds; ++g) {
        for (int k = 0; k < rest_terms; ++k) rest[g][k] = pot + offsets[g * Terms + 2 + k];
        dst[g] = out[g];
        if (lengths[g] < shortest) shortest = lengths[g];
    }
    const auto sum_rest = [&](int g, __m256 sum, int at) {
        for (int k = 0; k < rest_terms; ++k) sum = _mm256_add_ps(sum, _mm256_loadu_ps(rest[g][k] + at));
        return sum;
    };
    const auto sum_rest1 = [&](int g, float sum, int at) {
        for (int k = 0; k < rest_terms; ++k) sum += rest[g][k][at];
        return sum;
    };

    __m256 top[Folds];
#pragma GCC unroll 4
    for (int g = 0; g < Folds; ++g) top[g] = _mm256_setzero_ps();
    int i = 0;
    for (; i + lanes <= shortest; i += lanes) {
        const __m256 shared = _mm256_add_ps(_mm256_loadu_ps(first + i), _mm256_loadu_ps(second + i));
#pragma GCC unroll 4
        for (int g = 0; g < Folds; ++g) {
            const __m256 sum = sum_rest(g, shared, i);
            _mm256_storeu_ps(dst[g] + i, sum);
            top[g] = keep_larger(sum, top[g]);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < Folds; ++g) {
        const int length = lengths[g];
        float scalar_top = 0.0f;
        int j = i;
        for (; j + lanes <= length; j += lanes) {
            const __m256 sum = sum_rest(g, _mm256_add_ps(_mm256_loadu_ps(first + j), _mm256_loadu_ps(second + j)), j);
            _mm256_storeu_ps(dst[g] + j, sum);
            top[g] = keep_larger(sum, top[g]);
        }
        if (j < length && length >= lanes) {
            const int at = length - lanes;
            const __m256 sum =
                sum_rest(g, _mm256_add_ps(_mm256_loadu_ps(first + at), _mm256_loadu_ps(second + at)), at);
            _mm256_storeu_ps(dst[g] + at, sum);
            top[g] = keep_larger(sum, top[g]);
        } else {
            for (; j < length; ++j) {
                const float sum = sum_rest1(g, first[j] + second[j], j);
                dst[g][j] = sum;
                if (sum > scalar_top) scalar_top = sum;
            }
        }
        const float vector_top = largest_lane(top[g]);
        largest[g] = scalar_top > vector_top ? scalar_top : vector_top;
    }
}

template <int Terms>
void fold_group_of(const float* pot, const int* offsets, int folds, const int* lengths, float* const* out,
                   float* largest) {
    switch (folds) {
        case 1: return fold_group_with<Terms, 1>(pot, offsets, lengths, out, largest);
        case 2: return fold_group_with<Terms, 2>(pot, offsets, lengths, out, largest);
        case 3: return fold_group_with<Terms, 3>(pot, offsets, lengths, out, largest);
        default: return fold_group_with<Terms, 4>(pot, offsets, lengths, out, largest);
    }
}

}  // namespace

float fold_window_avx2(const float* pot, const int* offsets, int terms, int length, float* fold) {
    ++avx2_twin_runs;
    switch (terms) {
        case 1: return fold_with<1>(pot, offsets, length, fold);
        case 2: return fold_with<2>(pot, offsets, length, fold);
        case 3: return fold_with<3>(pot, offsets, length, fold);
        case 4: return fold_with<4>(pot, offsets, length, fold);
        default: return fold_with<5>(pot, offsets, length, fold);
    }
}

float halve_fold_avx2(const float* fold, int length, float* halved) {
    ++avx2_twin_runs;
    const int half = (length + 1) / 2;
    const int count = length / 2;
    const float* const second = fold + half;
    if (count < lanes) {
        float largest = 0.0f;
        for (int i = 0; i < count; ++i) {
            const float sum = fold[i] + second[i];
            halved[i] = sum;
            if (sum > largest) largest = sum;
        }
        return largest;
    }
    return largest_over_groups(count, [&](int at, __m256& largest) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(fold + at), _mm256_loadu_ps(second + at));
        _mm256_storeu_ps(halved + at, sum);
        largest = keep_larger(sum, largest);
    });
}

void fold_window_group_avx2(const float* pot, const int* offsets, int terms, int folds, const int* lengths,
                            float* const* out, float* largest) {
    ++avx2_twin_runs;
    bool shared = terms >= 2 && folds >= 1 && folds <= max_fold_group;
    for (int g = 1; shared && g < folds; ++g)
        shared = offsets[g * terms] == offsets[0] && offsets[g * terms + 1] == offsets[1];
    if (!shared) {
        for (int g = 0; g < folds; ++g)
            largest[g] = fold_window_avx2(pot, offsets + g * terms, terms, lengths[g], out[g]);
        return;
    }
    switch (terms) {
        case 2: return fold_group_of<2>(pot, offsets, folds, lengths, out, largest);
        case 3: return fold_group_of<3>(pot, offsets, folds, lengths, out, largest);
        case 4: return fold_group_of<4>(pot, offsets, folds, lengths, out, largest);
        default: return fold_group_of<5>(pot, offsets, folds, lengths, out, largest);
    }
}

// Both halvings in one pass: each step reads the fold at i, i + half0,
// i + half1 and i + half1 + half0 (half0 and half1 the offsets of the two
// halvings), which gives the first halving at i and i + half1 (kept in
// registers only) and the second at i. The middle value of an odd first
// halving, which the second leaves out, counts for the first's largest.
void halve_fold_twice_avx2(const float* fold, int length, float* quartered, float largest[2]) {
    ++avx2_twin_runs;
    const int m1 = length / 2;
    const int half0 = (length + 1) / 2;
    const int count = m1 / 2;
    const int half1 = (m1 + 1) / 2;
    if (count < lanes) {
        halve_fold_twice_plain(fold, length, quartered, largest);
        return;
    }
    const float* const b = fold + half0;
    const float* const c = fold + half1;
    const float* const d = fold + half1 + half0;
    __m256 top1a = _mm256_setzero_ps(), top1b = _mm256_setzero_ps(), top2 = _mm256_setzero_ps();
    const auto step = [&](int i) {
        const __m256 x = _mm256_add_ps(_mm256_loadu_ps(fold + i), _mm256_loadu_ps(b + i));
        const __m256 y = _mm256_add_ps(_mm256_loadu_ps(c + i), _mm256_loadu_ps(d + i));
        const __m256 z = _mm256_add_ps(x, y);
        _mm256_storeu_ps(quartered + i, z);
        top1a = keep_larger(x, top1a);
        top1b = keep_larger(y, top1b);
        top2 = keep_larger(z, top2);
    };
    int i = 0;
    for (; i + lanes <= count; i += lanes) step(i);
    if (i < count) step(count - lanes);
    float top1 = largest_lane(_mm256_max_ps(top1a, top1b));
    if (m1 % 2 != 0) {
        const float x = fold[count] + b[count];
        if (x > top1) top1 = x;
    }
    largest[0] = top1;
    largest[1] = largest_lane(top2);
}
