// Reporting a signal: its sky position and placing, the write into the
// result file, the overflow rule, the retries on implausible values, and the
// pulse and triplet reporters with their records, envelopes and lines.
#include "search/report/signal_report.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "app/time_freq.h"
#include "report_fixture.h"

namespace {

using namespace report_test;

// Comparisons with NaN are false, so a limit tested only as "value > limit" lets it through; the
// retry cases below use it to show which reporters catch it.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

coordinate_t point(double time, double ra, double dec) {
    coordinate_t c;
    c.time = time;
    c.ra = ra;
    c.dec = dec;
    return c;
}

// Fixture for interpolate_ra_dec, which reads its track through the global swi rather than taking
// it as an argument.
class SkyPosition : public ReportTest {
protected:
    // Copies the track into the fixture before handing out its address, because swi.coords is a
    // raw pointer and the storage has to outlive the call that set it. An empty track becomes a
    // null pointer with count 0.
    void use_track(const std::vector<coordinate_t>& track) {
        track_ = track;
        swi.coords = track_.empty() ? nullptr : track_.data();
        swi.num_coords = track_.size();
    }
    // Owns the points swi.coords refers to. Change it only through use_track: an assignment may
    // move the storage and leave swi pointing at the old one.
    std::vector<coordinate_t> track_;
};

// The numbers are exact in binary, so results are compared with EXPECT_EQ. At time -2 the first
// segment gives RA 1 - 2 = -1 h, which wraps to 23, and declination 10 - 20 = -10. At time 3 the
// last gives 2 + 8 × 2 = 18 and 20 + 40 × 2 = 100: declination is not clamped at 90. Across 0 h
// the shorter way round is taken, 23.5 to 24.5, so 0.75 gives 24.25 and wraps to 0.25. Only values
// beyond 24 or below 0 wrap.
TEST_F(SkyPosition, InterpolatesOnTheSegmentOfTheTime) {
    const std::vector<coordinate_t> bent = {point(0, 1, 10), point(1, 2, 20), point(2, 10, 60)};
    struct sky_case {
        const char* what;
        std::vector<coordinate_t> track;
        double time, ra, decl;
    } cases[] = {
        {"inside the first segment", bent, 0.5, 1.5, 15},
        {"inside the last segment", bent, 1.5, 6, 40},
        {"on the middle point", bent, 1, 2, 20},
        {"before the first point: the first segment extrapolated", bent, -2, 23, -10},
        {"after the last point: the last segment extrapolated", bent, 3, 18, 100},
        {"RA rising across 0 h, before it", {point(0, 23.5, 5), point(1, 0.5, 6)}, 0.25, 23.75, 5.25},
        {"RA rising across 0 h, after it", {point(0, 23.5, 5), point(1, 0.5, 6)}, 0.75, 0.25, 5.75},
        {"RA falling across 0 h", {point(0, 0.5, 0), point(1, 23.5, 0)}, 0.75, 23.75, 0},
        {"exactly 24 h stays 24 h", {point(0, 23, 0), point(1, 1, 0)}, 0.5, 24, 0},
        {"exactly 0 h stays 0 h", {point(0, 1, 0), point(1, 23, 0)}, 0.5, 0, 0},
        {"a track of one point stands still", {point(0, 7, -3)}, 5, 7, -3},
        {"no track at all", {}, 5, 0, 0},
    };
    for (const sky_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_track(c.track);
        // No case expects -1, so an output left unwritten shows up, also for the empty track,
        // where zeros must be stored.
        double ra = -1, decl = -1;
        interpolate_ra_dec(&ra, &decl, c.time);
        EXPECT_EQ(ra, c.ra);
        EXPECT_EQ(decl, c.decl);
    }
}

TEST_F(SkyPosition, ATimeOnAPointTakesTheSegmentThatEndsThere) {
    // From the first segment, 23.9 h + 0.2 h wraps to 0.1 h with the rounding
    // of 24.1 - 24; the second segment would give 0.1 exactly.
    use_track({point(0, 23.9, 1), point(1, 0.1, 2), point(2, 0.3, 3)});
    double ra = 0, decl = 0;
    interpolate_ra_dec(&ra, &decl, 1.0);
    // The rounding error is the only trace of which segment was used, so the inequality is the
    // real check here; the tolerance below just confirms that the value is otherwise right.
    EXPECT_NE(ra, 0.1);
    EXPECT_NEAR(ra, 0.1, 1e-12);
    EXPECT_EQ(decl, 2);
    // A right ascension crossing 0 h: 23.9 h to 0.1 h runs through 24 h.
    interpolate_ra_dec(&ra, &decl, 0.25);
    // The end point counts as 24.1 h, so a quarter of the way is 23.9 + 0.25 × 0.2 = 23.95, and
    // three quarters is 24.05, which wraps to 0.05.
    EXPECT_NEAR(ra, 23.95, 1e-12);
    interpolate_ra_dec(&ra, &decl, 0.75);
    EXPECT_NEAR(ra, 0.05, 1e-12);
}

// place_signal gets only an offset in seconds and a frequency. FFT length and chirp rate come from
// the plan entry that analysis_state.icfft selects, and the sky position from the date it computes
// itself.
TEST_F(ReportTest, PlacingTakesTheCurrentStepAndTheFusedTime) {
    analysis_state.icfft = long_step;
    const ChirpFftPair_t& pair = plan_[long_step];
    // An offset whose days differ between the fused and the two-step sums
    // (near a real recording date that takes millions of tries).
    swi.time_recorded_jd = 0.001;
    // Zero means that no offset was found; the search starts at k = 1, so a found one is never 0.
    double t = 0;
    for (int k = 1; k < 100000; ++k) {
        const double candidate = k * 0.0371;
        const double fused = std::fma(candidate, 1.0 / 86400.0, swi.time_recorded_jd);
        // The offset must separate the fused sum from both plain forms, division by 86400 and
        // multiplication by its reciprocal. If either agreed with it, the exact comparison of
        // s.time below could not tell the two apart.
        if (fused != swi.time_recorded_jd + candidate / 86400.0 &&
            fused != swi.time_recorded_jd + candidate * (1.0 / 86400.0)) {
            t = candidate;
            break;
        }
    }
    ASSERT_NE(t, 0) << "no offset tells the fused sum apart";

    const double freq = bin_to_frequency(100, pair.fft_len);
    spike s;
    place_signal(s, t, freq);
    EXPECT_EQ(s.fft_len, pair.fft_len);
    EXPECT_EQ(s.chirp_rate, pair.chirp_rate);
    EXPECT_EQ(s.freq, freq);
    // The drift is taken over t, the seconds since the start of the recording, not over the
    // absolute date stored in s.time.
    EXPECT_EQ(s.detection_freq, wrap_frequency_to_band(freq, pair.chirp_rate, t));
    EXPECT_NE(s.detection_freq, s.freq);  // the chirp moved it
    EXPECT_EQ(s.time, std::fma(t, 1.0 / 86400.0, swi.time_recorded_jd));
    double ra = 0, decl = 0;
    // The position is looked up with the finished date, so time has to be set before ra and decl.
    interpolate_ra_dec(&ra, &decl, s.time);
    EXPECT_EQ(s.ra, ra);
    EXPECT_EQ(s.decl, decl);
    // Nothing else of the record is touched.
    EXPECT_EQ(s.peak_power, 0);
    EXPECT_EQ(s.q_pix, 0);
    EXPECT_EQ(s.barycentric_freq, 0);
}

// FFT number i of length n is centred at (i + 0.5) × n samples, so index 3 at 2048 gives 3.5 ×
// 2048 divided by the sample rate. seconds_into_recording goes from a Julian date back to seconds:
// half a day is 43200.
TEST_F(ReportTest, TheTimeOfAnFftIsItsMiddle) {
    EXPECT_EQ(fft_time_offset(0, 64), 0.5 * 64 / swi.subband_sample_rate);
    EXPECT_EQ(fft_time_offset(3, 2048), 3.5 * 2048 / swi.subband_sample_rate);
    EXPECT_EQ(seconds_into_recording(swi.time_recorded_jd + 0.5), 43200.0);
}

TEST_F(ReportTest, AStepOutsideThePlanIsAnError) {
    // The two indices just outside the plan, one on either side; step 2 below is still accepted.
    for (int step : {-1, 3}) {
        analysis_state.icfft = step;
        EXPECT_EQ(error_of([] { current_pair(); }).code, QVEX_BAD_HEADER) << step;
    }
    analysis_state.icfft = 2;
    EXPECT_EQ(current_pair().fft_len, 128);
    // The step is still 2, which was valid a moment ago, so it is the null plan that causes the
    // error.
    chirp_fft_pairs = nullptr;
    EXPECT_EQ(error_of([] { current_pair(); }).code, QVEX_BAD_HEADER);
}

// ---------------------------------------------------------------------------
// Writers, overflow and write failures: every reporter through one table.

spike sample_spike(double peak) {
    // The FFT length of 64 is also the plausibility limit for the peak, which is why the retry
    // tests pass 64 and 64.5. Callers that want a quiet write must stay at or below 64.
    spike s;
    s.peak_power = peak;
    s.mean_power = 1;
    s.fft_len = 64;
    s.time = 2461041.5001;
    s.freq = s.detection_freq = 1420000152.587890625;
    return s;
}

autocorr sample_autocorr() {
    autocorr a;
    a.peak_power = 20;
    a.mean_power = 1;
    a.delay = 0.0125;
    a.fft_len = 128;
    return a;
}

// The peak is the only value the tests vary. Its limit of 64 does not come from the three bytes
// stored below: a peak of 64 with them asks for no retry.
gaussian sample_gaussian(double peak) {
    gaussian g;
    g.peak_power = peak;
    g.mean_power = 1.5;
    g.fft_len = 64;
    g.sigma = 3;
    g.pot.bytes->assign({1, 2, 3});
    return g;
}

// Twelve values with peaks at indices 2, 6 and 10, matching the period 4 and midpoint 6 used with
// them. The length is also the limit for a triplet's peak, so 12 passes and 12.5 does not.
const std::vector<float> triplet_window = {0, 1, 9, 1, 0, 1, 9, 1, 0, 1, 9, 1};

// Start bin 10, frequency bin 7, mean 2, period 4, midpoint 6. With report at 0 the event still
// competes for best triplet but writes no record.
void report_triplet(float peak, int report = 1) {
    ReportTripletEvent(10, 7, static_cast<int>(triplet_window.size()), triplet_window.data(), report, peak, 2.0f,
                       4.0f, 6.0f);
}

// Has to be at least as long as the whole part of the period: report_pulse passes 20, and that
// many values are taken from it.
const std::vector<float> pulse_profile(32, 1.0f);

// The defaults give a score of 30 / 10 = 3, and the period of 20 puts the plausibility limit for
// power at 1.4 × 20 = 28. The last two float parameters matter only for that score.
void report_pulse(float power, int report = 1, float snr = 30.0f, float threshold = 10.0f) {
    ReportPulseEvent(5, 9, pulse_profile.data(), report, power, 1.0f, 20.0f, snr, threshold, 1.0f);
}

// One row per signal kind, so that the overflow and write failure tests can run the same checks on
// all five reporters.
struct reporter {
    const char* name;
    std::function<void()> report;
    // Points at the global counter itself, so a test can reset it and read its current value.
    int* kind_count;
    const char* tag;
};

// The values stay within the plausibility limits, so calling a reporter leads to a write or an
// error but to no retry request. The table is built once, on the first call, and references into
// it stay valid.
const std::vector<reporter>& reporters() {
    static const std::vector<reporter> all = {
        {"spike", [] { result_spike(sample_spike(30)); }, &spike_count, "<spike>"},
        {"autocorr", [] { result_autocorr(sample_autocorr()); }, &autocorr_count, "<autocorr>"},
        {"gaussian", [] { result_gaussian(sample_gaussian(5)); }, &gaussian_count, "<gaussian>"},
        {"triplet", [] { report_triplet(5); }, &triplet_count, "<triplet>"},
        {"pulse", [] { report_pulse(10); }, &pulse_count, "<pulse>"},
    };
    return all;
}

// A misspelt name in a test table throws, so the row fails instead of passing without having run.
const reporter& reporter_named(const std::string& name) {
    for (const reporter& r : reporters())
        if (name == r.name) return r;
    throw std::logic_error("no reporter " + name);
}

// The file is compared as a whole after each write, so a writer that changed or reordered the
// earlier records would fail too. Each kind has its own counter, while signal_count adds up over
// the kinds.
TEST_F(ReportTest, WritersAppendTheRecordsXmlAndCountIt) {
    struct write_case {
        const char* what;
        std::function<void()> write;
        std::string expected;
        int* kind_count;
    } cases[] = {
        {"spike", [] { result_spike(sample_spike(30)); }, sample_spike(30).print_xml(0, 0, 1, "spike"), &spike_count},
        {"autocorr", [] { result_autocorr(sample_autocorr()); }, sample_autocorr().print_xml(0, 0, 1, "autocorr"),
         &autocorr_count},
        {"gaussian, with a line feed after it", [] { result_gaussian(sample_gaussian(5)); },
         sample_gaussian(5).print_xml(0, 0, 1, "gaussian") + "\n", &gaussian_count},
    };
    std::string expected_file;
    int written = 0;
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        expected_file += c.expected;
        ++written;
        EXPECT_EQ(result_text(), expected_file);
        EXPECT_EQ(*c.kind_count, 1);
        EXPECT_EQ(signal_count, written);
    }
    EXPECT_EQ(pulse_count + triplet_count, 0);
}

