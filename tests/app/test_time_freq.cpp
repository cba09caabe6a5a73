// Frequency of a spectrum bin, folding into the subband, and the Julian
// date conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/qvex_header.h"
#include "app/time_freq.h"

namespace {

class TimeFreq : public testing::Test {
protected:
    void SetUp() override {
        // swi is global and the functions under test read it, so the whole record is copied before
        // the tests change it.
        saved_ = swi;
        swi.subband_base = 1420.0e6;
        swi.subband_sample_rate = 9765.625;
        swi.ifft_len = 8;
        swi.nsamples = 1048576;
        swi.analysis_cfg.gauss_pot_length = 64;
    }
    // Runs after a failed assertion as well, so a rate of 0 or -1 set by one test cannot reach the
    // next.
    void TearDown() override { swi = saved_; }
    WORKUNIT_INFO saved_;
};

TEST_F(TimeFreq, TopBinsOfASpectrumAreNegativeOffsets) {
    // fft_len 1024, ifft_len 8: the top 64 bins count from the bottom.
    struct bin_case {
        int bin, fft_len;
        double offset_bins;  // expected offset in bins
    } cases[] = {
        {0, 1024, 0},     {1, 1024, 1},       {959, 1024, 959},  {960, 1024, -64},
        {1023, 1024, -1}, {1024, 1024, 0},    {100, 8, 100 - 8},  // h = 0: from fft_len up
        {7, 8, 7},        {2047, 2048, -1},   {1919, 2048, 1919}, {1920, 2048, -128},
    };
    // The cases fit a limit of fft_len / (2 * ifft_len) top bins in whole numbers: 1024 / 16 = 64,
    // so bin 960 becomes -64, and 2048 / 16 = 128, so bin 1920 becomes -128. For length 8 it is 0.
    // With power-of-two lengths these frequencies are exact in a double, hence the exact
    // comparison.
    for (const bin_case& c : cases) {
        const double expected = swi.subband_base + c.offset_bins * swi.subband_sample_rate / c.fft_len;
        EXPECT_EQ(bin_to_frequency(c.bin, c.fft_len), expected) << c.bin << " of " << c.fft_len;
        EXPECT_EQ(bin_to_frequency_offset(c.bin, c.fft_len), expected - swi.subband_base);
    }
}

TEST_F(TimeFreq, ProductComesBeforeTheDivision) {
    // With the base at zero, the last bits of the small quotient are not lost in a sum near
    // 1.42e9, so a different order of rounding can show.
    swi.subband_base = 0;
    swi.subband_sample_rate = 0.1;
    EXPECT_EQ(bin_to_frequency(3, 7), 3 * 0.1 / 7);
}

TEST_F(TimeFreq, FrequenciesFoldIntoTheSubband) {
    const double rate = swi.subband_sample_rate;
    // The band is not centred on the base: it starts about 610.35 below it and ends about 9155.27
    // above it.
    const double lo = swi.subband_base - (0.5 * rate) / swi.ifft_len;
    const double hi = lo + rate;
    struct wrap_case {
        double freq, chirp, time, expected;
    } cases[] = {
        {swi.subband_base, 0, 0, swi.subband_base},       // inside: unchanged
        {lo, 0, 0, lo},                                   // both ends stay
        {hi, 0, 0, hi},
        {lo - 1, 0, 0, lo - 1 + rate},                    // just below: one rate up
        {hi + 1, 0, 0, hi + 1 - rate},
        {swi.subband_base, 10, 100, swi.subband_base + 1000},          // drift, still inside
        {swi.subband_base, 100, 100, swi.subband_base + 10000 - rate}, // drift then fold
        {swi.subband_base + 3.5 * rate, 0, 0, swi.subband_base + 0.5 * rate},
    };
    // The drift, chirp times time, is added before folding. 100 * 100 = 10000 passes the upper end
    // at 9155.27, so one rate of 9765.625 comes off and leaves 234.375 above the base. An offset
    // of 3.5 rates loses three and ends at half a rate.
    for (const wrap_case& c : cases) {
        const double f = wrap_frequency_to_band(c.freq, c.chirp, c.time);
        EXPECT_DOUBLE_EQ(f, c.expected) << c.freq;
        EXPECT_GE(f, lo);
        EXPECT_LE(f, hi);
    }
}

TEST_F(TimeFreq, FarFrequenciesFoldWithoutEndlessLoops) {
    const double lo = swi.subband_base - (0.5 * swi.subband_sample_rate) / swi.ifft_len;
    const double hi = lo + swi.subband_sample_rate;
    // Stepping by one rate would take about 1e14 steps from 1e18, and at 1e300 a step would not
    // change the value at all. Rounding has already lost the exact place in the band, so only the
    // limits are checked.
    for (double f : {1e300, -1e300, 1e18, -3e15}) {
        const double w = wrap_frequency_to_band(f, 0, 0);
        EXPECT_GE(w, lo) << f;
        EXPECT_LE(w, hi) << f;
    }
    // A huge drift, too.
    const double w = wrap_frequency_to_band(swi.subband_base, 1e200, 1e100);
    // The drift is about 1e300, still finite. Infinity is accepted as well, but NaN or a finite
    // value outside the band fails.
    EXPECT_TRUE(std::isinf(w) || (w >= lo && w <= hi));
}

TEST_F(TimeFreq, NonFiniteAndBandlessValuesComeBackUnchanged) {
    EXPECT_TRUE(std::isnan(wrap_frequency_to_band(NAN, 0, 0)));
    EXPECT_EQ(wrap_frequency_to_band(INFINITY, 0, 0), INFINITY);
    EXPECT_EQ(wrap_frequency_to_band(5.0, INFINITY, 1.0), INFINITY);
    swi.subband_sample_rate = 0;
    // With no band width there is nothing to fold into, yet the drift still counts: 5 + 2 * 3 =
    // 11.
    EXPECT_EQ(wrap_frequency_to_band(5.0, 2.0, 3.0), 11.0);
    swi.subband_sample_rate = -1;
    EXPECT_EQ(wrap_frequency_to_band(5.0, 0, 0), 5.0);
}

TEST_F(TimeFreq, BinsAndTimes) {
    EXPECT_EQ(bin_width(1024), 9765.625f / 1024);
    // The quotient is about 10.49 and the cast cuts it to bin 10; it does not round to the
    // nearest.
    EXPECT_EQ(frequency_to_bin(1024, 100.0f, 9765.625f), static_cast<int>(1024 * 100.0f / 9765.625f));
    EXPECT_EQ(frequency_to_bin(1024, 0.0f, 9765.625f), 0);
    EXPECT_EQ(fft_index_to_time(3, 1024), 3 * (1024 / 9765.625f));
    // The whole recording lasts 1048576 / 9765.625, about 107.37, and is split into 64 parts of
    // about 1.678, so index 2 gives about 3.355.
    EXPECT_EQ(pot_bin_to_time(2), 2 * static_cast<float>(1048576 / 9765.625) / 64.0f);
}

TEST(JulianDates, CalendarAndUnixConversions) {
    // Julian days begin at noon, so noon gives a whole number, midnight ends in .5 and 06:00 in
    // .75.
    EXPECT_EQ(julian_date(2000, 1, 1, 12.0), 2451545.0);
    EXPECT_EQ(julian_date(1970, 1, 1, 0.0), unix_epoch_jd);
    EXPECT_EQ(julian_date(2024, 2, 29, 6.0), 2460369.75);
    EXPECT_EQ(unix_time_to_jd(0), 2440587.5);
    EXPECT_EQ(unix_time_to_jd(86400), 2440588.5);
    EXPECT_EQ(jd_to_unix_time(2440588.5), 86400);
    EXPECT_EQ(jd_to_unix_time(2440587.4), -8640);  // truncated toward zero
    // The Unix epoch itself, time 0, is treated as no date.
    EXPECT_STREQ(jd_date_text(2440587.5), "Unknown");
    EXPECT_STREQ(jd_date_text(2451545.0), "Sat Jan  1 12:00:00 2000");
    EXPECT_STREQ(jd_string(2451545.0), " 2451545.00000 (Sat Jan  1 12:00:00 2000)");
    // A day before 1970 gets its number alone, without a date in brackets.
    EXPECT_STREQ(jd_string(2000000.25), " 2000000.25000");
    // Dates far outside any calendar neither overflow nor crash.
    EXPECT_EQ(jd_to_unix_time(1e300), std::numeric_limits<std::int64_t>::max());
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so fixed results
    // are required: 0 here and the largest value above.
    EXPECT_EQ(jd_to_unix_time(NAN), 0);
    EXPECT_NE(jd_string(1e300), nullptr);
    EXPECT_NE(jd_date_text(1e30), nullptr);
}

struct clock_case {
    clock_time in;
    int year, day, hour, minute, second;
};

TEST(JulianDates, ClockTimesMoveToUniversalTime) {
    const clock_case cases[] = {
        // Day 1, 01:00 at +2 hours is day 365 of the year before, 23:00.
        {{2023, 1, 1, 0, 0, 0, 2.0, 0, 0}, 2022, 365, 23, 0, 0},
        {{2021, 1, 1, 0, 0, 0, 2.0, 0, 0}, 2020, 366, 23, 0, 0},        // after a leap year
        {{2023, 365, 23, 30, 0, 0, -1.0, 0, 0}, 2024, 1, 0, 30, 0},     // into the next year
        {{2024, 365, 23, 30, 0, 0, -1.0, 0, 0}, 2024, 366, 0, 30, 0},   // leap year has a day 366
        {{2023, 100, 12, 15, 0, 0, 5.5, 0, 0}, 2023, 100, 6, 45, 0},
        {{2023, 100, 12, 15, 30, 0, 0.0, 0, 0}, 2023, 100, 12, 15, 30}, // no zone: untouched
    };
    for (const clock_case& c : cases) {
        clock_time r = c.in;
        // The table holds 0 for the hour in these two rows. Setting it to 1 makes 01:00 at +2
        // hours, which is 23:00 on the day before.
        if (c.in.hour == 0 && c.in.minute == 0) r.hour = 1;  // the first two start at 01:00
        normalize_clock_time(r);
        EXPECT_EQ(r.year, c.year);
        EXPECT_EQ(r.day_of_year, c.day);
        EXPECT_EQ(r.hour, c.hour);
        EXPECT_EQ(r.minute, c.minute);
        EXPECT_EQ(r.second, c.second);
        // The zone is subtracted once and then cleared, so normalizing the result again would not
        // shift it a second time.
        EXPECT_EQ(r.zone_hours, 0.0);
    }
}

TEST(JulianDates, ClockTimeToJulianDate) {
    clock_time r = {0, 1, 12, 0, 0, 0, 0.0, 0, 0};  // year 0 is 2000
    clock_time_to_jd(r);
    EXPECT_EQ(r.year, 2000);
    EXPECT_EQ(r.jd, 2451545.0);
    // (2451545.0 - 2440587.5) * 86400 = 10957.5 * 86400 = 946728000.
    EXPECT_EQ(r.unix_time, 946728000);
    clock_time old = {95, 32, 0, 0, 0, 0, 0.0, 0, 0};  // 1995, 1 February
    clock_time_to_jd(old);
    EXPECT_EQ(old.year, 1995);
    EXPECT_EQ(old.jd, julian_date(1995, 2, 1, 0.0));
    // The conversion applies the zone itself: 13:00 at +1 hour is noon in universal time, with no
    // earlier call to normalize_clock_time.
    clock_time zoned = {2000, 1, 13, 0, 0, 0, 1.0, 0, 0};
    clock_time_to_jd(zoned);
    EXPECT_EQ(zoned.jd, 2451545.0);
}

}  // namespace
