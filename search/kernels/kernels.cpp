// The scalar twins of the kernels, which define the values (their AVX2 twins
// in kernels_avx2.cpp reproduce them bit for bit), the pieces both twins
// share, and the choice between the twins.
#include "search/kernels/kernels.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "search/kernels/cpu_features.h"
#include "search/kernels/kernels_common.h"

namespace {

constexpr double two_pi = 6.283185307179586;
// From 2^52 to 2^53 neighbouring doubles lie exactly 1 apart, so a sum that lands there is rounded
// to a whole number.
constexpr double two_to_52 = 4503599627370496.0;

// a·i² minus its nearest integer, in turns. The square and the product are
// double: a·i² outgrows single precision long before the end of a
// recording, and the whole turns must go before any rounding to single.
double chirp_fraction(double a, double e, std::int64_t i) {
    const double x = static_cast<double>(i);
    const double t = a * (x * x);
    // e + t drops the fraction of t, and subtracting it from e leaves minus the nearest integer: t
    // = 5.3 gives 2^52 + 5, then -5, then 0.3. Ties go to the even integer, so 2.5 gives 0.5 and
    // 3.5 gives -0.5. The parentheses carry the method: regrouped as plain algebra, e would cancel
    // and the result would be 0.
    return t + (e - (e + t));
}

// One sample of a group: cos and sin of (π/2)·u from the polynomials, two
// angle doublings to 2π·u (the second also corrects the magnitude), then the
// complex product.
void chirp_sample_polynomial(double a, double e, std::int64_t i, const qvex_complex& in,
                             qvex_complex& out) {
    // u lies in -0.5 ... 0.5, so the polynomials only ever see angles up to a quarter of π. For u
    // = 0.25 they give 22.5 degrees, and the two doublings make that 45 and then 90, a quarter
    // turn.
    const float u = static_cast<float>(chirp_fraction(a, e, i));
    const float v = u * u;
    const float w = v * v;
    // The terms are paired as (sin0 - sin1·v) + w·(sin2 - sin3·v), with w = u⁴. The AVX2 twin
    // fuses and rounds at the same places, so regrouping here would change bits in one twin only.
    const float s = u * std::fma(w, std::fma(-chirp_sin3, v, chirp_sin2),
                                 std::fma(-chirp_sin1, v, chirp_sin0));
    const float c = std::fma(w, std::fma(-chirp_cos3, v, chirp_cos2),
                             std::fma(-chirp_cos1, v, 1.0f));
    const float c2 = c * c - s * s;
    const float s2 = (c * s) * 2.0f;
    // The next doubling squares the length of (c2, s2). If c2² + s2² is 1 + d, k is 1 - d and the
    // final length 1 - d²: an error of 0.001 shrinks to about 0.000001.
    const float k = (2.0f - c2 * c2) - s2 * s2;
    const float cosine = (c2 * c2 - s2 * s2) * k;
    const float sine = ((s2 * c2) * 2.0f) * k;
    // Both parts are read before either is written, because in and out are the same sample when
    // the de-chirp runs in place.
    const float re = in[0];
    const float im = in[1];
    out[0] = re * cosine - im * sine;
    out[1] = im * cosine + re * sine;
}

// The group size changes no formula, only where the single-precision part ends. The copy is chosen
// by chirp_rate_ind, not by the rate, so a rate of 0 with a nonzero index still goes through the
// arithmetic.
int chirp_samples_scalar(int group, double chirp_rate, double sample_rate,
                         const qvex_complex* source, qvex_complex* destination,
                         int chirp_rate_ind, int first, int count) {
    if (count <= 0) return 0;
    if (chirp_rate_ind == 0) {
        copy_samples(source, destination, first, count);
        return 0;
    }
    const double a = chirp_phase_step(chirp_rate, sample_rate);
    const double e = chirp_rounding_offset(a);
    // For first = 100 and count = 13, groups of four end at 112 and groups of eight at 108.
    // Samples 108 ... 111 are then computed in different precision by the two kernels.
    const std::int64_t grouped_end = chirp_grouped_end(first, count, group);
    for (std::int64_t i = first; i < grouped_end; ++i)
        chirp_sample_polynomial(a, e, i, source[i], destination[i]);
    chirp_samples_exact(a, e, source, destination, grouped_end,
                        static_cast<std::int64_t>(first) + count);
    return 0;
}

// This form rounds both squares before adding; the fused one below rounds only im² and then the
// sum. They can differ in the last bit, so they are not interchangeable.
float power(const qvex_complex& x) { return x[0] * x[0] + x[1] * x[1]; }
float fused_power(const qvex_complex& x) { return std::fma(x[0], x[0], x[1] * x[1]); }

// The peak and the four-lane sum of a spectrum, fed one bin at a time in
// increasing order.
struct spectrum_tally {
    // Float addition depends on its order, so the sum is kept in the four partial sums that a
    // four-lane vector would hold.
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float peak = 0.0f;
    int bin = 0;

