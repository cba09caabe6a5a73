// The power-over-time parameters of a run and the size of a window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/chirp_fft_plan.h"
#include "plan_test_support.h"
#include "search/plan/pot_info.h"

namespace {

class PotInfo : public testing::Test {
protected:
    void TearDown() override {
        chirp_fft_pairs = nullptr;
        num_cfft = 0;
    }

    void init(const WORKUNIT_INFO& info, std::vector<ChirpFftPair_t> plan, int points = 1024) {
        use_as_swi(info);
        plan_ = std::move(plan);
        chirp_fft_pairs = plan_.empty() ? nullptr : plan_.data();
        init_pot_info(static_cast<int>(plan_.size()), points);
    }

    struct window {
        int length, overlap;
    };
    static window pot_len(std::int64_t n) {
        window w{-1, -1};
        get_pot_len(n, &w.length, &w.overlap);
        return w;
    }

    std::vector<ChirpFftPair_t> plan_;
};

// 1 s of samples sweeping 1 degree with a beam of 0.5: 2 beam widths per
// second; Gaussian bins of 1/64 degree.
TEST_F(PotInfo, DerivedFromTheWorkUnit) {
    WORKUNIT_INFO info = plan_test_info();
    info.analysis_cfg.spike_thresh = 12.5;
    info.analysis_cfg.gauss_chi_sq_thresh = 1.42;
    info.analysis_cfg.gauss_power_thresh = 3.0;
    info.analysis_cfg.gauss_peak_power_thresh = 3.2;
    info.analysis_cfg.pulse_max = (1L << 32) + 7;  // int fields keep the low 32 bits
    info.analysis_cfg.triplet_max = -1;
    init(info, {{0.0, 0, 16, 0, 0}, {0.0, 0, 8, 0, 0}, {0.5, 1, 16, 0, 0}});

    const POT_INFO& p = pot_info;
    EXPECT_EQ(p.wu_duration, 1.0);
    EXPECT_EQ(p.beam_rate, 1.0);
    EXPECT_EQ(p.beams_per_sec, 2.0);
    EXPECT_EQ(p.max_pot_len, 1024 / 8);
    const double sigma = static_cast<float>(0.5 * 0.4246609059120279 / (1.0 / 64));
    EXPECT_EQ(p.gauss_sigma, sigma);
    EXPECT_EQ(p.gauss_sigma_sq, sigma * sigma);
    EXPECT_EQ(p.gauss_t_offset_start, 14);  // 13.59 rounded
    EXPECT_EQ(p.gauss_t_offset_stop, 64 - 14);
    EXPECT_EQ(p.slew_min, 2.0);
    EXPECT_EQ(p.slew_max, 3.0);
    EXPECT_EQ(p.gauss_chi_sq_thresh, 1.42);
    EXPECT_EQ(p.gauss_power_thresh, 3.0);
    EXPECT_EQ(p.gauss_peak_power_thresh, 3.2);
    EXPECT_EQ(p.pot_overlap_factor, 0.5);
    EXPECT_EQ(p.pulse_beams, 1.0);
    EXPECT_EQ(p.pulse_thresh, 10.0);
    EXPECT_EQ(p.pulse_max, 7);
    EXPECT_EQ(p.pulse_min, 16);
    EXPECT_EQ(p.pulse_fft_max, 8192);
    EXPECT_EQ(p.triplet_thresh, 5.0);
    EXPECT_EQ(p.triplet_max, -1);
    EXPECT_EQ(p.triplet_min, 15);  // ceil(3 × 5) above triplet_min 1
    EXPECT_EQ(p.spike_min_fft_len, 13);

    // A larger triplet_min stays.
    info.analysis_cfg.triplet_min = 40;
    init(info, {{0.0, 0, 16, 0, 0}});
    EXPECT_EQ(pot_info.triplet_min, 40);
    EXPECT_EQ(pot_info.max_pot_len, 1024 / 16);
}

TEST_F(PotInfo, EmptyPlanLeavesTheLongestSeriesAt0) {
    init(plan_test_info(), {{0.0, 0, 8, 0, 0}});
    ASSERT_EQ(pot_info.max_pot_len, 128);
    init(plan_test_info(), {});
    EXPECT_EQ(pot_info.max_pot_len, 0);
}

// Two beam widths in the recording: a window spans pulse_beams of them.
TEST_F(PotInfo, WindowSpansPulseBeams) {
    init(plan_test_info(), {{0.0, 0, 8, 0, 0}});
    const struct {
        std::int64_t n;
        int length, overlap;
    } cases[] = {{128, 64, 32}, {5, 3, 1}, {1, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const window w = pot_len(c.n);
        EXPECT_EQ(w.length, c.length);
        EXPECT_EQ(w.overlap, c.overlap);
    }
}

// More beam widths per window than the recording sweeps: one window is the
// whole series.
TEST_F(PotInfo, FewerBeamsThanAWindowSpans) {
    WORKUNIT_INFO info = plan_test_info();
    info.analysis_cfg.pulse_beams = 3.0;
    init(info, {{0.0, 0, 8, 0, 0}});
    EXPECT_EQ(pot_len(128).length, 128);
    EXPECT_EQ(pot_len(128).overlap, 64);
}

// Angle range 0: no beam values; every series is one window of its whole
// length, the overlap a fraction of it.
TEST_F(PotInfo, AngleRangeZero) {
    WORKUNIT_INFO info = plan_test_info();
    info.angle_range = info.true_angle_range = 0.0;
    info.analysis_cfg.pot_overlap_factor = 0.25;
    init(info, {{0.0, 0, 8, 0, 0}});
    EXPECT_EQ(pot_info.wu_duration, 1.0);
    EXPECT_EQ(pot_info.beam_rate, 0.0);
    EXPECT_EQ(pot_info.beams_per_sec, 0.0);
    EXPECT_EQ(pot_info.gauss_sigma, 0.0);
    EXPECT_EQ(pot_info.gauss_sigma_sq, 0.0);
    EXPECT_EQ(pot_info.gauss_t_offset_start, 0);
    EXPECT_EQ(pot_info.gauss_t_offset_stop, 0);
    EXPECT_EQ(pot_info.max_pot_len, 128);
    for (std::int64_t n : {1, 7, 128, 2048}) {
        SCOPED_TRACE(n);
        const window w = pot_len(n);
        EXPECT_EQ(w.length, n);
        EXPECT_EQ(w.overlap, static_cast<int>(std::floor(n * 0.25 + 0.5)));
    }

    // The series length is taken in single precision there: 2^25 + 1 is 2^25.
    info.analysis_cfg.pulse_beams = 0.5;
    init(info, {{0.0, 0, 8, 0, 0}});
    EXPECT_EQ(pot_len(7).length, 4);
    EXPECT_EQ(pot_len((1 << 25) + 1).length, 1 << 24);
    EXPECT_EQ(pot_len((1 << 25) + 1).overlap, 1 << 23);

    info.analysis_cfg.pulse_beams = 1.0;
    info.angle_range = info.true_angle_range = std::nan("");
    init(info, {{0.0, 0, 8, 0, 0}});
    EXPECT_EQ(pot_info.beams_per_sec, 0.0);
    EXPECT_EQ(pot_len(128).length, 128);
}

}  // namespace
