// The autocorrelation search: its passes over the squared lags, ranking and
// reporting, the retry on a lag stronger than lag 0, its lines, the AVX2
// twins of its loops held bit for bit against the plain ones, and the
// refusal of lengths it cannot search.
#include "search/detect/autocorr.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/time_freq.h"
#include "report_fixture.h"
#include "search/detect/autocorr_lags.h"
#include "search/kernels/cpu_features.h"
#include "search/plan/parameter_check.h"
#include "search/report/signal_report.h"
#include "tests/app/scoped_setting.h"
#include "tests/search/twin_runs.h"

namespace {

using namespace report_test;

// Feeds hand-made lag values to FindAutoCorrelation and reads the outcome where the search leaves
// it: best_autocorr for the ranking, result.qvx and the counters for the reports, exit_requests
// for the retry. The search squares the first half of its input in place, so a repeated search
// needs a fresh array. The twin tests run the plain and the AVX2 loops on copies of one input and
// compare bits, and the last test sends lengths through the header parser with the parameter check
// hooked in.
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The transform of a spectrum of 64 bins: lag 0 at 10, lags 5 and 9 tie at
// 3 and -3 (squares 9), lag 3 at 2, lag 12 at 1, every other lag 0. The
// second half is not the search's and must stay.
std::vector<float> echo_transform() {
    std::vector<float> v(64, 0.0f);
    v[0] = 10;
    v[5] = 3;
    v[9] = -3;
    v[3] = 2;
    v[12] = 1;
    // The smallest of these is 1032, against 10 at lag 0, so a search reading past its 32 lags
    // would pick one of them and spoil the sum.
    for (int i = 32; i < 64; ++i) v[i] = 1000.0f + i;
    return v;
}

constexpr float echo_total = 123.0f;  // 100 + 9 + 9 + 4 + 1

// The peak is the FFT length times the square over the sum of the squares, lag 0 included. Lags 5
// and 9 come to 64 × 9 / 123 = 4.68, lag 3 to 2.08 and lag 12 to 0.52.
float echo_peak(float square) { return 64.0f * square / echo_total; }

// The lags of the written autocorrelations, from their delays (the lag over
// the sample rate).
std::vector<int> written_lags(const std::string& text) {
    std::vector<int> lags;
    const std::string open = "<delay>";
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        // The delay was printed as a decimal fraction of a second, so the product can miss the
        // whole lag slightly; rounding restores it.
        lags.push_back(static_cast<int>(std::lround(std::stod(text.substr(at + open.size())) * swi.subband_sample_rate)));
    }
    return lags;
}

class AutocorrSearch : public ReportTest {
protected:
    void SetUp() override {
        // This parses a header into swi, so the settings below must follow it or they would be
        // overwritten.
        ReportTest::SetUp();
        swi.analysis_cfg.autocorr_fftlen = short_fft_len;
        swi.analysis_cfg.autocorr_thresh = 1.0;
        swi.analysis_cfg.autocorr_per_spectrum = 1;
    }
    // The array is taken by reference because the search leaves squares in it; the passes test
    // checks them afterwards.
    void search(std::vector<float>& v, int ifft = 0) {
        FindAutoCorrelation(v.data(), static_cast<int>(v.size()), ifft, swi);
    }
};

