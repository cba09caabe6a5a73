// The spike search: one candidate per power spectrum, ranked against the
// best spike and reported above the threshold, and the three variants the
// run does not call.
#include "search/detect/spike.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/time_freq.h"
#include "report_fixture.h"
#include "search/report/signal_report.h"

namespace {

using namespace report_test;

// The spike records of the result file, in file order.
std::vector<spike> spikes_in(const std::string& text) {
    std::vector<spike> out;
    const std::string end = "</spike>\n";
    // A record runs from its opening tag through the closing tag and its newline. The next search
    // starts one character past this record's opening tag, so the same tag is not found twice.
    for (auto at = text.find("<spike>"); at != std::string::npos; at = text.find("<spike>", at + 1)) {
        const auto stop = text.find(end, at);
        out.emplace_back(text.substr(at, stop + end.size() - at), "spike");
    }
    return out;
}

class SpikeSearch : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        // The powers in the tests below are chosen around 24, so another default would change what
        // they show. A fatal failure here keeps the test body from running.
        ASSERT_EQ(swi.analysis_cfg.spike_thresh, 24.0);
    }
};

TEST_F(SpikeSearch, TheFirstCandidateIsTheBestWhateverItsPower) {
    // A normalised power of 10 / 1 = 10 stays under the threshold of 24 yet still beats the
    // cleared best record.
    FindSpikes(short_fft_len, 2, swi, 5, 10.0f, 1.0f);
    const SPIKE_INFO& best = *best_spike;
    EXPECT_EQ(best.fft_len, short_fft_len);
    EXPECT_EQ(best.score, 10.0);
    EXPECT_EQ(best.peak_power, 10.0);
    EXPECT_EQ(best.mean_power, 1.0);
    EXPECT_EQ(best.bin, 5);
    EXPECT_EQ(best.fft_ind, 2);
    EXPECT_EQ(best.chirp_rate, 0.0);
    EXPECT_EQ(best.freq, bin_to_frequency(5, short_fft_len));
    // The time is the middle of the transform: transform 2 is centred 2.5 lengths into the data,
    // and dividing by the sample rate gives seconds.
    const double offset = 2.5 * short_fft_len / swi.subband_sample_rate;
    // The comparison is exact, so the expected value must be rounded the same way: seconds to days
    // and the sum with the start time in one fused step.
    EXPECT_EQ(best.time, std::fma(offset, 1.0 / 86400.0, swi.time_recorded_jd));
    EXPECT_EQ(best.detection_freq, wrap_frequency_to_band(best.freq, 0.0, offset));
    double ra = 0, decl = 0;
    interpolate_ra_dec(&ra, &decl, best.time);
    EXPECT_EQ(best.ra, ra);
    EXPECT_EQ(best.decl, decl);
    // Below the threshold: nothing written.
    EXPECT_EQ(spike_count, 0);
    EXPECT_EQ(result_text(), "");
}

// Two separate tests run on strongest / mean: a candidate must exceed the best score to replace
// it, and must exceed 24 to be written. So 60 / 2 = 30 becomes best, 30 / 1 ties and is only
// written, and 31 takes over. NaN and infinity pass neither.
TEST_F(SpikeSearch, RankingAndReportingFollowTheirOwnTests) {
    struct spike_case {
        const char* what;
        float strongest, mean;
        int bin;
        bool becomes_best;
        bool written;
    } cases[] = {
        // In order; each case sees the best the ones before it left.
        {"at the threshold: not reported, but the first is best", 24.0f, 1.0f, 3, true, false},
        {"above the threshold", 60.0f, 2.0f, 4, true, true},
        {"an equal score does not replace the best", 30.0f, 1.0f, 5, false, true},
        {"a weaker one is reported but not best", 25.0f, 1.0f, 6, false, true},
        {"just above the threshold", 48.000004f, 2.0f, 7, false, true},
        {"a weaker one below the threshold does nothing", 12.0f, 1.0f, 8, false, false},
        {"a stronger one replaces it", 31.0f, 1.0f, 9, true, true},
        {"a blank spectrum is NaN: nothing", 0.0f, 0.0f, 0, false, false},
        {"a mean that underflowed is infinite: nothing", 1e-30f, 0.0f, 10, false, false},
    };
    // Guards the literal in the table: 48.000004f / 2 must still be above 24 after rounding to
    // float, or that case would merely repeat the one at the threshold.
    ASSERT_GT(48.000004f / 2.0f, 24.0f);
    int written = 0;
    for (const spike_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has a bin of its own, so a wrong replacement of the best always shows up as a
        // changed bin.
        const int best_bin_before = best_spike->bin;
        FindSpikes(short_fft_len, 1, swi, c.bin, c.strongest, c.mean);
        EXPECT_EQ(best_spike->bin, c.becomes_best ? c.bin : best_bin_before);
        written += c.written ? 1 : 0;
        EXPECT_EQ(spike_count, written);
        // The file accumulates over the cases, so its record count must keep pace with the
        // counter.
        EXPECT_EQ(spikes_in(result_text()).size(), static_cast<std::size_t>(written));
    }
    EXPECT_TRUE(exit_requests().empty());
}

