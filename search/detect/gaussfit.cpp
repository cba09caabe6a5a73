#include "search/detect/gaussfit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/aligned_alloc.h"
#include "app/best_signals.h"
#include "app/fft_len_text.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "app/s_util.h"
#include "app/time_freq.h"
#include "search/detect/gaussfit_kernels.h"
#include "search/kernels/float_to_integer.h"
#include "search/plan/gamma.h"
#include "search/plan/pot_info.h"
#include "search/report/report_steps.h"
#include "search/report/signal_report.h"

float* f_vweight = nullptr;
float* f_PeakFilter = nullptr;
float* f_corr = nullptr;
float* f_swsum = nullptr;
float* f_MeanScale = nullptr;

namespace {

constexpr const char* gauss_unit = "gaussfit";

// ln 2 to three places: a weight is one half at one sigma.
constexpr double template_exponent = -0.693;

// What a null chi-square threshold of 0 in the work unit stands for.
constexpr double default_null_chi_sq_thresh = 1.89;

// Centres are examined from a third of the peak threshold on; a bin whose
// peak at its rough position falls below half of that is skipped whole.
constexpr double display_fraction = 1.0 / 3.0;
constexpr double quick_test_fraction = 0.5;

// The power-over-time bytes are in units of the largest value / 255.
const float byte_unit = static_cast<float>(1.0 / 255.0);

// No table is longer than this many floats; a longer one counts as one that
// cannot be allocated.
constexpr long long max_table_floats = std::numeric_limits<int>::max() / 2;

// The shape of the fit, fixed at the first call.
struct gauss_geometry {
    int length = 0;      // L, values per series
    int sigma_bins = 0;  // the template's half-width in positions
    int first = 0;       // centres first ... length - 1 - first
    float sigma = 0.0f;
    float sigma_sq = 0.0f;
    float peak_scale = 0.0f;
    float outside = 0.0f;    // positions outside a whole exclusion box
    float box_scale = 0.0f;  // 1 / outside
};

gauss_geometry geometry;
bool tables_built = false;

// The start of f_vweight's block (f_vweight points at its centre).
float* vweight_block = nullptr;

// The two score terms of the thresholds.
bool score_terms_cached = false;
float chisq_term = 0.0f;
float null_term = 0.0f;

// The last value of a score term's function, by its shape and argument: a
// chi-square below its shape + 1 is raised to it, so the same argument comes
// again and again.
struct last_log_gamma_q {
    float shape = 0.0f;
    float argument = -1.0f;  // no argument is negative: nothing held yet
    float value = 0.0f;

