// The AVX2 twins of the Gaussian fit's loops (search/detect/gaussfit_kernels.h):
// the same operations in the same order as the plain versions, so the same
// bits. The four-lane sums keep four lanes per sum: a 256-bit register holds
// the lanes of two sums side by side.
#include "search/detect/gaussfit_kernels.h"

#include <climits>

#include <immintrin.h>

#include "search/kernels/cpu_features.h"


// Nothing of a header's inline functions or templates is used here: a copy
// of one built for AVX2 could be the one the linker keeps for the plain code.
namespace {

constexpr int lanes = 8;

// (0 + 1) + (2 + 3) of a sum's four lanes, as the plain version adds them.
float added_lanes(__m128 v) {
    alignas(16) float l[gauss_sum_lanes];
    _mm_store_ps(l, v);
    return (l[0] + l[1]) + (l[2] + l[3]);
}

}  // namespace

float sum_in_lanes_avx2(const float* x, int count) {
    ++avx2_twin_runs;
    // One register of the four lanes: a wider one would split each lane's
    // chain of additions and change its rounding.
    const int body = count - count % gauss_sum_lanes;
    __m128 acc = _mm_setzero_ps();
    for (int i = 0; i < body; i += gauss_sum_lanes) acc = _mm_add_ps(acc, _mm_loadu_ps(x + i));
    double total = added_lanes(acc);
    for (int i = body; i < count; ++i) total += x[i];
    return static_cast<float>(total);
}

float scale_and_max_avx2(float* x, int count, float factor) {
    ++avx2_twin_runs;
    const __m256 f = _mm256_set1_ps(factor);
    __m256 largest = _mm256_set1_ps(-__builtin_inff());
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(x + i), f);
        _mm256_storeu_ps(x + i, v);
        largest = _mm256_max_ps(largest, v);
    }
    // The values are finite, so the order of the comparisons does not matter.
    alignas(32) float l[lanes];
    _mm256_store_ps(l, largest);
    float result = l[0];
    for (int j = 1; j < lanes; ++j) result = l[j] > result ? l[j] : result;
    for (; i < count; ++i) {
        x[i] *= factor;
        if (x[i] > result) result = x[i];
    }
    return result;
}

int strongest_run_avx2(const float* x, int count, int width) {
    ++avx2_twin_runs;
    const int runs = count - width + 1;
    if (runs < lanes) return strongest_run_plain(x, count, width);
    // Lane j follows the runs starting at j, j + 8, ...: each keeps its first
    // strongest, and the first strongest of all is the strongest of the lanes
    // with the lowest start among equals. The last block ends at the last run;
    // runs it meets again change nothing.
    __m256 best = _mm256_set1_ps(-__builtin_inff());
    __m256i best_start = _mm256_set1_epi32(-1);
    const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int s = 0;; s += lanes) {
        if (s + lanes > runs) s = runs - lanes;
        __m256 sum = _mm256_setzero_ps();
        for (int k = 0; k < width; ++k) sum = _mm256_add_ps(sum, _mm256_loadu_ps(x + s + k));
        const __m256 take = _mm256_cmp_ps(sum, best, _CMP_GT_OQ);
        const __m256i start = _mm256_add_epi32(_mm256_set1_epi32(s), lane_index);
        best = _mm256_blendv_ps(best, sum, take);
        best_start = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(best_start), _mm256_castsi256_ps(start), take));
        if (s + lanes >= runs) break;
    }
    __m256 top = _mm256_max_ps(best, _mm256_permute2f128_ps(best, best, 1));
    top = _mm256_max_ps(top, _mm256_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
    top = _mm256_max_ps(top, _mm256_shuffle_ps(top, top, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256 at_top = _mm256_cmp_ps(best, top, _CMP_EQ_OQ);
    __m256i first = _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_set1_epi32(INT_MAX)), _mm256_castsi256_ps(best_start), at_top));
    first = _mm256_min_epi32(first, _mm256_permute2x128_si256(first, first, 1));
    first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, _MM_SHUFFLE(1, 0, 3, 2)));
    first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_cvtsi256_si32(first) + width - 1;
}