TEST_F(SpikeSearch, ThePowerIsNormalisedInSinglePrecision) {
    FindSpikes(short_fft_len, 0, swi, 1, 1.0f, 3.0f);
    // The quotient is rounded to float and only then widened, giving about 0.33333334. Dividing in
    // double would give another value, which the next check rules out.
    EXPECT_EQ(best_spike->peak_power, static_cast<double>(1.0f / 3.0f));
    EXPECT_NE(best_spike->peak_power, 1.0 / 3.0);
}

TEST_F(SpikeSearch, AReportedBestIsWrittenAsItIsKept) {
    // The chirp of 1.5 checked below comes from the current step, not from an argument, so the
    // step is set to match the length passed in.
    analysis_state.icfft = long_step;
    FindSpikes(long_fft_len, 7, swi, 1950, 60.0f, 2.0f);
    const std::vector<spike> written = spikes_in(result_text());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(result_text(), best_spike->print_xml(0, 0, 1, "spike"));
    EXPECT_EQ(written[0].fft_len, long_fft_len);
    EXPECT_EQ(written[0].chirp_rate, 1.5);
    EXPECT_EQ(written[0].peak_power, 30.0);
    // Bin 1950 of 2048 lies in the top 1/16 of the spectrum: a negative offset.
    EXPECT_LT(best_spike->freq, swi.subband_base);
}

TEST_F(SpikeSearch, AnImplausibleSpikeAsksForARetryBeforeItIsWritten) {
    FindSpikes(short_fft_len, 0, swi, 2, 65.0f, 1.0f);
    ASSERT_EQ(exit_requests().size(), 1u);
    EXPECT_EQ(exit_requests()[0].reason, "Suspicious spike results, host needs reboot or maintenance");
    // Still the best; and written, since the test hook returned.
    EXPECT_EQ(best_spike->score, 65.0);
    EXPECT_EQ(spike_count, 1);
    // A strong spike below the threshold is never tested.
    exit_requests().clear();
    reset_best_signals();
    // With the threshold at 1000, a power of 500 still becomes the best but is not reported, and
    // the plausibility test applies only to reported spikes.
    swi.analysis_cfg.spike_thresh = 1000;
    FindSpikes(short_fft_len, 0, swi, 2, 500.0f, 1.0f);
    EXPECT_TRUE(exit_requests().empty());
    EXPECT_EQ(best_spike->score, 500.0);
}

TEST_F(SpikeSearch, ResultOverflowPassesThrough) {
    // One signal allowed and one already counted: the next report has no room left.
    swi.analysis_cfg.max_signals = 1;
    signal_count = 1;
    const qvex_error e = error_of([] { FindSpikes(short_fft_len, 0, swi, 2, 30.0f, 1.0f); });
    EXPECT_EQ(e.code, QVEX_RESULT_OVERFLOW);
    // The code and line of the error are both pinned, so it has to reach the caller unchanged.
    EXPECT_EQ(e.line, 175);
    // The best was updated before the writer refused.
    EXPECT_EQ(best_spike->score, 30.0);
}

