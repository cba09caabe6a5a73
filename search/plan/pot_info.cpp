/*
 * Derives the power-over-time parameters from a work unit's settings and shares them through
 * pot_info. The part that depends on the work unit alone is kept separate, and init_pot_info then
 * adds the longest series length, which needs the plan's pairs. Window sizing reads the duration,
 * beam rate and pulse settings from whichever POT_INFO it is given; its short overload uses
 * pot_info, so init_pot_info must run first.
 */
#include "search/plan/pot_info.h"

#include <algorithm>
#include <cmath>

#include "app/chirp_fft_plan.h"
#include "app/qvex_header.h"
#include "search/kernels/float_to_integer.h"

POT_INFO pot_info{};

namespace {

// 1 / 2.35482 in single precision: a Gaussian's standard deviation per full
// width at half maximum.
constexpr double sigma_per_fwhm = 0.4246609059120279;

// The header's 64-bit columns held in int fields: their low 32 bits.
int low_bits(long value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }

double as_single(double value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace

POT_INFO pot_info_from(const WORKUNIT_INFO& info) {
    const analysis_config& cfg = info.analysis_cfg;
    POT_INFO p{};

    p.slew_min = cfg.pot_min_slew;
    p.slew_max = cfg.pot_max_slew;
    p.pot_overlap_factor = cfg.pot_overlap_factor;
    p.pulse_beams = cfg.pulse_beams;
    p.pulse_thresh = cfg.pulse_thresh;
    p.pulse_max = low_bits(cfg.pulse_max);
    p.pulse_min = low_bits(cfg.pulse_min);
    p.pulse_fft_max = low_bits(cfg.pulse_fft_max);
    p.triplet_thresh = cfg.triplet_thresh;
    p.triplet_max = low_bits(cfg.triplet_max);
    p.triplet_min = std::max(low_bits(cfg.triplet_min), saturating_cast<int>(std::ceil(3.0 * cfg.triplet_thresh)));
    p.spike_min_fft_len = saturating_cast<int>(std::ceil(cfg.spike_thresh));
    p.gauss_chi_sq_thresh = cfg.gauss_chi_sq_thresh;
    p.gauss_power_thresh = cfg.gauss_power_thresh;
    p.gauss_peak_power_thresh = cfg.gauss_peak_power_thresh;

    p.wu_duration = as_single(static_cast<double>(info.nsamples) / info.subband_sample_rate);
    const double angle_range = info.angle_range;
    // Leaves the beam fields at 0, since a zero angle would make the sigma's divisor 0.
    if (angle_range == 0.0 || std::isnan(angle_range)) return p;

    p.beam_rate = as_single(angle_range / p.wu_duration);
    p.beams_per_sec = as_single(p.beam_rate / info.beam_width);
    // Beam width 0.05, angle 0.4 and 64 bins give 0.02123 / 0.00625, about 3.397 bins.
    p.gauss_sigma =
        as_single(info.beam_width * sigma_per_fwhm / (angle_range / static_cast<double>(cfg.gauss_pot_length)));
    p.gauss_sigma_sq = p.gauss_sigma * p.gauss_sigma;
    p.gauss_t_offset_start = saturating_cast<int>(std::floor(p.gauss_sigma * cfg.pot_t_offset + 0.5));
    p.gauss_t_offset_stop =
        static_cast<int>(static_cast<std::int64_t>(low_bits(cfg.gauss_pot_length)) - p.gauss_t_offset_start);
    return p;
}

void init_pot_info(int num_pairs, int NumDataPoints) {
    // Replacing the whole struct also clears max_pot_len from an earlier call.
    pot_info = pot_info_from(swi);
    if (num_pairs > 0 && chirp_fft_pairs != nullptr) {
        int shortest = chirp_fft_pairs[0].fft_len;
        for (int i = 1; i < num_pairs; ++i) shortest = std::min(shortest, chirp_fft_pairs[i].fft_len);
        if (shortest > 0) pot_info.max_pot_len = NumDataPoints / shortest;
    }
}

void get_pot_len(const POT_INFO& p, std::int64_t n, int* length, int* overlap) {
    const double beams = p.wu_duration * p.beams_per_sec;
    // Fewer beam widths than a window spans: the window is the whole series.
    const double steps_per_beam =
        beams >= p.pulse_beams ? static_cast<double>(n) / beams : static_cast<double>(static_cast<float>(n));
    // With n = 1024, 4 beams, pulse_beams 1 and overlap factor 0.5, a beam takes 256 steps, so the
    // window is 256 and the overlap 128.
    const std::int64_t window = saturating_cast<int>(std::fma(steps_per_beam, p.pulse_beams, 0.5));
    *length = static_cast<int>(std::min(window, n));
    *overlap = saturating_cast<int>(std::floor(steps_per_beam * p.pot_overlap_factor + 0.5));
}

void get_pot_len(std::int64_t n, int* length, int* overlap) { get_pot_len(pot_info, n, length, overlap); }