TEST_F(ReportTest, RecordsAreIndentedByTheCurrentLevel) {
    xml_indent_level = 2;
    result_spike(sample_spike(30));
    const std::string text = result_text();
    // At level 2 the record's tag has two spaces and its fields four.
    EXPECT_EQ(text.substr(0, 10), "  <spike>\n");
    EXPECT_NE(text.find("\n    <peak_power>30</peak_power>\n"), std::string::npos);
    // Writing a record has to restore the level, or the next record would be indented further.
    EXPECT_EQ(xml_indent_level, 2);
}

// The rows show two kinds of overflow. Overflow 1 is raised before the write when the file already
// holds max_signals, leaving file and counters as they were. Overflow 2 is raised after the record
// is written and counted, once the total has reached the limit. With autocorr_fftlen 0 a spike can
// take the last place quietly: limit 3, count 2, no error. With 128 the same spike is written and
// then raises overflow 2, and even at count 3 it is still written.
TEST_F(ReportTest, TheOverflowRuleDependsOnTheAutocorrelationLength) {
    struct overflow_case {
        const char* reporter;
        long autocorr_fftlen;
        int count_before;
        // The line number the error object must carry, together with the file name checked below.
        int line;  // 0: no overflow
        // Compared character for character, including the trailing space and the parentheses that
        // differ between the rows.
        const char* location;
        bool written;
        const char* line_on_stderr;
    } cases[] = {
        {"spike", 0, 3, 175, "in result_spike overflow 1 ", false, "from result_spike() overflow 1\n"},
        {"spike", 0, 2, 0, "", true, ""},
        {"spike", 128, 2, 204, "in result_spike() overflow 2 ", true, "from result_spike() overflow 2 \n"},
        {"spike", 128, 3, 204, "in result_spike() overflow 2 ", true, "from result_spike() overflow 2 \n"},
        {"spike", 128, 1, 0, "", true, ""},
        {"autocorr", 0, 3, 231, "in result_autocorr() overflow 1 ", false, "in result_autocorr() overflow 1 \n"},
        {"autocorr", 128, 3, 231, "in result_autocorr() overflow 1 ", false, "in result_autocorr() overflow 1 \n"},
        {"autocorr", 0, 2, 259, "in result_autocorr() overflow 2 ", true, "in result_autocorr() overflow 2 \n"},
        {"autocorr", 128, 1, 0, "", true, ""},
        {"gaussian", 0, 3, 291, "in result_gaussian() overflow 1 ", false, "in result_gaussian() overflow 1 \n"},
        {"gaussian", 128, 2, 324, "in result_gaussian() overflow 2 ", true, "in result_gaussian() overflow 2 \n"},
        {"triplet", 0, 3, 461, "in ReportTripletEvent() overflow 1 ", false,
         "in ReportTripletEvent() overflow 1, retval= -9 \n"},
        {"triplet", 128, 2, 491, "in ReportTripletEvent() overflow 2 ", true,
         "in ReportTripletEvent() overflow 2, retval= -9 \n"},
        {"pulse", 0, 3, 629, "in ReportPulseEvent() overflow 1 ", false, "in ReportPulseEvent() overflow 1 \n"},
        {"pulse", 128, 2, 668, "in ReportPulseEvent() overflow 2 ", true, "in ReportPulseEvent() overflow 2 \n"},
    };
    swi.analysis_cfg.max_signals = 3;
    for (const overflow_case& c : cases) {
        // The levels on either side of the threshold: the error is raised at both, but its message
        // reaches standard error only from level 2.
        for (int verbosity : {1, 2}) {
            SCOPED_TRACE(std::string(c.reporter) + " autocorr_fftlen " + std::to_string(c.autocorr_fftlen) +
                         " count " + std::to_string(c.count_before) + " verbosity " + std::to_string(verbosity));
            const reporter& r = reporter_named(c.reporter);
            verbose_level = verbosity;
            swi.analysis_cfg.autocorr_fftlen = c.autocorr_fftlen;
            // Sets only the total, while the kind's own counter starts at 0, so an overflow here
            // shows that the reporters test the total and not the count of their kind.
            signal_count = c.count_before;
            *r.kind_count = 0;
            // The result file keeps growing from row to row, so only the difference tells whether
            // this call wrote a record.
            const std::size_t records_before = count_of(result_text(), r.tag);
            // A placeholder outside the lambda, because stderr_of returns the captured text and
            // the error has to be carried out separately.
            qvex_error error(0, "", 0, "");
            const std::string err = stderr_of([&] { error = error_of(r.report); });

            EXPECT_EQ(error.code, c.line != 0 ? QVEX_RESULT_OVERFLOW : 0);
            EXPECT_EQ(error.line, c.line);
            EXPECT_EQ(error.location, c.location);
            if (c.line != 0) {
                EXPECT_EQ(error.file, "analyzeReport");
            }
            EXPECT_EQ(count_of(result_text(), r.tag) - records_before, c.written ? 1u : 0u);
            EXPECT_EQ(signal_count, c.count_before + (c.written ? 1 : 0));
            EXPECT_EQ(*r.kind_count, c.written ? 1 : 0);
            const bool line_shown = err.find(c.line_on_stderr) != std::string::npos;
            if (c.line != 0) {
                EXPECT_EQ(line_shown, verbosity >= 2) << err;
            }
        }
    }
}

