// The hot loops of the Gaussian fit: the sum that normalises a series, the
// truncated convolution with the peak filter, and the chi-square sums of a
// template centre. Each has a plain version, which defines the result, and an
// AVX2 twin that gives the same bits; the undecorated names run the twin the
// process uses.
#ifndef QVX_SEARCH_DETECT_GAUSSFIT_KERNELS_H
#define QVX_SEARCH_DETECT_GAUSSFIT_KERNELS_H

// Sums run four positions at a time: position i below the last multiple of
// four adds into lane i % 4 in increasing i, the lanes are added as
// (0 + 1) + (2 + 3), and the positions after the last multiple of four are
// added one by one in double precision, the total rounded back to single.
constexpr int gauss_sum_lanes = 4;

float sum_in_lanes(const float* x, int count);
float sum_in_lanes_plain(const float* x, int count);

// Multiplies x[0 ... count - 1] by `factor` in place and returns the largest
// product (minus infinity for none). The values must be finite.
float scale_and_max(float* x, int count, float factor);
float scale_and_max_plain(float* x, int count, float factor);

// The last position e of the first strongest run of `width` consecutive
// values (width - 1 <= e < count): each run's sum is added from its first
// value on, and a later run replaces the best only when its sum is strictly
// greater. Needs 1 <= width <= count and finite values.
int strongest_run(const float* x, int count, int width);
int strongest_run_plain(const float* x, int count, int width);

// y[c] = the sum over k = 0 ... h_len - 1, in increasing k and starting from
// 0, of x[c - (h_len - 1) / 2 + k] * h[k], for the centres c = first ...
// end - 1; positions outside 0 ... x_len - 1 read as 0.
void convolve_centres(const float* x, int x_len, const float* h, int h_len, float* y, int first, int end);
void convolve_centres_plain(const float* x, int x_len, const float* h, int h_len, float* y, int first, int end);

// The chi-square sums of one template centre over positions k = 0 ... len - 1:
// with the model m = (weights[k - centre] * peak + true_mean) / true_mean, the
// data p = pot[k] / true_mean and the weight w = 1 / (1 + 2 sqrt(max(m, 1) - 1)),
// `chi` sums (p - m)^2 w and `null` sums (p - 1)^2 w, both in lanes as above.
// `weights` points at the centre of a table holding +-(len - 1).
struct chi_square_sums {
    float chi;
    float null;
};
struct chi_square_centre {
    int centre;
    float peak;
    float true_mean;
};

chi_square_sums chi_square_sums_plain(const float* pot, int len, const float* weights, const chi_square_centre& c);
// Up to two centres in one call (`count` 1 or 2): the same as one plain call
// each.
void chi_square_sums_of(const float* pot, int len, const float* weights, const chi_square_centre* centres, int count,
                        chi_square_sums* out);

#ifdef QVX_HAVE_AVX2_KERNELS
float sum_in_lanes_avx2(const float* x, int count);
float scale_and_max_avx2(float* x, int count, float factor);
int strongest_run_avx2(const float* x, int count, int width);
void convolve_centres_avx2(const float* x, int x_len, const float* h, int h_len, float* y, int first, int end);
void chi_square_sums_avx2(const float* pot, int len, const float* weights, const chi_square_centre* centres,
                          int count, chi_square_sums* out);
#endif

// The terms of one position, shared by both twins' scalar parts.
chi_square_sums chi_square_terms(float pot, float weight, float peak, float true_mean);

#endif
