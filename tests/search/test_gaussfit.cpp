// The Gaussian search: a beam-shaped rise and fall in one bin's power over
// time is fitted and reported with the values a double-precision fit of the
// same model gives; flat and broken series give nothing; the display
// threshold, the null threshold's default and the strict best rule; the
// filters, tables and auxiliary forms; and each AVX2 twin against its plain
// version.
#include "search/detect/gaussfit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/s_util.h"
#include "app/time_freq.h"
#include "report_fixture.h"
#include "search/detect/gaussfit_kernels.h"
#include "search/detect/pot_series.h"
#include "search/kernels/cpu_features.h"
#include "search/plan/gamma.h"
#include "search/plan/pot_info.h"
#include "search/report/signal_report.h"
#include "tests/search/twin_runs.h"

namespace {

using namespace report_test;

constexpr int L = 64;  // the generated work unit's gauss_pot_length
const float nan_f = std::numeric_limits<float>::quiet_NaN();

// ln Q(a, x) in double precision by its continued fraction (x > a + 1 here).
double log_q(double a, double x) {
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 100000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-15) break;
    }
    return -x + a * std::log(x) - std::lgamma(a) + std::log(h);
}

double expected_score(double chisq, double null_chisq, double chisq_thresh, double null_thresh) {
    const double free1 = (L - 2) / 2.0, free2 = (L - 1) / 2.0;
    const double fit = log_q(free1, std::max(free1 + 1, chisq * 0.5 * L)) - log_q(free1, L * 0.5 * chisq_thresh);
    const double flat = log_q(free2, std::max(free2 + 1, null_chisq * 0.5 * L)) - log_q(free2, L * 0.5 * null_thresh);
    return fit - flat;
}

// One template centre fitted in double precision.
struct centre_fit {
    int centre;
    double true_mean, peak, chisq, null_chisq;
};

// The fit of the Gaussian search, written from its definition: the series
// normalised to mean 1, the true mean outside a box of +-2 sigma_bins, the
// template's peak over it, and the two chi-squares.
class reference_fit {
public:
    reference_fit(const std::vector<float>& series, double spectra_per_value) : n_(spectra_per_value) {
        sigma_sq_ = static_cast<float>(pot_info.gauss_sigma_sq);
        sigma_bins_ = static_cast<int>(std::floor(static_cast<float>(pot_info.gauss_sigma) + 0.5));
        double sum = 0;
        for (float v : series) sum += v;
        for (float v : series) x_.push_back(v * L / sum);
    }

    double at(int i) const { return i >= 0 && i < L ? x_[i] : 0.0; }
    double weight(int k) const { return std::exp(-0.693 * k * k / sigma_sq_); }
    double max_value() const { return *std::max_element(x_.begin(), x_.end()); }
    int sigma_bins() const { return sigma_bins_; }

    double true_mean(int j, int half) const {
        double box = 0;
        int count = 0;
        for (int i = std::max(0, j - half); i <= std::min(L - 1, j + half); ++i, ++count) box += x_[i];
        return (L - box) / (L - count);
    }
    double peak(int j, double tm) const {
        double sum = 0, weights = 0;
        for (int k = -sigma_bins_; k <= sigma_bins_; ++k) {
            sum += (at(j + k) - tm) * weight(k);
            weights += weight(k);
        }
        return sum / weights;
    }
    centre_fit fit(int j) const {
        centre_fit f{j, true_mean(j, 2 * sigma_bins_), 0, 0, 0};
        f.peak = peak(j, f.true_mean);
        for (int k = 0; k < L; ++k) {
            const double m = (weight(k - j) * f.peak + f.true_mean) / f.true_mean;
            const double p = x_[k] / f.true_mean;
            const double w = 1 / (1 + 2 * std::sqrt(std::max(m, 1.0) - 1));
            f.chisq += n_ * (p - m) * (p - m) * w / L;
            f.null_chisq += n_ * (p - 1) * (p - 1) * w / L;
        }
        return f;
    }

private:
    double n_;
    float sigma_sq_;
    int sigma_bins_;
    std::vector<double> x_;
};

// base 1, a Gaussian of the beam's width centred off the grid, a ripple.
std::vector<float> beam_series(double amplitude, double centre) {
    std::vector<float> s(L);
    const double sigma_sq = pot_info.gauss_sigma_sq;
    for (int i = 0; i < L; ++i)
        s[i] = static_cast<float>(1 + amplitude * std::exp(-0.693 * (i - centre) * (i - centre) / sigma_sq) +
                                  0.2 * std::sin(1.7 * i));
    return s;
}