// A record may be counted only after its write has succeeded. Otherwise the counters would include
// signals missing from the file and the overflow limit would come too early.
TEST_F(ReportTest, ARecordThatCannotBeWrittenIsCodeThreeAndNotCounted) {
    struct failure_case {
        const char* reporter;
        int line;
        const char* location;
    } cases[] = {
        {"spike", 185, "in result_spike"},
        {"autocorr", 240, "in result_autocorr"},
        {"gaussian", 305, "in result_gaussian"},
        {"triplet", 472, "in ReportTripletEvent"},
        {"pulse", 647, "in ReportPulseEvent"},
    };
    // The runtime's buffered file takes any text into memory; a result file
    // that is no longer open is the write that cannot reach the disk.
    outfile.close();
    outfile_is_open = false;
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.reporter);
        const reporter& r = reporter_named(c.reporter);
        const qvex_error error = error_of(r.report);
        EXPECT_EQ(error.code, QVEX_CANT_WRITE_FILE);
        EXPECT_EQ(error.file, "analyzeReport");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.location, c.location);
        EXPECT_EQ(signal_count, 0);
        EXPECT_EQ(*r.kind_count, 0);
    }
}

// ---------------------------------------------------------------------------
// Retries on implausible values.

TEST_F(ReportTest, ImplausibleValuesAskForARetryFromTheCheckpoint) {
    // The limits are strict: a value equal to the limit passes, the next larger one asks for a
    // retry. NaN asks for a retry from the spike and triplet reporters but not from the pulse
    // reporter, and none of the three writes it. The pulse check runs even when the report flag is
    // 0.
    struct exit_case {
        const char* what;
        std::function<void()> report;
        const char* reason;  // null: no retry
        bool notice;
        const char* tag;
        // Whether a record appears although the exit was requested. The test runtime only notes
        // the request and returns, so the reporter carries on.
        bool written;
    } cases[] = {
        {"a spike stronger than its FFT length", [] { result_spike(sample_spike(64.5)); },
         "Suspicious spike results, host needs reboot or maintenance", true, "<spike>", true},
        {"a spike as strong as its FFT length", [] { result_spike(sample_spike(64)); }, nullptr, false, "<spike>",
         true},
        {"a spike of NaN power", [] { result_spike(sample_spike(std::nan(""))); },
         "Suspicious spike results, host needs reboot or maintenance", true, "<spike>", false},
        {"a Gaussian above the power-over-time length", [] { result_gaussian(sample_gaussian(64.5)); },
         "Suspicious gaussian results, host needs reboot or maintenance", true, "<gaussian>", true},
        {"a Gaussian at the power-over-time length", [] { result_gaussian(sample_gaussian(64)); }, nullptr, false,
         "<gaussian>", true},
        {"a triplet above its window length", [] { report_triplet(12.5f); },
         "Triplet data corruption, retry from checkpoint.", true, "<triplet>", true},
        {"a triplet at its window length", [] { report_triplet(12.0f); }, nullptr, false, "<triplet>", true},
        {"a triplet of NaN peak", [] { report_triplet(nan_f); }, "Triplet data corruption, retry from checkpoint.",
         true, "<triplet>", false},
        {"a pulse above 1.4 periods", [] { report_pulse(28.000002f); },
         "Suspicious pulse results, host needs reboot or maintenance", true, "<pulse>", true},
        {"a pulse above 1.4 periods, not reported", [] { report_pulse(28.000002f, 0); },
         "Suspicious pulse results, host needs reboot or maintenance", true, "<pulse>", false},
        {"a pulse of exactly 1.4 periods", [] { report_pulse(28.0f); }, nullptr, false, "<pulse>", true},
        {"a pulse of NaN power", [] { report_pulse(nan_f); }, nullptr, false, "<pulse>", false},
    };
    // Precondition of the case at exactly 1.4 periods: the product must be 28 without rounding.
    // The failing case uses 28.000002f, the next float above 28.
    ASSERT_EQ(1.4 * 20.0, 28.0);
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.what);
        exit_requests().clear();
        // Retries add up per step and the third one raises an error, so without this reset the
        // later rows would throw instead of asking for an exit.
        forget_retries();
        const std::size_t before = count_of(result_text(), c.tag);
        c.report();
        if (c.reason != nullptr) {
            // ASSERT rather than EXPECT, because the next lines index the first element.
            ASSERT_EQ(exit_requests().size(), 1u);
            EXPECT_EQ(exit_requests()[0].delay_seconds, 300);
            EXPECT_EQ(exit_requests()[0].reason, c.reason);
            EXPECT_EQ(exit_requests()[0].notice, c.notice);
        } else {
            EXPECT_TRUE(exit_requests().empty());
        }
        // When the runtime cannot take the exit, a finite value goes on.
        EXPECT_EQ(count_of(result_text(), c.tag) - before, c.written ? 1u : 0u);
    }
}

