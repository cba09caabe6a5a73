#include "search/plan/parameter_check.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstdint>

#include "search/plan/fft_lengths.h"
#include "search/plan/plan_limits.h"
#include "search/plan/pot_info.h"

namespace {

// The plan is held in memory whole and walked step by step; far beyond any
// real work unit, a longer one means a chirp step far too small for its limit.
constexpr double max_plan_steps = 10000000.0;

// The shortest FFT length whose spectra go through the power-over-time
// analysis.
constexpr int min_pot_fft_len = 8;

// Power-over-time arrays are held in several best-signal records.
constexpr long max_pot_array_length = 65536;

bool positive_and_finite(double value) { return value > 0.0 && std::isfinite(value); }

// Whether some chirps entry walks the rates of table length `fft_len`.
bool walked(const analysis_config& cfg, int fft_len) {
    for (const chirp_parameter_t& entry : cfg.chirps)
        if ((entry.fft_len_flags & fft_len) != 0 && entry.chirp_limit >= 0) return true;
    return false;
}

// The autocorrelation squares its lags sixteen at a time over half the
// length: a length other than 0 must be a power of two of at least 32.
const char* autocorr_length_refusal(const WORKUNIT_INFO& info) {
    const long length = info.analysis_cfg.autocorr_fftlen;
    if (length != 0 && (length < 32 || (length & (length - 1)) != 0)) {
        return "swi.analysis_cfg.autocorr_fftlen < 32 or not a power of 2";
    }
    // Its buffers and transform are made whenever it is not 0; longer than the
    // samples it could never be searched.
    if (length > 0 && static_cast<std::uint64_t>(length) > info.nsamples)
        return "swi.analysis_cfg.autocorr_fftlen > swi.nsamples";
    return nullptr;
}

// The baseline smoothing transforms chunks of bsmooth_chunk_size samples (an
// int length) and slides a boxcar that must fit within half a chunk.
const char* check_baseline_smoothing(const analysis_config& cfg) {
    if (cfg.bsmooth_chunk_size <= 0 || cfg.bsmooth_chunk_size > INT_MAX)
        return "swi.analysis_cfg.bsmooth_chunk_size outside 1 ... INT_MAX";
    if (cfg.bsmooth_boxcar_length < 0 || cfg.bsmooth_boxcar_length > cfg.bsmooth_chunk_size / 2)
        return "swi.analysis_cfg.bsmooth_boxcar_length outside 0 ... bsmooth_chunk_size / 2";
    return nullptr;
}

// Why the walk over the chirp rates could not be done, or null.
const char* check_chirp_walk(const WORKUNIT_INFO& info, const fft_length_list& table) {
    const analysis_config& cfg = info.analysis_cfg;
    for (const chirp_parameter_t& entry : cfg.chirps)
        if (std::isinf(entry.chirp_limit) && entry.chirp_limit > 0) return "swi.analysis_cfg.chirps: chirp_limit infinite";

    const plan_limits limits = derive_plan_limits(info, table.lengths, table.count);
    bool any_walk = false;
    for (int j = 0; j < limits.num_lengths; ++j) {
        if (!walked(cfg, limits.lengths[j])) continue;
        any_walk = true;
        if (!positive_and_finite(limits.chirp_step[j])) return "swi.analysis_cfg.chirps: chirp step <= 0";
    }
    if (!any_walk) return nullptr;
    // The unit is the smallest step of all table lengths, walked or not.
    if (!positive_and_finite(limits.chirp_rate_unit)) return "swi.analysis_cfg.chirps: chirp rate unit <= 0";

    // Counted, not walked: each entry's rates at each length it names, every
    // rate but 0 with its negative twin.
    double steps = 0.0;
    for (const chirp_parameter_t& entry : cfg.chirps) {
        if (!(entry.chirp_limit >= 0)) continue;
        // The rate index (an int in every step) of the entry's largest rate.
        if (entry.chirp_limit / limits.chirp_rate_unit + 0.5 > static_cast<double>(INT_MAX))
            return "swi.analysis_cfg.chirps: chirp rate index beyond an int";
        for (int j = 0; j < limits.num_lengths; ++j) {
            if ((entry.fft_len_flags & limits.lengths[j]) == 0) continue;
            const double rates = std::floor(entry.chirp_limit / limits.chirp_step[j]) + 1.0;
            steps += 2.0 * rates - 1.0;
        }
    }
    if (steps > max_plan_steps) return "swi.analysis_cfg.chirps: more than 10000000 plan steps";
    return nullptr;
}

// Whether the plan holds steps of FFT length `fft_len`: some chirps entry
// names it with a limit that is not negative (a limit that is not a number
// walks rate 0 alone).
bool planned(const analysis_config& cfg, int fft_len) {
    for (const chirp_parameter_t& entry : cfg.chirps)
        if ((entry.fft_len_flags & fft_len) != 0 && !(entry.chirp_limit < 0)) return true;
    return false;
}

// The Gaussian fit's template must lie within the series it is fitted to,
// with positions left outside its exclusion box for the true mean, and its
// thresholds must be numbers.
const char* check_gaussian_template(const analysis_config& cfg, const POT_INFO& pot) {
    for (double thresh : {cfg.gauss_chi_sq_thresh, cfg.gauss_null_chi_sq_thresh, cfg.gauss_power_thresh,
                          cfg.gauss_peak_power_thresh})
        if (!std::isfinite(thresh)) return "swi.analysis_cfg: a Gaussian threshold is not finite";
    // The score's degrees of freedom are (length - 2) / 2.
    if (cfg.gauss_pot_length < 3) return "swi.analysis_cfg.gauss_pot_length < 3 with Gaussian FFT lengths";
    if (!positive_and_finite(pot.gauss_sigma)) return "swi.angle_range not > 0 with Gaussian FFT lengths";
    const double sigma_bins = std::floor(static_cast<float>(pot.gauss_sigma) + 0.5);
    if (pot.gauss_t_offset_start < 0) return "swi.analysis_cfg.pot_t_offset < 0";
    if (static_cast<double>(cfg.gauss_pot_length) < 4.0 * sigma_bins + 2.0)
        return "swi.analysis_cfg.gauss_pot_length < 4 * sigma_bins + 2";
    // With the box within the series, centres from start on that end before
    // stop also keep stop - 1 >= 2 * sigma_bins.
    if (pot.gauss_t_offset_start >= pot.gauss_t_offset_stop)
        return "swi.analysis_cfg.pot_t_offset: no Gaussian centres";
    return nullptr;
}

// The power-over-time searches of every planned FFT length: the windows of a
// pulse and triplet pass must advance along their series, and a work unit
// that fits Gaussians must have a template that fits its series.
const char* check_pot_searches(const WORKUNIT_INFO& info) {
    const analysis_config& cfg = info.analysis_cfg;
    const fft_length_list table = fft_lengths_of_mask(static_cast<std::uint64_t>(cfg.analysis_fft_lengths));
    const plan_limits limits = derive_plan_limits(info, table.lengths, table.count);
    const POT_INFO pot = pot_info_from(info);
    const std::int64_t samples = static_cast<std::int64_t>(info.nsamples);
    bool gaussian = false;
    for (int j = 0; j < table.count; ++j) {
        const int fft_len = table.lengths[j];
        if (!planned(cfg, fft_len)) continue;
        if (gauss_fit_length(limits, fft_len)) gaussian = true;
        // The windows of the power-over-time analysis: lengths outside its
        // table's range keep 1024 and 512, and a window is at most its series.
        const std::int64_t n = samples / fft_len;
        int length = 1024, overlap = 512;
        if (fft_len >= 2 && fft_len < samples / 2) get_pot_len(pot, n, &length, &overlap);
        const std::int64_t window = std::min<std::int64_t>(length, n);
        const bool searched =
            (window >= pot.triplet_min && window <= pot.triplet_max) || pulse_find_length(limits, fft_len);
        if (searched && window < n && static_cast<std::int64_t>(length) - overlap <= 0)
            return "swi.analysis_cfg.pot_overlap_factor: power-over-time window step <= 0";
        // The power-over-time layout is built from blocks of eight bins.
        if (fft_len < min_pot_fft_len && (searched || gauss_fit_length(limits, fft_len)))
            return "swi.analysis_cfg.analysis_fft_lengths: FFT length below 8 in a power-over-time pair";
    }
    return gaussian ? check_gaussian_template(cfg, pot) : nullptr;
}

}  // namespace