void convolve_centres_avx2(const float* x, int x_len, const float* h, int h_len, float* y, int first, int end) {
    ++avx2_twin_runs;
    const int half = (h_len - 1) / 2;
    // Centres whose whole window lies inside the series, eight at a time.
    const int inner_first = first > half ? first : half;
    const int inner_end = end < x_len - (h_len - 1 - half) ? end : x_len - (h_len - 1 - half);
    if (inner_end - inner_first < lanes) {
        convolve_centres_plain(x, x_len, h, h_len, y, first, end);
        return;
    }
    convolve_centres_plain(x, x_len, h, h_len, y, first, inner_first);
    // The last block ends at the last inner centre; where it overlaps the
    // one before, it writes the same values again.
    for (int c = inner_first;; c += lanes) {
        if (c + lanes > inner_end) c = inner_end - lanes;
        __m256 sum = _mm256_setzero_ps();
        const float* from = x + c - half;
        for (int k = 0; k < h_len; ++k)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(from + k), _mm256_set1_ps(h[k])));
        _mm256_storeu_ps(y + c, sum);
        if (c + lanes >= inner_end) break;
    }
    convolve_centres_plain(x, x_len, h, h_len, y, inner_end, end);
}

void chi_square_sums_avx2(const float* pot, int len, const float* weights, const chi_square_centre* centres,
                          int count, chi_square_sums* out) {
    ++avx2_twin_runs;
    const int body = len - len % gauss_sum_lanes;
    // The low half works for the first centre, the high half for the second
    // (a copy of the first when there is one centre).
    const chi_square_centre& a = centres[0];
    const chi_square_centre& b = count > 1 ? centres[1] : centres[0];
    const float* wa = weights - a.centre;
    const float* wb = weights - b.centre;
    const __m256 peak = _mm256_setr_m128(_mm_set1_ps(a.peak), _mm_set1_ps(b.peak));
    const __m256 mean = _mm256_setr_m128(_mm_set1_ps(a.true_mean), _mm_set1_ps(b.true_mean));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    __m256 chi = _mm256_setzero_ps();
    __m256 null = _mm256_setzero_ps();
    for (int k = 0; k < body; k += gauss_sum_lanes) {
        const __m256 p = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(pot + k));
        const __m256 w = _mm256_loadu2_m128(wb + k, wa + k);
        const __m256 model = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(w, peak), mean), mean);
        const __m256 data = _mm256_div_ps(p, mean);
        // max(one, model) is the plain max(model, 1): 1 only when model < 1.
        const __m256 spread = _mm256_sqrt_ps(_mm256_sub_ps(_mm256_max_ps(one, model), one));
        const __m256 weight = _mm256_div_ps(one, _mm256_add_ps(one, _mm256_mul_ps(two, spread)));
        const __m256 d = _mm256_sub_ps(data, model);
        const __m256 e = _mm256_sub_ps(data, one);
        chi = _mm256_add_ps(chi, _mm256_mul_ps(_mm256_mul_ps(d, d), weight));
        null = _mm256_add_ps(null, _mm256_mul_ps(_mm256_mul_ps(e, e), weight));
    }
    const __m128 chi_halves[2] = {_mm256_castps256_ps128(chi), _mm256_extractf128_ps(chi, 1)};
    const __m128 null_halves[2] = {_mm256_castps256_ps128(null), _mm256_extractf128_ps(null, 1)};
    for (int i = 0; i < count; ++i) {
        double chi_total = added_lanes(chi_halves[i]);
        double null_total = added_lanes(null_halves[i]);
        for (int k = body; k < len; ++k) {
            const chi_square_sums t =
                chi_square_terms(pot[k], weights[k - centres[i].centre], centres[i].peak, centres[i].true_mean);
            chi_total += t.chi;
            null_total += t.null;
        }
        out[i] = {static_cast<float>(chi_total), static_cast<float>(null_total)};
    }
}