// The first two implausible spikes in a step each request an exit. The third raises
// QVEX_FLOATING_POINT and requests nothing, so the count stays at 2 and a fault that keeps coming
// back cannot restart the run forever.
TEST_F(ReportTest, TheThirdRetryOfOneStepEndsTheRun) {
    analysis_state.icfft = 2;
    result_spike(sample_spike(65));
    result_spike(sample_spike(65));
    EXPECT_EQ(exit_requests().size(), 2u);
    EXPECT_EQ(error_of([] { result_spike(sample_spike(65)); }).code, QVEX_FLOATING_POINT);
    EXPECT_EQ(exit_requests().size(), 2u);
}

// ---------------------------------------------------------------------------
// The pulse reporter.

TEST_F(ReportTest, APulseRecordTakesItsProfileAsBytes) {
    analysis_state.icfft = long_step;
    // power × mean = 11, lowest value 1: 25.5 per unit above it; 21 gives 510,
    // of which the low 8 bits remain.
    const std::vector<float> profile = {1, 6, 11, 3.5, 21, 99};
    // The byte values below depend on this float product being exactly 11.
    ASSERT_EQ(5.0f * 2.2f, 11.0f);
    ReportPulseEvent(3, 40, profile.data(), 1, 5.0f, 2.2f, 5.7f, 8.0f, 2.0f, 1.0f);
    EXPECT_TRUE(exit_requests().empty());

    const PULSE_INFO& best = *best_pulse;
    // The period of 5.7 is cut to 5 bins, so the sixth value, 99, is neither stored nor used for
    // scaling.
    EXPECT_EQ(best.len_prof, 5);
    ASSERT_EQ(best.pot.size(), 5u);
    // The scale is 255 / (11 - 1) = 25.5 and fractions are cut off: 6 gives 5 × 25.5 = 127.5,
    // stored as 127, and 3.5 gives 63.75, stored as 63. For 21 the result is 510, and 510 - 256 =
    // 254.
    EXPECT_EQ(*best.pot.bytes, std::vector<unsigned char>({0, 127, 255, 63, 254}));
    EXPECT_EQ(best.pot.encoding, x_csv);
    EXPECT_EQ(best.score, 4.0);  // snr / threshold, the ranking score
    // PULSE_INFO has a score of its own that hides the one in its base pulse. Ranking uses the
    // derived one, and the base field stays 0.
    EXPECT_EQ(best.pulse::score, 0.0);
    // The stored peak is the power less 1: 5 - 1 = 4.
    EXPECT_EQ(best.peak_power, 4.0);
    EXPECT_EQ(best.mean_power, static_cast<double>(2.2f));
    EXPECT_EQ(best.snr, 8.0);
    EXPECT_EQ(best.thresh, 2.0);
    EXPECT_EQ(best.freq_bin, 40);
    EXPECT_EQ(best.time_bin, 3);
    // The product is formed in double and rounded to float once at the end; another order of
    // conversions could differ in the last bit.
    EXPECT_EQ(best.period, static_cast<float>(static_cast<double>(5.7f) * long_fft_len / swi.subband_sample_rate));
    EXPECT_EQ(best.fft_len, long_fft_len);
    EXPECT_EQ(best.freq, bin_to_frequency(40, long_fft_len));
    EXPECT_EQ(best.time, std::fma(fft_time_offset(3, long_fft_len), 1.0 / 86400.0, swi.time_recorded_jd));

    // The record as written: its columns, the profile, then an empty line.
    EXPECT_EQ(result_text(), best.print_xml(0, 0, 1, "pulse") + "\n");
    EXPECT_NE(result_text().find("<pot length="), std::string::npos);
    EXPECT_EQ(pulse_count, 1);
}