const char* check_search_parameters(const WORKUNIT_INFO& info) {
    const analysis_config& cfg = info.analysis_cfg;
    if (const char* why = check_baseline_smoothing(cfg)) return why;
    if (const char* why = autocorr_length_refusal(info)) return why;

    // Divisors of the plan's and the power-over-time formulas, whose
    // quotients become integers and loop bounds.
    if (!positive_and_finite(cfg.chirp_resolution)) return "swi.analysis_cfg.chirp_resolution <= 0";
    if (!positive_and_finite(cfg.pulse_beams)) return "swi.analysis_cfg.pulse_beams <= 0";
    if (cfg.pulse_min <= 0) return "swi.analysis_cfg.pulse_min <= 0";
    if (cfg.pulse_max <= 0) return "swi.analysis_cfg.pulse_max <= 0";
    if (cfg.triplet_min <= 0) return "swi.analysis_cfg.triplet_min <= 0";
    if (cfg.gauss_pot_length <= 0) return "swi.analysis_cfg.gauss_pot_length <= 0";
    // The Gaussian series and its work arrays hold gauss_pot_length values.
    if (cfg.gauss_pot_length > max_pot_array_length) return "swi.analysis_cfg.gauss_pot_length > 65536";
    // Windows overlap by a part of their length; a negative part would make
    // them step past their series.
    if (!(cfg.pot_overlap_factor >= 0) || !std::isfinite(cfg.pot_overlap_factor))
        return "swi.analysis_cfg.pot_overlap_factor < 0";

    // 0 is an empty array.
    if (cfg.pulse_pot_length < 0 || cfg.pulse_pot_length > max_pot_array_length)
        return "swi.analysis_cfg.pulse_pot_length not in 0 .. 65536";
    if (cfg.triplet_pot_length < 0 || cfg.triplet_pot_length > max_pot_array_length)
        return "swi.analysis_cfg.triplet_pot_length not in 0 .. 65536";

    const std::uint64_t mask = static_cast<std::uint64_t>(cfg.analysis_fft_lengths);
    if (std::bitset<64>(mask).count() > static_cast<std::size_t>(fft_length_slots))
        return "swi.analysis_cfg.analysis_fft_lengths: more lengths than the table holds";
    for (int k = 0; k < 64; ++k)
        if (((mask >> k) & 1u) && (std::uint64_t{1} << k) > info.nsamples) return "FFT length > swi.nsamples";

    // A plan without a step would search nothing and report a complete,
    // empty result.
    const fft_length_list table = fft_lengths_of_mask(mask);
    bool any_step = false;
    for (int j = 0; j < table.count && !any_step; ++j) any_step = planned(cfg, table.lengths[j]);
    if (!any_step) return "swi.analysis_cfg.chirps: no chirp rate and FFT length to search";

    if (const char* why = check_chirp_walk(info, table)) return why;
    return check_pot_searches(info);
}