// The gaussian records of the result file, in file order.
std::vector<gaussian> gaussians_in(const std::string& text) {
    std::vector<gaussian> out;
    const std::string end = "</gaussian>\n";
    for (auto at = text.find("<gaussian>"); at != std::string::npos; at = text.find("<gaussian>", at + 1)) {
        const auto stop = text.find(end, at);
        out.emplace_back(text.substr(at, stop + end.size() - at), "gaussian");
    }
    return out;
}

// The scores of the "Gaussian:" lines, in order.
std::vector<double> scores_in(const std::string& lines) {
    std::vector<double> out;
    for (auto at = lines.find("\tscore="); at != std::string::npos; at = lines.find("\tscore=", at + 1))
        out.push_back(std::strtod(lines.c_str() + at + 7, nullptr));
    return out;
}

void expect_close(double actual, double expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

// The generated work unit (gauss_pot_length 64, a beam of 5.44 Gaussian
// bins) with four spectra behind each power-over-time value of plan step 0
// (FFT length 64), and a plan step of length 1024 for the lines.
class GaussFitTest : public ReportTest {
protected:
    static constexpr int step_1024 = 3;

    void SetUp() override {
        ReportTest::SetUp();
        swi.nsamples = 16384;
        plan_.push_back({0.0, 0, 1024, 1, 0});
        chirp_fft_pairs = plan_.data();
        num_cfft = static_cast<int>(plan_.size());
        analysis_state.icfft = short_step;
        init_pot_info(num_cfft, 16384);
        ASSERT_EQ(swi.analysis_cfg.gauss_pot_length, L);
        ASSERT_EQ(pot_info.gauss_t_offset_start, 5);
        ASSERT_EQ(pot_info.gauss_t_offset_stop, 59);
        forget_gauss_tables();
        set_avx2_kernels(true);
    }
    void TearDown() override {
        forget_gauss_tables();
        set_avx2_kernels(true);
        ReportTest::TearDown();
    }

    double chisq_thresh() const { return swi.analysis_cfg.gauss_chi_sq_thresh; }
    double null_thresh() const { return swi.analysis_cfg.gauss_null_chi_sq_thresh; }
    double peak_thresh() const { return pot_info.gauss_peak_power_thresh; }
    const int sigma_bins = 5;
};

// What GaussFit must do with `series`, worked out in double precision from
// the rules: the centres that pass the display threshold (set at the first
// one with a peak of 0 or more), those that are reportable, and the best.
struct expected_search {
    std::vector<centre_fit> reported;
    std::vector<double> reported_scores;
    centre_fit best{-1, 0, 0, 0, 0};
    double best_score = -12.0;
};

TEST_F(GaussFitTest, ABeamShapedRiseAndFallIsFittedAndReported) {
    verbose_level = 1;
    std::vector<float> pot(2 * L, 0.0f);
    const std::vector<float> series = beam_series(8.0, 30.4);
    std::copy(series.begin(), series.end(), pot.begin());
    const reference_fit ref(series, 4.0);

    expected_search want;
    double display = 0;
    int count = 0;
    for (int j = 5; j < 59; ++j) {
        const centre_fit f = ref.fit(j);
        if (f.peak < display * f.true_mean) continue;
        if (display == 0) display = peak_thresh() / 3;
        // No value lies near a threshold, so single precision decides alike.
        ASSERT_GT(std::fabs(f.chisq / chisq_thresh() - 1), 0.01) << j;
        ASSERT_GT(std::fabs(f.peak / f.true_mean / peak_thresh() - 1), 0.01) << j;
        ASSERT_GT(std::fabs(f.null_chisq / null_thresh() - 1), 0.01) << j;
        if (f.chisq > chisq_thresh()) continue;
        const bool reportable = f.peak >= f.true_mean * peak_thresh() && f.null_chisq >= null_thresh();
        if (count != 0 && !reportable) continue;
        const double score = expected_score(f.chisq, f.null_chisq, chisq_thresh(), null_thresh());
        if (score > want.best_score) {
            want.best_score = score;
            want.best = f;
        }
        if (reportable) {
            want.reported.push_back(f);
            want.reported_scores.push_back(score);
            ++count;
        }
    }
    ASSERT_EQ(want.reported.size(), 6u);  // centres 28 ... 33

    const std::string lines = stderr_of([&] { EXPECT_EQ(GaussFit(pot.data(), short_fft_len, 9), 0); });

    // The caller's series is normalised in place, and the rest left as it was.
    double mean = 0;
    for (int i = 0; i < L; ++i) mean += pot[i];
    EXPECT_NEAR(mean / L, 1.0, 1e-6);
    EXPECT_TRUE(std::all_of(pot.begin() + L, pot.end(), [](float v) { return v == 0.0f; }));

    const std::vector<gaussian> written = gaussians_in(result_text());
    const std::vector<double> scores = scores_in(lines);
    ASSERT_EQ(written.size(), want.reported.size()) << lines;
    ASSERT_EQ(scores.size(), want.reported.size());
    EXPECT_EQ(gaussian_count, 6);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const gaussian& g = written[i];
        const centre_fit& f = want.reported[i];
        SCOPED_TRACE(f.centre);
        expect_close(g.peak_power, f.peak, 1e-4, "peak");
        expect_close(g.mean_power, f.true_mean, 1e-4, "true mean");
        expect_close(g.chisqr, f.chisq, 1e-4, "chi-square");
        expect_close(g.null_chisqr, f.null_chisq, 1e-4, "null chi-square");
        expect_close(scores[i], want.reported_scores[i], 1e-4, "score");
        expect_close(g.max_power, ref.max_value(), 1e-5, "largest value");
        // The record's text holds 14 significant digits.
        expect_close(g.sigma, static_cast<float>(pot_info.gauss_sigma), 1e-12, "sigma");
        EXPECT_EQ(g.score, 0.0);  // the record's own column; the ranking score is apart
        EXPECT_EQ(g.fft_len, short_fft_len);
        const double freq = bin_to_frequency(9, short_fft_len);
        EXPECT_NEAR(g.freq, freq, 1e-12 * freq);
        // The centre's time: its middle as a fraction of the recording.
        const double t = (f.centre + 0.5) / L * pot_info.wu_duration;
        EXPECT_NEAR(g.time, place_signal(current_pair(), t, freq).time, 1e-7);
        // The series in units of its largest value / 255.
        std::vector<float> normalised(pot.begin(), pot.begin() + L);
        std::vector<unsigned char> bytes(L);
        float_to_uchar(normalised.data(), bytes.data(), L, static_cast<float>(g.max_power) * static_cast<float>(1.0 / 255));
        ASSERT_EQ(g.pot.size(), static_cast<std::size_t>(L));
        EXPECT_EQ(*g.pot.bytes, bytes);
    }
    // Each record is followed by a line feed.
    EXPECT_EQ(count_of(result_text(), "</gaussian>\n\n"), 6u);

    const GAUSS_INFO& best = *best_gaussian;
    EXPECT_EQ(best.fft_ind, want.best.centre);
    EXPECT_EQ(best.bin, 9);
    EXPECT_EQ(best.sigma, static_cast<float>(pot_info.gauss_sigma));
    EXPECT_EQ(best.freq, bin_to_frequency(9, short_fft_len));
    const double t = (want.best.centre + 0.5) / L * pot_info.wu_duration;
    const signal_place place = place_signal(current_pair(), t, best.freq);
    EXPECT_EQ(best.time, place.time);
    EXPECT_EQ(best.detection_freq, place.detection_freq);
    EXPECT_EQ(best.ra, place.ra);
    EXPECT_EQ(best.decl, place.decl);
    expect_close(best.score, want.best_score, 1e-4, "best score");
    expect_close(best.chisqr, want.best.chisq, 1e-4, "best chi-square");
    EXPECT_EQ(best.display_power_thresh, peak_thresh() * (1.0 / 3.0));
}

