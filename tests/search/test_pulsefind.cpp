// The pulse search on small power series with a known answer: the fold a
// pulse train is reported at, the candidates offered before it, the window's
// time bin, the display and prune thresholds, the levels of short windows,
// the diagnostic lines, and the threshold cache's bounds and values.
#include "search/detect/pulsefind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "search/kernels/cpu_features.h"
#include "search/plan/gamma.h"
#include "search/plan/pot_info.h"
#include "search/report/signal_report.h"
#include "tests/search/twin_runs.h"

namespace {

using namespace report_test;

// ---------------------------------------------------------------------------
// The folds of a window as the search defines them, written out plainly
// (no pruning, no cache) to hold the search against.

struct fold_id {
    int n, p, level, m, s, index;
};

int levels_of(int len) {
    if (len < 32) return 1;
    int log2 = 0;
    while ((2 << log2) <= len) ++log2;
    return log2 - 3;
}

std::vector<fold_id> folds_of(int len) {
    std::vector<fold_id> folds;
    const int h = levels_of(len);
    const long l = len;
    const long first[] = {l / 2, 3 * l / 5, 4 * l / 6};
    const long last[] = {2 * l / 3, 3 * l / 4, 4 * l / 5};
    for (int n = 3; n <= 5; ++n) {
        for (long p = last[n - 3]; p > first[n - 3]; --p) {
            int m = static_cast<int>(p) / (n - 1);
            if (m == 0) continue;
            for (int level = 0; level < h; ++level) {
                if (level > 0) m /= 2;
                folds.push_back({n, static_cast<int>(p), level, m, n << level, m + 3 * (h - level) + 2 - n});
            }
        }
    }
    return folds;
}

float fresh_threshold(int m, int s) {
    const float target = static_cast<float>(-pot_info.pulse_thresh - std::log(static_cast<double>(m)));
    return invert_log_gamma_q(target, static_cast<float>(s), 1e-4f) / static_cast<float>(s);
}

// The window's reported pulse: the first fold, in the search's order, with
// the largest margin of its power over its threshold.
struct reference_pulse {
    bool found = false;
    float period = 0, power = 0, threshold = 0;
    int level = 0, samples = 0;
    std::vector<float> fold;
};

reference_pulse reference_search(const std::vector<float>& pot, float display) {
    const int len = static_cast<int>(pot.size());
    float sum = 0;
    for (float v : pot) sum += v;
    const float mean = (1.0f / static_cast<float>(len)) * sum;
    const float per_term[] = {1.0f / 3.0f, 0.25f, 0.2f};
    const float per_span[] = {0.5f, 1.0f / 3.0f, 0.25f};
    reference_pulse best;
    float margin = 0;
    std::vector<float> fold;
    float period = 0;
    for (const fold_id& f : folds_of(len)) {
        if (f.level == 0) {
            fold.assign(f.m, 0.0f);
            for (int i = 0; i < f.m; ++i) {
                float v = pot[i];
                for (int k = 1; k < f.n; ++k) v += pot[i + (k * f.p + (f.n - 1) / 2) / (f.n - 1)];
                fold[i] = v;
            }
            period = static_cast<float>(f.p) * per_span[f.n - 3];
        } else {
            const int half = (static_cast<int>(fold.size()) + 1) / 2;
            for (int i = 0; i < f.m; ++i) fold[i] += fold[i + half];
            fold.resize(f.m);
            period *= 0.5f;
        }
        const float top = std::max(0.0f, *std::max_element(fold.begin(), fold.end()));
        const float power = top * (f.level == 0 ? per_term[f.n - 3] : 1.0f / static_cast<float>(f.s));
        const float t = fresh_threshold(f.m, f.s);
        const float shown = mean * (display * t + (1.0f - display));
        const float threshold = mean * t;
        if (power > shown && power > margin + threshold) {
            margin = power - threshold;
            best = {true, period, power, threshold, f.level, f.s, fold};
        }
    }
    return best;
}

// ---------------------------------------------------------------------------

// Background 1 with pulses of `height` every `period` values from `phase`.
std::vector<float> pulse_train(int len, int period, int phase, float height) {
    std::vector<float> pot(len, 1.0f);
    for (int i = phase; i < len; i += period) pot[i] = height;
    return pot;
}

std::vector<float> noise(int len, unsigned seed) {
    std::mt19937 random(seed);
    std::exponential_distribution<float> power(1.0f);
    std::vector<float> pot(len);
    for (float& v : pot) v = power(random);
    return pot;
}

std::vector<pulse> pulses_in(const std::string& text) {
    std::vector<pulse> out;
    const std::string end = "</pulse>\n";
    for (auto at = text.find("<pulse>"); at != std::string::npos; at = text.find("<pulse>", at + 1)) {
        const auto stop = text.find(end, at);
        out.emplace_back(text.substr(at, stop + end.size() - at), "pulse");
    }
    return out;
}

std::string excess_line(const char* label, float threshold, float power) {
    char line[200];
    std::snprintf(line, sizeof line, "%s\tthreshold %.7g; unscaled peak power: %.7g exceeds threshold for %.4g%%\n",
                  label, threshold, power, (power - threshold) / threshold * 100.0f);
    return line;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at + 1 - from));
        from = at + 1;
    }
    return lines;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(text))
        if (line.compare(0, start.size(), start) == 0) out.push_back(line);
    return out;
}

