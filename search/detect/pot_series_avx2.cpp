// The AVX2 twin of the group sums (search/detect/pot_series.h): eight outputs at a
// time, each added in the plain version's order.
#include "search/detect/pot_series.h"

#include <immintrin.h>

#include <cstdint>

#include "search/kernels/avx2_transpose.h"
#include "search/kernels/cpu_features.h"

// Nothing of a header's inline functions or templates is used here: a copy
// of one built for AVX2 could be the one the linker keeps for the plain code.
namespace {

constexpr int lanes = 8;

// Pairs: the horizontal add leaves the 128-bit halves interleaved.
void sum_pairs(const float* in, int blocks, float* out) {
    for (int b = 0; b < blocks; ++b) {
        const float* g = in + 2 * lanes * b;
        const __m256 s = _mm256_hadd_ps(_mm256_loadu_ps(g), _mm256_loadu_ps(g + lanes));
        _mm256_storeu_ps(out + lanes * b, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(s), 0xD8)));
    }
}

// Fours: (0 + 1) + (2 + 3) by two horizontal adds.
void sum_fours(const float* in, int blocks, float* out) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int b = 0; b < blocks; ++b) {
        const float* g = in + 4 * lanes * b;
        const __m256 p01 = _mm256_hadd_ps(_mm256_loadu_ps(g), _mm256_loadu_ps(g + lanes));
        const __m256 p23 = _mm256_hadd_ps(_mm256_loadu_ps(g + 2 * lanes), _mm256_loadu_ps(g + 3 * lanes));
        _mm256_storeu_ps(out + lanes * b, _mm256_permutevar8x32_ps(_mm256_hadd_ps(p01, p23), order));
    }
}

// Longer groups (a multiple of eight): eight groups side by side, their
// values transposed into lanes eight at a time and added in order.
void sum_long_groups(const float* in, int group, int blocks, float* out) {
    for (int b = 0; b < blocks; ++b) {
        const float* g = in + static_cast<std::int64_t>(lanes) * b * group;
        __m256 sum = _mm256_setzero_ps();
        for (int k = 0; k < group; k += lanes) {
            __m256 r[lanes];
            for (int i = 0; i < lanes; ++i) r[i] = _mm256_loadu_ps(g + static_cast<std::int64_t>(i) * group + k);
            transpose_8x8(r);
            for (int m = 0; m < lanes; ++m) sum = _mm256_add_ps(sum, r[m]);
        }
        _mm256_storeu_ps(out + lanes * b, sum);
    }
}

}  // namespace

void sum_groups_avx2(const float* in, int group, int count, float* out) {
    ++avx2_twin_runs;
    const int blocks = count / lanes;
    if (group == 2) {
        sum_pairs(in, blocks, out);
    } else if (group == 4) {
        sum_fours(in, blocks, out);
    } else if (group >= lanes && group % lanes == 0) {
        sum_long_groups(in, group, blocks, out);
    } else {
        sum_groups_plain(in, group, count, out);
        return;
    }
    const int done = blocks * lanes;
    sum_groups_plain(in + static_cast<std::int64_t>(done) * group, group, count - done, out + done);
}