TEST_F(GaussFitTest, SeriesWithoutAGaussianGiveNothing) {
    const struct {
        const char* what;
        std::vector<float> series;
        bool sets_display;  // reaches the centres (and the display threshold)
    } cases[] = {
        {"flat", std::vector<float>(L, 5.0f), false},
        {"no power", std::vector<float>(L, 0.0f), false},
        {"a value not a number", [] { std::vector<float> s(L, 1.0f); s[3] = nan_f; s[30] = 40.0f; return s; }(), false},
        {"an infinite value", [] { std::vector<float> s(L, 1.0f); s[30] = std::numeric_limits<float>::infinity(); return s; }(), false},
        // One strong value: a screened bin whose fit fails the chi-square.
        {"a lone spike", [] { std::vector<float> s(L, 1.0f); s[30] = 60.0f; return s; }(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rebuild_best_records();
        std::vector<float> pot(2 * L, 0.0f);
        std::copy(c.series.begin(), c.series.end(), pot.begin());
        EXPECT_EQ(GaussFit(pot.data(), short_fft_len, 4), 0);
        EXPECT_EQ(best_gaussian->score, initial_best_gaussian_score);
        EXPECT_EQ(best_gaussian->fft_len, 0);
        EXPECT_EQ(best_gaussian->display_power_thresh != 0.0, c.sets_display);
        EXPECT_EQ(gaussian_count, 0);
    }
    EXPECT_EQ(result_text(), "");
}

// A series summing to L × c is scaled by 1/c before anything is compared:
// a series 1024 times as strong gives the same records.
TEST_F(GaussFitTest, TheSeriesIsNormalisedToMeanOne) {
    std::vector<float> a(2 * L, 0.0f), b(2 * L, 0.0f);
    const std::vector<float> series = beam_series(8.0, 30.4);
    for (int i = 0; i < L; ++i) {
        a[i] = series[i];
        b[i] = series[i] * 1024.0f;
    }
    GaussFit(a.data(), short_fft_len, 3);
    const int first_count = gaussian_count;
    const double first_best = best_gaussian->score;
    const std::string first_records = result_text();
    ASSERT_GT(first_count, 0);

    gaussian_count = signal_count = 0;
    rebuild_best_records();
    GaussFit(b.data(), short_fft_len, 3);
    EXPECT_EQ(gaussian_count, first_count);
    EXPECT_EQ(best_gaussian->score, first_best);
    EXPECT_EQ(result_text(), first_records + first_records);
    for (int i = 0; i < L; ++i) EXPECT_EQ(a[i], b[i]) << i;
}

// Once set, the display threshold skips a whole bin whose peak at its rough
// position (the strongest run of sigma_bins values, clamped to the centres)
// is below half of it times the true mean there, though another centre
// passes it: here a strong value at position 0 draws the rough position to
// the first centre, away from a Gaussian at 40.
TEST_F(GaussFitTest, TheDisplayThresholdSkipsBinsWeakWhereTheyPeak) {
    swi.analysis_cfg.gauss_chi_sq_thresh = 100.0;  // every fit counts
    std::vector<float> series = beam_series(3.0, 40.0);
    series[0] = 20.0f;
    const reference_fit ref(series, 4.0);
    // The first strongest run of five values, its middle clamped to the centres.
    int end = sigma_bins - 1;
    double strongest_run = -1;
    for (int e = sigma_bins - 1; e < L; ++e) {
        double run = 0;
        for (int i = e - sigma_bins + 1; i <= e; ++i) run += ref.at(i);
        if (run > strongest_run) {
            strongest_run = run;
            end = e;
        }
    }
    ASSERT_EQ(end, sigma_bins - 1);
    const int rough = std::clamp(sigma_bins - sigma_bins / 2, 5, 58);
    const double tm = ref.true_mean(rough, 2 * sigma_bins);
    const double boundary = 2 * ref.peak(rough, tm) / tm;
    double strongest = 0;
    for (int j = 5; j < 59; ++j) {
        const centre_fit f = ref.fit(j);
        strongest = std::max(strongest, f.peak / f.true_mean);
    }
    ASSERT_GT(strongest, 1.2 * boundary);

    for (double display : {1.05 * boundary, 0.95 * boundary}) {
        SCOPED_TRACE(display);
        rebuild_best_records();
        best_gaussian->display_power_thresh = display;
        std::vector<float> pot(2 * L, 0.0f);
        std::copy(series.begin(), series.end(), pot.begin());
        GaussFit(pot.data(), short_fft_len, 6);
        // Below the boundary the bin is fitted and its best fit becomes the best.
        EXPECT_EQ(best_gaussian->fft_len != 0, display < boundary);
        EXPECT_EQ(best_gaussian->display_power_thresh, display);
    }
}

// The first centre examined with a peak of 0 or more sets the display
// threshold to a third of the peak threshold, for this bin and later ones.
TEST_F(GaussFitTest, TheFirstExaminedCentreSetsTheDisplayThreshold) {
    pot_info.gauss_peak_power_thresh = 4.5;
    ASSERT_EQ(best_gaussian->display_power_thresh, 0.0);
    std::vector<float> pot(2 * L, 0.0f);
    const std::vector<float> series = beam_series(8.0, 30.4);
    std::copy(series.begin(), series.end(), pot.begin());
    GaussFit(pot.data(), short_fft_len, 2);
    EXPECT_EQ(best_gaussian->display_power_thresh, 4.5 * (1.0 / 3.0));
}

TEST_F(GaussFitTest, AZeroNullThresholdStandsFor1_89) {
    swi.analysis_cfg.gauss_null_chi_sq_thresh = 0.0;
    // Reportable only with the default: its null chi-square lies between
    // 1.89 and the generated work unit's 2.22.
    const float null_chisq = 2.0f;
    ASSERT_EQ(ChooseGaussEvent(30, 7, beam_series(8.0, 30.4).data(), 4.0f, 1.0f, 1.0f, null_chisq, 5.4f, 9.0f), 0);
    EXPECT_EQ(swi.analysis_cfg.gauss_null_chi_sq_thresh, 1.89);
    EXPECT_EQ(gaussian_count, 1);
    // The score's cached null term is the default's.
    expect_close(best_gaussian->score, expected_score(1.0, null_chisq, chisq_thresh(), 1.89), 1e-4, "score");
    expect_close(gauss_fit_score(0.5f, 6.0f), expected_score(0.5, 6.0, chisq_thresh(), 1.89), 1e-4, "score");
}

TEST_F(GaussFitTest, AScoreDoesNotDependOnTheScoresBeforeIt) {
    // Chi-squares below their shape + 1 (over 0.5 L) and above it, one
    // argument repeated, taken in one order and in the reverse: each pair
    // scores the same bits either way, and as the independent formula.
    const struct {
        float chisq, null_chisq;
    } cases[] = {{0.5f, 0.9f}, {0.5f, 3.0f}, {1.2f, 0.9f}, {0.98f, 1.01f}, {1.4f, 6.0f}, {0.5f, 0.9f}, {0.7f, 2.5f}};
    const int n = sizeof cases / sizeof cases[0];
    float forward[n], backward[n];
    for (int i = 0; i < n; ++i) forward[i] = gauss_fit_score(cases[i].chisq, cases[i].null_chisq);
    for (int i = n - 1; i >= 0; --i) backward[i] = gauss_fit_score(cases[i].chisq, cases[i].null_chisq);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(forward[i], backward[i]);
        expect_close(forward[i], expected_score(cases[i].chisq, cases[i].null_chisq, chisq_thresh(), null_thresh()),
                     1e-4, "score");
    }
}

TEST_F(GaussFitTest, RankingAndReporting) {
    const std::vector<float> pot = beam_series(8.0, 30.4);
    auto choose = [&](int offset, float peak, float mean, float chisq, float null_chisq) {
        return ChooseGaussEvent(offset, 11, pot.data(), peak, mean, chisq, null_chisq, 5.4f, 9.0f);
    };
    // Not reportable (peak below 3.2 × the mean) but scored before any
    // report: it becomes the best.
    choose(20, 2.0f, 1.0f, 1.0f, 3.0f);
    EXPECT_EQ(best_gaussian->fft_ind, 20);
    const double first = best_gaussian->score;
    EXPECT_GT(first, initial_best_gaussian_score);
    // The same score does not replace it; a better one does.
    choose(21, 2.0f, 1.0f, 1.0f, 3.0f);
    EXPECT_EQ(best_gaussian->fft_ind, 20);
    EXPECT_EQ(best_gaussian->score, first);
    // A larger null chi-square scores higher.
    choose(22, 2.0f, 1.0f, 1.0f, 3.5f);
    EXPECT_EQ(best_gaussian->fft_ind, 22);
    // Above the chi-square limit nothing counts.
    choose(23, 9.0f, 1.0f, 1.43f, 30.0f);
    EXPECT_EQ(best_gaussian->fft_ind, 22);
    EXPECT_EQ(gaussian_count, 0);
    // A reportable one is written, and is best only if it beats the best.
    choose(24, 4.0f, 1.0f, 1.2f, 2.3f);
    EXPECT_EQ(gaussian_count, 1);
    EXPECT_EQ(best_gaussian->fft_ind, 22);
    // After a report, candidates that are not reportable are ignored,
    // however good their fit.
    choose(25, 2.0f, 1.0f, 0.1f, 40.0f);
    EXPECT_EQ(best_gaussian->fft_ind, 22);
    // Exactly at the thresholds is reportable.
    choose(26, 3.2f, 1.0f, 1.42f, 2.22f);
    EXPECT_EQ(gaussian_count, 2);
    // A value that is not finite, or a mean that is not positive, is no
    // candidate at all.
    const float inf = std::numeric_limits<float>::infinity();
    for (auto bad : std::vector<std::vector<float>>{{nan_f, 1, 1, 3}, {4, nan_f, 1, 3}, {4, 1, nan_f, 3},
                                                    {4, 1, 1, nan_f}, {inf, 1, 1, 3}, {4, 1, 1, inf},
                                                    {4, 0, 1, 3}, {4, -1, 1, 3}}) {
        choose(27, bad[0], bad[1], bad[2], bad[3]);
    }
    EXPECT_EQ(ChooseGaussEvent(27, 11, pot.data(), 4, 1, 1, 3, 5.4f, nan_f), 0);
    EXPECT_EQ(gaussian_count, 2);
    EXPECT_EQ(best_gaussian->fft_ind, 22);
    EXPECT_EQ(gaussians_in(result_text()).size(), 2u);
}

TEST_F(GaussFitTest, LinesFollowTheVerbosity) {
    const std::vector<float> pot = beam_series(8.0, 30.4);
    auto report = [&](int verbosity, int step) {
        verbose_level = verbosity;
        analysis_state.icfft = step;
        rebuild_best_records();
        return stderr_of([&] { ChooseGaussEvent(30, 5, pot.data(), 4.5f, 1.25f, 1.0f, 3.0f, 5.4f, 9.5f); });
    };
    const std::string two = report(2, long_step);
    const double score = best_gaussian->score;
    char best_line[512];
    std::snprintf(best_line, sizeof best_line,
                  "Best gaussian updated: score=%.7g, fft_len=2048, PoT=5, Offset=30,\n"
                  "\tPeak=4.5, TrueMean=1.25,ChiSq=1,null_hyp=3,PoTMaxPower=9.5,icfft=1\n",
                  score);
    const GAUSS_INFO& g = *best_gaussian;
    char signal_line[512];
    std::snprintf(signal_line, sizeof signal_line,
                  "Gaussian: peak=4.5, mean=1.25, ChiSq=1, time=%.4g, d_freq=%.12g,\n"
                  "\tscore=%.7g, null_hyp=3, chirp=1.5, fft_len=2k\n",
                  seconds_into_recording(g.time), g.detection_freq, score);
    EXPECT_EQ(two, std::string(best_line) + signal_line);

    EXPECT_EQ(report(1, long_step), signal_line);
    EXPECT_EQ(report(6, long_step), signal_line);
    EXPECT_EQ(report(0, long_step), "");
    const std::string whole = report(1, step_1024);
    EXPECT_NE(whole.find(", fft_len=1024 \n"), std::string::npos) << whole;
}

// The peak filter sums to 1, the template is symmetric with 1 at its
// centre, and the mean scales count the positions outside each box.
TEST_F(GaussFitTest, TablesAreBuiltOnceFromTheRunsParameters) {
    std::vector<float> pot(2 * L, 1.0f);
    GaussFit(pot.data(), short_fft_len, 1);
    for (const float* table : {f_PeakFilter, f_corr, f_swsum, f_MeanScale}) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 64, 0u);
    }
    const float sigma = static_cast<float>(pot_info.gauss_sigma);
    EXPECT_EQ(f_vweight[0], 1.0f);
    for (int k = 1; k < L; ++k) {
        EXPECT_EQ(f_vweight[k], f_vweight[-k]);
        EXPECT_NEAR(f_vweight[k], std::exp(-0.693 * k * k / (sigma * sigma)), 1e-7);
    }
    double sum = 0;
    for (int k = 0; k <= 2 * sigma_bins; ++k) sum += f_PeakFilter[k];
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (int k = 0; k <= 2 * sigma_bins; ++k) EXPECT_EQ(f_PeakFilter[k], f_vweight[k - sigma_bins] * gauss_peak_scale(sigma));
    // 64 - 21 positions outside a whole box; near the ends fewer are boxed.
    for (int c = 0; c < L; ++c) {
        const int boxed = std::min(L - 1, c + 2 * sigma_bins) - std::max(0, c - 2 * sigma_bins) + 1;
        const bool cut = c < 2 * sigma_bins || c > L - 1 - 2 * sigma_bins;
        EXPECT_FLOAT_EQ(f_MeanScale[c], cut ? 1.0f / (L - boxed) : 1.0f / 43) << c;
    }

    // Later parameters do not change the tables.
    const float* before = f_PeakFilter;
    pot_info.gauss_sigma = 2.0;
    GaussFit(pot.data(), short_fft_len, 1);
    EXPECT_EQ(f_PeakFilter, before);
    EXPECT_EQ(f_PeakFilter[sigma_bins], gauss_peak_scale(sigma));
}

