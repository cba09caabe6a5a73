// Display copies of the best signals.
#include <gtest/gtest.h>

#include <cstring>

#include "app/best_display.h"
#include "app/qvex_header.h"

namespace {

// The tests change the global swi, so each one saves it first and puts it back afterwards. SetUp
// runs before the test body, so the records constructed there are made with these lengths in
// place.
class BestDisplay : public testing::Test {
protected:
    void SetUp() override {
        saved_ = swi;
        swi.analysis_cfg.pulse_pot_length = 300;   // more than the display holds
        swi.analysis_cfg.triplet_pot_length = 10;  // fewer
    }
    void TearDown() override { swi = saved_; }
    WORKUNIT_INFO saved_;
};

TEST_F(BestDisplay, TripletIsCopiedOnceAndItsShortArraysPadded) {
    TRIPLET_INFO best;
    best.peak_power = 12.5;
    best.period = 3.25;
    // Numbers the nested pairs 1 to 6 in row order, which the display's flat array must keep.
    int v = 1;
    for (auto& pair : best.tpotind)
        for (int& x : pair) x = v++;
    for (std::size_t i = 0; i < best.pot_length; ++i) {
        best.pot_min[i] = static_cast<int>(i);
        best.pot_max[i] = static_cast<int>(100 + i);
    }
    triplet_display d;
    // A fill other than zero shows that the padding zeros are written by the copy and were not
    // there before.
    std::memset(&d, 0x7f, sizeof d);
    copy_best_triplet_display(&d, best, 'T');
    EXPECT_EQ(d.peak_power, 12.5);
    EXPECT_EQ(d.period, 3.25);
    EXPECT_EQ(d.tag, 'T');
    EXPECT_EQ(d.changed, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.tpotind[i], i + 1);
    EXPECT_EQ(d.pot_min[9], 9);
    EXPECT_EQ(d.pot_max[9], 109);
    // With 10 values per array, entries 0 to 9 are copied and 10 to 255 become zero.
    EXPECT_EQ(d.pot_min[10], 0);
    EXPECT_EQ(d.pot_max[255], 0);

    // The same signal again: nothing is touched.
    d.changed = 0;
    // A second copy would put 'T' back and set changed to 1, so both marks must survive.
    d.tag = 'x';
    copy_best_triplet_display(&d, best, 'T');
    EXPECT_EQ(d.changed, 0);
    EXPECT_EQ(d.tag, 'x');
}

TEST_F(BestDisplay, PulseTakesItsRankingScoreAndAtMostTheDisplaysRoom) {
    PULSE_INFO best;
    best.score = 4.5;
    // The derived record's score hides the base's, so the base member needs the qualified name;
    // the display must show 4.5, not 99.
    best.pulse::score = 99.0;  // the column, not the rank
    best.peak_power = 2.0;
    best.period = 0.75;
    for (std::size_t i = 0; i < best.pot_length; ++i) best.pot_max[i] = static_cast<int>(i);
    pulse_display d = {};
    copy_best_pulse_display(&d, best, 'P');
    EXPECT_EQ(d.score, 4.5);
    EXPECT_EQ(d.peak_power, 2.0);
    EXPECT_EQ(d.period, 0.75);
    EXPECT_EQ(d.changed, 1);
    EXPECT_EQ(d.pot_max[255], 255);
    d.changed = 0;
    // Score and period stay as they were, so the new peak power alone must cause the copy.
    best.peak_power = 3.0;  // one of the two compared values differs
    copy_best_pulse_display(&d, best, 'P');
    EXPECT_EQ(d.changed, 1);
}

TEST_F(BestDisplay, GaussianTakesUpToSixtyFourPowerBytes) {
    GAUSS_INFO best;
    best.score = 1.5;
    best.chisqr = 0.25;
    best.peak_power = 7;
    best.mean_power = 1;
    best.sigma = 3;
    best.fft_ind = 12;
    // Three bytes, 1, 2 and 255: the last must arrive as 255.0, not as -1 from a signed char, and
    // entries 3 to 63 must be zeroed over the 0x55 fill.
    best.pot = sqlblob<unsigned char>(std::string("\x01\x02\xff", 3), x_csv);
    gaussian_display d;
    std::memset(&d, 0x55, sizeof d);
    copy_best_gaussian_display(&d, best, 'G');
    EXPECT_EQ(d.score, 1.5);
    EXPECT_EQ(d.chisqr, 0.25);
    EXPECT_EQ(d.fft_ind, 12);
    EXPECT_EQ(d.pot[0], 1.0f);
    EXPECT_EQ(d.pot[2], 255.0f);
    EXPECT_EQ(d.pot[3], 0.0f);
    EXPECT_EQ(d.pot[63], 0.0f);
    EXPECT_EQ(d.tag, 'G');
}

}  // namespace