// The profile is kept only if its whole number of bins is below pulse_pot_length, here 4: 4.0 and
// 4.5 both give 4 bins and are dropped, 3.99 gives 3 and is kept. A period below 1 has no bins.
// len_prof is recorded in each case, so it can be nonzero with no bytes stored.
TEST_F(ReportTest, AProfileAsLongAsTheStoredOneIsNotKept) {
    struct profile_case {
        float period;
        std::size_t bytes;
    } cases[] = {{4.5f, 0}, {4.0f, 0}, {3.99f, 3}, {1.5f, 1}, {0.5f, 0}};
    swi.analysis_cfg.pulse_pot_length = 4;
    const std::vector<float> profile = {2, 3, 4, 5, 6};
    for (const profile_case& c : cases) {
        SCOPED_TRACE(c.period);
        // The score is 2 / 1 = 2 in each case, and an equal score does not replace the best, so
        // the records have to start afresh. The file is removed too, so that the search for the
        // profile tag sees this case alone.
        rebuild_best_records();
        std::remove("result.qvx");
        qvex_init_state();
        // A power of 0.5 stays below 1.4 × 0.5 = 0.7, so even the shortest period here asks for no
        // retry.
        ReportPulseEvent(0, 1, profile.data(), 1, 0.5f, 1.0f, c.period, 2.0f, 1.0f, 1.0f);
        EXPECT_EQ(best_pulse->len_prof, static_cast<long>(std::floor(c.period)));
        EXPECT_EQ(best_pulse->pot.size(), c.bytes);
        EXPECT_EQ(result_text().find("<pot") != std::string::npos, c.bytes > 0);
        if (c.bytes > 0) {
            EXPECT_EQ((*best_pulse->pot.bytes)[0], 0);  // the lowest value
        }
    }
}

