/*
 * Plain scalar loops for the Gaussian fit, and the entry points that choose between them and their
 * AVX2 twins. Each entry point asks use_avx2_kernels() on every call when the twins are compiled
 * in, and otherwise runs the plain loop. The twins also call some of this plain code for short
 * inputs, window edges and leftover positions, so a change in the order of operations here must be
 * made there too or the bits will differ.
 */
#include "search/detect/gaussfit_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "search/kernels/cpu_features.h"

namespace {

// The index is 64-bit so that a centre plus its window offset cannot overflow before the range
// test.
float value_at(const float* x, int len, long long i) { return i >= 0 && i < len ? x[i] : 0.0f; }

float run_sum(const float* x, int first, int width) {
    float sum = 0.0f;
    for (int k = 0; k < width; ++k) sum += x[first + k];
    return sum;
}

// The lanes added as (0 + 1) + (2 + 3), then the rest in double.
struct lane_total {
    float lanes[gauss_sum_lanes] = {};

    float added() const { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); }
};

}  // namespace

float sum_in_lanes_plain(const float* x, int count) {
    const int body = count - count % gauss_sum_lanes;
    lane_total t;
    // With count = 10, body is 8: lane 0 gets x[0] and x[4], lane 3 gets x[3] and x[7], and x[8]
    // and x[9] are left for the double total.
    for (int i = 0; i < body; ++i) t.lanes[i % gauss_sum_lanes] += x[i];
    double total = t.added();
    for (int i = body; i < count; ++i) total += x[i];
    return static_cast<float>(total);
}

float scale_and_max_plain(float* x, int count, float factor) {
    // Starting at minus infinity, not 0, gives the right maximum when every product is negative.
    float largest = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i) {
        x[i] *= factor;
        if (x[i] > largest) largest = x[i];
    }
    return largest;
}

int strongest_run_plain(const float* x, int count, int width) {
    int best_end = width - 1;
    float best = run_sum(x, 0, width);
    for (int e = width; e < count; ++e) {
        // Each run is summed afresh; a sliding sum would carry rounding from earlier runs and
        // could change which one wins. For 1 2 3 3 2 1 and width 3 the sums are 6, 8, 8, 6, and
        // the first 8 gives 3.
        const float sum = run_sum(x, e - width + 1, width);
        if (sum > best) {
            best = sum;
            best_end = e;
        }
    }
    return best_end;
}

void convolve_centres_plain(const float* x, int x_len, const float* h, int h_len, float* y, int first, int end) {
    // For an even h_len the window reaches one position further right: with h_len = 4 it covers c
    // - 1 to c + 2.
    const int half = (h_len - 1) / 2;
    for (int c = first; c < end; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < h_len; ++k) sum += value_at(x, x_len, static_cast<long long>(c) - half + k) * h[k];
        y[c] = sum;
    }
}

chi_square_sums chi_square_terms(float pot, float weight, float peak, float true_mean) {
    const float model = (weight * peak + true_mean) / true_mean;
    const float data = pot / true_mean;
    // Strong parts of the model vary more from spectrum to spectrum.
    const float w = 1.0f / (1.0f + 2.0f * std::sqrt(std::max(model, 1.0f) - 1.0f));
    const float d = data - model;
    const float e = data - 1.0f;
    return {d * d * w, e * e * w};
}

chi_square_sums chi_square_sums_plain(const float* pot, int len, const float* weights, const chi_square_centre& c) {
    const int body = len - len % gauss_sum_lanes;
    lane_total chi, null;
    for (int k = 0; k < body; ++k) {
        const chi_square_sums t = chi_square_terms(pot[k], weights[k - c.centre], c.peak, c.true_mean);
        chi.lanes[k % gauss_sum_lanes] += t.chi;
        null.lanes[k % gauss_sum_lanes] += t.null;
    }
    double chi_total = chi.added();
    double null_total = null.added();
    for (int k = body; k < len; ++k) {
        const chi_square_sums t = chi_square_terms(pot[k], weights[k - c.centre], c.peak, c.true_mean);
        chi_total += t.chi;
        null_total += t.null;
    }
    return {static_cast<float>(chi_total), static_cast<float>(null_total)};
}

float sum_in_lanes(const float* x, int count) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return sum_in_lanes_avx2(x, count);
#endif
    return sum_in_lanes_plain(x, count);
}

float scale_and_max(float* x, int count, float factor) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return scale_and_max_avx2(x, count, factor);
#endif
    return scale_and_max_plain(x, count, factor);
}

int strongest_run(const float* x, int count, int width) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return strongest_run_avx2(x, count, width);
#endif
    return strongest_run_plain(x, count, width);
}

void convolve_centres(const float* x, int x_len, const float* h, int h_len, float* y, int first, int end) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return convolve_centres_avx2(x, x_len, h, h_len, y, first, end);
#endif
    convolve_centres_plain(x, x_len, h, h_len, y, first, end);
}

void chi_square_sums_of(const float* pot, int len, const float* weights, const chi_square_centre* centres, int count,
                        chi_square_sums* out) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return chi_square_sums_avx2(pot, len, weights, centres, count, out);
#endif
    // The plain loop takes centres singly; the twin pairs them in one register, hence the limit of
    // two.
    for (int i = 0; i < count; ++i) out[i] = chi_square_sums_plain(pot, len, weights, centres[i]);
}
