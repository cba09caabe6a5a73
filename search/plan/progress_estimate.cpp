/*
 * Prices the plan step by step and turns the total into the weight of one unit of work. Each
 * estimate returns its cost, which compute_progress_weight sums in locals; all but the chirp
 * estimate also add it to a global accumulator. A second pass therefore grows the accumulators but
 * not the returned weight, and reset_progress_accumulators starts them afresh.
 */
#include "search/plan/progress_estimate.h"

#include <algorithm>
#include <cmath>

#include "app/chirp_fft_plan.h"
#include "app/runtime_bridge.h"
#include "search/plan/pot_info.h"

double triplet_work = 0.0;
double pulse_work = 0.0;
double fft_work = 0.0;
double gauss_work = 0.0;
double progress_multiplier = 0.0;

namespace {

// Relative costs of the kinds of work. Transforms cost about the same from
// 256 to 4096 points; shorter ones pay their overhead per point, longer ones
// leave the cache.
constexpr double transform_base_cost = 3.0;
constexpr int transform_flat_from = 256;
constexpr int transform_flat_to = 4096;
constexpr double short_transform_overhead = 32.0;
constexpr double long_transform_scale = 32768.0;
constexpr double chirp_change_cost = 2.0;
constexpr double gauss_pass_cost = 8.7;
constexpr double pulse_fold_scale = 9.433962264150943e-8;  // 1 / 10,600,000
constexpr double triplet_pass_cost = 0.1;
// Keeps the fraction a little below 1 until the end.
constexpr double total_margin = 1.0001;

}  // namespace

// L must be positive, as 0 would give an infinite cost. Length 8 costs 3 + 32 / 8 = 7, 1024 costs
// 3, and 65536 costs 3 + 2 = 5.
double fft_work_estimate(int L) {
    const double length = L;
    double cost = transform_base_cost;
    if (L > transform_flat_to)
        cost = transform_base_cost + length / long_transform_scale;
    else if (L < transform_flat_from)
        cost = transform_base_cost + short_transform_overhead / length;
    fft_work += cost;
    return cost;
}

double chirp_work_estimate() { return chirp_change_cost; }

double gauss_work_estimate() {
    gauss_work += gauss_pass_cost;
    return gauss_pass_cost;
}

// For m = 7 and p = 1000 the cost is 7 × 1000² × 6.908 / 10,600,000, about 4.56; p = 1 costs
// nothing because ln 1 is 0.
double pulse_work_estimate(int m, double p) {
    // p² ln p tends to 0 with p; an empty series must not make it 0 × -inf.
    const double fold = p > 0.0 ? p * p * std::log(p) : 0.0;
    const double cost = m * fold * pulse_fold_scale;
    pulse_work += cost;
    return cost;
}

double triplet_work_estimate() {
    triplet_work += triplet_pass_cost;
    return triplet_pass_cost;
}

float compute_progress_weight(int NumDataPoints, int number_of_steps, std::int64_t autocorr_fftlen) {
    double transforms = 0.0, chirp_changes = 0.0, gaussians = 0.0, pulses = 0.0, triplets = 0.0;
    // Starting at 0 means leading steps at chirp rate 0 are charged no chirp change.
    double previous_rate = 0.0;
    for (int i = 0; i < number_of_steps && chirp_fft_pairs != nullptr; ++i) {
        const ChirpFftPair_t& step = chirp_fft_pairs[i];
        const int L = step.fft_len;
        transforms += fft_work_estimate(L);
        // The autocorrelation length is charged a second transform of the same size.
        if (L == autocorr_fftlen) transforms += fft_work_estimate(L);
        if (step.chirp_rate != previous_rate) {
            chirp_changes += chirp_work_estimate();
            previous_rate = step.chirp_rate;
        }
        if (step.gauss_fit != 0) gaussians += gauss_work_estimate();
        int pot_len = 0, overlap = 0;
        get_pot_len(L > 0 ? NumDataPoints / L : 0, &pot_len, &overlap);
        // The cost covers one window of pot_len, not every window of the series.
        if (step.pulse_find != 0) pulses += pulse_work_estimate(L - 1, pot_len);
        if (pot_info.triplet_min <= pot_len && pot_len <= pot_info.triplet_max) triplets += triplet_work_estimate();
    }
    const double total = (((transforms + chirp_changes) + gaussians) + pulses) + triplets;
    return 1.0f / static_cast<float>(total * total_margin);
}

void reset_progress_accumulators() {
    triplet_work = 0.0;
    pulse_work = 0.0;
    fft_work = 0.0;
    gauss_work = 0.0;
}

void report_smoothed_progress(double fraction, double weight) {
    // Weight 0 gives b = 1 and reports 1; weight 1 gives b = 0 and reports the capped fraction
    // itself. At weight 0.5 a finished search reports 0.0078125 + 0.984375 = 0.9921875.
    const double b = 1.0 - weight;
    report_fraction_done(std::pow(b, 7) + std::min(fraction, 1.0) * (1.0 - std::pow(b, 6)));
}
