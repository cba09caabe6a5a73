// The chirp-rate and FFT-length plan: its order, its Gaussian and pulse
// flags, its work counters and the lines it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "app/signal_extremes.h"
#include "plan_test_support.h"
#include "search/plan/chirp_fft_pairs.h"
#include "search/plan/fft_lengths.h"
#include "search/plan/plan_limits.h"
#include "tests/app/scoped_setting.h"
#include "tools/wu_config.h"
#include "tools/wu_writer.h"

namespace {

struct expected_step {
    int index;  // chirp_rate_ind; the rate is index × unit
    int fft_len;
    int gauss_fit;
    int pulse_find;
};

struct plan_case {
    const char* name;
    std::function<void(WORKUNIT_INFO&)> edit;
    double unit;
    std::vector<expected_step> steps;
};

// The slew (1 degree per second) within [pot_min_slew, pot_max_slew]; the
// lengths up to N / gauss_pot_length = 16 then fit Gaussians and integrate
// over two beam crossings, so their steps are 0.25 and 0.125 Hz/s.
void gaussian_capable(WORKUNIT_INFO& info) {
    info.analysis_cfg.pot_min_slew = 0.5;
    info.analysis_cfg.pot_max_slew = 2.0;
}

std::vector<plan_case> plan_cases() {
    return {
        {"two lengths walked to twice the unit", [](WORKUNIT_INFO&) {}, 0.5,
         {{0, 8, 0, 1}, {0, 16, 0, 1}, {1, 16, 0, 1}, {-1, 16, 0, 1},
          {2, 8, 0, 1}, {2, 16, 0, 1}, {-2, 8, 0, 1}, {-2, 16, 0, 1}}},
        {"limit 0: the unchirped steps only", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(0.0, 8 | 16)}); }, 0.5,
         {{0, 8, 0, 1}, {0, 16, 0, 1}}},
        {"negative limit: no step, not even rate 0", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(-1.0, 8 | 16)}); }, 0.5,
         {}},
        {"negative limit beside another entry",
         [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(-0.5, 8), chirp_entry(0.0, 16)}); }, 0.5,
         {{0, 16, 0, 1}}},
        {"entry naming no table length", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1.0, 32 | 4)}); }, 0.5, {}},
        {"entries reaching the same steps give each once",
         [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1.0, 8 | 16), chirp_entry(0.5, 16), chirp_entry(1.0, 8)}); }, 0.5,
         {{0, 8, 0, 1}, {0, 16, 0, 1}, {1, 16, 0, 1}, {-1, 16, 0, 1},
          {2, 8, 0, 1}, {2, 16, 0, 1}, {-2, 8, 0, 1}, {-2, 16, 0, 1}}},
        // Length 32: step 0.25, the new unit; its pulses are not detectable
        // (pulse_len_max is 16).
        {"all lengths of +k, then all lengths of -k",
         [](WORKUNIT_INFO& i) {
             i.analysis_cfg.analysis_fft_lengths = 8 | 16 | 32;
             set_chirps(i, {chirp_entry(0.5, 8 | 16 | 32)});
         },
         0.25,
         {{0, 8, 0, 1}, {0, 16, 0, 1}, {0, 32, 0, 0}, {1, 32, 0, 0}, {-1, 32, 0, 0},
          {2, 16, 0, 1}, {2, 32, 0, 0}, {-2, 16, 0, 1}, {-2, 32, 0, 0}}},
        {"pulses from pulse_len_min at every rate",
         [](WORKUNIT_INFO& i) { i.analysis_cfg.pulse_max = 32; }, 0.5,  // pulse_len_min = 16
         {{0, 8, 0, 0}, {0, 16, 0, 1}, {1, 16, 0, 1}, {-1, 16, 0, 1},
          {2, 8, 0, 0}, {2, 16, 0, 1}, {-2, 8, 0, 0}, {-2, 16, 0, 1}}},
        {"no detectable pulse length", [](WORKUNIT_INFO& i) { i.analysis_cfg.pulse_thresh = 10000.0; }, 0.5,
         {{0, 8, 0, 0}, {0, 16, 0, 0}, {1, 16, 0, 0}, {-1, 16, 0, 0},
          {2, 8, 0, 0}, {2, 16, 0, 0}, {-2, 8, 0, 0}, {-2, 16, 0, 0}}},
        // Each walk folds pulses at its rates 0, 2 × step, 4 × step, ...:
        // length 8 (step 2 units) at k = 0 and 4, length 16 at k = 0, 2, 4.
        {"Gaussian-capable: pulses at every other rate of a walk",
         [](WORKUNIT_INFO& i) {
             gaussian_capable(i);
             set_chirps(i, {chirp_entry(0.5, 8 | 16)});
         },
         0.125,
         {{0, 8, 1, 1}, {0, 16, 1, 1}, {1, 16, 1, 0}, {-1, 16, 1, 0},
          {2, 8, 1, 0}, {2, 16, 1, 1}, {-2, 8, 1, 0}, {-2, 16, 1, 1},
          {3, 16, 1, 0}, {-3, 16, 1, 0},
          {4, 8, 1, 1}, {4, 16, 1, 1}, {-4, 8, 1, 1}, {-4, 16, 1, 1}}},
        // A minimum slew of 3 makes the pulse lengths integrate over 1/6 s:
        // steps 1.5 and 0.75 Hz/s; length 64, beyond the pulse cap, steps
        // 0.5, the unit. Length 16's rate 0.75 rounds to 2 units, above the
        // entry's limit.
        {"a rate rounded above its limit",
         [](WORKUNIT_INFO& i) {
             i.analysis_cfg.pot_min_slew = 3.0;
             i.analysis_cfg.analysis_fft_lengths = 8 | 16 | 64;
             set_chirps(i, {chirp_entry(0.8, 8 | 16 | 64)});
         },
         0.5,
         {{0, 8, 0, 1}, {0, 16, 0, 1}, {0, 64, 0, 0}, {1, 64, 0, 0}, {-1, 64, 0, 0},
          {2, 16, 0, 1}, {-2, 16, 0, 1}}},
        {"Gaussian-capable: no pulses beyond the Gaussian lengths",
         [](WORKUNIT_INFO& i) {
             gaussian_capable(i);
             i.analysis_cfg.analysis_fft_lengths = 8 | 16 | 32;
             set_chirps(i, {chirp_entry(0.0, 8 | 16 | 32)});
         },
         0.125,
         {{0, 8, 1, 1}, {0, 16, 1, 1}, {0, 32, 0, 0}}},
    };
}

