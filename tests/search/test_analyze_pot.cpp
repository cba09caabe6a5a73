// The power-over-time analysis: each bin's series resampled for the Gaussian
// fit, the windows of the pulse and triplet pass, the order of the passes and
// where a restart resumes them, and the errors of the calls they make. The
// searches the passes call are replaced by recorders.
#include "search/analyze_pot.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "app/aligned_alloc.h"
#include "report_fixture.h"
#include "search/detect/gaussfit.h"
#include "search/detect/pot_series.h"
#include "search/detect/pulsefind.h"
#include "search/detect/triplet.h"
#include "search/plan/pot_info.h"

namespace {

using namespace report_test;

const float nan_f = std::numeric_limits<float>::quiet_NaN();

// One call of a search, with the resume position it saw.
struct pass_call {
    char pass;  // 'g' Gaussian fit, 't' triplets, 'p' pulses
    int bin;
    int start;
    int length;
    const float* data;
    std::vector<float> values;
    float thresh;
    int freq_bin_seen;
    int activity_seen;
};

std::vector<pass_call> calls;

// The call to fail: its pass and bin, and the status it returns (or throws
// as a qvex_error when `raise` is set).
struct planned_failure {
    char pass = 0;
    int bin = -1;
    int status = 0;
    bool raise = false;
};
planned_failure failure;

int record(char pass, const float* pot, int len, int start, int bin, float thresh) {
    calls.push_back({pass, bin, start, len, pot, std::vector<float>(pot, pot + len), thresh,
                     analysis_state.pot_freq_bin, analysis_state.pot_activity});
    if (pass == failure.pass && bin == failure.bin) {
        if (failure.raise) throw qvex_error(QVEX_RESULT_OVERFLOW, "analyzeReport", 291, "in result_gaussian() overflow 1 ");
        return failure.status;
    }
    return 0;
}

int record_gauss(float* pot, int, int bin) { return record('g', pot, 0, 0, bin, 0.0f); }
int record_triplets(const float* pot, int len, int start, int bin, float t) { return record('t', pot, len, start, bin, t); }
int record_pulse(const float* pot, int len, int start, int bin, float t) { return record('p', pot, len, start, bin, t); }

// (pass, bin) of each Gaussian fit and of each bin's first window.
std::vector<std::pair<char, int>> pass_order() {
    std::vector<std::pair<char, int>> order;
    for (const pass_call& c : calls)
        if (c.pass == 'g' || c.start == 0) order.emplace_back(c.pass, c.bin);
    return order;
}

std::vector<std::pair<char, int>> bins(char pass, int first, int end) {
    std::vector<std::pair<char, int>> out;
    for (int b = first; b < end; ++b) out.emplace_back(pass, b);
    return out;
}

// Bins of both searches, triplets first within a bin.
std::vector<std::pair<char, int>> both(int first, int end) {
    std::vector<std::pair<char, int>> out;
    for (int b = first; b < end; ++b) {
        out.emplace_back('t', b);
        out.emplace_back('p', b);
    }
    return out;
}

std::vector<std::pair<char, int>> operator+(std::vector<std::pair<char, int>> a,
                                            const std::vector<std::pair<char, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The transposed spectra of `points` samples at FFT length `fft_len`: value
// b × n + t at index b × n + t, so that every window shows where it lies.
struct spectra {
    explicit spectra(int points) : size(points), data(static_cast<float*>(malloc_aligned(4ull * points + 64, 64))) {
        for (int i = 0; i < points; ++i) data[i] = static_cast<float>(i);
    }
    ~spectra() { free_aligned(data); }
    int size;
    float* data;
};

class AnalyzePot : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        calls.clear();
        failure = planned_failure();
        pot_searches = {record_gauss, record_triplets, record_pulse};
        forget_pot_work_arrays();
        analysis_state.pot_freq_bin = -1;
        analysis_state.pot_activity = 0;
    }
    void TearDown() override {
        pot_searches = {GaussFit, find_triplets, find_pulse};
        forget_pot_work_arrays();
        analysis_state.pot_freq_bin = -1;
        analysis_state.pot_activity = 0;
        ReportTest::TearDown();
    }
    // Windows of `length` values stepping by length - overlap for series of
    // n steps: beam widths pass at n / length per series.
    void use_windows(int n, int length, double overlap_factor) {
        pot_info = POT_INFO{};
        pot_info.wu_duration = 1.0;
        pot_info.beams_per_sec = static_cast<double>(n) / length;
        pot_info.pulse_beams = 1.0;
        pot_info.pot_overlap_factor = overlap_factor;
        pot_info.triplet_min = 1;
        pot_info.triplet_max = 1 << 20;
        pot_info.triplet_thresh = 9.5;
        pot_info.pulse_thresh = 12.25;
        pot_info.max_pot_len = n;
    }
};