// Empties every entry but the self-test one (index 0), which the search
// fills only when it starts its thresholds, once per pulse threshold: a test
// that runs after another one in the same process sees it as a first one.
void empty_threshold_cache() {
    if (t_funct_tab != nullptr && t_funct_tab_length() > 1)
        std::memset(t_funct_tab + 1, 0, sizeof(t_funct_entry) * (t_funct_tab_length() - 1));
}

class PulseSearch : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        analysis_state.icfft = short_step;
        pot_info = POT_INFO{};
        pot_info.pulse_thresh = swi.analysis_cfg.pulse_thresh;
        pot_info.pulse_beams = 1.0;
        swi.analysis_cfg.pulse_display_thresh = 0.5;
        // Each test sees which thresholds its own searches compute.
        empty_threshold_cache();
    }

    void TearDown() override {
        set_avx2_kernels(true);
        ReportTest::TearDown();
    }

    // Searches `pot` and returns what it wrote to standard error.
    std::string search(const std::vector<float>& pot, int time_offset = 0, int bin = 7) {
        return stderr_of([&] { find_pulse(pot.data(), static_cast<int>(pot.size()), time_offset, bin, 0.0f); });
    }
};

TEST(PulseTables, TheLargestIndexIsTheLargestOfAllFolds) {
    for (int len : {1, 3, 4, 5, 6, 7, 10, 12, 15, 16, 24, 31, 32, 33, 36, 48, 63, 64, 96, 99, 128, 1000, 4096, 40960}) {
        SCOPED_TRACE(len);
        int largest = 0;
        for (const fold_id& f : folds_of(len)) largest = std::max(largest, f.index);
        EXPECT_EQ(largest_threshold_index(len), largest);
    }
    // Where a table of (max + 2)/3 + 3 trunc(log2 max - 3) - 1 entries ends
    // short: 17 entries for 36, 27 for 64.
    EXPECT_EQ(largest_threshold_index(36), 17);
    EXPECT_EQ(largest_threshold_index(64), 29);
}

TEST(PulseTables, LevelsByWindowLength) {
    const struct {
        int len, levels;
    } cases[] = {{5, 1}, {31, 1}, {32, 2}, {63, 2}, {64, 3}, {127, 3}, {128, 4}, {4096, 9}, {32768, 12}};
    for (const auto& c : cases) EXPECT_EQ(pulse_levels(c.len), c.levels) << c.len;
}

// The run's longest window is that of its longest series; without beam
// widths in the recording a window is its whole series.
void set_longest_window(int len) {
    pot_info.max_pot_len = len;
    int window = 0, overlap = 0;
    get_pot_len(len, &window, &overlap);
    ASSERT_EQ(window, len);
}

TEST_F(PulseSearch, TheCacheHoldsEveryIndexOfTheLongestWindow) {
    // Lengths where a table sized for windows of pulse_max values by
    // (max + 2)/3 + 3 trunc(log2 max - 3) - 1 falls short: multiples of 3,
    // powers of two, short windows.
    for (int len : {12, 15, 36, 64, 96, 128, 4096}) {
        SCOPED_TRACE(len);
        set_longest_window(len);
        search(noise(len, 3));
        EXPECT_GT(t_funct_tab_length(), largest_threshold_index(len));
    }
}

