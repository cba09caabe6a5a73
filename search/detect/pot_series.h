// Resampling one frequency bin's power over time to the Gaussian search's
// length: the group sums of a longer series, with a plain version that defines
// the result and an AVX2 twin that gives the same bits (the undecorated name
// runs the twin the process uses).
#ifndef QVX_SEARCH_DETECT_POT_SERIES_H
#define QVX_SEARCH_DETECT_POT_SERIES_H

// Bin `bin`'s series of n = NumDataPoints / fft_len values resampled to
// `gauss_pot_length` (G) values in `out`:
// - n = G: copied;
// - n a multiple of G: output j is the sum of the j-th group of n / G values;
// - G a multiple of n (r = G / n): each value spread over r outputs at 1/r of
//   its size, the outputs away from its middle blended towards the neighbour;
// - lengths that do not divide each other: output j is the sum over the
//   stretch [j n / G, (j + 1) n / G) of the series, parts of a value counting
//   in proportion, so that every value is used once and nothing is read past
//   the series.
// A bin outside the spectrum gives zeros. Returns 0.
int GetPoT(const float* tPowerSpectrum, int NumDataPoints, int fft_len, float* out, int gauss_pot_length, int bin);

// out[j] = the sum of in[j * group ... j * group + group - 1], j = 0 ...
// count - 1. Pairs are added as they stand, groups of four as (0 + 1) +
// (2 + 3), longer groups one value at a time from the first.
void sum_groups(const float* in, int group, int count, float* out);
void sum_groups_plain(const float* in, int group, int count, float* out);

#ifdef QVX_HAVE_AVX2_KERNELS
void sum_groups_avx2(const float* in, int group, int count, float* out);
#endif

#endif
