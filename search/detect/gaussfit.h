// The Gaussian search: as the telescope's beam drifts across a point of the
// sky, a signal from there rises and falls in power with the beam's Gaussian
// profile. One frequency bin's power over time (gauss_pot_length values) is
// normalised, screened, filtered with a Gaussian template of the beam's width
// and, at every allowed centre of the template, compared with the template and
// with a flat line. Candidates are scored, kept as the run's best Gaussian when
// they beat it and written when they pass the thresholds.
#ifndef QVX_SEARCH_DETECT_GAUSSFIT_H
#define QVX_SEARCH_DETECT_GAUSSFIT_H

#include <cstdint>

// Searches the gauss_pot_length powers `pot` of frequency bin `bin` of the
// current plan step; `pot` is normalised in place to mean 1. `fft_len` is not
// used (the current step's is). Positions outside the series count as power
// 0. Builds the process-wide tables at its first call (code 4, file
// "gaussfit", when one cannot be allocated). Returns 0; failures are raised
// as qvex_error.
int GaussFit(float* pot, int fft_len, int bin);

// One template centre `offset` of bin `bin`: `pot` is the normalised series,
// `peak` the fitted peak power over the true mean `true_mean`, `chisq` and
// `null_chisq` the chi-squares against the template and against a flat line,
// `sigma` the template's width, `pot_max_power` the series' largest value.
// Ranked against the best Gaussian and written when reportable. A candidate
// with a value that is not finite, or with a true mean that is not positive,
// is neither. Returns 0 or the status of result_gaussian.
int ChooseGaussEvent(int offset, int bin, const float* pot, float peak, float true_mean, float chisq,
                     float null_chisq, float sigma, float pot_max_power);

// Higher is better: how much the template's fit beats the threshold and the
// flat line falls short of its own, as differences of log-probabilities.
// Caches the thresholds' terms at its first call.
float gauss_fit_score(float chisq, float null_chisq);

// The internal filters of GaussFit. Each works on the centres c =
// first_offset ... x_len - 1 - first_offset (none when first_offset < 0);
// positions of x outside 0 ... x_len - 1 read as 0.
//
// y[c + (h_len - 1) / 2] = sum over k of x[c - (h_len - 1) / 2 + k] * h[k],
// k = 0 ... h_len - 1 in increasing order.
void convolve_offsets(const float* x, int x_len, const float* h, int h_len, float* y, int first_offset);
// y[c + box_len / 2] = (total - the sum of x over the box of box_len
// positions centred on c) * scale[c]; the box sums run from the first
// centre's on (the value entering added, then the value leaving taken off).
void box_true_mean(const float* x, int x_len, int box_len, const float* scale, float* y, int first_offset,
                   float total);
// (total - the sum of pot over offset - half_width ... offset + half_width)
// divided by the number of positions of 0 ... len - 1 outside that box; NaN
// when there is none.
float gauss_true_mean(const float* pot, int len, int offset, int half_width, float total);

// Stand-alone forms of values GaussFit computes inline; the run does not call
// them.
//
// scale * the sum of (pot[i] - true_mean) * weights[i - offset] over
// |i - offset| <= half_width, positions outside 0 ... len - 1 reading as
// power 0; `weights` points at the centre of a table holding +-half_width.
// Unlike GaussFit's quick test, the centre is taken as it is, not clamped.
float gauss_peak_at(const float* pot, int len, int offset, int half_width, const float* weights, float true_mean,
                    float scale);

struct gauss_chi_squares {
    float chisq;       // against the template
    float null_chisq;  // against a flat line at the true mean
};
// The chi-squares of centre `offset` over the `len` positions of `pot`
// (len takes the place of gauss_pot_length, also in the count of spectra
// behind each value). This form weights by the one-sided table
// `weights_by_distance`, indexed by |i - offset| (len entries at least), and
// sums one position at a time.
gauss_chi_squares gauss_chi_square(const float* pot, int len, int offset, float peak, float true_mean,
                                   const float* weights_by_distance);
// The same with the run's centred template table f_vweight and four positions
// at a time, as GaussFit sums them. Builds the tables when they are not built.
gauss_chi_squares gauss_chi_square(const float* pot, int len, int offset, float peak, float true_mean);

// 1 / the sum of the template's weights exp(-0.693 k^2 / sigma^2) over
// |k| <= floor(sigma + 0.5), each rounded to single precision: the factor
// that makes the peak filter sum to 1.
float gauss_peak_scale(float sigma);

// The process-wide tables, null until GaussFit's first call; 64-byte aligned.
// f_vweight points at the centre of its table (index -k ... k).
extern float* f_vweight;     // the template, exp(-0.693 k^2 / sigma^2)
extern float* f_PeakFilter;  // the template within +-sigma_bins, summing to 1
extern float* f_corr;        // filtered power per centre
extern float* f_swsum;       // true mean per centre
extern float* f_MeanScale;   // reciprocal number of positions outside each centre's box

// For tests: frees the tables and forgets the cached score terms, so that the
// next call builds them again from pot_info and the work unit.
void forget_gauss_tables();

#endif