TEST_F(PulseSearch, TheFirstSearchSizesForTheRunsLongestWindow) {
    set_longest_window(40960);
    search(noise(31, 3));
    EXPECT_GT(t_funct_tab_length(), largest_threshold_index(40960));
    // A window longer than the run's longest (a caller's fault) still fits.
    set_longest_window(64);
    search(noise(5000, 4));
    EXPECT_GT(t_funct_tab_length(), largest_threshold_index(5000));
}

TEST_F(PulseSearch, CachedThresholdsAreTheFreshOnes) {
    swi.analysis_cfg.pulse_display_thresh = 0.0;  // no pruning: every level's threshold is cached
    const int len = 256;
    search(noise(len, 5));
    ASSERT_GT(t_funct_tab_length(), largest_threshold_index(len));
    // The self-test entry.
    const float self_test = invert_log_gamma_q(static_cast<float>(-1.791759469228055 - pot_info.pulse_thresh), 1000.0f,
                                               1e-4f) *
                            (1.0f / 1000.0f);
    EXPECT_EQ(t_funct_tab[0].key, 1000);
    EXPECT_EQ(t_funct_tab[0].threshold, self_test);

    int cached = 0;
    for (const fold_id& f : folds_of(len)) {
        const t_funct_entry entry = t_funct_tab[f.index];
        if (entry.key != f.s) continue;  // pruned, or the index taken by another fold
        ++cached;
        EXPECT_EQ(entry.threshold, fresh_threshold(f.m, f.s)) << f.m << " " << f.s;
        EXPECT_EQ(t_funct(f.m, f.s, f.index), fresh_threshold(f.m, f.s));
    }
    EXPECT_GT(cached, 0);

    // Refreshing stores what it computes; a lookup under another key
    // computes and overwrites.
    EXPECT_EQ(t_funct_refresh(20, 3, 5), fresh_threshold(20, 3));
    EXPECT_EQ(t_funct_tab[5].key, 3);
    EXPECT_EQ(t_funct(40, 24, 5), fresh_threshold(40, 24));
    EXPECT_EQ(t_funct_tab[5].key, 24);
    EXPECT_EQ(t_funct_tab[5].threshold, fresh_threshold(40, 24));
    // Outside the table: computed, nothing stored.
    EXPECT_EQ(t_funct(20, 3, t_funct_tab_length()), fresh_threshold(20, 3));
    EXPECT_EQ(t_funct(20, 3, -1), fresh_threshold(20, 3));

    // Another pulse threshold (only a test changes it) empties the cache.
    const float before = t_funct_tab[5].threshold;
    pot_info.pulse_thresh = 25.0;
    EXPECT_EQ(t_funct(40, 24, 5), fresh_threshold(40, 24));
    EXPECT_NE(t_funct_tab[5].threshold, before);
}

TEST_F(PulseSearch, WindowsOfOtherLevelCountsDoNotShareThresholds) {
    // 60 values have 2 levels and 64 have 3: the fold of 20 values of 3
    // pulses in the first and that of 17 values in the second both use
    // index 25 under key 3.
    ASSERT_EQ(20 + 3 * 2 + 2 - 3, 17 + 3 * 3 + 2 - 3);
    search(noise(64, 7));
    EXPECT_EQ(t_funct(17, 3, 25), fresh_threshold(17, 3));
    EXPECT_EQ(t_funct(20, 3, 25), fresh_threshold(20, 3));
    EXPECT_EQ(t_funct(17, 3, 25), fresh_threshold(17, 3));

    // Searches of both lengths, one after the other: every fold of the last
    // finds its own threshold.
    swi.analysis_cfg.pulse_display_thresh = 0.0;
    for (int len : {60, 64, 60}) search(noise(len, 8));
    for (const fold_id& f : folds_of(60)) EXPECT_EQ(t_funct(f.m, f.s, f.index), fresh_threshold(f.m, f.s));
}

