#include "search/plan/plan_limits.h"

#include <algorithm>
#include <cmath>

#include "search/kernels/float_to_integer.h"
#include "search/plan/gamma.h"

namespace {

// Shape of the gamma distribution whose tail the detectability test uses.
constexpr float pulse_detect_shape = 3.0f;
constexpr float pulse_detect_tolerance = 1e-4f;

// N / divisor as an unsigned 64-bit integer division; a divisor of 0 or
// below allows no length (it never reaches the plan: the header check
// refuses it).
std::uint64_t length_limit(std::uint64_t nsamples, long divisor) {
    if (divisor <= 0) return 0;
    return nsamples / static_cast<std::uint64_t>(divisor);
}

// The largest length whose folded pulses can pass the pulse threshold:
// from the largest table length within the cap down, each length is tested
// with the number of its transforms in pulse_beams beam widths; below the
// table the length halves. A length below 2 means no pulse search at all.
std::int64_t pulse_detectability_limit(const plan_limits& p, const analysis_config& cfg) {
    if (p.num_lengths == 0) return 0;
    if (p.pulse_len_cap < static_cast<std::uint64_t>(p.lengths[0])) return static_cast<std::int64_t>(p.pulse_len_cap);
    int j = p.num_lengths - 1;
    while (j > 0 && static_cast<std::uint64_t>(p.lengths[j]) > p.pulse_len_cap) --j;
    std::int64_t length = p.lengths[j];
    while (length >= 2) {
        const std::int64_t transforms = saturating_cast<std::int64_t>(
            p.nsamples / (static_cast<double>(length) * p.beams * cfg.pulse_beams) + 0.5);
        const std::int64_t trials = (transforms / 2 + 1) / 2;
        const float target = static_cast<float>(-cfg.pulse_thresh - std::log(static_cast<double>(trials)));
        const float needed = invert_log_gamma_q(target, pulse_detect_shape, pulse_detect_tolerance);
        if (static_cast<double>(needed) <= static_cast<double>(transforms)) return length;
        if (j > 0) {
            --j;
            length = p.lengths[j];
        } else {
            j = -1;
            length /= 2;
        }
    }
    return length;
}

}  // namespace

plan_limits derive_plan_limits(const WORKUNIT_INFO& info, const int* lengths, int count) {
    const analysis_config& cfg = info.analysis_cfg;
    plan_limits p{};
    p.num_lengths = std::max(0, std::min(count, fft_length_slots));
    for (int j = 0; j < p.num_lengths; ++j) p.lengths[j] = lengths[j];

    p.nsamples = static_cast<double>(info.nsamples);
    p.duration = p.nsamples / info.subband_sample_rate;
    p.slew = info.angle_range / p.duration;
    p.beams = std::max(info.angle_range / info.beam_width, 1.0);
    p.gaussian_capable = cfg.pot_min_slew <= p.slew && p.slew <= cfg.pot_max_slew;
    p.gauss_len_limit = length_limit(info.nsamples, cfg.gauss_pot_length);
    p.triplet_len_limit = length_limit(info.nsamples, cfg.triplet_min);

    // A negative largest pulse length allows none.
    const std::uint64_t pulse_fft_max = cfg.pulse_fft_max > 0 ? static_cast<std::uint64_t>(cfg.pulse_fft_max) : 0;
    const std::uint64_t pulse_fit = saturating_cast<std::uint64_t>(
        p.nsamples / (p.beams * cfg.pulse_beams * static_cast<double>(cfg.pulse_min)));
    p.pulse_len_cap = std::min(pulse_fft_max, pulse_fit);
    p.pulse_len_max = pulse_detectability_limit(p, cfg);
    p.pulse_len_min = saturating_cast<std::int64_t>(
        std::ceil(p.nsamples / (p.beams * static_cast<double>(cfg.pulse_max) * cfg.pulse_beams)));

    const double triplet_shortest = std::max(static_cast<double>(cfg.triplet_min), std::ceil(3.0 * cfg.triplet_thresh));
    p.triplet_len_min = saturating_cast<std::int64_t>(
        std::ceil(p.nsamples / (p.beams * cfg.pulse_beams * static_cast<double>(cfg.triplet_max))));
    p.triplet_len_max = saturating_cast<std::int64_t>(p.nsamples / (p.beams * cfg.pulse_beams * triplet_shortest));
    p.pot_windows_per_series = p.beams > 1.0 ? p.beams * cfg.pulse_beams / cfg.pot_overlap_factor : 1.0;

    for (int j = 0; j < p.num_lengths; ++j) {
        p.chirp_step[j] = chirp_step_of(p, info, p.lengths[j], p.pulse_len_cap);
        if (j == 0 || p.chirp_step[j] < p.chirp_rate_unit) p.chirp_rate_unit = p.chirp_step[j];
    }
    return p;
}

bool gauss_fit_length(const plan_limits& p, std::int64_t fft_len) {
    return p.gaussian_capable && fft_len > 0 && static_cast<std::uint64_t>(fft_len) <= p.gauss_len_limit;
}

bool pulse_find_length(const plan_limits& p, std::int64_t fft_len) {
    return fft_len >= p.pulse_len_min && fft_len > 0 && static_cast<std::uint64_t>(fft_len) <= p.pulse_len_cap &&
           fft_len <= p.pulse_len_max;
}

double chirp_step_of(const plan_limits& p, const WORKUNIT_INFO& info, int fft_len, std::uint64_t pulse_cap) {
    const double bw = info.beam_width;
    const double ar = info.angle_range;
    const double transform_time = p.duration * fft_len / p.nsamples;
    double integration_time = transform_time;
    if (gauss_fit_length(p, fft_len)) {
        integration_time = 2.0 * bw * (p.duration / ar);
    } else if (fft_len > 0 && static_cast<std::uint64_t>(fft_len) <= pulse_cap &&
               static_cast<std::uint64_t>(fft_len) <= p.triplet_len_limit) {
        integration_time = std::min(bw / info.analysis_cfg.pot_min_slew, bw * (p.duration / ar));
    }
    return info.analysis_cfg.chirp_resolution / (transform_time * integration_time);
}
