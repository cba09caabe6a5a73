#include "search/parameter_check.h"

#include <bitset>
#include <climits>
#include <cmath>
#include <cstdint>

#include "search/fft_lengths.h"
#include "search/plan_limits.h"

namespace {

// The plan is held in memory whole and walked step by step; far beyond any
// real work unit, a longer one means a chirp step far too small for its limit.
constexpr double max_plan_steps = 10000000.0;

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

    return check_chirp_walk(info, fft_lengths_of_mask(mask));
}