TEST_F(AutocorrSearch, TheStrongestLagIsRankedAndReported) {
    analysis_state.icfft = 2;  // chirp -0.75, FFT length 128
    std::vector<float> v(128, 0.0f);
    v[0] = 10;
    v[7] = 3;
    FindAutoCorrelation(v.data(), 128, 4, swi);

    const AUTOCORR_INFO& best = *best_autocorr;
    // Worked in float and then widened, because the check below is for exact equality: 1152 / 109
    // is about 10.57.
    const float peak = 128.0f * 9.0f / 109.0f;
    EXPECT_EQ(best.peak_power, static_cast<double>(peak));
    EXPECT_EQ(best.score, best.peak_power);
    EXPECT_EQ(best.mean_power, 1.0);
    EXPECT_EQ(best.bin, 7);
    EXPECT_EQ(best.fft_ind, 4);
    EXPECT_EQ(best.delay, 7.0 / swi.subband_sample_rate);
    EXPECT_EQ(best.fft_len, 128);
    EXPECT_EQ(best.chirp_rate, -0.75);
    EXPECT_EQ(best.freq, swi.subband_center);
    // The time is the middle of the FFT: number 4 starts at sample 512 and is 128 long, so its
    // middle is sample 576, or 4.5 × 128.
    const double offset = 4.5 * 128 / swi.subband_sample_rate;
    EXPECT_EQ(best.detection_freq, wrap_frequency_to_band(swi.subband_center, -0.75, offset));
    // The fused form rounds once. A separate product and sum could differ in the last bit and fail
    // the exact comparison.
    EXPECT_EQ(best.time, std::fma(offset, 1.0 / 86400.0, swi.time_recorded_jd));
    double ra = 0, decl = 0;
    interpolate_ra_dec(&ra, &decl, best.time);
    EXPECT_EQ(best.ra, ra);
    EXPECT_EQ(best.decl, decl);
    // The whole file is compared, so a second record or any stray text would fail too.
    EXPECT_EQ(result_text(), best.print_xml(0, 0, 1, "autocorr"));
    EXPECT_EQ(autocorr_count, 1);
    EXPECT_EQ(signal_count, 1);
}

TEST_F(AutocorrSearch, PassesTakeDistinctPowersDownwards) {
    struct pass_case {
        const char* what;
        long passes;
        // With 100 passes allowed the squares taken are 9, 4, 1 and 0. The second pass looks
        // strictly below 9, which is why lag 9 is never written.
        std::vector<int> written;
    } cases[] = {
        {"no passes: nothing ranked", 0, {}},
        {"one pass: the lower of two tied lags", 1, {5}},
        {"the next pass moves below both", 2, {5, 3}},
        // The zero lags come next (lag 1 first), at peak 0, below the
        // threshold; then nothing is left below them.
        {"the passes end when no power is left below", 100, {5, 3, 12}},
    };
    swi.analysis_cfg.autocorr_thresh = 0.5;  // lag 12 is at 64 / 123
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_best_signals();
        // Removed before the state is set up again, so that written_lags sees the records of this
        // case alone.
        std::remove("result.qvx");
        qvex_init_state();
        swi.analysis_cfg.autocorr_per_spectrum = c.passes;
        std::vector<float> v = echo_transform();
        search(v);
        EXPECT_EQ(written_lags(result_text()), c.written);
        // A length of 0 marks a best record that no search has filled yet.
        EXPECT_EQ(best_autocorr->fft_len, c.passes == 0 ? 0 : short_fft_len);
        if (c.passes > 0) {
            EXPECT_EQ(best_autocorr->bin, 5);
        }
        // The squares stay in the first half; the second half is untouched.
        const std::vector<float> original = echo_transform();
        // This holds for the case without passes as well: the squaring does not depend on how many
        // passes follow.
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(v[i], i < 32 ? original[i] * original[i] : original[i]) << i;
        }
    }
}

TEST_F(AutocorrSearch, TheThresholdIsStrictAndTheFirstIsBest) {
    std::vector<float> v = echo_transform();
    // The threshold is exactly the peak of lag 5, so the signal is not reported, yet it is still
    // ranked.
    swi.analysis_cfg.autocorr_thresh = echo_peak(9.0f);
    search(v, 3);
    EXPECT_EQ(autocorr_count, 0);
    EXPECT_EQ(best_autocorr->fft_len, short_fft_len);
    EXPECT_EQ(best_autocorr->score, static_cast<double>(echo_peak(9.0f)));

    // An equal score does not replace it, even when it is reported.
    swi.analysis_cfg.autocorr_thresh = 1.0;
    // The first search left squares here. Squaring them again would give lag 5 a peak of 64 × 81 /
    // 10179 = 0.51, below the threshold.
    v = echo_transform();
    search(v, 4);
    EXPECT_EQ(autocorr_count, 1);
    EXPECT_EQ(best_autocorr->fft_ind, 3);

    // A weaker one is reported, not ranked.
    v = echo_transform();
    // The sum falls to 111.25 and the peak to 64 × 6.25 / 111.25 = 3.6: above the threshold of 1,
    // below the 4.68 already ranked.
    v[5] = 2.5f;
    v[9] = 0;
    search(v, 5);
    EXPECT_EQ(autocorr_count, 2);
    EXPECT_EQ(best_autocorr->fft_ind, 3);
}