TEST_F(AnalyzePot, WindowsCoverEachSeriesAndEndAtItsEnd) {
    // n = 2048, windows of 600 overlapping by 150: a step of 450.
    const int fft_len = 8, n = 2048;
    use_windows(n, 600, 0.25);
    spectra s(fft_len * n);
    ChirpFftPair_t pair = {0.0, 0, fft_len, 0, 1};
    ASSERT_EQ(analyze_pot(s.data, s.size, pair), 0);
    ASSERT_EQ(pot_window_table[fft_len].length, 600);
    ASSERT_EQ(pot_window_table[fft_len].overlap, 150);

    ASSERT_EQ(calls.size(), 2u * 5 * (fft_len - 1));
    const int starts[] = {0, 450, 900, 1350, 1448};
    std::size_t i = 0;
    for (int bin = 1; bin < fft_len; ++bin) {
        for (int w : starts) {
            for (char pass : {'t', 'p'}) {
                SCOPED_TRACE(testing::Message() << pass << " bin " << bin << " window " << w);
                const pass_call& c = calls[i++];
                EXPECT_EQ(c.pass, pass);
                EXPECT_EQ(c.bin, bin);
                EXPECT_EQ(c.start, w);
                EXPECT_EQ(c.length, 600);
                EXPECT_EQ(c.thresh, pass == 't' ? 9.5f : 12.25f);
                // Windows that do not start on a multiple of four are copied.
                const float* in_place = s.data + bin * n + w;
                EXPECT_EQ(c.data, w % 4 == 0 ? in_place : PulsePoT);
                EXPECT_EQ(c.values, std::vector<float>(in_place, in_place + 600));
            }
        }
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(PulsePoT) % 64, 0u);
    EXPECT_EQ(analysis_state.pot_freq_bin, -1);
    EXPECT_EQ(analysis_state.pot_activity, 0);
}

// The window lengths of the table, and windows as long as their series.
TEST_F(AnalyzePot, OneWindowWhenTheSeriesIsNoLonger) {
    const struct {
        const char* what;
        int fft_len;
        int points;
        bool angle_range_zero;
        int length;  // of every window; one per bin
    } cases[] = {
        // The recording sweeps no beam: a window is the whole series.
        {"angle range 0", 16, 16 * 96, true, 96},
        // Lengths beyond the table keep {1024, 512}, cut to the series.
        {"length of half the samples", 2048, 4096, false, 2},
        {"length of all the samples", 4096, 4096, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        forget_pot_work_arrays();
        use_windows(c.points / c.fft_len, c.points / c.fft_len, 0.25);
        if (c.angle_range_zero) pot_info.beams_per_sec = 0.0;
        pot_info.triplet_min = 100;  // pulses only
        spectra s(c.points);
        ChirpFftPair_t pair = {0.0, 0, c.fft_len, 0, 1};
        analyze_pot(s.data, s.size, pair);
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.fft_len - 1));
        for (const pass_call& call : calls) {
            EXPECT_EQ(call.pass, 'p');
            EXPECT_EQ(call.start, 0);
            EXPECT_EQ(call.length, c.length);
            EXPECT_EQ(call.values.front(), static_cast<float>(call.bin * c.length));
        }
    }
    // The default slot: series of 2 steps, windows of 1024 and overlap 512.
    EXPECT_EQ(pot_window_table[2048 % pot_window_slots].length, 1024);
    EXPECT_EQ(pot_window_table[2048 % pot_window_slots].overlap, 512);
}

