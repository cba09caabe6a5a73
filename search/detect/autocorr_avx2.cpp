// The AVX2 twins of the autocorrelation's lag loops (search/detect/autocorr_lags.h):
// the same sum in the same lane order, and the same chosen lag.
#include "search/detect/autocorr_lags.h"

#include <immintrin.h>

#include "search/kernels/cpu_features.h"


// Nothing of a header's inline functions or templates is used here: a copy
// of one built for AVX2 could be the one the linker keeps for the plain code.
namespace {

constexpr int lanes = 8;
// Four running choices per lane hide the latency of compare and blend.
constexpr int choice_sets = 4;

// Lane j of the running choice keeps the first of the strongest values it
// has seen, with its lag (-1 for none).
struct lane_choices {
    __m256 value;
    __m256i lag;
};

template <bool limited>
inline void take_stronger(lane_choices& c, __m256 v, __m256i lag, __m256 limit) {
    __m256 take = _mm256_cmp_ps(v, c.value, _CMP_GT_OQ);
    if (limited) take = _mm256_and_ps(take, _mm256_cmp_ps(v, limit, _CMP_LT_OQ));
    c.value = _mm256_blendv_ps(c.value, v, take);
    c.lag = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(c.lag), _mm256_castsi256_ps(lag), take));
}

lag_choice best_of_lanes(const lane_choices& c) {
    alignas(32) float values[lanes];
    alignas(32) int lags[lanes];
    _mm256_store_ps(values, c.value);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lags), c.lag);
    lag_choice best = {-1, 0.0f};
    for (int j = 0; j < lanes; ++j) best = better_lag(best, {lags[j], values[j]});
    return best;
}

// The choice among lags [begin, end), end - begin a multiple of 8.
template <bool limited>
lag_choice strongest_in_blocks(const float* squares, int begin, int end, float limit) {
    const __m256 limits = _mm256_set1_ps(limit);
    const __m256i step = _mm256_set1_epi32(lanes);
    lane_choices sets[choice_sets];
    for (lane_choices& c : sets) {
        c.value = _mm256_set1_ps(-__builtin_inff());
        c.lag = _mm256_set1_epi32(-1);
    }
    __m256i lag = _mm256_add_epi32(_mm256_set1_epi32(begin), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int i = begin;
    for (; i + choice_sets * lanes <= end; i += choice_sets * lanes) {
        for (int s = 0; s < choice_sets; ++s) {
            take_stronger<limited>(sets[s], _mm256_loadu_ps(squares + i + s * lanes), lag, limits);
            lag = _mm256_add_epi32(lag, step);
        }
    }
    for (; i < end; i += lanes) {
        take_stronger<limited>(sets[0], _mm256_loadu_ps(squares + i), lag, limits);
        lag = _mm256_add_epi32(lag, step);
    }
    lag_choice best = {-1, 0.0f};
    for (const lane_choices& c : sets) best = better_lag(best, best_of_lanes(c));
    return best;
}

}  // namespace

float square_lags_and_sum_avx2(float* values, int count) {
    ++avx2_twin_runs;
    __m256 low = _mm256_setzero_ps();   // lanes 0 .. 7
    __m256 high = _mm256_setzero_ps();  // lanes 8 .. 15
    int i = 0;
    for (; i + lag_sum_lanes <= count; i += lag_sum_lanes) {
        __m256 a = _mm256_loadu_ps(values + i);
        __m256 b = _mm256_loadu_ps(values + i + lanes);
        a = _mm256_mul_ps(a, a);
        b = _mm256_mul_ps(b, b);
        _mm256_storeu_ps(values + i, a);
        _mm256_storeu_ps(values + i + lanes, b);
        low = _mm256_add_ps(low, a);
        high = _mm256_add_ps(high, b);
    }
    float sums[lag_sum_lanes];
    _mm256_storeu_ps(sums, low);
    _mm256_storeu_ps(sums + lanes, high);
    for (; i < count; ++i) {
        const float square = values[i] * values[i];
        values[i] = square;
        sums[i % lag_sum_lanes] += square;
    }
    return add_lag_sum_lanes(sums);
}

lag_choice strongest_lag_avx2(const float* squares, int count, bool limited, float limit) {
    ++avx2_twin_runs;
    // Lags 1 .. 7 and the tail one by one, the blocks of 8 between them in lanes.
    const int head_end = count < lanes ? count : lanes;
    const int blocks_end = head_end + (count - head_end) / lanes * lanes;
    lag_choice best = strongest_lag_plain(squares, head_end, limited, limit);
    if (blocks_end > head_end) {
        best = better_lag(best, limited ? strongest_in_blocks<true>(squares, head_end, blocks_end, limit)
                                        : strongest_in_blocks<false>(squares, head_end, blocks_end, limit));
    }
    for (int lag = blocks_end; lag < count; ++lag) {
        const float v = squares[lag];
        if ((!limited || v < limit) && v > -__builtin_inff()) {
            best = better_lag(best, {lag, v});
        }
    }
    return best;
}
