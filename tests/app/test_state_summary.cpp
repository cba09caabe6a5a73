// The end-of-run summary on standard error.
#include "scoped_setting.h"
#include "test_state_support.h"

namespace {

using namespace state_test;

// Checks the text print_signal_summary writes to standard error from the global best records,
// counters, verbosity and work-unit settings. Each test sets those globals on top of the fixture's
// zeroed counters, then captures one summary. Where the whole text is compared, before_cpu_line
// first cuts off the processor-time line, whose number differs between runs.
class SignalSummary : public RunDirectory {
protected:
    scoped_setting<int> verbosity_{verbose_level};  // each test sets its own

    std::string summary() {
        testing::internal::CaptureStderr();
        print_signal_summary();
        return testing::internal::GetCapturedStderr();
    }
    // The text before the processor-time line, and whether that line and
    // what follows it have their form.
    static std::string before_cpu_line(const std::string& text, const char* tail) {
        const std::string cpu = "Time cpu in use since last restart: ";
        std::string::size_type at = text.find(cpu);
        // The returned message matches no expected summary, so the caller's comparison fails and
        // prints the text.
        if (at == std::string::npos) return "no processor-time line: " + text;
        std::string rest = text.substr(at + cpu.size());
        std::string::size_type seconds = rest.find(" seconds\n");
        EXPECT_NE(seconds, std::string::npos) << rest;
        if (seconds != std::string::npos) {
            EXPECT_EQ(rest.substr(seconds), std::string(" seconds\n") + tail);
        }
        return text.substr(0, at);
    }
};

TEST_F(SignalSummary, VerboseSummaryNamesEveryBestSignalAndCount) {
    verbose_level = 1;
    best_spike->peak_power = 24.51612377166748;
    // Times print as seconds since the recording began, so 1.5 / 86400 of a day comes back as 1.5.
    best_spike->time = swi.time_recorded_jd + 1.5 / 86400;
    best_spike->detection_freq = 1420188256.8359375;
    best_spike->chirp_rate = -0.5;
    best_spike->fft_len = 1024;
    best_autocorr->fft_len = 2048;
    best_autocorr->delay = 0.125;
    best_gaussian->fft_len = 131072;
    // The record's own score hides the base class column of the same name; 3.25 must print and 99
    // must not.
    best_gaussian->score = 3.25;               // the rank, not the column
    best_gaussian->gaussian::score = 99.0;
    best_pulse->fft_len = 8;
    best_pulse->score = 1.5;
    best_pulse->pulse::score = 77.0;
    // Lengths above 1024 print in whole k, so 1025 gives 1k, while 1024 and 8 print in full.
    best_triplet->fft_len = 1025;
    spike_count = 1;
    autocorr_count = 2;
    pulse_count = 3;
    triplet_count = 4;
    gaussian_count = 5;
    // A time of 0 still has the recording time subtracted, giving about -2.121e+11 seconds.
    const double t0 = -swi.time_recorded_jd * 86400;  // records that hold no time
    char zero_time[32];
    std::snprintf(zero_time, sizeof zero_time, "%.4g", t0);
    const std::string z = zero_time;
    EXPECT_EQ(before_cpu_line(summary(), "\n"),
              "\nBest spike: peak=24.51612, time=1.5, d_freq=1420188256.84, chirp=-0.5, fft_len=1024 \n"
              "Best autocorr: peak=0, time=" + z + ", delay=0.125, d_freq=0, chirp=0, fft_len=2k\n"
              "Best gaussian: peak=0, mean=0, ChiSq=0, time=" + z + ", d_freq=0,\n"
              "\tscore=3.25, null_hyp=0, chirp=0, fft_len=128k\n"
              "Best pulse: peak=0, time=" + z + ", period=0, d_freq=0, score=1.5, chirp=0, fft_len=8 \n"
              "Best triplet: peak=0, time=" + z + ", period=0, d_freq=0, chirp=0, fft_len=1k\n\n"
              "Spike count:    1\n"
              "Autocorr count: 2\n"
              "Pulse count:    3\n"
              "Triplet count:  4\n"
              "Gaussian count: 5\n\n");
}

TEST_F(SignalSummary, WithoutAutocorrelationItsLinesAreLeftOut) {
    verbose_level = 1;
    swi.analysis_cfg.autocorr_fftlen = 0;
    const std::string text = summary();
    // Both spellings are needed: the best-signal line has a small a, the count line a capital.
    EXPECT_EQ(text.find("autocorr"), std::string::npos);
    EXPECT_EQ(text.find("Autocorr"), std::string::npos);
    // Without these two checks an empty summary would pass.
    EXPECT_NE(text.find("Best spike:"), std::string::npos);
    EXPECT_NE(text.find("Pulse count:"), std::string::npos);
}

TEST_F(SignalSummary, AtVerbosityZeroOnlyTheCountsAndTheTimeAreWritten) {
    verbose_level = 0;
    swi.analysis_cfg.autocorr_fftlen = 0;
    spike_count = 7;
    // The empty tail means nothing may follow the processor-time line, where the verbose summary
    // adds a blank line.
    EXPECT_EQ(before_cpu_line(summary(), ""),
              "Spike count:    7\nPulse count:    0\nTriplet count:  0\nGaussian count: 0\n\n");
}

}  // namespace
