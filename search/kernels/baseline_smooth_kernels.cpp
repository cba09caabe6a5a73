#include "search/kernels/baseline_smooth_kernels.h"

#include <cmath>

namespace {

constexpr int lanes = 8;
constexpr int accumulators = 4;

// The sum of count floats in the order the vector twin forms it.
float boxcar_first_sum(const float* p, int count) {
    float acc[accumulators][lanes] = {};
    int i = 0;
    for (; i + accumulators * lanes <= count; i += accumulators * lanes)
        for (int a = 0; a < accumulators; ++a)
            for (int l = 0; l < lanes; ++l) acc[a][l] += p[i + a * lanes + l];
    float v[lanes];
    for (int l = 0; l < lanes; ++l) v[l] = (acc[0][l] + acc[1][l]) + (acc[2][l] + acc[3][l]);
    for (int l = 0; l < 4; ++l) v[l] += v[l + 4];
    for (int l = 0; l < 2; ++l) v[l] += v[l + 2];
    float sum = v[0] + v[1];
    for (; i < count; ++i) sum += p[i];
    return sum;
}

void divide_bins(qvex_complex* X, int count, float g) {
    for (int k = 0; k < count; ++k) {
        X[k][0] /= g;
        X[k][1] /= g;
    }
}

}  // namespace

bool scale_by_boxcar_rms(qvex_complex* X, float* power, int n, int B) {
    for (int k = 0; k < n; ++k) power[k] = std::fma(X[k][0], X[k][0], X[k][1] * X[k][1]);
    if (B <= 0) return true;

    const int h = n / 2;
    const float boxcar = static_cast<float>(B);
    float M = boxcar_first_sum(power + h, B) / boxcar;
    float g = rms_per_component(M);
    if (!usable_divisor(g)) return false;
    divide_bins(X + h, B / 2, g);

    // The window slides one bin per step from h ... h + B - 1 round bin 0
    // to h - B ... h - 1; k is the bin it scales.
    int l = h, k = h + B / 2, j = h + B;
    do {
        if (l == n) l = 0;
        if (k == n) k = 0;
        if (j == n) j = 0;
        M = (M - power[l] / boxcar) + power[j] / boxcar;
        g = rms_per_component(M);
        if (!usable_divisor(g)) return false;
        X[k][0] /= g;
        X[k][1] /= g;
        ++l, ++k, ++j;
    } while (j != h);

    // The bins below h keep the last window.
    if (k == n) k = 0;
    divide_bins(X + k, h - k, g);
    return true;
}

bool store_inverse_chunk(const qvex_complex* X, qvex_complex* samples, int n) {
    for (int s = 0; s < n; ++s)
        if (!std::isfinite(X[s][0]) || !std::isfinite(X[s][1])) return false;
    const float length = static_cast<float>(n);
    for (int s = 0; s < n; ++s) {
        samples[s][0] = X[s][0] / length;
        samples[s][1] = X[s][1] / length;
    }
    return true;
}
