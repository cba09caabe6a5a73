// The triplet search on small windows with a known answer: which pulses
// form triplets, with what period, midpoint and peak, and the list of marked
// positions that never overflows.
#include "search/detect/triplet.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "search/plan/pot_info.h"
#include "search/report/signal_report.h"

namespace {

using namespace report_test;

constexpr int window_length = 64;
constexpr float pulse_height = 40.0f;
// With 64 values of 1 and a few pulses of 40 the threshold (factor 4) lies
// near 10: every pulse is marked, the background is not.
constexpr float factor = 4.0f;

std::vector<float> window_with(const std::vector<int>& pulses, std::vector<float> heights = {}) {
    std::vector<float> pot(window_length, 1.0f);
    for (std::size_t k = 0; k < pulses.size(); ++k) pot[pulses[k]] = k < heights.size() ? heights[k] : pulse_height;
    return pot;
}

float mean_of(const std::vector<float>& pot) {
    float sum = 0;
    for (float v : pot) sum += v;
    return sum / static_cast<float>(pot.size());
}

class TripletSearch : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        pot_info = POT_INFO{};
        pot_info.triplet_max = window_length;
        pot_info.pulse_beams = 1.0;
        analysis_state.icfft = short_step;
    }

    void search(const std::vector<float>& pot, int time_offset = 0, int bin = 5, float f = factor) {
        find_triplets(pot.data(), static_cast<int>(pot.size()), time_offset, bin, f);
    }
};

TEST_F(TripletSearch, ThreeEquallySpacedPulsesFormOneTriplet) {
    const std::vector<float> pot = window_with({10, 20, 30}, {40.0f, 55.0f, 45.0f});
    search(pot, 128, 9);
    EXPECT_TRUE(exit_requests().empty());
    EXPECT_EQ(triplet_count, 1);
    EXPECT_EQ(count_of(result_text(), "<triplet>"), 1u);

    const TRIPLET_INFO& t = *best_triplet;
    const float mean = mean_of(pot);
    EXPECT_EQ(t.bperiod, 10.0);
    EXPECT_EQ(t.time_bin, 128.0 + 20.0 + 0.5);  // the middle pulse, in the bin's power over time
    EXPECT_EQ(t.peak_power, 55.0f / mean);
    EXPECT_EQ(t.mean_power, mean);
    EXPECT_EQ(t.freq_bin, 9);
    EXPECT_EQ(t.period, static_cast<float>(10.0 * short_fft_len / swi.subband_sample_rate));
}

// The triplets the reporter was handed: their count and the best one's
// period, middle and peak (as multiples of the mean).
struct triplet_case {
    const char* what;
    std::vector<int> pulses;
    std::vector<float> heights;
    int triplets;
    double period, midpoint;
    float peak;  // 0: the window's largest pulse
};

TEST_F(TripletSearch, WhichPulsesFormTriplets) {
    const triplet_case cases[] = {
        {"10, 20, 30", {10, 20, 30}, {}, 1, 10, 20, 0},
        {"adjacent 10, 11, 12: nothing low between them", {10, 11, 12}, {}, 0, 0, 0, 0},
        {"10, 15, 16, 21: two middles for the pair 10 and 21", {10, 15, 16, 21}, {40, 40, 60, 40}, 2, 5.5, 15.5, 60},
        {"only two marked", {10, 30}, {}, 0, 0, 0, 0},
        {"a broad pulse 10 ... 20 and 30", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30}, {}, 0, 0, 0, 0},
        {"an odd span with one middle marked", {10, 16, 21}, {40, 50, 40}, 1, 5.5, 15.5, 50},
        {"a middle pulse off the midpoint", {10, 17, 30}, {}, 0, 0, 0, 0},
        {"two triplets sharing a pulse, the first one best", {4, 14, 24, 44}, {40, 40, 70, 40}, 2, 10, 14, 70},
        {"the first and last positions", {0, 31, 62}, {}, 1, 31, 31, 0},
    };
    for (const triplet_case& c : cases) {
        SCOPED_TRACE(c.what);
        rebuild_best_records();
        triplet_count = 0;
        const std::vector<float> pot = window_with(c.pulses, c.heights);
        search(pot);
        EXPECT_EQ(triplet_count, c.triplets);
        if (c.triplets == 0) {
            EXPECT_EQ(best_triplet->score, 0.0);
            continue;
        }
        const TRIPLET_INFO& t = *best_triplet;
        EXPECT_EQ(t.bperiod, c.period);
        EXPECT_EQ(t.time_bin, c.midpoint + 0.5);
        const float top = c.peak != 0 ? c.peak : pulse_height;
        EXPECT_EQ(t.peak_power, top / mean_of(pot));
    }
}

