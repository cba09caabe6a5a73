// Resampling one frequency bin's power over time to the Gaussian search's
// length: the group sums of a longer series, with a plain version that defines
// the result and an AVX2 twin that gives the same bits (the undecorated name
// runs the twin the process uses).
#ifndef QVX_SEARCH_POT_SERIES_H
#define QVX_SEARCH_POT_SERIES_H

// out[j] = the sum of in[j * group ... j * group + group - 1], j = 0 ...
// count - 1. Pairs are added as they stand, groups of four as (0 + 1) +
// (2 + 3), longer groups one value at a time from the first.
void sum_groups(const float* in, int group, int count, float* out);
void sum_groups_plain(const float* in, int group, int count, float* out);

#ifdef QVX_HAVE_AVX2_KERNELS
void sum_groups_avx2(const float* in, int group, int count, float* out);
#endif

#endif