TEST_F(GaussFitTest, ATableThatCannotBeAllocatedIsCode4) {
    std::vector<float> pot(2 * L, 1.0f);
    pot[20] = 30.0f;
    pot_info.gauss_sigma = 1e30;  // a template wider than any table
    const qvex_error e = error_of([&] { GaussFit(pot.data(), short_fft_len, 1); });
    EXPECT_EQ(e.code, QVEX_CANT_ALLOCATE);
    EXPECT_EQ(e.file, "gaussfit");
    EXPECT_EQ(e.line, 1254);
    EXPECT_EQ(e.location, "!f_vweight");
    EXPECT_EQ(f_PeakFilter, nullptr);

    // Nothing was half built: the next call builds the tables.
    init_pot_info(num_cfft, 16384);
    EXPECT_EQ(GaussFit(pot.data(), short_fft_len, 1), 0);
    EXPECT_NE(f_MeanScale, nullptr);
}

// Whatever pot_t_offset makes of the centres, no table and no position
// outside the series is read: the values past the series here are not
// numbers, and no fit may see them.
TEST_F(GaussFitTest, CentresStayWithinTheSeriesWhateverTheOffset) {
    for (int start : {-40, -3, 0, 10, 31, 32, 100}) {
        SCOPED_TRACE(start);
        forget_gauss_tables();
        rebuild_best_records();
        gaussian_count = signal_count = 0;
        pot_info.gauss_t_offset_start = start;
        pot_info.gauss_t_offset_stop = L - start;
        std::vector<float> buffer(3 * L, nan_f);
        float* pot = buffer.data() + L;
        const std::vector<float> series = beam_series(8.0, 30.4);
        std::copy(series.begin(), series.end(), pot);
        EXPECT_EQ(GaussFit(pot, short_fft_len, 1), 0);
        EXPECT_TRUE(std::isfinite(best_gaussian->score));
        // Centres 28 ... 33 fit the Gaussian.
        EXPECT_EQ(gaussian_count > 0, start <= 31);
    }
}