    void add(int k, float p) {
        lane[k % 4] += p;
        // The strict comparison keeps the lowest bin among equals. It is also false for NaN, which
        // therefore never becomes the peak but still reaches the mean through its lane.
        if (k > 0 && p > peak) {
            peak = p;
            bin = k;
        }
    }

    // The length test avoids dividing by zero. Powers 1, 2, 3, 4 give (1 + 3) + (2 + 4) = 10,
    // times 0.25 = 2.5. Multiplying by the reciprocal can round differently from a division, and
    // the AVX2 twin multiplies too.
    void report(int length, float* peak_power, int* peak_bin, float* mean) const {
        *peak_power = peak;
        *peak_bin = bin;
        *mean = length < 1 ? 0.0f
                           : ((lane[0] + lane[2]) + (lane[1] + lane[3])) *
                                 (1.0f / static_cast<float>(length));
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the AVX2 twins.

double chirp_phase_step(double chirp_rate, double sample_rate) {
    // The phase is half the rate times time squared, with time = i / sample_rate. A rate of 2 at
    // 10 samples per second gives 0.01, so sample 10 has turned exactly once.
    return chirp_rate * 0.5 / (sample_rate * sample_rate);
}

// The offset takes the sign of a, which is also the sign of a·i². With opposite signs the sum
// would fall just below 2^52 in size, where doubles are 0.5 apart and halves would survive the
// rounding.
double chirp_rounding_offset(double a) { return a >= 0.0 ? two_to_52 : -two_to_52; }

// Widened before adding, since first + count may exceed an int. A count below one group returns
// first, which leaves every sample to the exact loop.
std::int64_t chirp_grouped_end(int first, int count, int group) {
    return static_cast<std::int64_t>(first) + static_cast<std::int64_t>(count / group) * group;
}

void chirp_samples_exact(double a, double e, const qvex_complex* source,
                         qvex_complex* destination, std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
        // Whole turns are removed before the multiplication, so the angle stays within -π ... π
        // even for late samples.
        const double angle = two_pi * chirp_fraction(a, e, i);
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // Copied out before the writes so that source and destination may be the same array.
        const double re = source[i][0];
        const double im = source[i][1];
        destination[i][0] = static_cast<float>(re * c - im * s);
        destination[i][1] = static_cast<float>(im * c + re * s);
    }
}

void copy_samples(const qvex_complex* source, qvex_complex* destination, int first, int count) {
    // A negative count must stop here, because converted to size_t it would become an enormous
    // length.
    if (count <= 0 || source == destination) return;
    std::memmove(destination + first, source + first,
                 static_cast<std::size_t>(count) * sizeof(qvex_complex));
}

// ---------------------------------------------------------------------------
// Scalar twins.

int chirp_samples_by4_scalar(double chirp_rate, double sample_rate, const qvex_complex* source,
                             qvex_complex* destination, int chirp_rate_ind, int first,
                             int count) {
    return chirp_samples_scalar(4, chirp_rate, sample_rate, source, destination,
                                chirp_rate_ind, first, count);
}

int chirp_samples_by8_scalar(double chirp_rate, double sample_rate, const qvex_complex* source,
                             qvex_complex* destination, int chirp_rate_ind, int first,
                             int count) {
    return chirp_samples_scalar(8, chirp_rate, sample_rate, source, destination,
                                chirp_rate_ind, first, count);
}

void transpose_power_spectra_scalar(const float* spectra, int stride_bytes, int length,
                                    float* destination, int row_length) {
    // The stride counts bytes, so the offset is added to a char pointer: with a stride of 4096,
    // spectrum 3 begins 12288 bytes in.
    const char* base = reinterpret_cast<const char*>(spectra);
    const float* spectrum[8];
    for (int j = 0; j < 8; ++j)
        spectrum[j] =
            reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(stride_bytes) * j);
    // Row by row: the rows lie far apart when the series are long.
    for (int b = 0; b < length; ++b)
        for (int j = 0; j < 8; ++j)
            destination[static_cast<std::ptrdiff_t>(b) * row_length + j] = spectrum[j][b];
}

void power_spectrum_in_place_scalar(qvex_complex* buffer, int length, float* peak_power,
                                    int* peak_bin, float* mean) {
    // Complex k occupies floats 2k and 2k + 1, so ascending order is essential: bin 3 reads floats
    // 6 and 7 and writes float 3. Floats from `length` on keep their old transform values.
    float* powers = reinterpret_cast<float*>(buffer);
    spectrum_tally tally;
    for (int k = 0; k < length; ++k) {
        const float p = power(buffer[k]);
        powers[k] = p;  // float k lies behind complex k, which is read already
        tally.add(k, p);
    }
    tally.report(length, peak_power, peak_bin, mean);
}

void power_spectra_in_place_scalar(qvex_complex* buffer, int length, int count,
                                   float* peak_power, int* peak_bin, float* mean) {
    // The spectra are not packed together: each stays at the start of its own transform, so with 8
    // bins spectrum 1 begins at float 16. Calling the scalar twin by name keeps this path plain
    // whatever the current choice is.
    for (int s = 0; s < count; ++s)
        power_spectrum_in_place_scalar(buffer + static_cast<std::ptrdiff_t>(s) * length, length,
                                       peak_power + s, peak_bin + s, mean + s);
}

void spectrum_peak_scalar(const qvex_complex* buffer, int length, float* peak_power,
                          int* peak_bin, float* mean) {
    spectrum_tally tally;
    for (int k = 0; k < length; ++k) tally.add(k, power(buffer[k]));
    tally.report(length, peak_power, peak_bin, mean);
}

void power_spectrum_by4_scalar(const qvex_complex* input, float* output, int length) {
    // With 10 bins, 0 ... 7 use the plain power and 8 and 9 the fused one. The AVX2 twin splits at
    // the same place, so the boundary is part of the result.
    const int grouped = length / 4 * 4;
    for (int k = 0; k < grouped; ++k) output[k] = power(input[k]);
    for (int k = grouped; k < length; ++k) output[k] = fused_power(input[k]);
}

void power_spectrum_by8_scalar(const qvex_complex* input, float* output, int length) {
    for (int k = 0; k < length; ++k) output[k] = fused_power(input[k]);
}

void power_spectra_of_four_scalar(const qvex_complex* transforms, int length, float* destination,
                                  int row_length, float* peak_power, int* peak_bin,
                                  float* mean) {
    for (int j = 0; j < 4; ++j) {
        const qvex_complex* transform = transforms + static_cast<std::ptrdiff_t>(j) * length;
        // A fresh tally per transform keeps its peak and sums apart from the others.
        spectrum_tally tally;
        for (int b = 0; b < length; ++b) {
            const float p = power(transform[b]);
            // Transform j fills column j: with rows of 16 floats, bin 5 of transform 2 lands at
            // 82. Floats beyond the fourth in a row are left alone.
            destination[static_cast<std::ptrdiff_t>(b) * row_length + j] = p;
            tally.add(b, p);
        }
        tally.report(length, peak_power + j, peak_bin + j, mean + j);
    }
}

// ---------------------------------------------------------------------------
// The kernels the search calls: the twin that use_avx2_kernels() chooses.

int chirp_samples_by4(double chirp_rate, double sample_rate, const qvex_complex* source,
                      qvex_complex* destination, int chirp_rate_ind, int first, int count) {
#ifdef QVX_HAVE_AVX2_KERNELS
    // The choice is asked on each call, so set_avx2_kernels takes effect from the next one.
    if (use_avx2_kernels())
        return chirp_samples_by4_avx2(chirp_rate, sample_rate, source, destination,
                                      chirp_rate_ind, first, count);
#endif
    return chirp_samples_by4_scalar(chirp_rate, sample_rate, source, destination,
                                    chirp_rate_ind, first, count);
}

int chirp_samples_by8(double chirp_rate, double sample_rate, const qvex_complex* source,
                      qvex_complex* destination, int chirp_rate_ind, int first, int count) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels())
        return chirp_samples_by8_avx2(chirp_rate, sample_rate, source, destination,
                                      chirp_rate_ind, first, count);
