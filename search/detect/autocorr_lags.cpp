/*
 * Runs the lag loops in plain code or, where built in and chosen at run time, in their AVX2 twins,
 * so the arithmetic here and there must change together.
 */
#include "search/detect/autocorr_lags.h"

#include <limits>

#include "search/kernels/cpu_features.h"

float square_lags_and_sum_plain(float* values, int count) {
    float lanes[lag_sum_lanes] = {};
    for (int i = 0; i < count; ++i) {
        const float square = values[i] * values[i];
        values[i] = square;
        // Float sums depend on order, hence the fixed lanes: with 20 lags, lanes 0 to 3 take two
        // squares each.
        lanes[i % lag_sum_lanes] += square;
    }
    return add_lag_sum_lanes(lanes);
}

lag_choice strongest_lag_plain(const float* squares, int count, bool limited, float limit) {
    // Minus infinity lets a square of 0 still be chosen.
    lag_choice best = {-1, -std::numeric_limits<float>::infinity()};
    for (int lag = 1; lag < count; ++lag) {
        // Squares 9, 4, 4, 1 give lag 1, then under limit 4 lag 3: the tie at lag 2 is passed
        // over.
        const float v = squares[lag];
        // NaN fails both tests.
        if ((!limited || v < limit) && v > best.value) best = {lag, v};
    }
    return best;
}

float square_lags_and_sum(float* values, int count) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return square_lags_and_sum_avx2(values, count);
#endif
    return square_lags_and_sum_plain(values, count);
}

lag_choice strongest_lag(const float* squares, int count, bool limited, float limit) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return strongest_lag_avx2(squares, count, limited, limit);
#endif
    return strongest_lag_plain(squares, count, limited, limit);
}
