#include "search/plan/chirp_fft_pairs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/qvex_header.h"
#include "app/run_state.h"
#include "search/kernels/float_to_integer.h"
#include "search/plan/plan_limits.h"

std::int64_t NumGauss = 0;
std::int64_t NumPulse = 0;
std::int64_t NumTriplet = 0;

namespace {

plan_limits limits_of_swi() { return derive_plan_limits(swi, swi.fft_lengths, swi.num_fft_lengths); }

// The steps of every `chirps` entry, in the order they are met: for each FFT
// length it names, the rates 0, step, 2 × step, ... up to its limit, each but
// 0 followed by its negative twin. `take(step, twin)` receives each; it
// returns false to end the walk early.
template <class Take>
void walk_chirp_rates(const plan_limits& limits, Take&& take) {
    const double unit = limits.chirp_rate_unit;
    for (const chirp_parameter_t& entry : swi.analysis_cfg.chirps) {
        for (int j = 0; j < limits.num_lengths; ++j) {
            const int fft_len = limits.lengths[j];
            if ((entry.fft_len_flags & fft_len) == 0) continue;
            const int gauss = gauss_fit_length(limits, fft_len) ? 1 : 0;
            if (entry.chirp_limit < 0) continue;
            const bool pulse_length = pulse_find_length(limits, fft_len);
            const double rate_step = limits.chirp_step[j];
            int previous_pulse = 0;
            double rate = 0.0;
            for (;;) {
                // A Gaussian-capable work unit folds pulses only at every
                // other rate of a walk, and only at its Gaussian lengths.
                int pulse = 0;
                if (!limits.gaussian_capable)
                    pulse = pulse_length ? 1 : 0;
                else
                    pulse = pulse_length && gauss && previous_pulse == 0 ? 1 : 0;
                previous_pulse = pulse;

                const int index = std::max(saturating_cast<int>(std::floor(rate / unit + 0.5)), -INT_MAX);
                if (!take(ChirpFftPair_t{unit * index, index, fft_len, gauss, pulse}, false)) return;
                if (rate != 0.0 && !take(ChirpFftPair_t{-(unit * index), -index, fft_len, gauss, pulse}, true)) return;

                const double next = rate + rate_step;
                // A step too small to move the rate would never end the walk.
                if (!(next <= entry.chirp_limit) || !(next > rate)) break;
                rate = next;
            }
        }
    }
}

// While the plan is sorted, each step carries its place in the walk's order
// in `chirp_rate` (exact in a double: fewer than 2^31 steps) and marks a
// negative twin by a negated `fft_len`; restore_step puts the true values
// back. So the steps are sorted in the array the plan is handed over in,
// with no second copy of them and no sort buffer.
void mark_step(ChirpFftPair_t& step, std::size_t place, bool twin) {
    step.chirp_rate = static_cast<double>(place);
    if (twin) step.fft_len = -step.fft_len;
}

bool is_twin(const ChirpFftPair_t& step) { return step.fft_len < 0; }

// The ordering key of a marked step: the rate index, then the sign (the
// negative twin after the positive rate), then the FFT length.
std::int64_t step_key(const ChirpFftPair_t& step, std::int64_t max_len) {
    const bool twin = is_twin(step);
    const std::int64_t fft_len = twin ? -static_cast<std::int64_t>(step.fft_len) : step.fft_len;
    const std::int64_t index = twin ? -static_cast<std::int64_t>(step.chirp_rate_ind) : step.chirp_rate_ind;
    return index * 4 * max_len + fft_len + (twin ? 2 * max_len : 0);
}

// The rate as the walk computed it, from the index and the sign.
void restore_step(ChirpFftPair_t& step, double unit) {
    if (is_twin(step)) {
        step.fft_len = -step.fft_len;
        step.chirp_rate = -(unit * -step.chirp_rate_ind);
    } else {
        step.chirp_rate = unit * step.chirp_rate_ind;
    }
}

// Fills `steps` (room for `count`) with the walk's steps, orders them by key
// and keeps one step per key: a key met again (another entry reaching the
// same index and length) keeps its place and takes the later step's values.
// Returns the number of steps kept, in key order at the front of `steps`.
std::size_t order_steps(const plan_limits& limits, ChirpFftPair_t* steps, std::size_t count) {
    const std::int64_t max_len = limits.num_lengths ? limits.lengths[limits.num_lengths - 1] : 0;
    std::size_t filled = 0;
    walk_chirp_rates(limits, [&](ChirpFftPair_t step, bool twin) {
        if (filled == count) return false;
        mark_step(step, filled, twin);
        steps[filled++] = step;
        return true;
    });
    // Equal keys stay in the walk's order, the later last.
    std::sort(steps, steps + filled, [max_len](const ChirpFftPair_t& a, const ChirpFftPair_t& b) {
        const std::int64_t ka = step_key(a, max_len), kb = step_key(b, max_len);
        return ka != kb ? ka < kb : a.chirp_rate < b.chirp_rate;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < filled; ++i) {
        if (kept > 0 && step_key(steps[kept - 1], max_len) == step_key(steps[i], max_len))
            steps[kept - 1] = steps[i];
        else
            steps[kept++] = steps[i];
    }
    for (std::size_t i = 0; i < kept; ++i) restore_step(steps[i], limits.chirp_rate_unit);
    return kept;
}

void add_work_counts(const plan_limits& limits, const ChirpFftPair_t* pairs, int count) {
    for (int i = 0; i < count; ++i) {
        const ChirpFftPair_t& s = pairs[i];
        const std::int64_t length = s.fft_len;
        const double windows = std::floor((limits.nsamples / length) * limits.pot_windows_per_series + 0.5);
        NumGauss += s.gauss_fit * (length - 1);
        if (s.pulse_find != 0)
            NumPulse = saturating_cast<std::int64_t>(s.pulse_find * (length - 1) * windows + static_cast<double>(NumPulse));
        if (limits.triplet_len_min <= length && length <= limits.triplet_len_max)
            NumTriplet = saturating_cast<std::int64_t>((length - 1) * windows + static_cast<double>(NumTriplet));
    }
}

// The first table length at or above `value`; the largest when none is.
int first_length_from(const plan_limits& limits, double value) {
    for (int j = 0; j < limits.num_lengths; ++j)
        if (static_cast<double>(limits.lengths[j]) >= value) return limits.lengths[j];
    return limits.num_lengths ? limits.lengths[limits.num_lengths - 1] : 0;
}

// The last table length at or below `value`; the smallest when none is.
int last_length_to(const plan_limits& limits, double value) {
    for (int j = limits.num_lengths - 1; j >= 0; --j)
        if (static_cast<double>(limits.lengths[j]) <= value) return limits.lengths[j];
    return limits.num_lengths ? limits.lengths[0] : 0;
}

void print_plan_summary(const plan_limits& limits, int count) {
    std::fprintf(stderr, "ar=%f  NumCfft=%d  NumGauss=%.0f  NumPulse=%.0f  NumTriplet=%.0f\n", swi.angle_range, count,
                 static_cast<double>(NumGauss), static_cast<double>(NumPulse), static_cast<double>(NumTriplet));
    if (verbose_level < 2) return;
    const int max_len = limits.num_lengths ? limits.lengths[limits.num_lengths - 1] : 0;
    if (NumPulse != 0)
        std::fprintf(stderr, "Pulse finding at FFT lengths %d through %.0f.\n",
                     first_length_from(limits, static_cast<double>(limits.pulse_len_min)),
                     static_cast<double>(limits.pulse_len_max));
    std::fprintf(stderr, "Spike finding at FFT lengths %d through %.0f.\n",
                 first_length_from(limits, swi.analysis_cfg.spike_thresh), static_cast<double>(max_len));
    if (NumTriplet != 0)
        std::fprintf(stderr, "Triplet finding at FFT lengths %d through %d.\n",
                     first_length_from(limits, static_cast<double>(limits.triplet_len_min)),
                     last_length_to(limits, static_cast<double>(limits.triplet_len_max)));
    std::fprintf(stderr, "\n");
}

}  // namespace

int build_chirp_fft_pairs(ChirpFftPair_t** pairs, double* chirp_rate_unit) {
    const plan_limits limits = limits_of_swi();
    *chirp_rate_unit = limits.chirp_rate_unit;

    // Counted first, so that the steps are gathered in an array of their
    // exact size; more than an int can count is more than memory holds.
    std::size_t walked = 0;
    walk_chirp_rates(limits, [&walked](const ChirpFftPair_t&, bool) {
        return ++walked <= static_cast<std::size_t>(INT_MAX);
    });
    if (walked > static_cast<std::size_t>(INT_MAX)) return plan_malloc_failed;

    ChirpFftPair_t* array = nullptr;
    int count = 0;
    if (walked > 0) {
        array = static_cast<ChirpFftPair_t*>(std::calloc(walked, sizeof(ChirpFftPair_t)));
        if (array == nullptr) return plan_malloc_failed;
        const std::size_t kept = order_steps(limits, array, walked);
        count = static_cast<int>(kept);
        if (kept == 0) {
            std::free(array);
            array = nullptr;
        } else if (kept < walked) {
            // Keys met twice leave room at the end; a failed shrink keeps it.
            if (void* shrunk = std::realloc(array, kept * sizeof(ChirpFftPair_t)))
                array = static_cast<ChirpFftPair_t*>(shrunk);
        }
    }

    add_work_counts(limits, array, count);
    print_plan_summary(limits, count);
    std::fflush(stderr);
    *pairs = array;
    return count;
}

void compute_chirp_steps(double* steps, double* min_step, std::uint64_t pulse_cap) {
    const plan_limits limits = limits_of_swi();
    double smallest = 0.0;
    for (int j = 0; j < limits.num_lengths; ++j) {
        steps[j] = chirp_step_of(limits, swi, limits.lengths[j], pulse_cap);
        if (j == 0 || steps[j] < smallest) smallest = steps[j];
    }
    *min_step = smallest;
}

bool within_tolerance(double a, double b, double tolerance) { return !(std::fabs(a - b) > tolerance); }