TEST_F(PulseSearch, ThresholdsThatCannotBeTrustedStopTheSearch) {
    const std::vector<float> pot = pulse_train(64, 20, 3, 30.0f);
    pot_info.pulse_thresh = std::numeric_limits<double>::quiet_NaN();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const qvex_error e = error_of([&] { search(pot); });
        EXPECT_EQ(e.code, QVEX_CANT_ALLOCATE);
        EXPECT_EQ(e.file, "pulsefind");
        EXPECT_EQ(e.line, 717);
        EXPECT_EQ(e.location, "t_funct(6,1000,0)<0");
    }
    EXPECT_EQ(best_pulse->score, 0.0);
    // With a usable threshold the same window is searched again.
    pot_info.pulse_thresh = swi.analysis_cfg.pulse_thresh;
    search(pot);
    EXPECT_EQ(pulse_count, 1);
}

TEST_F(PulseSearch, APulseTrainIsReportedOnceAtItsPeriod) {
    const int len = 64;
    const std::vector<float> pot = pulse_train(len, 20, 3, 30.0f);
    verbose_level = 2;
    const std::string err = search(pot, 100, 9);
    EXPECT_TRUE(exit_requests().empty());

    // One record, at the fold of 3 pulses 20 apart.
    const std::vector<pulse> records = pulses_in(result_text());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(pulse_count, 1);
    const pulse& r = records[0];
    const float seconds = static_cast<float>(20.0 * short_fft_len / swi.subband_sample_rate);
    EXPECT_NEAR(r.period, seconds, 1e-12);
    EXPECT_EQ(r.len_prof, 20);

    const reference_pulse expected = reference_search(pot, 0.5f);
    ASSERT_TRUE(expected.found);
    EXPECT_EQ(expected.period, 20.0f);
    float sum = 0;
    for (float v : pot) sum += v;
    const float mean = (1.0f / len) * sum;
    EXPECT_NEAR(r.mean_power, mean, 1e-12);

    // Candidates were offered before (each a new best), the reported fold
    // last of all.
    const std::vector<std::string> lines = lines_of(err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), excess_line("D:", expected.threshold, expected.power));
    const std::vector<std::string> offered = lines_starting(err, "B:");
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(offered.back(), excess_line("B:", expected.threshold, expected.power));
    EXPECT_EQ(lines_starting(err, "Best pulse updated").size(), offered.size() + lines_starting(err, "C:").size());
    // The best is the reported fold, found at the window's centre.
    const PULSE_INFO& best = *best_pulse;
    EXPECT_EQ(best.time_bin, len / 2 + 100);
    EXPECT_EQ(best.freq_bin, 9);
    EXPECT_EQ(best.period, seconds);
    EXPECT_EQ(best.mean_power, mean);
    EXPECT_EQ(best.peak_power, expected.power / mean - 1.0f);
    EXPECT_EQ(best.thresh, static_cast<float>(static_cast<double>((1.0f / mean) * (expected.threshold - mean)) *
                                               std::sqrt(3.0)));
    EXPECT_GT(best.score, 1.0);
}

TEST_F(PulseSearch, TheReportedFoldHasTheLargestMargin) {
    // Trains of several periods in noise, in windows of real lengths; the
    // search's pruning and cache must not change which fold is reported.
    const struct {
        int len, period, phase;
        float height;
    } cases[] = {{64, 20, 3, 40.0f},    {100, 30, 7, 30.0f},  {256, 70, 11, 30.0f}, {256, 17, 2, 8.0f},
                 {1024, 300, 40, 30.0f}, {1024, 41, 5, 6.0f}, {31, 10, 1, 200.0f}, {32, 10, 4, 200.0f}};
    verbose_level = 1;
    unsigned seed = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " " << c.period);
        rebuild_best_records();
        std::vector<float> pot = noise(c.len, ++seed);
        for (int i = c.phase; i < c.len; i += c.period) pot[i] += c.height;
        const reference_pulse expected = reference_search(pot, 0.5f);
        ASSERT_TRUE(expected.found);
        const std::string err = search(pot);
        const std::vector<std::string> reported = lines_starting(err, "D:");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], excess_line("D:", expected.threshold, expected.power));
    }
}