class ChirpFftPairs : public testing::Test {
protected:
    void SetUp() override { NumGauss = NumPulse = NumTriplet = 0; }
    void TearDown() override { std::free(pairs_); }

    // Builds the plan of `info`; returns what it wrote on standard error.
    std::string build(const WORKUNIT_INFO& info) {
        use_as_swi(info);
        std::free(pairs_);
        pairs_ = nullptr;
        return captured_stderr([this] { count_ = build_chirp_fft_pairs(&pairs_, &unit_); });
    }

    scoped_setting<int> verbosity_{verbose_level, 1};  // a test may raise it
    ChirpFftPair_t* pairs_ = nullptr;
    int count_ = -1;
    double unit_ = -1.0;
};

TEST_F(ChirpFftPairs, OrderAndFlagsOfThePlan) {
    for (const plan_case& c : plan_cases()) {
        SCOPED_TRACE(c.name);
        WORKUNIT_INFO info = plan_test_info();
        c.edit(info);
        build(info);
        EXPECT_EQ(unit_, c.unit);
        ASSERT_EQ(count_, static_cast<int>(c.steps.size()));
        for (int i = 0; i < count_; ++i) {
            SCOPED_TRACE(i);
            const expected_step& e = c.steps[i];
            EXPECT_EQ(pairs_[i].chirp_rate_ind, e.index);
            EXPECT_EQ(pairs_[i].chirp_rate, e.index * c.unit);
            EXPECT_EQ(pairs_[i].fft_len, e.fft_len);
            EXPECT_EQ(pairs_[i].gauss_fit, e.gauss_fit);
            EXPECT_EQ(pairs_[i].pulse_find, e.pulse_find);
        }
        if (count_ == 0) {
            EXPECT_EQ(pairs_, nullptr);
        }
    }
}

// A fingerprint of a whole plan, step by step: FNV-1a over every field.
std::uint64_t plan_fingerprint(const ChirpFftPair_t* pairs, int count) {
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](const void* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const unsigned char*>(bytes)[i];
            hash *= 1099511628211ull;
        }
    };
    for (int i = 0; i < count; ++i) {
        const ChirpFftPair_t& p = pairs[i];
        add(&p.chirp_rate, sizeof p.chirp_rate);
        add(&p.chirp_rate_ind, sizeof p.chirp_rate_ind);
        add(&p.fft_len, sizeof p.fft_len);
        add(&p.gauss_fit, sizeof p.gauss_fit);
        add(&p.pulse_find, sizeof p.pulse_find);
    }
    return hash;
}