    float of(float a, float x) {
        if (!(a == shape && x == argument)) {
            value = log_gamma_q(a, x);
            shape = a;
            argument = x;
        }
        return value;
    }
};
last_log_gamma_q fit_values, flat_values;

int gauss_length() { return static_cast<int>(static_cast<std::uint32_t>(swi.analysis_cfg.gauss_pot_length)); }

float value_at(const float* x, int len, long long i) { return i >= 0 && i < len ? x[i] : 0.0f; }

float template_weight(long long k, float sigma_sq) {
    if (k == 0) return 1.0f;
    return static_cast<float>(std::exp(template_exponent * static_cast<double>(k * k) / sigma_sq));
}

float peak_scale_of(long long sigma_bins, float sigma_sq) {
    float sum = 0.0f;
    for (long long k = -sigma_bins; k <= sigma_bins; ++k) sum += template_weight(k, sigma_sq);
    return 1.0f / sum;
}

void release_tables() {
    free_aligned(vweight_block);
    free_aligned(f_PeakFilter);
    free_aligned(f_corr);
    free_aligned(f_swsum);
    free_aligned(f_MeanScale);
    vweight_block = f_vweight = f_PeakFilter = f_corr = f_swsum = f_MeanScale = nullptr;
    tables_built = false;
}

float* new_table(long long floats, bool zeroed, int line, const char* location) {
    void* block = nullptr;
    if (floats > 0 && floats <= max_table_floats) {
        const std::uint64_t n = static_cast<std::uint64_t>(floats);
        block = zeroed ? calloc_aligned(n, sizeof(float), buffer_alignment)
                       : malloc_aligned(n * sizeof(float), buffer_alignment);
    }
    if (block == nullptr) {
        release_tables();
        throw qvex_error(QVEX_CANT_ALLOCATE, gauss_unit, line, location);
    }
    return static_cast<float*>(block);
}

// The tables from pot_info and the work unit. The template table covers every
// distance between a position and a centre (and the peak filter's width), so
// the chi-squares never read past it whatever the centres are.
void build_tables() {
    gauss_geometry g;
    g.length = gauss_length();
    g.sigma = static_cast<float>(pot_info.gauss_sigma);
    g.sigma_sq = static_cast<float>(pot_info.gauss_sigma_sq);
    // A template wider than any table can be is one whose tables cannot be
    // allocated; the bound keeps the sizes below from overflowing.
    const long long sigma_bins =
        std::clamp<long long>(saturating_cast<long long>(std::floor(g.sigma + 0.5)), 0, max_table_floats);
    g.first = std::max(0, pot_info.gauss_t_offset_start);
    const long long L = g.length;
    const long long half = std::max(L - 1, sigma_bins);

    vweight_block = new_table(2 * half + 1, false, 1254, "!f_vweight");
    f_vweight = vweight_block + half;
    f_PeakFilter = new_table(2 * sigma_bins + 1, false, 1261, "!f_PeakFilter");
    f_corr = new_table(L + 2 * sigma_bins + 2, true, 1270, "!f_corr");
    f_swsum = new_table(L + 4 * sigma_bins + 2, true, 1275, "!f_swsum");
    f_MeanScale = new_table(L, false, 1280, "!f_MeanScale");
    g.sigma_bins = static_cast<int>(sigma_bins);

    for (long long k = -half; k <= half; ++k) f_vweight[k] = template_weight(k, g.sigma_sq);
    g.peak_scale = peak_scale_of(sigma_bins, g.sigma_sq);
    for (long long k = -sigma_bins; k <= sigma_bins; ++k) f_PeakFilter[k + sigma_bins] = f_vweight[k] * g.peak_scale;

    g.outside = static_cast<float>(L - (4 * sigma_bins + 1));
    g.box_scale = 1.0f / g.outside;
    std::fill(f_MeanScale, f_MeanScale + L, g.box_scale);
    // Near an end the box is cut short, and more positions lie outside it.
    for (long long c = 0; c < 2 * sigma_bins; ++c) {
        const float scale = 1.0f / (static_cast<float>(2 * sigma_bins) + g.outside - static_cast<float>(c));
        if (c < L) f_MeanScale[c] = scale;
        if (L - 1 - c >= 0) f_MeanScale[L - 1 - c] = scale;
    }
    geometry = g;
    tables_built = true;
}

// Where the strongest run of sigma_bins values lies: the middle of the first
// strongest (the first run counts one position later); 0 when the template
// has no width.
int rough_peak_position(const float* pot, int len, int sigma_bins) {
    if (sigma_bins == 0) return 0;
    const int end = sigma_bins <= len ? strongest_run(pot, len, sigma_bins) : sigma_bins - 1;
    return end == sigma_bins - 1 ? sigma_bins - sigma_bins / 2 : end - sigma_bins / 2;
}

bool finite_candidate(float peak, float true_mean, float chisq, float null_chisq, float pot_max_power) {
    return std::isfinite(peak) && std::isfinite(true_mean) && std::isfinite(chisq) && std::isfinite(null_chisq) &&
           std::isfinite(pot_max_power) && true_mean > 0.0f;
}

void print_new_best(const GAUSS_INFO& g, float score, int offset, float peak, float true_mean, float chisq,
                    float null_chisq, float pot_max_power) {
    std::fprintf(stderr,
                 "Best gaussian updated: score=%.7g, fft_len=%d, PoT=%d, Offset=%d,\n"
                 "\tPeak=%.7g, TrueMean=%.7g,ChiSq=%.7g,null_hyp=%.7g,PoTMaxPower=%.7g,icfft=%d\n",
                 score, static_cast<int>(g.fft_len), g.bin, offset, peak, true_mean, chisq, null_chisq, pot_max_power,
                 analysis_state.icfft);
}

void print_gaussian(const GAUSS_INFO& g) {
    const shown_fft_len len = show_fft_len(g.fft_len);
    std::fprintf(stderr,
                 "Gaussian: peak=%.7g, mean=%.7g, ChiSq=%.7g, time=%.4g, d_freq=%.12g,\n"
                 "\tscore=%.7g, null_hyp=%.7g, chirp=%.5g, fft_len=%d%c\n",
                 g.peak_power, g.mean_power, g.chisqr, seconds_into_recording(g.time), g.detection_freq, g.score,
                 g.null_chisqr, g.chirp_rate, len.value, len.unit);
}

// The spectra behind each value of the series in the current plan step.
float spectra_per_value(int length) {
    const std::uint64_t fft_len = static_cast<std::uint64_t>(current_pair().fft_len);
    if (fft_len == 0 || length <= 0) return 0.0f;
    return static_cast<float>(swi.nsamples / fft_len / static_cast<std::uint64_t>(length));
}

// The chi-squares of one or two centres, then their candidates in order.
void fit_and_choose(const float* pot, int bin, const chi_square_centre* centres, int count, float pot_max_power) {
    const gauss_geometry& g = geometry;
    chi_square_sums sums[2];
    chi_square_sums_of(pot, g.length, f_vweight, centres, count, sums);
    const float spectra = spectra_per_value(g.length);
    const float length = static_cast<float>(g.length);
    for (int i = 0; i < count; ++i) {
        const float chisq = spectra * sums[i].chi / length;
        const float null_chisq = spectra * sums[i].null / length;
        const int status = ChooseGaussEvent(centres[i].centre, bin, pot, centres[i].peak, centres[i].true_mean, chisq,
                                            null_chisq, g.sigma, pot_max_power);
        if (status != 0) throw qvex_error(-status, gauss_unit, 1730, "from ChooseGaussEvent");
    }
}

}  // namespace