// The profile bytes of a reported pulse as the reporter makes them from the
// fold: 0 at the fold's lowest value, 255 at its strongest.
std::vector<unsigned char> profile_bytes(const reference_pulse& r, float mean) {
    const int length = static_cast<int>(std::floor(r.period));
    const float scale = 1.0f / static_cast<float>(r.samples);
    const float lowest = *std::min_element(r.fold.begin(), r.fold.begin() + length);
    const float g = 255.0f * scale / (r.power / mean * mean - lowest * scale);
    std::vector<unsigned char> bytes;
    for (int i = 0; i < length; ++i)
        bytes.push_back(static_cast<unsigned char>(static_cast<unsigned>(static_cast<int>(g * (r.fold[i] - lowest)))));
    return bytes;
}

TEST_F(PulseSearch, TheReportedProfileIsTheFoldOfItsLevel) {
    // Trains reported at level 0 and at halvings: in windows of 3 and more
    // levels a halving is made in one pass with the next and its values only
    // when they are wanted.
    const struct {
        int len, period, phase;
        float height;
        int level;
    } cases[] = {{64, 20, 3, 30.0f, 0}, {64, 10, 3, 30.0f, 1}, {256, 20, 7, 12.0f, 2}, {256, 40, 5, 20.0f, 1}};
    unsigned seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " " << c.period);
        rebuild_best_records();
        std::remove("result.qvx");
        qvex_init_state();
        std::vector<float> pot = noise(c.len, ++seed);
        for (int i = c.phase; i < c.len; i += c.period) pot[i] += c.height;
        const reference_pulse expected = reference_search(pot, 0.5f);
        ASSERT_TRUE(expected.found);
        EXPECT_EQ(expected.level, c.level);
        search(pot);
        const std::vector<pulse> records = pulses_in(result_text());
        ASSERT_EQ(records.size(), 1u);
        float sum = 0;
        for (float v : pot) sum += v;
        const float mean = (1.0f / static_cast<float>(c.len)) * sum;
        EXPECT_EQ(*records[0].pot.bytes, profile_bytes(expected, mean));
    }
}

TEST_F(PulseSearch, AmongEqualMarginsTheFirstFoldFoundIsReported) {
    // Two trains of 3 pulses, 40 apart (1, 21, 41) and 41 apart (5, 26, 46):
    // folds of 20 values each, with the same power and threshold. Periods
    // are tried from the longest down, so the one of 41 is reported.
    std::vector<float> pot(64, 1.0f);
    for (int at : {1, 21, 41, 5, 26, 46}) pot[at] = 200.0f;
    search(pot);
    const std::vector<pulse> records = pulses_in(result_text());
    ASSERT_EQ(records.size(), 1u);
    const float seconds = static_cast<float>(20.5 * short_fft_len / swi.subband_sample_rate);
    EXPECT_NEAR(records[0].period, seconds, 1e-12);
}

TEST_F(PulseSearch, AFlatWindowOffersNothing) {
    verbose_level = 2;
    for (double display : {0.5, 1.0}) {
        for (int len : {5, 31, 64, 1024}) {
            SCOPED_TRACE(testing::Message() << display << " " << len);
            swi.analysis_cfg.pulse_display_thresh = display;
            EXPECT_EQ(search(std::vector<float>(len, 2.5f)), "");
            EXPECT_EQ(best_pulse->score, 0.0);
        }
    }
    EXPECT_EQ(result_text(), "");
}

TEST_F(PulseSearch, WindowsWithoutFoldsOrPowerOfferNothing) {
    verbose_level = 2;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::vector<float>> windows = {
        {}, {9.0f}, {1.0f, 30.0f}, {1.0f, 30.0f, 1.0f}, {30.0f, 1.0f, 1.0f, 30.0f}, std::vector<float>(64, 0.0f)};
    for (float bad : {inf, nan}) {
        std::vector<float> pot = pulse_train(64, 20, 3, 30.0f);
        pot[10] = bad;
        windows.push_back(pot);
    }
    for (const std::vector<float>& pot : windows) {
        SCOPED_TRACE(pot.size());
        EXPECT_EQ(search(pot), "");
    }
    EXPECT_EQ(find_pulse(nullptr, 0, 0, 1, 0.0f), 0);
    EXPECT_EQ(best_pulse->score, 0.0);
    EXPECT_EQ(result_text(), "");
}

