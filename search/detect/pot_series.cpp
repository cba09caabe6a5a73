#include "search/detect/pot_series.h"

#include <algorithm>
#include <cstdint>

#include "search/detect/pot_series.h"
#include "search/kernels/cpu_features.h"

namespace {

// A series shorter than the output by the whole factor r: each value is
// spread over r outputs at 1/r of its size, those away from its middle
// blended towards its neighbour.
void spread(const float* series, int n, int r, int count, float* out) {
    const float rf = static_cast<float>(r);
    const int half = r / 2;
    for (int i = 0; i < count; ++i) {
        const int idx = i / r;
        const int pos = i - idx * r;
        const float v = series[idx] / rf;
        if (pos < half) {
            if (idx == 0) {
                out[i] = v;
            } else {
                const float w = static_cast<float>(pos + r - half) / rf;
                out[i] = w * v + (1.0f - w) * (series[idx - 1] / rf);
            }
        } else {
            if (idx == n - 1) {
                out[i] = v;
            } else {
                const float w = static_cast<float>(r - pos + half) / rf;
                out[i] = w * v + (1.0f - w) * (series[idx + 1] / rf);
            }
        }
    }
}

// Lengths that do not divide each other: output j stands for the stretch
// [j n / G, (j + 1) n / G) of the series, the sum of the values it covers
// whole and of the covered parts of the values at its ends. So every output
// stands for n / G values (sums for a longer series, parts of values for a
// shorter one, as in the divisible cases) and every value is used once.
void resample_by_area(const float* series, int n, int count, float* out) {
    const std::int64_t g = count;
    for (std::int64_t j = 0; j < g; ++j) {
        // In units of 1/G of a value.
        const std::int64_t lo = j * n;
        const std::int64_t hi = lo + n;
        double sum = 0.0;
        for (std::int64_t i = lo / g; i * g < hi; ++i) {
            const std::int64_t covered = std::min(hi, (i + 1) * g) - std::max(lo, i * g);
            sum += static_cast<double>(series[i]) * static_cast<double>(covered);
        }
        out[j] = static_cast<float>(sum / static_cast<double>(g));
    }
}

}  // namespace

void sum_groups_plain(const float* in, int group, int count, float* out) {
    for (int j = 0; j < count; ++j) {
        const float* g = in + static_cast<std::int64_t>(j) * group;
        if (group == 2) {
            out[j] = g[0] + g[1];
        } else if (group == 4) {
            out[j] = (g[0] + g[1]) + (g[2] + g[3]);
        } else {
            float sum = 0.0f;
            for (int k = 0; k < group; ++k) sum += g[k];
            out[j] = sum;
        }
    }
}

void sum_groups(const float* in, int group, int count, float* out) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return sum_groups_avx2(in, group, count, out);
#endif
    sum_groups_plain(in, group, count, out);
}

int GetPoT(const float* tPowerSpectrum, int NumDataPoints, int fft_len, float* out, int gauss_pot_length, int bin) {
    const int count = gauss_pot_length;
    if (count <= 0) return 0;
    const int n = fft_len > 0 ? NumDataPoints / fft_len : 0;
    if (n <= 0 || bin < 0 || bin >= fft_len) {
        std::fill(out, out + count, 0.0f);
        return 0;
    }
    const float* series = tPowerSpectrum + static_cast<std::int64_t>(bin) * n;
    if (n == count) {
        std::copy(series, series + n, out);
    } else if (n > count && n % count == 0) {
        sum_groups(series, n / count, count, out);
    } else if (n < count && count % n == 0) {
        spread(series, n, count / n, count, out);
    } else {
        resample_by_area(series, n, count, out);
    }
    return 0;
}