void forget_gauss_tables() {
    release_tables();
    geometry = gauss_geometry();
    score_terms_cached = false;
}

float gauss_true_mean(const float* pot, int len, int offset, int half_width, float total) {
    const long long from = std::max<long long>(0, static_cast<long long>(offset) - half_width);
    const long long to = std::min<long long>(len - 1, static_cast<long long>(offset) + half_width);
    float sum = 0.0f;
    long long summed = 0;
    for (long long i = from; i <= to; ++i, ++summed) sum += pot[i];
    const long long outside = len - summed;
    if (outside <= 0) return std::numeric_limits<float>::quiet_NaN();
    return (total - sum) / static_cast<float>(outside);
}

float gauss_peak_at(const float* pot, int len, int offset, int half_width, const float* weights, float true_mean,
                    float scale) {
    float sum = 0.0f;
    for (long long k = -half_width; k <= half_width; ++k)
        sum += (value_at(pot, len, offset + k) - true_mean) * weights[k];
    return scale * sum;
}

void convolve_offsets(const float* x, int x_len, const float* h, int h_len, float* y, int first_offset) {
    if (first_offset < 0 || h_len < 1) return;
    convolve_centres(x, x_len, h, h_len, y + (h_len - 1) / 2, first_offset, x_len - first_offset);
}