TEST_F(PulseSearch, AFoldIsOfferedWhenItsRatioInDoubleBeatsTheBest) {
    // The best score is the reporter's single-precision snr / threshold. A
    // fold whose ratio, formed in double, lies above it is offered, although
    // that ratio rounded to single precision ties with the best. A window of
    // one level (no pruning) whose best fold's ratio rounds down is found
    // among a few noise windows.
    verbose_level = 2;
    std::vector<float> pot;
    double exact = 0.0, rounded = 0.0;
    for (unsigned seed = 1; seed < 100 && pot.empty(); ++seed) {
        rebuild_best_records();
        std::vector<float> trial = noise(31, seed);
        for (int i = 2; i < 31; i += 10) trial[i] += 200.0f;
        search(trial);
        exact = best_pulse->snr / best_pulse->thresh;
        rounded = best_pulse->score;
        const bool ties = static_cast<double>(static_cast<float>(exact)) == rounded;
        if (exact > rounded && rounded > 0.0 && ties) pot = trial;
    }
    ASSERT_FALSE(pot.empty());

    const struct {
        double best;
        bool offered;
    } cases[] = {{rounded, true}, {std::nextafter(exact, 2.0 * exact), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.best);
        rebuild_best_records();
        best_pulse->score = c.best;
        const std::string err = search(pot);
        EXPECT_EQ(lines_starting(err, "A:").empty(), !c.offered);
        // The reporter's own ratio ties: the best stays.
        EXPECT_TRUE(lines_starting(err, "Best pulse updated").empty());
        EXPECT_EQ(best_pulse->score, c.best);
        EXPECT_EQ(lines_starting(err, "D:").size(), 1u);
    }
}

TEST_F(PulseSearch, TheTimeBinIsTheWindowsCentre) {
    const struct {
        int len, offset, phase;
    } cases[] = {{64, 0, 3}, {64, 100, 17}, {65, 7, 0}, {99, 1000, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " " << c.offset);
        rebuild_best_records();
        search(pulse_train(c.len, c.len / 3, c.phase, 30.0f), c.offset);
        EXPECT_EQ(best_pulse->time_bin, c.len / 2 + c.offset);
    }
}

TEST_F(PulseSearch, TheDisplayFractionPlacesTheCandidateThreshold) {
    // Folds a little above the mean and far below the detection threshold.
    const std::vector<float> weak = pulse_train(64, 20, 3, 3.0f);
    swi.analysis_cfg.pulse_display_thresh = 1.0;  // candidates only above the detection threshold
    search(weak);
    EXPECT_EQ(best_pulse->score, 0.0);

    swi.analysis_cfg.pulse_display_thresh = 0.0;  // every fold above the mean
    search(weak);
    EXPECT_GT(best_pulse->score, 0.0);
    EXPECT_LT(best_pulse->score, 1.0);
    EXPECT_EQ(pulse_count, 0);  // offered, never reported

    // A fold above its detection threshold is both, with either fraction.
    for (double display : {1.0, 0.0}) {
        rebuild_best_records();
        swi.analysis_cfg.pulse_display_thresh = display;
        search(pulse_train(64, 20, 3, 30.0f));
        EXPECT_GT(best_pulse->score, 1.0) << display;
    }
    EXPECT_EQ(pulse_count, 2);
}

// Whether any threshold of a halved fold of 3 pulses (6 samples) was
// computed since the cache was emptied.
bool halving_thresholds_cached(int len) {
    for (const fold_id& f : folds_of(len))
        if (f.n == 3 && f.level == 1 && t_funct_tab[f.index].key == f.s) return true;
    return false;
}

