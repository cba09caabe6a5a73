#include "search/plan/chirp_fft_pairs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/qvex_header.h"
#include "app/run_state.h"
#include "search/kernels/float_to_integer.h"
#include "search/plan/plan_limits.h"

std::int64_t NumGauss = 0;
std::int64_t NumPulse = 0;
std::int64_t NumTriplet = 0;

namespace {

// A step under its ordering key: the rate index, then the sign, then the
// FFT length.
struct keyed_step {
    std::int64_t key;
    ChirpFftPair_t step;
};

plan_limits limits_of_swi() { return derive_plan_limits(swi, swi.fft_lengths, swi.num_fft_lengths); }

// The steps of every `chirps` entry: for each FFT length it names, the rates
// 0, step, 2 × step, ... up to its limit, each but 0 with its negative twin.
// A key met again (another entry reaching the same index and length) keeps
// its place and takes the later entry's values.
std::vector<keyed_step> walk_chirp_rates(const plan_limits& limits) {
    const double unit = limits.chirp_rate_unit;
    const std::int64_t max_len = limits.num_lengths ? limits.lengths[limits.num_lengths - 1] : 0;
    std::vector<keyed_step> steps;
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
                const std::int64_t key = static_cast<std::int64_t>(index) * 4 * max_len + fft_len;
                steps.push_back({key, {unit * index, index, fft_len, gauss, pulse}});
                if (rate != 0.0) steps.push_back({key + 2 * max_len, {-(unit * index), -index, fft_len, gauss, pulse}});

                const double next = rate + rate_step;
                // A step too small to move the rate would never end the walk.
                if (!(next <= entry.chirp_limit) || !(next > rate)) break;
                rate = next;
            }
        }
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const keyed_step& a, const keyed_step& b) { return a.key < b.key; });
    std::size_t kept = 0;
    for (const keyed_step& s : steps) {
        if (kept > 0 && steps[kept - 1].key == s.key)
            steps[kept - 1] = s;
        else
            steps[kept++] = s;
    }
    steps.resize(kept);
    return steps;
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

    std::vector<keyed_step> steps;
    try {
        steps = walk_chirp_rates(limits);
    } catch (const std::bad_alloc&) {
        return plan_malloc_failed;
    }
    if (steps.size() > static_cast<std::size_t>(INT_MAX)) return plan_malloc_failed;
    const int count = static_cast<int>(steps.size());

    ChirpFftPair_t* array = nullptr;
    if (count > 0) {
        array = static_cast<ChirpFftPair_t*>(std::calloc(steps.size(), sizeof(ChirpFftPair_t)));
        if (array == nullptr) return plan_malloc_failed;
        for (int i = 0; i < count; ++i) array[i] = steps[i].step;
    }
    // The key table is no longer needed.
    std::vector<keyed_step>().swap(steps);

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