// Where each pass starts from the resume position, and which searches run.
TEST_F(AnalyzePot, PassesRunInOrderAndResumeWhereTheyStopped) {
    const int fft_len = 64, n = 64;
    const struct {
        const char* what;
        int activity, freq_bin;
        int gauss_fit, pulse_find;
        bool triplets;
        std::vector<std::pair<char, int>> order;
    } cases[] = {
        {"a fresh pair", 0, -1, 1, 1, true, bins('g', 1, 64) + both(1, 64)},
        {"the driver starts the pair over", 0, 0, 1, 1, true, bins('g', 1, 64) + both(1, 64)},
        {"inside the Gaussian pass", 1, 37, 1, 1, true, bins('g', 37, 64) + both(1, 64)},
        {"after the last Gaussian bin", 1, 64, 1, 1, true, both(1, 64)},
        {"a resume bin of 0: the DC bin is never searched", 1, 0, 1, 1, true, bins('g', 1, 64) + both(1, 64)},
        {"inside the pulse and triplet pass", 2, 5, 1, 1, true, both(5, 64)},
        {"after the last pulse bin", 2, 64, 1, 1, true, {}},
        {"a Gaussian resume bin of a pair without Gaussians", 1, 37, 0, 1, true, both(1, 64)},
        {"triplets alone", 0, -1, 0, 0, true, bins('t', 1, 64)},
        {"pulses alone", 0, -1, 0, 1, false, bins('p', 1, 64)},
        {"Gaussians alone", 0, -1, 1, 0, false, bins('g', 1, 64)},
        {"nothing to search", 0, -1, 0, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        forget_pot_work_arrays();
        use_windows(n, n, 0.5);  // one window per bin
        if (!c.triplets) pot_info.triplet_min = n + 1;
        spectra s(fft_len * n);
        ChirpFftPair_t pair = {0.0, 0, fft_len, c.gauss_fit, c.pulse_find};
        analysis_state.pot_activity = c.activity;
        analysis_state.pot_freq_bin = c.freq_bin;
        ASSERT_EQ(analyze_pot(s.data, s.size, pair), 0);
        EXPECT_EQ(pass_order(), c.order);
        EXPECT_EQ(analysis_state.pot_freq_bin, -1);
        EXPECT_EQ(analysis_state.pot_activity, 0);

        // Before each bin the resume position names the bin before it, in
        // the pass in progress; the pass that follows a Gaussian pass starts
        // with none in progress.
        for (std::size_t i = 1; i < calls.size(); ++i) {
            const pass_call& prev = calls[i - 1];
            const pass_call& call = calls[i];
            if (call.bin == prev.bin && call.pass != 'g') continue;  // the same bin's next search
            const bool new_pass = (call.pass == 'g') != (prev.pass == 'g');
            EXPECT_EQ(call.freq_bin_seen, new_pass ? -1 : prev.bin) << call.pass << call.bin;
            EXPECT_EQ(call.activity_seen, new_pass ? 0 : prev.pass == 'g' ? 1 : 2) << call.pass << call.bin;
        }
    }
}

TEST_F(AnalyzePot, TheGaussianPassResamplesEachBinIntoGaussPoT) {
    const int fft_len = 16, n = 128;  // two values per Gaussian value
    use_windows(n, n, 0.5);
    pot_info.triplet_min = n + 1;
    spectra s(fft_len * n);
    ChirpFftPair_t pair = {0.0, 0, fft_len, 1, 0};
    analyze_pot(s.data, s.size, pair);
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(fft_len - 1));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GaussPoT) % 64, 0u);
    for (const pass_call& c : calls) EXPECT_EQ(c.data, GaussPoT);
    // The last bin's series, summed in pairs; the upper half stays 0.
    for (int j = 0; j < 64; ++j) {
        const float first = static_cast<float>((fft_len - 1) * n + 2 * j);
        EXPECT_EQ(GaussPoT[j], first + (first + 1.0f)) << j;
        EXPECT_EQ(GaussPoT[64 + j], 0.0f);
    }
}