void box_true_mean(const float* x, int x_len, int box_len, const float* scale, float* y, int first_offset,
                   float total) {
    const int half = box_len / 2;
    const int end = x_len - first_offset;
    if (first_offset < 0 || first_offset >= end) return;
    float sum = 0.0f;
    for (long long i = static_cast<long long>(first_offset) - half; i <= first_offset + half; ++i)
        sum += value_at(x, x_len, i);
    y[first_offset + half] = (total - sum) * scale[first_offset];
    for (int c = first_offset + 1; c < end; ++c) {
        sum = (sum + value_at(x, x_len, static_cast<long long>(c) + half)) -
              value_at(x, x_len, static_cast<long long>(c) - half - 1);
        y[c + half] = (total - sum) * scale[c];
    }
}

float gauss_peak_scale(float sigma) {
    const long long sigma_bins = std::max<long long>(0, saturating_cast<long long>(std::floor(sigma + 0.5)));
    return peak_scale_of(sigma_bins, sigma * sigma);
}

gauss_chi_squares gauss_chi_square(const float* pot, int len, int offset, float peak, float true_mean,
                                   const float* weights_by_distance) {
    float chi = 0.0f, null = 0.0f;
    for (int k = 0; k < len; ++k) {
        const int distance = k >= offset ? k - offset : offset - k;
        const chi_square_sums t = chi_square_terms(pot[k], weights_by_distance[distance], peak, true_mean);
        chi += t.chi;
        null += t.null;
    }
    const float spectra = spectra_per_value(len);
    const float length = static_cast<float>(len);
    return {spectra * chi / length, spectra * null / length};
}

gauss_chi_squares gauss_chi_square(const float* pot, int len, int offset, float peak, float true_mean) {
    if (!tables_built) build_tables();
    const chi_square_centre c = {offset, peak, true_mean};
    chi_square_sums s;
    chi_square_sums_of(pot, len, f_vweight, &c, 1, &s);
    const float spectra = spectra_per_value(len);
    const float length = static_cast<float>(len);
    return {spectra * s.chi / length, spectra * s.null / length};
}

float gauss_fit_score(float chisq, float null_chisq) {
    const float length = static_cast<float>(gauss_length());
    const float free1 = static_cast<float>(static_cast<double>(length - 2.0f) / 2.0);
    const float free2 = static_cast<float>(static_cast<double>(length - 1.0f) / 2.0);
    // The function holds only from its shape + 1 on: a threshold below that
    // is raised to it, as every candidate's value is.
    auto argument = [length](float shape, double value) {
        return static_cast<float>(std::max(static_cast<double>(shape) + 1.0, value * 0.5 * length));
    };
    if (!score_terms_cached) {
        const analysis_config& cfg = swi.analysis_cfg;
        chisq_term = log_gamma_q(free1, argument(free1, cfg.gauss_chi_sq_thresh));
        null_term = log_gamma_q(free2, argument(free2, cfg.gauss_null_chi_sq_thresh));
        score_terms_cached = true;
    }
    const float fit = fit_values.of(free1, argument(free1, chisq)) - chisq_term;
    const float flat = flat_values.of(free2, argument(free2, null_chisq)) - null_term;
    return fit - flat;
}