TEST_F(SpikeSearch, LinesFollowTheVerbosity) {
    struct verbosity_case {
        // The spike line appears from level 1 upwards; the new best line is present at 2 and 5 but
        // gone again at 6.
        int verbosity;
        bool spike_line, new_best_line;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {5, true, true}, {6, true, false}};
    analysis_state.icfft = long_step;
    for (const verbosity_case& c : cases) {
        SCOPED_TRACE(c.verbosity);
        verbose_level = c.verbosity;
        // Every round uses the same power of 30, and a tie does not replace the best. Without the
        // reset the new best line would be missing from level 2 on.
        reset_best_signals();
        const std::string err = stderr_of([] { FindSpikes(long_fft_len, 2, swi, 5, 30.0f, 1.0f); });
        std::string expected;
        // The new best line comes first because the best is updated before the spike is reported.
        if (c.new_best_line) expected += "R New best spike:score:30, power: 30, index=5, fft_len=2048, ifft=2,icfft=1\n";
        if (c.spike_line) {
            char line[256];
            std::snprintf(line, sizeof line, "Spike: peak=30, time=%.4g, d_freq=%.12g, chirp=1.5, fft_len=2k\n",
                          (best_spike->time - swi.time_recorded_jd) * 86400, best_spike->detection_freq);
            expected += line;
        }
        EXPECT_EQ(err, expected);
    }
    // Up to 1024 the length is shown whole, with a blank.
    verbose_level = 1;
    analysis_state.icfft = short_step;
    const std::string err = stderr_of([] { FindSpikes(short_fft_len, 2, swi, 5, 31.0f, 1.0f); });
    EXPECT_NE(err.find(", fft_len=64 \n"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------
// The variants.

class SpikeVariants : public SpikeSearch {
protected:
    // Bin 0 is the strongest and never a spike; bins 5 and 9 tie.
    std::vector<float> spectrum() const {
        // The sum is 50 + 9 + 9 + 7 + 5 and eleven ones, 91 in all, so the mean is 91 / 16 =
        // 5.6875. Changing a value here changes the expected powers in the tests below.
        std::vector<float> s(16, 1.0f);
        s[0] = 50;
        s[5] = 9;
        s[9] = 9;
        s[3] = 7;
        s[12] = 5;
        return s;
    }
    // The bins of the written spikes, from their frequencies (the file
    // keeps 14 digits, far finer than a bin).
    static std::vector<int> written_bins() {
        // The file is read back by name, so records still in the stream's buffer would be missed.
        outfile.flush();
        std::vector<int> bins;
        for (const spike& s : spikes_in(read_file("result.qvx"))) {
            // Inverts the bin to frequency conversion. The length is that of the current step, not
            // the 16 values of the test spectrum, and rounding absorbs the digits lost in the
            // file.
            bins.push_back(static_cast<int>(std::lround((s.freq - swi.subband_base) * short_fft_len /
                                                        swi.subband_sample_rate)));
        }
        return bins;
    }
};

// Each pass takes the largest power strictly below the previous one, at its lowest bin: 9 at bin
// 5, 7 at bin 3, 5 at bin 12, then 1 at bin 1. Bin 9 is skipped because it ties with bin 5.
TEST_F(SpikeVariants, ASpectrumGivesItsStrongestDistinctPowers) {
    struct spectrum_case {
        const char* what;
        long passes;
        bool give_strongest;
        bool give_mean;
        std::vector<int> bins;  // written, in order
    } cases[] = {
        {"one pass: the lower of two tied bins", 1, false, false, {5}},
        {"later passes move below both tied bins", 3, false, false, {5, 3, 12}},
        {"the passes end when no power is left below", 10, false, false, {5, 3, 12, 1}},
        {"the caller's strongest first", 2, true, false, {2, 5}},
        {"no passes", 0, false, false, {}},
    };
    // With a threshold of zero every candidate is written, so the file lists all the passes in
    // order.
    swi.analysis_cfg.spike_thresh = 0.0;
    const std::vector<float> power = spectrum();
    // The spectrum holds 1 at bin 2, not 20. Finding bin 2 first therefore shows that the caller's
    // peak is used as given, and it takes up one of the passes.
    const float strongest = 20.0f;
    const int strongest_bin = 2;
    const float mean = 2.0f;
    for (const spectrum_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the old file and initialising the state anew leaves only this case's records to
        // be read.
        std::remove("result.qvx");
        qvex_init_state();
        swi.analysis_cfg.spikes_per_spectrum = c.passes;
        FindSpikesInSpectrum(power.data(), 16, 0, swi, c.give_strongest ? &strongest : nullptr,
                             c.give_strongest ? &strongest_bin : nullptr, c.give_mean ? &mean : nullptr);
        EXPECT_EQ(written_bins(), c.bins);
    }
}

TEST_F(SpikeVariants, TheMeanOfTheSpectrumIncludesBinZero) {
    swi.analysis_cfg.spikes_per_spectrum = 1;
    const std::vector<float> power = spectrum();
    FindSpikesInSpectrum(power.data(), 16, 0, swi);
    // Bin 0 is no candidate but still counts in the mean: 9 / 5.6875 is about 1.58. Without it the
    // mean would be 41 / 15 and the power about 3.3.
    EXPECT_EQ(best_spike->peak_power, static_cast<double>(9.0f / (91.0f / 16.0f)));
    const float mean = 0.5f;
    FindSpikesInSpectrum(power.data(), 16, 0, swi, nullptr, nullptr, &mean);
    // The caller's mean replaces the computed one: 9 / 0.5 = 18, which also beats the earlier
    // best.
    EXPECT_EQ(best_spike->peak_power, 18.0);
}

TEST_F(SpikeVariants, EachVariantShowsItsOwnNewBestLine) {
    verbose_level = 2;
    swi.analysis_cfg.spikes_per_spectrum = 1;
    const std::vector<float> power = spectrum();
    std::string err = stderr_of([&] { FindSpikesInSpectrum(power.data(), 16, 3, swi); });
    // Only the first line is compared, since a reported spike adds its own line after it.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "New best spike:score:1.5824, power: 1.5824, index=5, fft_len=64, ifft=3,icfft=0\n");

    err = stderr_of([] { FindSpikesOfPeak(0, 4, swi, 6, 30.0f); });
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "R1 New best spike: score:30, power: 30, index=6, fft_len=64, ifft=4, icfft=0\n");

    // The step's own length and chirp, and its index in the line.
    err = stderr_of([] { FindSpikesOfPeakAtPair(0, 4, swi, 7, long_step, 31.0f); });
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "R2 New best spike: score:31, power: 31, index=7, fft_len=2048, ifft=4, icfft=1\n");
    EXPECT_EQ(best_spike->fft_len, long_fft_len);
    EXPECT_EQ(best_spike->chirp_rate, 1.5);
    // The pair variant takes its step as an argument and must leave the current one alone.
    EXPECT_EQ(analysis_state.icfft, 0);
    // The peaks of 30 and 31 are written; the first call's 1.58 is below the threshold.
    EXPECT_EQ(spike_count, 2);
}

TEST_F(SpikeVariants, APeakThatChangesNothingDoesNothing) {
    FindSpikesOfPeak(0, 0, swi, 3, 30.0f);
    ASSERT_EQ(spike_count, 1);
    FindSpikesOfPeak(0, 0, swi, 4, 10.0f);  // neither best nor above the threshold
    FindSpikesOfPeakAtPair(0, 0, swi, 5, long_step, 10.0f);
    // A step outside the plan finds nothing.
    FindSpikesOfPeakAtPair(0, 0, swi, 6, 3, 40.0f);
    // A power of 40 would beat both the best and the threshold, so only the rejected step, past
    // the end or negative, can keep the best at bin 3 and the count at 1.
    FindSpikesOfPeakAtPair(0, 0, swi, 6, -1, 40.0f);
    EXPECT_EQ(best_spike->bin, 3);
    EXPECT_EQ(spike_count, 1);
}

}  // namespace