// Plans of full-size generated headers, pinned step for step (their count
// and fingerprint were taken from the plan builder as it was first written,
// with a sorted map of keys): a rebuilt builder must give the very same
// plans, since a state file names its step by its place in the plan.
TEST_F(ChirpFftPairs, FullSizePlansKeepEveryStepInPlace) {
    struct full_case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        int count;
        std::uint64_t fingerprint;
    } cases[] = {
        // The generator's defaults: Gaussian-capable, every length from 8 to
        // 131072, one entry over all of them and one over 65536 alone.
        {"the generator's default header", {}, 87495, 0x472daa38a4610b6dull},
        // Entries that overlap on the Gaussian and pulse lengths with other
        // limits, and one that names lengths the table lacks.
        {"overlapping entries",
         {{"chirps", "40:262136,25:2040,55:1016,10:4194304"}},
         91811,
         0x078f06908f5d5311ull},
        // Too fast a sky for Gaussians: pulses at every rate of their lengths.
        {"not Gaussian-capable", {{"true_angle_range", "20"}, {"chirps", "60:262136"}}, 86565, 0x0f05db274b25d61dull},
        // Hundreds of thousands of steps, most at the shortest lengths.
        {"a long plan", {{"chirps", "200:262136"}}, 457081, 0xd0eaa21483c93f42ull},
    };
    for (const full_case& c : cases) {
        SCOPED_TRACE(c.name);
        wu_config config;
        std::string error;
        for (const auto& [key, value] : c.keys) ASSERT_TRUE(config.set(key, value, error)) << error;
        workunit_header header = make_wu_header(config);
        build(WORKUNIT_INFO(&header));
        EXPECT_EQ(count_, c.count);
        EXPECT_EQ(plan_fingerprint(pairs_, count_), c.fingerprint);
    }
}

// The header check bounds every signal's drift by chirp_rate_bound times the
// largest chirp_limit, so no rate of a built plan may pass that: the builder
// rounds each rate of its walks to the nearest multiple of the plan's unit,
// which can move it above its entry's limit. The small plans, one of them
// rounded so, and plans of full-size headers.
TEST_F(ChirpFftPairs, NoBuiltRateExceedsTheChirpRateBound) {
    double highest_ratio = 0.0;  // of a rate to the largest limit
    auto check = [&](const WORKUNIT_INFO& info) {
        build(info);
        double largest_limit = 0.0;
        for (const chirp_parameter_t& entry : info.analysis_cfg.chirps)
            if (entry.chirp_limit >= 0) largest_limit = std::max(largest_limit, entry.chirp_limit);
        for (int i = 0; i < count_; ++i) {
            const double rate = std::fabs(pairs_[i].chirp_rate);
            ASSERT_LE(rate, chirp_rate_bound * largest_limit) << "step " << i;
            if (largest_limit > 0) highest_ratio = std::max(highest_ratio, rate / largest_limit);
        }
    };
    for (const plan_case& c : plan_cases()) {
        SCOPED_TRACE(c.name);
        WORKUNIT_INFO info = plan_test_info();
        c.edit(info);
        check(info);
    }
    const std::vector<std::vector<std::pair<const char*, const char*>>> full_size = {
        {},
        {{"chirps", "40:262136,25:2040,55:1016,10:4194304"}},
        {{"true_angle_range", "20"}, {"chirps", "60:262136"}},
    };
    for (const auto& keys : full_size) {
        wu_config config;
        std::string error;
        for (const auto& [key, value] : keys) ASSERT_TRUE(config.set(key, value, error)) << error;
        SCOPED_TRACE(keys.empty() ? "defaults" : keys.back().second);
        workunit_header header = make_wu_header(config);
        check(WORKUNIT_INFO(&header));
    }
    EXPECT_GT(highest_ratio, 1.0) << "no rate was rounded above its limit";
}

struct summary_case {
    const char* name;
    std::function<void(WORKUNIT_INFO&)> edit;
    const char* line;
};