TEST_F(AnalyzePot, FailuresNameTheirCallAndKeepTheLastCompletedBin) {
    const struct {
        planned_failure fail;
        int code, line;
        const char* file;
        const char* location;
        int freq_bin, activity;
    } cases[] = {
        {{'g', 10, -7}, 7, 1203, "analyzePoT", "from GaussFit", 9, 1},
        {{'g', 1, -3}, 3, 1203, "analyzePoT", "from GaussFit", -1, 0},
        {{'t', 3, -7}, 7, 3195, "analyzePoT", "from find_triplets()", 2, 2},
        {{'p', 12, -4}, 4, 3211, "analyzePoT", "from find_pulse()", 11, 2},
        // A callee's own error passes through unchanged.
        {{'p', 12, 0, true}, 9, 291, "analyzeReport", "in result_gaussian() overflow 1 ", 11, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        calls.clear();
        forget_pot_work_arrays();
        failure = c.fail;
        use_windows(64, 64, 0.5);
        spectra s(64 * 64);
        ChirpFftPair_t pair = {0.0, 0, 64, 1, 1};
        const qvex_error e = error_of([&] { analyze_pot(s.data, s.size, pair); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.file, c.file);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.location, c.location);
        EXPECT_EQ(analysis_state.pot_freq_bin, c.freq_bin);
        EXPECT_EQ(analysis_state.pot_activity, c.activity);
        analysis_state.pot_freq_bin = -1;
        analysis_state.pot_activity = 0;
    }
}

TEST_F(AnalyzePot, WorkArraysThatCannotBeHadAndWindowsThatDoNotAdvance) {
    spectra s(64 * 64);
    // Far too long a Gaussian series: the Gaussian pass cannot start ...
    swi.analysis_cfg.gauss_pot_length = 1L << 62;
    use_windows(64, 64, 0.5);
    ChirpFftPair_t gaussian = {0.0, 0, 64, 1, 0};
    qvex_error e = error_of([&] { analyze_pot(s.data, s.size, gaussian); });
    EXPECT_EQ(e.code, QVEX_CANT_ALLOCATE);
    EXPECT_EQ(e.file, "analyzePoT");
    EXPECT_EQ(e.line, 630);
    EXPECT_EQ(e.location, "GaussPoT == NULL");
    // ... but a pair without Gaussians never needs that array.
    ChirpFftPair_t pulses = {0.0, 0, 64, 0, 1};
    EXPECT_EQ(error_of([&] { analyze_pot(s.data, s.size, pulses); }).code, 0);
    EXPECT_EQ(GaussPoT, nullptr);

    // Windows of 16 overlapping by 16 on series of 64: refused, not walked
    // for ever (the header check keeps such work units out).
    forget_pot_work_arrays();
    use_windows(64, 16, 1.0);
    e = error_of([&] { analyze_pot(s.data, s.size, pulses); });
    EXPECT_EQ(e.code, QVEX_BAD_HEADER);
    EXPECT_EQ(e.line, 3170);
    EXPECT_EQ(e.location, "power-over-time window step <= 0");
}

// GetPoT: one bin's series of n values resampled to G.
class GetPoTTest : public ::testing::Test {
protected:
    static constexpr int fft_len = 8;
    static constexpr int bin = 3;

    // The spectra of series of n values: bin 3 holds `series`, every other
    // bin values that are not numbers, so a read past the series shows.
    std::vector<float> spectra_with(const std::vector<float>& series) {
        const int n = static_cast<int>(series.size());
        std::vector<float> t(static_cast<std::size_t>(fft_len) * n + 16, nan_f);
        std::copy(series.begin(), series.end(), t.begin() + bin * n);
        return t;
    }
    static std::vector<float> series_of(int n) {
        std::vector<float> s(n);
        for (int i = 0; i < n; ++i) s[i] = 1.0f + 0.37f * i + 0.05f * (i % 7);
        return s;
    }
    std::vector<float> resample(const std::vector<float>& series, int g) {
        const std::vector<float> t = spectra_with(series);
        std::vector<float> out(g + 1, -1.0f);
        EXPECT_EQ(GetPoT(t.data(), fft_len * static_cast<int>(series.size()), fft_len, out.data(), g, bin), 0);
        EXPECT_EQ(out[g], -1.0f);  // nothing written past G
        out.pop_back();
        return out;
    }
};

TEST_F(GetPoTTest, ASeriesAsLongAsTheOutputIsCopied) {
    const std::vector<float> s = series_of(64);
    EXPECT_EQ(resample(s, 64), s);
}

TEST_F(GetPoTTest, ALongerSeriesIsSummedInGroups) {
    for (int r : {2, 4, 8, 64}) {
        SCOPED_TRACE(r);
        const std::vector<float> s = series_of(64 * r);
        const std::vector<float> out = resample(s, 64);
        for (int j = 0; j < 64; ++j) {
            double sum = 0;
            for (int k = 0; k < r; ++k) sum += s[j * r + k];
            EXPECT_NEAR(out[j], sum, 1e-6 * sum) << j;
        }
    }
}

TEST_F(GetPoTTest, AShorterSeriesIsSpreadAndBlended) {
    // r = 2: output 2k is (s[k] + s[k-1]) / 4 (s[0] / 2 at k = 0), 2k + 1 is s[k] / 2.
    std::vector<float> s = series_of(32);
    std::vector<float> out = resample(s, 64);
    for (int k = 0; k < 32; ++k) {
        EXPECT_FLOAT_EQ(out[2 * k], k == 0 ? s[0] / 2 : (s[k] + s[k - 1]) / 4) << k;
        EXPECT_FLOAT_EQ(out[2 * k + 1], s[k] / 2) << k;
    }
    // r = 4: weights 2/4, 3/4, 1 and 3/4 on the value, the rest on the
    // neighbour before (the first two) or after (the last).
    s = series_of(16);
    out = resample(s, 64);
    for (int k = 0; k < 16; ++k) {
        const double v = s[k] / 4.0;
        const double before = k > 0 ? s[k - 1] / 4.0 : v;
        const double after = k < 15 ? s[k + 1] / 4.0 : v;
        EXPECT_NEAR(out[4 * k], 0.5 * v + 0.5 * before, 1e-6) << k;
        EXPECT_NEAR(out[4 * k + 1], 0.75 * v + 0.25 * before, 1e-6) << k;
        EXPECT_NEAR(out[4 * k + 2], v, 1e-6) << k;
        EXPECT_NEAR(out[4 * k + 3], 0.75 * v + 0.25 * after, 1e-6) << k;
    }
}

// Lengths that do not divide each other: output j is the sum over the
// stretch [j n / G, (j + 1) n / G), parts of a value counting in proportion.
TEST_F(GetPoTTest, LengthsThatDoNotDivideUseEveryValueOnce) {
    for (const auto& lengths : std::vector<std::pair<int, int>>{{96, 64}, {40, 64}, {64, 48}, {64, 60}, {7, 64}, {1000, 3}}) {
        const int n = lengths.first, g = lengths.second;
        SCOPED_TRACE(testing::Message() << n << " into " << g);
        const std::vector<float> s = series_of(n);
        const std::vector<float> out = resample(s, g);
        // The area under the series up to x.
        auto area = [&](double x) {
            const int whole = static_cast<int>(std::floor(x));
            double a = 0;
            for (int i = 0; i < whole && i < n; ++i) a += s[i];
            if (whole < n) a += (x - whole) * s[whole];
            return a;
        };
        double total = 0, expected_total = 0;
        for (int j = 0; j < g; ++j) {
            const double q = static_cast<double>(n) / g;
            const double want = area((j + 1) * q) - area(j * q);
            EXPECT_NEAR(out[j], want, 1e-5 * want) << j;
            total += out[j];
        }
        for (float v : s) expected_total += v;
        EXPECT_NEAR(total, expected_total, 1e-5 * expected_total);
    }
}

TEST_F(GetPoTTest, ABinOutsideTheSpectrumGivesZeros) {
    const std::vector<float> t = spectra_with(series_of(64));
    std::vector<float> out(64, -1.0f);
    for (int b : {-1, fft_len, fft_len + 5}) {
        GetPoT(t.data(), fft_len * 64, fft_len, out.data(), 64, b);
        EXPECT_EQ(out, std::vector<float>(64, 0.0f)) << b;
    }
    GetPoT(t.data(), fft_len * 64, 0, out.data(), 64, 0);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
}

}  // namespace