TEST_F(PulseSearch, TheBestScorePrunesFoldsBelowTheDeepestThreshold) {
    swi.analysis_cfg.pulse_display_thresh = 0.0;
    const int len = 64;
    // Flat: every fold's power is the mean, which a best score of 0 (and a
    // display fraction of 0) does not prune ...
    search(std::vector<float>(len, 1.0f));
    EXPECT_TRUE(halving_thresholds_cached(len));
    // ... and any score above it does.
    for (double score : {0.5, 2.0}) {
        empty_threshold_cache();
        best_pulse->score = score;
        search(std::vector<float>(len, 1.0f));
        EXPECT_FALSE(halving_thresholds_cached(len)) << score;
    }

    // A score above 1 counts as 1: the prune threshold is then the deepest
    // level's detection threshold, and a fold a little above it is halved.
    empty_threshold_cache();
    std::vector<float> pot(len, 1.0f);
    float deepest = 0;
    for (const fold_id& f : folds_of(len))
        if (f.n == 3 && f.level == 2) deepest = std::max(deepest, fresh_threshold(f.m, f.s));
    // One value v at 30 puts (v + 2)/3 into every fold of 3 pulses; v is
    // chosen so that this is 1.5 times the prune threshold (mean (63 + v)/64).
    const float v = (1.5f * deepest * 63.0f / 64.0f * 3.0f - 2.0f) / (1.0f - 1.5f * deepest * 3.0f / 64.0f);
    ASSERT_GT(v, 1.0f);
    pot[30] = v;
    best_pulse->score = 1e6;
    search(pot);
    EXPECT_TRUE(halving_thresholds_cached(len));
    EXPECT_EQ(best_pulse->score, 1e6);
}

TEST_F(PulseSearch, ShortWindowsUseOneLevelAndLongerOnesMore) {
    verbose_level = 2;
    // Three pulses 10 apart in 31 and in 32 values (a window this short
    // shows only a very strong train).
    const std::string single = search(pulse_train(31, 10, 1, 200.0f));
    EXPECT_FALSE(lines_starting(single, "A:").empty());
    EXPECT_TRUE(lines_starting(single, "B:").empty());
    EXPECT_TRUE(lines_starting(single, "C:").empty());
    EXPECT_EQ(lines_starting(single, "D:").size(), 1u);

    rebuild_best_records();
    const std::string two = search(pulse_train(32, 10, 4, 200.0f));
    EXPECT_TRUE(lines_starting(two, "A:").empty());
    EXPECT_FALSE(lines_starting(two, "B:").empty());
    EXPECT_EQ(lines_starting(two, "D:").size(), 1u);

    // Pulses 10 apart in 64 values: halved folds (period 10) of folds of
    // period 20 or 21 beat every fold of level 0.
    rebuild_best_records();
    const std::string halved = search(pulse_train(64, 10, 3, 30.0f));
    EXPECT_TRUE(lines_starting(halved, "A:").empty());
    EXPECT_FALSE(lines_starting(halved, "C:").empty());
    EXPECT_EQ(lines_starting(halved, "D:").size(), 1u);
}

TEST_F(PulseSearch, LinesFollowTheVerbosity) {
    const struct {
        int verbosity;
        bool candidates, reported;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {5, true, true}, {6, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verbosity);
        rebuild_best_records();
        verbose_level = c.verbosity;
        const std::string err = search(pulse_train(64, 20, 3, 30.0f));
        EXPECT_EQ(lines_starting(err, "B:").empty(), !c.candidates);
        EXPECT_EQ(lines_starting(err, "Best pulse updated").empty(), !c.candidates);
        EXPECT_EQ(lines_starting(err, "D:").size(), c.reported ? 1u : 0u);
        EXPECT_EQ(lines_starting(err, "Pulse: ").size(), c.reported ? 1u : 0u);
    }
    EXPECT_EQ(pulse_count, 5);
}

TEST_F(PulseSearch, BothTwinsSearchAlike) {
    set_avx2_kernels(true);
    if (!use_avx2_kernels()) GTEST_SKIP() << "no AVX2 on this processor";
    verbose_level = 2;
    for (int len : {31, 64, 257, 1024}) {
        SCOPED_TRACE(len);
        std::vector<float> pot = noise(len, 20 + len);
        for (int i = 5; i < len; i += len / 3 - 1) pot[i] += len < 64 ? 200.0f : 30.0f;
        std::string out[2];
        std::string err[2];
        double score[2];
        for (int twin = 0; twin < 2; ++twin) {
            rebuild_best_records();
            std::remove("result.qvx");
            qvex_init_state();
            run_with_twin(twin == 1, [&] { err[twin] = search(pot); });
            out[twin] = result_text();
            score[twin] = best_pulse->score;
        }
        EXPECT_FALSE(err[0].empty());
        EXPECT_EQ(err[0], err[1]);
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(score[0], score[1]);
    }
}

}  // namespace