TEST_F(AutocorrSearch, ASpectrumWithoutPowerGivesNothing) {
    // With a sum of 0 the peak would be 0 / 0, so nothing may be ranked or reported.
    std::vector<float> v(64, 0.0f);
    search(v);
    EXPECT_EQ(best_autocorr->fft_len, 0);
    std::vector<float> w(64, nan_f);
    search(w);
    EXPECT_EQ(best_autocorr->fft_len, 0);
    EXPECT_EQ(autocorr_count, 0);
    EXPECT_TRUE(exit_requests().empty());
}

std::vector<int> counts_at_exit;
// Passes the request on to record_exit and also notes how many signals were counted by then, which
// shows the order of the two.
void count_at_exit(int delay, const char* reason, bool notice) {
    record_exit(delay, reason, notice);
    counts_at_exit.push_back(autocorr_count);
}

TEST_F(AutocorrSearch, ALagStrongerThanLagZeroAsksForARetryFirst) {
    temporary_exit_hook = count_at_exit;
    // The fixture clears exit_requests but not this list, which outlives a single test.
    counts_at_exit.clear();
    std::vector<float> v(64, 0.0f);
    // Lag 4 has the square 9 against 1 at lag 0. Its peak of 64 × 9 / 10 = 57.6 is far over the
    // threshold, so the signal is also reported once the hook returns.
    v[0] = 1;
    v[4] = 3;
    search(v);
    ASSERT_EQ(exit_requests().size(), 1u);
    EXPECT_EQ(exit_requests()[0].delay_seconds, 300);
    EXPECT_EQ(exit_requests()[0].reason, "Impossible Autocorr power, retrying from checkpoint.");
    EXPECT_FALSE(exit_requests()[0].notice);
    EXPECT_EQ(counts_at_exit, std::vector<int>({0}));
    // When the runtime cannot take the exit the pass goes on with the value.
    EXPECT_EQ(autocorr_count, 1);
    EXPECT_EQ(best_autocorr->bin, 4);
    // A lag as strong as lag 0 is possible.
    exit_requests().clear();
    v.assign(64, 0.0f);
    // Both squares are 9: only a lag strictly above lag 0 asks for the exit.
    v[0] = 3;
    v[4] = -3;
    search(v);
    EXPECT_TRUE(exit_requests().empty());
}

TEST_F(AutocorrSearch, ResultOverflowPassesThrough) {
    // The first record already reaches a limit of 1, so the error is raised from inside the search
    // and has to come out with its code and line intact.
    swi.analysis_cfg.max_signals = 1;
    std::vector<float> v = echo_transform();
    const qvex_error e = error_of([&] { search(v); });
    EXPECT_EQ(e.code, QVEX_RESULT_OVERFLOW);
    EXPECT_EQ(e.line, 259);  // written and counted, then the limit
    EXPECT_EQ(autocorr_count, 1);
}

TEST_F(AutocorrSearch, LinesFollowTheVerbosity) {
    struct verbosity_case {
        int verbosity;
        // The line for a signal appears from verbosity 1 upwards, the one for a new best only from
        // 2 to 5.
        bool signal_line, new_best_line;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {5, true, true}, {6, true, false}};
    analysis_state.icfft = long_step;
    for (const verbosity_case& c : cases) {
        SCOPED_TRACE(c.verbosity);
        verbose_level = c.verbosity;
        // Needed in each round: an equal score does not replace the best record, so without it the
        // line for a new best would appear once only.
        reset_best_signals();
        std::vector<float> v(long_fft_len, 0.0f);
        // The squares sum to 64 + 1 = 65, which gives the peak 2048 / 65 = 31.50769, shown as
        // 31.51 in the line for a new best.
        v[0] = 8;
        v[6] = 1;
        const std::string err =
            stderr_of([&] { FindAutoCorrelation(v.data(), long_fft_len, 3, swi); });
        const AUTOCORR_INFO& a = *best_autocorr;
        ASSERT_EQ(a.peak_power, static_cast<double>(2048.0f / 65.0f));
        std::string expected;
        char line[512];
        // Added first because the ranking line is printed before the line of the signal.
        if (c.new_best_line) expected += "Best autocorr updated:score=31.51, peak_power=31.51, bin=6, fft_ind=3, icfft=1\n";
        if (c.signal_line) {
            std::snprintf(line, sizeof line,
                          "Autocorr: peak=31.50769, time=%.4g, delay=0.0006144, d_freq=%.12g, chirp=1.5, fft_len=2k\n",
                          (a.time - swi.time_recorded_jd) * 86400, a.detection_freq);
            expected += line;
        }
        EXPECT_EQ(err, expected);
    }
}