TEST_F(ChirpFftPairs, SummaryLineCountsTheWork) {
    const summary_case cases[] = {
        // Two beams, overlap factor 0.5: 4 windows per series, so w = 512
        // windows at length 8 and 256 at 16. All 8 steps fold pulses:
        // 3 × 7 × 512 + 5 × 15 × 256. The triplet lengths run from
        // ceil(1024 / (2 × 40)) = 13 to 1024 / (2 × 15) = 34: only 16,
        // 5 × 15 × 256.
        {"the example", [](WORKUNIT_INFO&) {},
         "ar=1.000000  NumCfft=8  NumGauss=0  NumPulse=29952  NumTriplet=19200\n"},
        // Windows of half a beam width: w = 256 and 128; the triplet lengths
        // start at ceil(1024 / (2 × 0.5 × 40)) = 26.
        {"half a beam per window", [](WORKUNIT_INFO& i) { i.analysis_cfg.pulse_beams = 0.5; },
         "ar=1.000000  NumCfft=8  NumGauss=0  NumPulse=14976  NumTriplet=0\n"},
        {"Gaussian fits at rate 0", [](WORKUNIT_INFO& i) { gaussian_capable(i); set_chirps(i, {chirp_entry(0.0, 8 | 16)}); },
         "ar=1.000000  NumCfft=2  NumGauss=22  NumPulse=7424  NumTriplet=3840\n"},
    };
    for (const summary_case& c : cases) {
        SCOPED_TRACE(c.name);
        NumGauss = NumPulse = NumTriplet = 0;
        WORKUNIT_INFO info = plan_test_info();
        c.edit(info);
        EXPECT_EQ(build(info), c.line);
    }
}

// The counters are added to, once per plan built.
TEST_F(ChirpFftPairs, CountersAddUp) {
    WORKUNIT_INFO info = plan_test_info();
    gaussian_capable(info);
    set_chirps(info, {chirp_entry(0.0, 8 | 16)});
    build(info);
    EXPECT_EQ(NumGauss, 7 + 15);
    const std::int64_t pulses = NumPulse;
    EXPECT_EQ(pulses, 7 * 512 + 15 * 256);
    const std::string err = build(info);
    EXPECT_EQ(NumGauss, 2 * (7 + 15));
    EXPECT_EQ(NumPulse, 2 * pulses);
    EXPECT_NE(err.find("NumCfft=2  NumGauss=44  "), std::string::npos) << err;
}

struct detail_case {
    const char* name;
    std::function<void(WORKUNIT_INFO&)> edit;
    std::string lines;  // after the summary line
};

TEST_F(ChirpFftPairs, DetailLinesAtVerbosityTwo) {
    const std::vector<detail_case> cases = {
        {"pulses, spikes and triplets", [](WORKUNIT_INFO&) {},
         "Pulse finding at FFT lengths 8 through 16.\n"
         "Spike finding at FFT lengths 16 through 16.\n"
         "Triplet finding at FFT lengths 16 through 16.\n\n"},
        // No length reaches the spike threshold: the largest is named. The
        // triplet lengths 1 .. 56 hold both table lengths.
        {"spike threshold above the table, wider triplet range",
         [](WORKUNIT_INFO& i) {
             i.analysis_cfg.spike_thresh = 100.0;
             i.analysis_cfg.triplet_max = 1024;
             i.analysis_cfg.triplet_thresh = 3.0;
         },
         "Pulse finding at FFT lengths 8 through 16.\n"
         "Spike finding at FFT lengths 16 through 16.\n"
         "Triplet finding at FFT lengths 8 through 16.\n\n"},
        // pulse_len_max 1: no pulse step, no pulse line. The triplet range
        // 13 .. 11 holds no length: no triplet line.
        {"no pulses, no triplets",
         [](WORKUNIT_INFO& i) {
             i.analysis_cfg.pulse_thresh = 10000.0;
             i.analysis_cfg.triplet_thresh = 15.0;
             i.analysis_cfg.spike_thresh = 8.0;
         },
         "Spike finding at FFT lengths 8 through 16.\n\n"},
    };
    for (const detail_case& c : cases) {
        SCOPED_TRACE(c.name);
        NumGauss = NumPulse = NumTriplet = 0;
        WORKUNIT_INFO info = plan_test_info();
        c.edit(info);
        verbose_level = 1;
        const std::string quiet = build(info);
        EXPECT_EQ(quiet.find('\n'), quiet.size() - 1) << "one line at verbosity 1: " << quiet;
        NumGauss = NumPulse = NumTriplet = 0;
        verbose_level = 2;
        const std::string err = build(info);
        EXPECT_EQ(err.substr(0, quiet.size()), quiet);
        EXPECT_EQ(err.substr(quiet.size()), c.lines);
    }
}

