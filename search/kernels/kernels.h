// The innermost kernels of the search: de-chirping the samples, turning a
// transform's output into its power spectrum (with the spectrum's peak and
// mean), and moving eight power spectra into the per-bin time-series layout
// of the power-over-time analysis.
//
// Each kernel has a plain scalar twin (`..._scalar`), which is the reference,
// and an AVX2/FMA twin (`..._avx2`, only where QVX_HAVE_AVX2_KERNELS is
// defined) that gives the same bits. The names without a suffix run the twin
// that use_avx2_kernels() chooses.
//
// Buffers are normally 64-byte aligned and the counts multiples of the group
// size; every kernel is also correct, only slower, for any pointer alignment
// and any count.
#ifndef QVX_SEARCH_KERNELS_KERNELS_H
#define QVX_SEARCH_KERNELS_KERNELS_H

#include "app/run_state.h"

// ---------------------------------------------------------------------------
// De-chirp: destination[i] := source[i] × e^{+j·2π·a·i²} for
// i = first … first + count − 1, a = chirp_rate × 0.5 / sample_rate². The
// index i counts from the start of the recording, so the phase is the same
// whatever piece of it is de-chirped. A chirp_rate_ind of 0 copies the
// samples unchanged. Samples go in groups of four (by4) or eight (by8) from
// `first` while a whole group fits in the range; the group's sine and cosine
// come from single-precision polynomials. The samples after the last group
// are de-chirped one at a time in double precision. first ≥ 0; source and
// destination are the same array or do not overlap. Returns 0.
int chirp_samples_by4(double chirp_rate, double sample_rate, const qvex_complex* source,
                      qvex_complex* destination, int chirp_rate_ind, int first, int count);
int chirp_samples_by8(double chirp_rate, double sample_rate, const qvex_complex* source,
                      qvex_complex* destination, int chirp_rate_ind, int first, int count);

// ---------------------------------------------------------------------------
// Eight spectra, spectrum j beginning stride_bytes × j bytes after `spectra`
// (stride_bytes a multiple of 4): destination[b × row_length + j] := spectrum
// j's bin b, for j = 0 … 7 and b = 0 … length − 1. Nothing outside those
// bins is read or written.
void transpose_power_spectra(const float* spectra, int stride_bytes, int length,
                             float* destination, int row_length);

// ---------------------------------------------------------------------------
// The spectrum step of one transform of `length` bins: P[k] := re² + im² is
// written over float k of the buffer (behind the reading position). The peak
// is the largest P[k] over k = 1 … length − 1, the lowest bin among equals,
// and power 0 at bin 0 when all those bins are 0; bin 0 is never the peak
// otherwise. The mean is the sum of all bins, kept in four lanes (k mod 4,
// each in increasing k) added as (lane 0 + lane 2) + (lane 1 + lane 3),
// times 1/length. A length below 1 writes nothing and gives peak 0 at bin 0
// and mean 0.
void power_spectrum_in_place(qvex_complex* buffer, int length, float* peak_power,
                             int* peak_bin, float* mean);

// The spectrum step of `count` consecutive transforms of `length` bins,
// transform s beginning at buffer + s × length, each with its own peak
// power, peak bin and mean (element s of the three arrays).
void power_spectra_in_place(qvex_complex* buffer, int length, int count, float* peak_power,
                            int* peak_bin, float* mean);

// The peak and mean of power_spectrum_in_place, without storing the spectrum.
void spectrum_peak(const qvex_complex* buffer, int length, float* peak_power, int* peak_bin,
                   float* mean);

// Out-of-place power spectrum: output[k] := re² + im² for the bins taken in
// groups of four (length rounded down to a multiple of four), the remaining
// bins as the fused multiply-add re × re + im².
void power_spectrum_by4(const qvex_complex* input, float* output, int length);

// Out-of-place power spectrum, every bin as the fused multiply-add
// re × re + im².
void power_spectrum_by8(const qvex_complex* input, float* output, int length);

// Four consecutive transforms of `length` bins (transform j at
// transforms + j × length): destination[b × row_length + j] := P_j[b]
// (re² + im²), and for each transform j its peak power, peak bin and mean
// by the rule of power_spectrum_in_place (element j of the three arrays,
// four each).
void power_spectra_of_four(const qvex_complex* transforms, int length, float* destination,
                           int row_length, float* peak_power, int* peak_bin, float* mean);

// ---------------------------------------------------------------------------
// The twins under their own names, for tests and benchmarks.
int chirp_samples_by4_scalar(double chirp_rate, double sample_rate, const qvex_complex* source,
                             qvex_complex* destination, int chirp_rate_ind, int first, int count);
int chirp_samples_by8_scalar(double chirp_rate, double sample_rate, const qvex_complex* source,
                             qvex_complex* destination, int chirp_rate_ind, int first, int count);
void transpose_power_spectra_scalar(const float* spectra, int stride_bytes, int length,
                                    float* destination, int row_length);
void power_spectrum_in_place_scalar(qvex_complex* buffer, int length, float* peak_power,
                                    int* peak_bin, float* mean);
void power_spectra_in_place_scalar(qvex_complex* buffer, int length, int count,
                                   float* peak_power, int* peak_bin, float* mean);
void spectrum_peak_scalar(const qvex_complex* buffer, int length, float* peak_power,
                          int* peak_bin, float* mean);
void power_spectrum_by4_scalar(const qvex_complex* input, float* output, int length);
void power_spectrum_by8_scalar(const qvex_complex* input, float* output, int length);
void power_spectra_of_four_scalar(const qvex_complex* transforms, int length, float* destination,
                                  int row_length, float* peak_power, int* peak_bin, float* mean);

#ifdef QVX_HAVE_AVX2_KERNELS
// Run only where use_avx2_kernels() is true.
int chirp_samples_by4_avx2(double chirp_rate, double sample_rate, const qvex_complex* source,
                           qvex_complex* destination, int chirp_rate_ind, int first, int count);
int chirp_samples_by8_avx2(double chirp_rate, double sample_rate, const qvex_complex* source,
                           qvex_complex* destination, int chirp_rate_ind, int first, int count);
void transpose_power_spectra_avx2(const float* spectra, int stride_bytes, int length,
                                  float* destination, int row_length);
void power_spectrum_in_place_avx2(qvex_complex* buffer, int length, float* peak_power,
                                  int* peak_bin, float* mean);
void power_spectra_in_place_avx2(qvex_complex* buffer, int length, int count, float* peak_power,
                                 int* peak_bin, float* mean);
void spectrum_peak_avx2(const qvex_complex* buffer, int length, float* peak_power,
                        int* peak_bin, float* mean);
void power_spectrum_by4_avx2(const qvex_complex* input, float* output, int length);
void power_spectrum_by8_avx2(const qvex_complex* input, float* output, int length);
void power_spectra_of_four_avx2(const qvex_complex* transforms, int length, float* destination,
                                int row_length, float* peak_power, int* peak_bin, float* mean);
#endif

#endif