TEST_F(AutocorrSearch, BothTwinsFindTheSameSignals) {
    // The comma expression asks for the AVX2 loops and then reads whether they are in use, which
    // is false on a processor without them.
    if (!(set_avx2_kernels(true), use_avx2_kernels())) GTEST_SKIP() << "no AVX2 on this processor";
    swi.analysis_cfg.autocorr_per_spectrum = 4;
    swi.analysis_cfg.autocorr_thresh = 3.0;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> input(4096);
    for (float& x : input) x = noise(random);
    // A square of 3600 keeps lag 0 above the unit noise, so no retry is asked for. The sum is then
    // near 5650, and a lag needs a square of about 4.1 to pass the threshold of 3.
    input[0] = 60;

    std::string texts[2];
    for (bool avx2 : {false, true}) {
        reset_best_signals();
        std::remove("result.qvx");
        qvex_init_state();
        std::vector<float> v = input;
        run_with_twin(avx2, [&] { FindAutoCorrelation(v.data(), 4096, 1, swi); });
        texts[avx2] = result_text() + best_autocorr->print_xml(0, 0, 1, "best_autocorr");
    }
    set_avx2_kernels(true);
    // Two searches that report nothing would also agree, so at least one record is required.
    EXPECT_NE(texts[0].find("<autocorr>"), std::string::npos);
    EXPECT_EQ(texts[0], texts[1]);
}

// ---------------------------------------------------------------------------
// The twins of the lag loops.

TEST(LagLoops, TheChoiceSkipsLagZeroAndNaNAndTakesTheLowestTie) {
    struct choice_case {
        const char* what;
        std::vector<float> squares;
        bool limited;
        // Read only when limited is true, and then strictly: a square equal to the limit is not a
        // candidate. A lag of -1 means that none was left.
        float limit;
        int lag;
    } cases[] = {
        {"lag 0 never", {100, 1, 2, 2, 1}, false, 0, 2},
        {"below a limit", {100, 1, 2, 2, 1}, true, 2, 1},
        {"nothing below", {100, 1, 2, 2, 1}, true, 1, -1},
        {"NaN never", {1, nan_f, 0.5f}, false, 0, 2},
        {"an infinite square in the first pass", {1, 2, inf_f}, false, 0, 2},
        {"only lag 0", {5}, false, 0, -1},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.squares.size());
        EXPECT_EQ(strongest_lag_plain(c.squares.data(), n, c.limited, c.limit).lag, c.lag);
        EXPECT_EQ(strongest_lag(c.squares.data(), n, c.limited, c.limit).lag, c.lag);
    }
}

#ifdef QVX_HAVE_AVX2_KERNELS