TEST_F(ChirpFftPairs, LimitsOfTheExample) {
    WORKUNIT_INFO info = plan_test_info();
    use_as_swi(info);
    const plan_limits limits = derive_plan_limits(swi, swi.fft_lengths, swi.num_fft_lengths);
    EXPECT_EQ(limits.duration, 1.0);
    EXPECT_EQ(limits.slew, 1.0);
    EXPECT_EQ(limits.beams, 2.0);
    EXPECT_FALSE(limits.gaussian_capable);
    EXPECT_EQ(limits.pulse_len_cap, 32u);  // 1024 / (2 × 1 × 16)
    EXPECT_EQ(limits.pulse_len_max, 16);   // 32 transforms pass, 16 do not
    EXPECT_EQ(limits.pulse_len_min, 1);
    EXPECT_EQ(limits.chirp_step[0], 1.0);
    EXPECT_EQ(limits.chirp_step[1], 0.5);

    // A cap below the smallest length is taken as the longest pulse length.
    info.analysis_cfg.pulse_fft_max = 5;
    use_as_swi(info);
    EXPECT_EQ(derive_plan_limits(swi, swi.fft_lengths, swi.num_fft_lengths).pulse_len_max, 5);

    // A gap in the table: from 64 (8 transforms, too few) the test goes on
    // at the next table length, 8, not at 32.
    info = plan_test_info();
    info.analysis_cfg.analysis_fft_lengths = 8 | 64;
    info.analysis_cfg.pulse_min = 8;  // cap 64
    use_as_swi(info);
    EXPECT_EQ(derive_plan_limits(swi, swi.fft_lengths, swi.num_fft_lengths).pulse_len_max, 8);

    // Nothing detectable: the length halves below the table to 1.
    info = plan_test_info();
    info.analysis_cfg.pulse_thresh = 10000.0;
    use_as_swi(info);
    EXPECT_EQ(derive_plan_limits(swi, swi.fft_lengths, swi.num_fft_lengths).pulse_len_max, 1);
}

// Without the pulse cap every length integrates over one transform only:
// steps 1/512 / tL², 32 and 8 Hz/s.
TEST_F(ChirpFftPairs, ChirpStepsWithAnotherPulseCap) {
    use_as_swi(plan_test_info());
    double steps[fft_length_slots] = {};
    double smallest = 0.0;
    compute_chirp_steps(steps, &smallest, 0);
    EXPECT_EQ(steps[0], 32.0);
    EXPECT_EQ(steps[1], 8.0);
    EXPECT_EQ(smallest, 8.0);
    compute_chirp_steps(steps, &smallest, 32);
    EXPECT_EQ(steps[0], 1.0);
    EXPECT_EQ(steps[1], 0.5);
    EXPECT_EQ(smallest, 0.5);
}

TEST(WithinTolerance, FalseOnlyBeyondTheTolerance) {
    EXPECT_TRUE(within_tolerance(1.0, 1.5, 0.5));
    EXPECT_TRUE(within_tolerance(1.5, 1.0, 0.5));
    EXPECT_FALSE(within_tolerance(1.0, 1.5000001, 0.5));
    EXPECT_FALSE(within_tolerance(-1.0, 1.0, 1.0));
    EXPECT_TRUE(within_tolerance(std::nan(""), 1.0, 0.5));
}

TEST(FftLengthTable, SetBitsFromBitZeroUp) {
    WORKUNIT_INFO info;
    info.analysis_cfg.analysis_fft_lengths = (1L << 3) | (1L << 4) | (1L << 17);
    EXPECT_EQ(fill_fft_length_table(info), 3);
    EXPECT_EQ(info.num_fft_lengths, 3);
    EXPECT_EQ(info.fft_lengths[0], 8);
    EXPECT_EQ(info.fft_lengths[1], 16);
    EXPECT_EQ(info.fft_lengths[2], 131072);
    EXPECT_EQ(info.fft_len_log2[0], 3);
    EXPECT_EQ(info.fft_len_log2[1], 4);
    EXPECT_EQ(info.fft_len_log2[2], 17);

    info.analysis_cfg.analysis_fft_lengths = 0x7fffffff;  // 1 .. 2^30
    EXPECT_EQ(fill_fft_length_table(info), 31);
    for (int k = 0; k <= 30; ++k) {
        EXPECT_EQ(info.fft_lengths[k], 1 << k);
        EXPECT_EQ(info.fft_len_log2[k], k);
    }

    // Lengths an int cannot hold are left out, so the table never overflows.
    info.analysis_cfg.analysis_fft_lengths = -1;
    EXPECT_EQ(fill_fft_length_table(info), 31);
    EXPECT_EQ(info.fft_lengths[30], 1 << 30);
}

}  // namespace