TEST_F(ReportTest, AFlatProfileGivesZeroBytes) {
    // Each row leaves no usable scale. In the third, 1e30 × 1e30 overflows float to infinity. In
    // the last, the span is about 1e-39, and 255 divided by it is beyond the largest float. The
    // result has to be zeros, not a conversion of infinity or NaN to a byte.
    struct flat_case {
        const char* what;
        std::vector<float> profile;
        float power, mean, scale;
    } cases[] = {
        // power × mean = 4 = the lowest value: no span to scale.
        {"a flat fold", {4, 4, 4, 4, 4}, 2.0f, 2.0f, 1.0f},
        {"a peak at the lowest value", {4, 9, 4, 6, 4}, 2.0f, 2.0f, 1.0f},
        {"a peak beyond any float", {1, 2, 3, 4, 5}, 1e30f, 1e30f, 1.0f},
        {"a span too small for a finite scale", {1e-39f, 2e-39f, 1.5e-39f, 1e-39f, 1e-39f}, 2e-39f, 1.0f, 1.0f},
    };
    for (const flat_case& c : cases) {
        SCOPED_TRACE(c.what);
        rebuild_best_records();
        // The period of 5.5 takes 5 bins, exactly the length of these profiles. With the report
        // flag at 0 only the best pulse is updated.
        ReportPulseEvent(0, 1, c.profile.data(), 0, c.power, c.mean, 5.5f, 2.0f, 1.0f, c.scale);
        ASSERT_EQ(best_pulse->pot.size(), 5u);
        EXPECT_EQ(*best_pulse->pot.bytes, std::vector<unsigned char>(5, 0));
    }
}