// Comparing bits tells 0 from -0 and lets a NaN match itself, neither of which a float comparison
// does.
std::uint32_t bits_of(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Inputs that stress the sum and the choice: noise of every scale, ties,
// zeros, values whose squares vanish or overflow, and NaN.
std::vector<std::vector<float>> twin_inputs() {
    std::mt19937 random(12345);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::uniform_int_distribution<int> small(-3, 3);
    // Powers of ten from -60 to 25 reach both ends of float: squares of values above about 1.8e19
    // overflow to infinity, and the smallest vanish to 0.
    std::uniform_real_distribution<float> exponent(-60.0f, 25.0f);
    std::vector<std::vector<float>> inputs;
    // An AVX2 register holds eight floats, so the lengths around 8, 16 and 32 cover a missing, a
    // partial and a nearly full remainder.
    for (int n : {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 100, 1024, 65536}) {
        std::vector<float> gauss(n), ties(n), wide(n), holes(n);
        for (int i = 0; i < n; ++i) {
            gauss[i] = noise(random) * 1000.0f;
            // Squares of -3 to 3 can only be 0, 1, 4 or 9, so long inputs are full of ties.
            ties[i] = static_cast<float>(small(random));
            wide[i] = noise(random) * std::pow(10.0f, exponent(random));
            holes[i] = i % 13 == 5 ? nan_f : (i % 29 == 3 ? inf_f : noise(random));
        }
        inputs.push_back(gauss);
        inputs.push_back(ties);
        inputs.push_back(wide);
        inputs.push_back(holes);
    }
    return inputs;
}

class LagTwins : public ::testing::Test {
protected:
    void SetUp() override {
        set_avx2_kernels(true);
        // The tests below call the AVX2 loops directly, and a processor without these instructions
        // could not run them.
        if (!use_avx2_kernels()) GTEST_SKIP() << "no AVX2 on this processor";
    }
};

TEST_F(LagTwins, TheSumAndTheSquaresAreTheSameBits) {
    for (const std::vector<float>& input : twin_inputs()) {
        SCOPED_TRACE(input.size());
        std::vector<float> plain = input, twin = input;
        const int n = static_cast<int>(input.size());
        const float a = square_lags_and_sum_plain(plain.data(), n);
        const float b = square_lags_and_sum_avx2(twin.data(), n);
        EXPECT_EQ(bits_of(a), bits_of(b)) << a << " " << b;
        // An empty vector may hand out a null pointer, which memcmp does not accept even for zero
        // bytes.
        if (n > 0) {
            EXPECT_EQ(std::memcmp(plain.data(), twin.data(), n * sizeof(float)), 0);
        }
    }
}

TEST_F(LagTwins, EveryPassChoosesTheSameLag) {
    for (const std::vector<float>& input : twin_inputs()) {
        SCOPED_TRACE(input.size());
        std::vector<float> squares = input;
        const int n = static_cast<int>(input.size());
        square_lags_and_sum_plain(squares.data(), n);
        // The passes of a search, then limits that fall between values.
        bool limited = false;
        float limit = 0.0f;
        for (int pass = 0; pass < 40; ++pass) {
            const lag_choice a = strongest_lag_plain(squares.data(), n, limited, limit);
            const lag_choice b = strongest_lag_avx2(squares.data(), n, limited, limit);
            ASSERT_EQ(a.lag, b.lag) << "pass " << pass;
            if (a.lag < 0) break;
            EXPECT_EQ(bits_of(a.value), bits_of(b.value));
            limited = true;
            // The chosen square becomes the next limit, as in a search, so each pass moves to a
            // smaller value. The input of ties has four squares at most and is used up by the
            // fifth pass.
            limit = a.value;
        }
        // No square lies below 0, so that limit must give -1 from both loops, while the infinite
        // one admits finite squares only.
        for (float between : {0.0f, 0.5f, 1.5f, 4.0f, 1e6f, inf_f}) {
            const lag_choice a = strongest_lag_plain(squares.data(), n, true, between);
            const lag_choice b = strongest_lag_avx2(squares.data(), n, true, between);
            EXPECT_EQ(a.lag, b.lag) << "below " << between;
        }
    }
}

#endif

// ---------------------------------------------------------------------------
// Lengths the search cannot take are refused with the header.

TEST(AutocorrLength, OnlyZeroOrPowersOfTwoFromThirtyTwoUpToTheSamplesPass) {
    // The work unit holds 4096 samples.
    const char* const not_a_length = "swi.analysis_cfg.autocorr_fftlen < 32 or not a power of 2";
    const char* const too_long = "swi.analysis_cfg.autocorr_fftlen > swi.nsamples";
    struct length_case {
        const char* length;
        const char* refusal;  // null: accepted
    } cases[] = {{"0", nullptr},         {"32", nullptr},     {"4096", nullptr},  {"8192", too_long},
                 {"131072", too_long},   {"16", not_a_length}, {"48", not_a_length}, {"33", not_a_length},
                 {"-64", not_a_length},  {"1", not_a_length}};
    const scoped_setting check(search_parameter_check, check_search_parameters);
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.length);
        wu_config config = small_wu_config();
        set_key(config, "autocorr_fftlen", c.length);
        const std::string text = work_unit_text(config);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        const qvex_error e = error_of([f] { qvex_parse_wu_header(f); });
        std::fclose(f);
        EXPECT_EQ(e.code, c.refusal ? QVEX_BAD_HEADER : 0);
        if (c.refusal) {
            EXPECT_EQ(e.location, c.refusal);
        }
    }
}

}  // namespace