TEST_F(GaussFitTest, FiltersAndAuxiliaryFormsAgreeWithTheirDefinitions) {
    const std::vector<float> series = beam_series(6.0, 22.7);
    const reference_fit ref(series, 4.0);
    std::vector<float> pot(2 * L, 0.0f);
    std::copy(series.begin(), series.end(), pot.begin());
    GaussFit(pot.data(), short_fft_len, 1);  // normalises pot and builds the tables

    // Read past either end of x: positions there must read as 0.
    std::vector<float> guarded(3 * L, nan_f);
    std::copy(pot.begin(), pot.begin() + L, guarded.begin() + L);
    const float* x = guarded.data() + L;
    for (int first : {0, 3, 5, 20}) {
        SCOPED_TRACE(first);
        std::vector<float> corr(L + 2 * sigma_bins + 2, -1.0f), swsum(L + 4 * sigma_bins + 2, -1.0f);
        convolve_offsets(x, L, f_PeakFilter, 2 * sigma_bins + 1, corr.data(), first);
        box_true_mean(x, L, 4 * sigma_bins + 1, f_MeanScale, swsum.data(), first, static_cast<float>(L));
        for (int j = first; j < L - first; ++j) {
            const double tm = ref.true_mean(j, 2 * sigma_bins);
            EXPECT_NEAR(swsum[j + 2 * sigma_bins], tm, 1e-5) << j;
            // The filter minus the true mean is the template's peak there.
            EXPECT_NEAR(corr[j + sigma_bins] - tm, ref.peak(j, tm), 1e-5) << j;
            const float tmf = static_cast<float>(tm);
            EXPECT_NEAR(gauss_peak_at(x, L, j, sigma_bins, f_vweight, tmf, gauss_peak_scale(static_cast<float>(pot_info.gauss_sigma))),
                        ref.peak(j, tm), 1e-5);
            EXPECT_NEAR(gauss_true_mean(x, L, j, 2 * sigma_bins, L), tm, 1e-5);
        }
        EXPECT_EQ(corr[first + sigma_bins - 1], -1.0f);  // nothing before the first centre
    }
    EXPECT_TRUE(std::isnan(gauss_true_mean(x, L, 30, L, L)));  // no position left outside

    // Both chi-square forms against the definition.
    std::vector<float> by_distance(L);
    for (int k = 0; k < L; ++k) by_distance[k] = f_vweight[k];
    for (int j : {10, 22, 23, 50}) {
        const centre_fit f = ref.fit(j);
        const float peak = static_cast<float>(f.peak), tm = static_cast<float>(f.true_mean);
        const gauss_chi_squares four = gauss_chi_square(x, L, j, peak, tm);
        const gauss_chi_squares one = gauss_chi_square(x, L, j, peak, tm, by_distance.data());
        for (const gauss_chi_squares& c : {four, one}) {
            expect_close(c.chisq, f.chisq, 1e-4, "chi-square");
            expect_close(c.null_chisq, f.null_chisq, 1e-4, "null chi-square");
        }
    }
}

