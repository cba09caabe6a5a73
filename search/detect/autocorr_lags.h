// The two hot loops of the autocorrelation search, over the first half of
// the transformed power spectrum (one value per lag): squaring the lags with
// the sum of their squares, and choosing the strongest lag of a pass. Each
// has a plain version, which defines the result, and an AVX2 twin that gives
// the same bits; the undecorated names run the twin the process uses.
#ifndef QVX_SEARCH_DETECT_AUTOCORR_LAGS_H
#define QVX_SEARCH_DETECT_AUTOCORR_LAGS_H

// The sum runs in this many lanes, lag i adding into lane i % 16 in
// increasing i; the lanes are then added pairwise (lane j + lane j + 8, then
// j + 4, j + 2, j + 1).
constexpr int lag_sum_lanes = 16;

// Squares values[0 .. count-1] in place and returns the sum of the squares
// (single precision, in the lane order above).
float square_lags_and_sum(float* values, int count);
float square_lags_and_sum_plain(float* values, int count);

// A pass's choice: the lag and its squared value; lag -1 when none is left.
struct lag_choice {
    int lag;
    float value;
};

// The strongest of lags 1 .. count-1 (lag 0 never), the lowest lag among
// equal values, taking only values strictly below `limit` when `limited`.
// NaN is never chosen. `squares` holds squares, so no value is negative.
lag_choice strongest_lag(const float* squares, int count, bool limited, float limit);
lag_choice strongest_lag_plain(const float* squares, int count, bool limited, float limit);

#ifdef QVX_HAVE_AVX2_KERNELS
float square_lags_and_sum_avx2(float* values, int count);
lag_choice strongest_lag_avx2(const float* squares, int count, bool limited, float limit);
#endif

// The pairwise addition of the sum's lanes, shared by both twins. Static:
// each twin's file keeps its own copy, so the AVX2 build of it can never
// stand in for the plain one.
static inline float add_lag_sum_lanes(float lanes[lag_sum_lanes]) {
    for (int width = lag_sum_lanes / 2; width >= 1; width /= 2) {
        for (int j = 0; j < width; ++j) lanes[j] += lanes[j + width];
    }
    return lanes[0];
}

// The better of two choices: the greater value, the lower lag among equals.
static inline lag_choice better_lag(lag_choice a, lag_choice b) {
    if (a.lag < 0) return b;
    if (b.lag < 0) return a;
    if (b.value > a.value || (b.value == a.value && b.lag < a.lag)) return b;
    return a;
}

#endif