TEST_F(TripletSearch, TheSecondMiddleTakesBothMiddlesIntoItsPeak) {
    // The pair 10 and 21 with both 15 and 16 marked: first the triplet with
    // 15 as its middle, then the one with 16, whose peak includes 15.
    const std::vector<float> pot = window_with({10, 15, 16, 21}, {20, 70, 30, 20});
    verbose_level = 1;
    const std::string err = stderr_of([&] { search(pot); });
    EXPECT_EQ(triplet_count, 2);
    // Without 15 the second peak would be 30.
    char peak[64];
    std::snprintf(peak, sizeof peak, "Triplet: peak=%.7g,", 70.0f / mean_of(pot));
    EXPECT_EQ(count_of(err, "Triplet: "), 2u);
    EXPECT_EQ(count_of(err, peak), 2u);

    // When 15 is not marked, only the triplet with 16 remains.
    rebuild_best_records();
    triplet_count = 0;
    search(window_with({10, 16, 21}, {20, 30, 20}));
    EXPECT_EQ(triplet_count, 1);
}

TEST_F(TripletSearch, APositionAtTheThresholdIsMarked) {
    // 3 + 2 + 3 over 64 values: mean 1/8, and with the factor 16 the
    // threshold is exactly 2, the middle pulse's power.
    std::vector<float> pot(window_length, 0.0f);
    pot[10] = 3.0f;
    pot[20] = 2.0f;
    pot[30] = 3.0f;
    ASSERT_EQ(mean_of(pot) * 16.0f, 2.0f);
    search(pot, 0, 5, 16.0f);
    EXPECT_EQ(triplet_count, 1);

    // A little less power in the middle and it is not.
    rebuild_best_records();
    triplet_count = 0;
    pot[20] = 1.9f;
    pot[63] = 0.1f;  // the same mean, so the same threshold
    ASSERT_EQ(mean_of(pot) * 16.0f, 2.0f);
    search(pot, 0, 5, 16.0f);
    EXPECT_EQ(triplet_count, 0);
}

TEST_F(TripletSearch, AWindowWithoutAFiniteMeanHasNoTriplets) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {inf, std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> pot = window_with({10, 20, 30});
        pot[40] = bad;
        search(pot);
        // With an infinite power, one pulse at infinity would make peaks of
        // infinity over infinity: nothing is reported, and no retry asked.
    }
    search({}, 0, 5);
    EXPECT_EQ(find_triplets(nullptr, 0, 0, 5, factor), 0);
    EXPECT_EQ(triplet_count, 0);
    EXPECT_TRUE(exit_requests().empty());
    EXPECT_EQ(result_text(), "");
}

TEST_F(TripletSearch, TheMarkedListHoldsEveryWindow) {
    // Sized at the first search for the run's longest triplet window.
    search(window_with({10, 20, 30}));
    EXPECT_GE(triplet_list_capacity(), window_length);
    // A longer window than the caller promises, every value marked (factor
    // 0): the list grows instead of overflowing.
    const std::vector<float> longer(5 * window_length, 2.0f);
    search(longer, 0, 5, 0.0f);
    EXPECT_GE(triplet_list_capacity(), 5 * window_length);
    EXPECT_EQ(triplet_count, 1);  // contiguous marks form no triplet
    for (int i = 0; i < 5 * window_length; ++i) ASSERT_EQ(binsAboveThreshold[i], i);
}

TEST_F(TripletSearch, AnUnboundedTripletLengthDoesNotSizeTheList) {
    // triplet_max without limit: the list is as long as the run's longest
    // window, not 2^31 ints.
    pot_info.triplet_max = 2147483647;
    pot_info.max_pot_len = 4096;
    search(window_with({10, 20, 30}));
    EXPECT_GE(triplet_list_capacity(), window_length);
    EXPECT_LE(triplet_list_capacity(), 4096);
}

}  // namespace
