// The fixture of the reporting, spike and autocorrelation tests: the
// parameters of a generated work unit in swi, a small plan, fresh best
// records and counters, outfile open on "result.qvx" in a fresh working
// directory, and the temporary exit taken by a recorder instead of the
// runtime.
#ifndef QVX_TESTS_SEARCH_REPORT_FIXTURE_H
#define QVX_TESTS_SEARCH_REPORT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "app/runtime_bridge.h"
#include "codec/xml_indent.h"
#include "tests/app/fresh_directory.h"
#include "tests/app/quorvex_run.h"
#include "tests/app/scoped_setting.h"

namespace report_test {

struct exit_request {
    int delay_seconds;
    std::string reason;
    bool notice;
};

inline std::vector<exit_request>& exit_requests() {
    static std::vector<exit_request> requests;
    return requests;
}

inline void record_exit(int delay_seconds, const char* reason, bool notice) {
    exit_requests().push_back({delay_seconds, reason, notice});
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The error `action` raises; code 0 when it raises none.
inline qvex_error error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const qvex_error& e) {
        return e;
    }
    return qvex_error(0, "", 0, "");
}

// What `action` writes to standard error.
inline std::string stderr_of(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    try {
        action();
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

// Parses the header of `config`'s work unit into swi; false on failure.
inline bool parse_header_of(const wu_config& config) {
    const std::string text = work_unit_text(config);
    FILE* f = std::tmpfile();
    if (f == nullptr) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    bool parsed = false;
    try {
        parsed = qvex_parse_wu_header(f) == 0;
    } catch (const qvex_error& e) {
        ADD_FAILURE() << "header refused: " << e.location;
    }
    std::fclose(f);
    return parsed;
}

// Steps of the test plan: the first has no chirp and a short FFT, the
// second a long FFT shown in units of 1024.
constexpr int short_step = 0;
constexpr int long_step = 1;
constexpr int short_fft_len = 64;
constexpr int long_fft_len = 2048;

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enter_fresh_directory("qvx_report", dir_, previous_dir_));

        ASSERT_TRUE(parse_header_of(small_wu_config()));

        plan_ = {{0.0, 0, short_fft_len, 0, 0}, {1.5, 3, long_fft_len, 0, 0}, {-0.75, -2, 128, 0, 0}};
        chirp_fft_pairs = plan_.data();
        num_cfft = static_cast<int>(plan_.size());

        signal_count = spike_count = autocorr_count = pulse_count = gaussian_count = triplet_count = 0;
        xml_indent_level = 0;
        ASSERT_EQ(qvex_init_state(), 0);

        exit_requests().clear();
        forget_retries();
    }

    void TearDown() override {
        if (outfile_is_open) {
            outfile.close();
            outfile_is_open = false;
        }
        chirp_fft_pairs = nullptr;
        num_cfft = 0;
        analysis_state.icfft = 0;
        xml_indent_level = 0;
        ASSERT_EQ(chdir(previous_dir_.c_str()), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Everything written to the result file so far.
    std::string result_text() {
        outfile.flush();
        return read_file("result.qvx");
    }

    // Builds the best records again, with the power-over-time lengths of swi.
    void rebuild_best_records() { reset_best_signals(); }

    std::string dir_;
    std::string previous_dir_;
    std::vector<ChirpFftPair_t> plan_;
    // Quiet unless a test looks at the lines; a test may change both.
    scoped_setting<int> verbosity_{verbose_level, 0};
    scoped_setting<decltype(temporary_exit_hook)> exit_hook_{temporary_exit_hook, record_exit};
};

}  // namespace report_test

#endif