// The score is snr / threshold, so snr 20 over 10 gives 2. Becoming the best and being written are
// independent: candidate 3 is written without being the best, and candidate 4 becomes the best
// without being written.
TEST_F(ReportTest, APulseReplacesTheBestOnlyWithAGreaterScore) {
    auto candidate = [](int freq_bin, float snr, int report) {
        ReportPulseEvent(0, freq_bin, pulse_profile.data(), report, 10.0f, 1.0f, 20.0f, snr, 10.0f, 1.0f);
    };
    candidate(1, 20.0f, 0);
    EXPECT_EQ(best_pulse->freq_bin, 1);
    EXPECT_EQ(best_pulse->score, 2.0);
    candidate(2, 20.0f, 0);  // equal
    EXPECT_EQ(best_pulse->freq_bin, 1);
    candidate(3, 10.0f, 1);  // lower, but reported
    EXPECT_EQ(best_pulse->freq_bin, 1);
    candidate(4, 25.0f, 0);
    EXPECT_EQ(best_pulse->freq_bin, 4);
    // A score that is not a finite number is never the best.
    ReportPulseEvent(0, 5, pulse_profile.data(), 0, 10.0f, 1.0f, 20.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(best_pulse->freq_bin, 4);
    // Only the one with the flag set was written.
    EXPECT_EQ(pulse_count, 1);
    EXPECT_EQ(count_of(result_text(), "<pulse>"), 1u);
    // An snr of 10 belongs to candidate 3 alone, which identifies the record that was written.
    EXPECT_NE(result_text().find("<snr>10</snr>"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The triplet reporter.

class TripletReport : public ReportTest {
protected:
    // The best records have to be rebuilt after the length changes, since the envelope is read
    // with the record's own pot_length. Rebuilding also returns the best score to 0.
    void use_display_slots(long slots) {
        swi.analysis_cfg.triplet_pot_length = slots;
        rebuild_best_records();
    }
    // Copies one envelope array out for comparison. Its length comes from the current best
    // triplet, so pass only that record's pot_min or pot_max.
    static std::vector<std::uint32_t> envelope(const int* values) {
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i < best_triplet->pot_length; ++i) out.push_back(static_cast<std::uint32_t>(values[i]));
        return out;
    }
};

TEST_F(TripletReport, ALongWindowIsCondensedIntoTheSlots) {
    use_display_slots(4);
    const std::vector<float> window = {0, 1, 2, 3, 4, 5, 6, 8};  // 255 / 8 per unit
    ReportTripletEvent(100, 12, 8, window.data(), 0, 6.0f, 1.5f, 2.0f, 4.0f);

    const TRIPLET_INFO& t = *best_triplet;
    // Each slot covers two values, scaled by 255 / 8 and cut to whole numbers: the window becomes
    // 0, 31, 63, 95, 127, 159, 191, 255. Slot 0 thus runs from 0 to 31 and slot 3 from 191 to 255.
    EXPECT_EQ(envelope(t.pot_min), std::vector<std::uint32_t>({0, 63, 127, 191}));
    EXPECT_EQ(envelope(t.pot_max), std::vector<std::uint32_t>({31, 95, 159, 255}));
    for (std::size_t j = 0; j < 4; ++j) EXPECT_LE(envelope(t.pot_min)[j], envelope(t.pot_max)[j]);
    // The pulses lie at 4 - 2, 4 and 4 + 2 in the window. Times the scale of 4 / 8 they fall into
    // slots 1, 2 and 3.
    const int expected_index[3][2] = {{1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(std::memcmp(t.tpotind, expected_index, sizeof expected_index), 0);
    EXPECT_EQ(t.scale, 0.5);
    // Start bin plus midpoint plus half a bin: 100 + 4 + 0.5. The time offset below is built from
    // the same number.
    EXPECT_EQ(t.time_bin, 104.5);
    EXPECT_EQ(t.bperiod, 2.0);
    EXPECT_EQ(t.freq_bin, 12);
    EXPECT_EQ(t.score, 6.0);
    EXPECT_EQ(t.peak_power, 6.0);
    EXPECT_EQ(t.mean_power, 1.5);
    EXPECT_EQ(t.period, static_cast<float>(2.0 * short_fft_len / swi.subband_sample_rate));
    EXPECT_EQ(t.freq, bin_to_frequency(12, short_fft_len));
    const double offset = 104.5 * short_fft_len / swi.subband_sample_rate;
    EXPECT_EQ(t.time, std::fma(offset, 1.0 / 86400.0, swi.time_recorded_jd));
    EXPECT_EQ(t.detection_freq, wrap_frequency_to_band(t.freq, 0.0, offset));
}

TEST_F(TripletReport, AShortWindowShowsEachValueInItsSlots) {
    use_display_slots(8);
    const std::vector<float> window = {2, 8, 4, 6};
    ReportTripletEvent(0, 3, 4, window.data(), 0, 4.0f, 1.0f, 1.0f, 1.0f);

    const TRIPLET_INFO& t = *best_triplet;
    // The largest value, 8, maps to 255, so 2, 4 and 6 give 63, 127 and 191. Each value fills 8 /
    // 4 = 2 slots, which is why minimum and maximum agree.
    EXPECT_EQ(envelope(t.pot_min), std::vector<std::uint32_t>({63, 63, 255, 255, 127, 127, 191, 191}));
    EXPECT_EQ(envelope(t.pot_max), envelope(t.pot_min));
    ASSERT_NE(triplet_index_map, nullptr);
    // The map holds the first slot of each window value; entries past the window's four values are
    // -1 and must not be used as slots.
    EXPECT_EQ(std::vector<int>(triplet_index_map, triplet_index_map + 8),
              std::vector<int>({0, 2, 4, 6, -1, -1, -1, -1}));
    // The pulses are on values 0, 1 and 2. The outer pairs are map entries, 0 and 2, then 4 and 6.
    // The middle pair lies halfway between neighbouring entries: 3 between 2 and 4, 5 between 4
    // and 6.
    const int expected_index[3][2] = {{0, 2}, {3, 5}, {4, 6}};
    EXPECT_EQ(std::memcmp(t.tpotind, expected_index, sizeof expected_index), 0);
    EXPECT_EQ(t.scale, 2.0);
}

TEST_F(TripletReport, PulseIndicesStayInsideTheWindowAndTheMap) {
    struct bound_case {
        const char* what;
        long slots;
        float period, midpoint;
        // Rows are the first, middle and last pulse, each with a start and end slot. In the last
        // case the pulses fall at 1 - 3 = -2 and 1 + 3 = 4, both outside the window of four, and
        // are held at slots 0 and 3.
        int expected[3][2];
    } cases[] = {
        // The middle pulse's m + 2 reaches the window's end: its last value.
        {"a display twice the window", 8, 1.0f, 2.0f, {{2, 4}, {5, 6}, {6, 7}}},
        // With the display as long as the window the map ends there too.
        {"a display as long as the window", 4, 1.0f, 2.0f, {{1, 2}, {2, 3}, {3, 3}}},
        {"a period below 1", 4, 0.5f, 2.5f, {{2, 3}, {2, 3}, {3, 3}}},
        {"a first pulse before the window", 4, 3.0f, 1.0f, {{0, 0}, {1, 2}, {3, 3}}},
    };
    const std::vector<float> window = {1, 2, 3, 4};
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_display_slots(c.slots);
        ReportTripletEvent(0, 1, 4, window.data(), 0, 1.0f, 1.0f, c.period, c.midpoint);
        EXPECT_EQ(std::memcmp(best_triplet->tpotind, c.expected, sizeof c.expected), 0)
            << best_triplet->tpotind[0][0] << " " << best_triplet->tpotind[0][1] << " "
            << best_triplet->tpotind[1][0] << " " << best_triplet->tpotind[1][1] << " "
            << best_triplet->tpotind[2][0] << " " << best_triplet->tpotind[2][1];
        rebuild_best_records();  // the next case starts from score 0 again
    }
}

// Without a positive maximum there is nothing to scale by, and the upper envelope has to come out
// as 0.
TEST_F(TripletReport, AWindowWithoutPositiveValuesLeavesTheEnvelopeOpen) {
    use_display_slots(4);
    for (const std::vector<float>& window : {std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0},
                                             std::vector<float>{-1, 0, -2, 0, -3, 0, -1, 0}}) {
        ReportTripletEvent(0, 1, 8, window.data(), 1, 1.0f, 1.0f, 2.0f, 4.0f);
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(envelope(best_triplet->pot_max)[j], 0u);
    }
    // Both calls have the report flag set: a window that cannot be scaled is still written and
    // counted.
    EXPECT_EQ(triplet_count, 2);
}

// A triplet's score is its peak, and only a greater one replaces the best. Equal peaks keep the
// earlier triplet, so candidate 3 changes nothing.
TEST_F(TripletReport, TheBestTripletNeedsAGreaterScore) {
    use_display_slots(4);
    auto candidate = [](int freq_bin, float peak) {
        ReportTripletEvent(0, freq_bin, static_cast<int>(triplet_window.size()), triplet_window.data(), 1, peak,
                           1.0f, 4.0f, 6.0f);
    };
    candidate(1, 0.0f);  // a score of 0 never beats the empty best
    // An FFT length of 0 marks the best record as still empty.
    EXPECT_EQ(best_triplet->fft_len, 0);
    candidate(2, 5.0f);
    EXPECT_EQ(best_triplet->freq_bin, 2);
    candidate(3, 5.0f);
    EXPECT_EQ(best_triplet->freq_bin, 2);
    candidate(4, 5.5f);
    EXPECT_EQ(best_triplet->freq_bin, 4);
    // Twelve values in four slots give a scale of 1/3, so the midpoint 6 falls into slot 2.
    EXPECT_EQ(best_triplet->tpotind[1][0], 2);
    // Each was reported, none with a line feed after it.
    EXPECT_EQ(triplet_count, 4);
    const std::string text = result_text();
    EXPECT_EQ(count_of(text, "<triplet>"), 4u);
    // Four records have three joins, each a single line end. Pulse and Gaussian records, in
    // contrast, are followed by an extra line feed.
    EXPECT_EQ(count_of(text, "</triplet>\n<triplet>"), 3u);
}

// ---------------------------------------------------------------------------
// Lines on standard error.

TEST_F(ReportTest, PulseAndTripletLinesFollowTheVerbosity) {
    // Signal lines appear from level 1 up. The lines about a new best appear at 2 and 5 but not at
    // 6, so that condition has an upper bound as well.
    struct verbosity_case {
        int verbosity;
        bool signal_lines, new_best_lines;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {5, true, true}, {6, true, false}};
    analysis_state.icfft = long_step;
    for (const verbosity_case& c : cases) {
        SCOPED_TRACE(c.verbosity);
        verbose_level = c.verbosity;
        // Both events repeat with the same scores in each case and would not count as a new best
        // unless the records were empty again.
        rebuild_best_records();
        const std::string err = stderr_of([] {
            report_triplet(5.0f);
            report_pulse(10.0f);
        });
        std::string expected;
        char line[512];
        // Read after the reports, since the expected times, periods and frequencies come from the
        // records just stored.
        const TRIPLET_INFO& t = *best_triplet;
        const PULSE_INFO& p = *best_pulse;
        if (c.new_best_lines) {
            expected += "Best triplet updated:score=5; power=5; freq_bin=7; icfft=1\n";
        }
        if (c.signal_lines) {
            std::snprintf(line, sizeof line,
                          "Triplet: peak=5, time=%.4g, period=%.4g, d_freq=%.12g, chirp=1.5, fft_len=2k\n",
                          (t.time - swi.time_recorded_jd) * 86400, t.period, t.detection_freq);
            expected += line;
        }
        if (c.new_best_lines) {
            // The score is 30 / 10 = 3, and the printed power is the stored peak, 10 - 1 = 9.
            expected += "Best pulse updated: score=3,power=9,fftlen=2048,freq_bin=9,time_bin=5,icfft=1\n";
        }
        if (c.signal_lines) {
            std::snprintf(line, sizeof line,
                          "Pulse: peak=9, time=%.4g, period=%.4g, d_freq=%.12g, score=3, chirp=1.5, fft_len=2k\n",
                          (p.time - swi.time_recorded_jd) * 86400, p.period, p.detection_freq);
            expected += line;
        }
        // The whole text is compared, so order matters: the triplet comes first because it is
        // reported first, and the line on a new best precedes the signal's own line. At level 0
        // nothing at all may be printed.
        EXPECT_EQ(err, expected);
    }
}

}  // namespace