// Each AVX2 twin gives the plain version's bits, at lengths that leave every
// kind of remainder.
class GaussKernelTwins : public ::testing::Test {
protected:
    void SetUp() override {
        set_avx2_kernels(true);
        if (!use_avx2_kernels()) GTEST_SKIP() << "no AVX2 on this processor";
    }
    void TearDown() override { set_avx2_kernels(true); }

    static std::vector<float> powers(int n, unsigned seed) {
        std::mt19937 random(seed);
        std::exponential_distribution<float> power(1.0f);
        std::vector<float> v(n);
        for (float& x : v) x = power(random);
        return v;
    }
};

TEST_F(GaussKernelTwins, SumsScalingAndRuns) {
    for (int n : {1, 3, 4, 7, 8, 9, 31, 64, 65, 100, 1000}) {
        SCOPED_TRACE(n);
        const std::vector<float> v = powers(n, 10 + n);
        const auto sums = plain_and_avx2([&] { return sum_in_lanes(v.data(), n); });
        EXPECT_EQ(sums.first, sums.second);
        EXPECT_EQ(sums.first, sum_in_lanes_plain(v.data(), n));

        const auto scaled = plain_and_avx2([&] {
            std::vector<float> w = v;
            const float top = scale_and_max(w.data(), n, 0.37f);
            return std::make_pair(top, w);
        });
        EXPECT_EQ(scaled.first, scaled.second);

        for (int width : {1, 2, 5, 8, 13}) {
            if (width > n) continue;
            const auto runs = plain_and_avx2([&] { return strongest_run(v.data(), n, width); });
            EXPECT_EQ(runs.first, runs.second) << width;
        }
        // Equal runs everywhere: the first is the strongest.
        const std::vector<float> flat(n, 2.0f);
        const auto first = plain_and_avx2([&] { return strongest_run(flat.data(), n, 1); });
        EXPECT_EQ(first.first, 0);
        EXPECT_EQ(first.second, 0);
    }
}

