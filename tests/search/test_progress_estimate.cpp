// The cost model of the plan: each kind's cost, where the transform cost
// changes form, the chirp changes, and the weight of a whole plan.
#include <gtest/gtest.h>

#include <boinc/boinc_api.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/chirp_fft_plan.h"
#include "search/plan/pot_info.h"
#include "search/plan/progress_estimate.h"

namespace {

class ProgressEstimate : public testing::Test {
protected:
    void SetUp() override {
        reset_progress_accumulators();
        // No beams: every series is one window of its whole length.
        pot_info = POT_INFO{};
        pot_info.pulse_beams = 1.0;
        pot_info.pot_overlap_factor = 0.5;
        pot_info.triplet_min = 200;
        pot_info.triplet_max = 1000;
    }
    void TearDown() override {
        chirp_fft_pairs = nullptr;
        num_cfft = 0;
        reset_progress_accumulators();
    }

    float weight_of(std::vector<ChirpFftPair_t> plan, int points, std::int64_t autocorr_fftlen = 0) {
        plan_ = std::move(plan);
        chirp_fft_pairs = plan_.empty() ? nullptr : plan_.data();
        return compute_progress_weight(points, static_cast<int>(plan_.size()), autocorr_fftlen);
    }

    std::vector<ChirpFftPair_t> plan_;
};

TEST_F(ProgressEstimate, TransformCostChangesFormAt256And4097) {
    const struct {
        int length;
        double cost;
    } cases[] = {
        {8, 3.0 + 32.0 / 8},   {255, 3.0 + 32.0 / 255}, {256, 3.0},
        {4096, 3.0},          {4097, 3.0 + 4097.0 / 32768}, {131072, 7.0},
    };
    double total = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(fft_work_estimate(c.length), c.cost);
        total += c.cost;
    }
    EXPECT_EQ(fft_work, total);
}

TEST_F(ProgressEstimate, KindsAddToTheirAccumulators) {
    EXPECT_EQ(chirp_work_estimate(), 2.0);
    EXPECT_EQ(gauss_work_estimate(), 8.7);
    EXPECT_EQ(gauss_work_estimate(), 8.7);
    EXPECT_EQ(gauss_work, 17.4);
    EXPECT_EQ(triplet_work_estimate(), 0.1);
    EXPECT_EQ(triplet_work, 0.1);
    const double pulse = 1023 * (128.0 * 128.0 * std::log(128.0)) * 9.433962264150943e-8;
    EXPECT_EQ(pulse_work_estimate(1023, 128.0), pulse);
    EXPECT_EQ(pulse_work, pulse);
    // An empty series costs nothing (not 0 × -inf).
    EXPECT_EQ(pulse_work_estimate(1023, 0.0), 0.0);
    EXPECT_EQ(pulse_work_estimate(1023, 1.0), 0.0);
    EXPECT_EQ(pulse_work, pulse);

    reset_progress_accumulators();
    EXPECT_EQ(fft_work + gauss_work + pulse_work + triplet_work, 0.0);
}

TEST_F(ProgressEstimate, OneUnchirpedStep) {
    // Length 8192 of 2^20 points: 128 transforms, a series of 128, outside
    // the triplet lengths 200 .. 1000. Total 3 + 8192 / 32768.
    const float weight = weight_of({{0.0, 0, 8192, 0, 0}}, 1 << 20);
    EXPECT_EQ(weight, 1.0f / static_cast<float>(3.25 * 1.0001));
    EXPECT_NEAR(weight, 0.30766f, 1e-5f);
    EXPECT_EQ(fft_work, 3.25);
}

TEST_F(ProgressEstimate, EmptyPlanWeighsInfinity) {
    EXPECT_EQ(weight_of({}, 1 << 20), std::numeric_limits<float>::infinity());
}

// +u, -u and -u again: the chirp changes twice (the twin is another rate),
// not three times.
TEST_F(ProgressEstimate, TwinsOfARateChangeTheChirpTwice) {
    const double u = 0.0123;
    const float weight = weight_of({{u, 1, 256, 0, 0}, {-u, -1, 256, 0, 0}, {-u, -1, 512, 0, 0}}, 1 << 20);
    EXPECT_EQ(weight, 1.0f / static_cast<float>((3.0 * 3 + 2 * 2.0) * 1.0001));
    // Rate 0 after the start is no change.
    EXPECT_EQ(weight_of({{0.0, 0, 256, 0, 0}, {0.0, 0, 512, 0, 0}}, 1 << 20),
              1.0f / static_cast<float>(6.0 * 1.0001));
}

TEST_F(ProgressEstimate, EveryKindOfWorkInOnePlan) {
    // 2^20 points at length 2048: series of 512, within the triplet limits.
    // The autocorrelation length doubles the transform cost.
    const double pulse = 2047 * (512.0 * 512.0 * std::log(512.0)) * 9.433962264150943e-8;
    const float weight = weight_of({{0.0, 0, 2048, 1, 1}, {0.5, 1, 4096, 0, 0}}, 1 << 20, 4096);
    const double total = ((((3.0 + 3.0 + 3.0) + 2.0) + 8.7) + pulse) + (0.1 + 0.1);
    EXPECT_EQ(weight, 1.0f / static_cast<float>(total * 1.0001));
    EXPECT_EQ(fft_work, 9.0);
    EXPECT_EQ(gauss_work, 8.7);
    EXPECT_EQ(pulse_work, pulse);
    EXPECT_EQ(triplet_work, 0.2);
}

TEST_F(ProgressEstimate, SmoothedProgressTellsTheRuntime) {
    const struct {
        double fraction, weight, told;
    } cases[] = {
        {0.0, 1.0, 0.0},
        {0.5, 1.0, 0.5},
        {2.0, 1.0, 1.0},  // the fraction is capped at 1
        {0.5, 0.5, std::pow(0.5, 7) + 0.5 * (1 - std::pow(0.5, 6))},
        {0.25, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fraction << " " << c.weight);
        report_smoothed_progress(c.fraction, c.weight);
        EXPECT_DOUBLE_EQ(boinc_get_fraction_done(), c.told);
    }
}

}  // namespace