#endif
    return chirp_samples_by8_scalar(chirp_rate, sample_rate, source, destination,
                                    chirp_rate_ind, first, count);
}

void transpose_power_spectra(const float* spectra, int stride_bytes, int length,
                             float* destination, int row_length) {
#ifdef QVX_HAVE_AVX2_KERNELS
    // Returning the void call ends the function here, so the scalar twin does not run as well.
    if (use_avx2_kernels())
        return transpose_power_spectra_avx2(spectra, stride_bytes, length, destination,
                                            row_length);
#endif
    transpose_power_spectra_scalar(spectra, stride_bytes, length, destination, row_length);
}

void power_spectrum_in_place(qvex_complex* buffer, int length, float* peak_power,
                             int* peak_bin, float* mean) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels())
        return power_spectrum_in_place_avx2(buffer, length, peak_power, peak_bin, mean);
#endif
    power_spectrum_in_place_scalar(buffer, length, peak_power, peak_bin, mean);
}

void power_spectra_in_place(qvex_complex* buffer, int length, int count, float* peak_power,
                            int* peak_bin, float* mean) {
#ifdef QVX_HAVE_AVX2_KERNELS
    // One choice covers the whole batch, which lets the AVX2 twin take short spectra eight at a
    // time.
    if (use_avx2_kernels())
        return power_spectra_in_place_avx2(buffer, length, count, peak_power, peak_bin, mean);
#endif
    power_spectra_in_place_scalar(buffer, length, count, peak_power, peak_bin, mean);
}

void spectrum_peak(const qvex_complex* buffer, int length, float* peak_power, int* peak_bin,
                   float* mean) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return spectrum_peak_avx2(buffer, length, peak_power, peak_bin, mean);
#endif
    spectrum_peak_scalar(buffer, length, peak_power, peak_bin, mean);
}

void power_spectrum_by4(const qvex_complex* input, float* output, int length) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return power_spectrum_by4_avx2(input, output, length);
#endif
    power_spectrum_by4_scalar(input, output, length);
}

void power_spectrum_by8(const qvex_complex* input, float* output, int length) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return power_spectrum_by8_avx2(input, output, length);
#endif
    power_spectrum_by8_scalar(input, output, length);
}

void power_spectra_of_four(const qvex_complex* transforms, int length, float* destination,
                           int row_length, float* peak_power, int* peak_bin, float* mean) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels())
        return power_spectra_of_four_avx2(transforms, length, destination, row_length,
                                          peak_power, peak_bin, mean);
#endif
    power_spectra_of_four_scalar(transforms, length, destination, row_length, peak_power,
                                 peak_bin, mean);
}