TEST_F(GaussKernelTwins, ConvolutionAndChiSquares) {
    for (int n : {16, 33, 64, 100, 257}) {
        const std::vector<float> x = powers(n, 100 + n);
        for (int h_len : {1, 3, 11, 21}) {
            SCOPED_TRACE(testing::Message() << n << " " << h_len);
            const std::vector<float> h = powers(h_len, 7);
            for (int first : {0, 2, 10}) {
                const auto y = plain_and_avx2([&] {
                    std::vector<float> out(n, -1.0f);
                    convolve_centres(x.data(), n, h.data(), h_len, out.data(), first, n - first);
                    return out;
                });
                EXPECT_EQ(y.first, y.second);
            }
        }
        std::vector<float> weights(2 * n - 1);
        for (int k = 0; k < 2 * n - 1; ++k) weights[k] = std::exp(-0.05f * (k - n + 1) * (k - n + 1));
        const float* centred = weights.data() + n - 1;
        const chi_square_centre centres[] = {{n / 3, 2.5f, 0.8f}, {n / 2, 1.5f, 1.1f}, {n - 1, 0.5f, 0.9f}};
        for (int count : {1, 2}) {
            for (int first = 0; first + count <= 3; ++first) {
                const auto sums = plain_and_avx2([&] {
                    chi_square_sums out[2];
                    chi_square_sums_of(x.data(), n, centred, centres + first, count, out);
                    std::vector<float> flat;
                    for (int i = 0; i < count; ++i) flat.insert(flat.end(), {out[i].chi, out[i].null});
                    return flat;
                });
                EXPECT_EQ(sums.first, sums.second) << n << " " << count << " " << first;
                const chi_square_sums one = chi_square_sums_plain(x.data(), n, centred, centres[first]);
                EXPECT_EQ(sums.first[0], one.chi);
                EXPECT_EQ(sums.first[1], one.null);
            }
        }
    }
}

TEST_F(GaussKernelTwins, GroupSums) {
    for (int group : {2, 3, 4, 8, 16, 64, 1024}) {
        for (int count : {1, 7, 8, 9, 64, 67}) {
            SCOPED_TRACE(testing::Message() << group << " x " << count);
            const std::vector<float> v = powers(group * count, group + count);
            const auto sums = plain_and_avx2([&] {
                std::vector<float> out(count, -1.0f);
                sum_groups(v.data(), group, count, out.data());
                return out;
            });
            EXPECT_EQ(sums.first, sums.second);
            for (int j = 0; j < count; ++j) {
                double expected = 0;
                for (int k = 0; k < group; ++k) expected += v[j * group + k];
                EXPECT_NEAR(sums.first[j], expected, 1e-4 * expected);
            }
        }
    }
}

}  // namespace