int ChooseGaussEvent(int offset, int bin, const float* pot, float peak, float true_mean, float chisq,
                     float null_chisq, float sigma, float pot_max_power) {
    analysis_config& cfg = swi.analysis_cfg;
    if (cfg.gauss_null_chi_sq_thresh == 0) cfg.gauss_null_chi_sq_thresh = default_null_chi_sq_thresh;
    if (!finite_candidate(peak, true_mean, chisq, null_chisq, pot_max_power)) return 0;
    if (static_cast<double>(chisq) > cfg.gauss_chi_sq_thresh) return 0;

    const bool reportable =
        static_cast<double>(peak) >= static_cast<double>(true_mean) * pot_info.gauss_peak_power_thresh &&
        static_cast<double>(null_chisq) >= cfg.gauss_null_chi_sq_thresh;
    // Once a Gaussian is reported, only reportable ones can become the best.
    float score = 0.0f;
    bool better = false;
    if (gaussian_count == 0 || reportable) {
        score = gauss_fit_score(chisq, null_chisq);
        if (!std::isfinite(score)) return 0;
        better = score > best_gaussian->score;
    }
    if (!better && !reportable) return 0;

    const int length = gauss_length();
    GAUSS_INFO g;
    g.peak_power = peak;
    g.mean_power = true_mean;
    g.chisqr = chisq;
    g.null_chisqr = null_chisq;
    g.sigma = sigma;
    g.max_power = pot_max_power;
    const double seconds = (offset + 0.5) / length * pot_info.wu_duration;
    place_signal(g, seconds, bin_to_frequency(bin, current_pair().fft_len));
    std::vector<unsigned char>& bytes = *g.pot.bytes;
    bytes.assign(static_cast<std::size_t>(length), 0);
    float_to_uchar(pot, bytes.data(), length, pot_max_power * byte_unit);
    g.score = score;
    g.bin = bin;
    g.fft_ind = offset;
    g.display_power_thresh = 0.0;

    if (better) {
        *best_gaussian = g;
        if (show_new_best_lines()) print_new_best(g, score, offset, peak, true_mean, chisq, null_chisq, pot_max_power);
    }
    if (reportable) {
        if (show_signal_lines()) print_gaussian(g);
        return result_gaussian(g);
    }
    return 0;
}

int GaussFit(float* pot, int, int bin) {
    if (!tables_built) {
        if (gauss_length() < 1) return 0;
        build_tables();
    }
    const gauss_geometry& g = geometry;
    const int L = g.length;
    const int sb = g.sigma_bins;

    // Mean 1: the thresholds are in units of the series' mean power. A series
    // without power, or with a value that is not finite, holds no Gaussian.
    const float total = sum_in_lanes(pot, L);
    if (!(total > 0.0f) || !std::isfinite(total)) return 0;
    const float pot_max_power = scale_and_max(pot, L, static_cast<float>(L) / total);
    if (!(static_cast<double>(pot_max_power) > pot_info.gauss_power_thresh)) return 0;

    const int first = g.first;
    const int end = L - first;
    if (first >= end) return 0;

    // A bin whose strongest stretch is well below the display threshold
    // cannot show a Gaussian anywhere.
    const double display_thresh = best_gaussian->display_power_thresh;
    if (display_thresh != 0.0) {
        const int at = std::clamp(rough_peak_position(pot, L, sb), first, end - 1);
        const float tm = gauss_true_mean(pot, L, at, 2 * sb, static_cast<float>(L));
        const float peak = gauss_peak_at(pot, L, at, sb, f_vweight, tm, g.peak_scale);
        if (static_cast<double>(peak) < quick_test_fraction * tm * display_thresh) return 0;
    }

    // The running box sums are one chain of additions; the filter's work,
    // which does not wait for them, goes on beside it.
    box_true_mean(pot, L, 4 * sb + 1, f_MeanScale, f_swsum, first, static_cast<float>(L));
    convolve_offsets(pot, L, f_PeakFilter, 2 * sb + 1, f_corr, first);

    // Centres that pass the display threshold are fitted two at a time; their
    // candidates still come in ascending order.
    float display = static_cast<float>(best_gaussian->display_power_thresh);
    const float* const filtered = f_corr + sb;
    const float* const true_means = f_swsum + 2 * sb;
    chi_square_centre waiting[2];
    int held = 0;
    for (int j = first; j < end; ++j) {
        const float tm = true_means[j];
        const float peak = filtered[j] - tm;
        if (!(peak >= display * tm)) continue;
        if (display == 0.0f) {
            best_gaussian->display_power_thresh = pot_info.gauss_peak_power_thresh * display_fraction;
            display = static_cast<float>(best_gaussian->display_power_thresh);
        }
        waiting[held++] = {j, peak, tm};
        if (held == 2) {
            fit_and_choose(pot, bin, waiting, held, pot_max_power);
            held = 0;
        }
    }
    if (held > 0) fit_and_choose(pot, bin, waiting, held, pot_max_power);
    return 0;
}
