// Whole runs of the built program on generated work units whose slew suits
// the Gaussian search: a source passing through the beam is reported at its
// frequency and time, noise alone is not, and a run killed at checkpoints
// inside Gaussian passes and restarted writes the records of an unbroken run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/quorvex_run.h"
#include "tests/search/killed_run.h"

namespace {

constexpr double sample_rate = 9765.625;
constexpr int samples = 131072;
constexpr double duration = samples / sample_rate;  // 13.4 s
constexpr double recorded_jd = 2461041.5;

// The source: bin 100 of 1024 in the program's spectra, peaking half-way through the recording with the
// beam's width (5.44 of the 64 Gaussian bins).
constexpr double source_offset_hz = 100 * sample_rate / 1024;
constexpr double source_seconds = 0.5 * duration;

// 8-bit samples, FFT lengths 8 ... 2048 (all fit Gaussians: at most
// samples / 64), a slew of 0.037 degrees per second let into the Gaussian
// range; the other searches kept quiet.
wu_config gaussian_work_unit(const std::string& chirps, bool with_source) {
    wu_config c = small_wu_config();
    set_key(c, "nsamples", std::to_string(samples));
    set_key(c, "seed", "7");
    set_key(c, "analysis_fft_lengths", "4088");
    set_key(c, "chirps", chirps);
    set_key(c, "pot_max_slew", "0.05");
    // Short smoothing chunks keep the wisdom of the tests' plans quick to make.
    set_key(c, "bsmooth_chunk_size", "4096");
    set_key(c, "bsmooth_boxcar_length", "1024");
    set_key(c, "max_signals", "5000");
    set_key(c, "spike_thresh", "1000");
    set_key(c, "pulse_thresh", "1000");
    set_key(c, "triplet_thresh", "1000");
    if (with_source) {
        std::string error;
        EXPECT_TRUE(c.add_signal("gaussian bin=100 fft_len=1024 power=0.005 center=0.5 sigma=0.085", error)) << error;
    }
    return c;
}

struct record_place {
    double offset_hz;  // freq above the subband's base
    double seconds;    // into the recording
    double chirp_rate;
    long fft_len;
};

double column(const std::string& record, const std::string& name) {
    const std::string open = "<" + name + ">";
    const auto at = record.find(open);
    return at == std::string::npos ? std::nan("") : std::strtod(record.c_str() + at + open.size(), nullptr);
}

// The elements of `tag` in `text`.
std::vector<std::string> elements(const std::string& text, const std::string& tag) {
    std::vector<std::string> out;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const auto end = text.find(close, at);
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end + close.size() - at));
    }
    return out;
}

std::vector<record_place> gaussians(const std::string& result) {
    std::vector<record_place> out;
    for (const std::string& g : elements(result, "gaussian")) {
        out.push_back({column(g, "freq") - 1420000000.0, (column(g, "time") - recorded_jd) * 86400.0,
                       column(g, "chirp_rate"), static_cast<long>(column(g, "fft_len"))});
    }
    return out;
}

// Every record and best record of a result file without its white space (a
// restarted run writes at another indentation), sorted.
std::vector<std::string> record_set(const std::string& result) {
    std::vector<std::string> out;
    for (const char* tag : {"spike", "autocorr", "gaussian", "pulse", "triplet", "best_spike", "best_autocorr",
                            "best_gaussian", "best_pulse", "best_triplet"}) {
        for (const std::string& e : elements(result, tag)) {
            // The indentation also moves the line breaks of encoded fields,
            // and with them their lengths: all white space goes.
            std::string bare = std::regex_replace(e, std::regex(" length=\\d+"), "");
            bare.erase(std::remove_if(bare.begin(), bare.end(), [](char c) { return c == ' ' || c == '\n'; }),
                       bare.end());
            out.push_back(bare);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void prepare(const work_dir& dir, const wu_config& config) {
    write_work_unit(dir, config);
    seed_wisdom(dir, config);
}

TEST(GaussianRun, ASourcePassingThroughTheBeamIsReportedAtItsFrequencyAndTime) {
    work_dir source, noise;
    prepare(source, gaussian_work_unit("2:4088", true));
    prepare(noise, gaussian_work_unit("2:4088", false));
    const std::vector<quorvex_run> runs = run_quorvex_all({{&source, {}}, {&noise, {}}});
    for (const quorvex_run& r : runs) {
        ASSERT_TRUE(r.exited);
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_FALSE(has_sanitizer_report(r));
    }

    const std::vector<record_place> found = gaussians(runs[0].result);
    ASSERT_FALSE(found.empty()) << runs[0].log;
    // At the source's own frequency, unchirped, within two Gaussian bins
    // (0.42 s) of its peak.
    const double gaussian_bin = duration / 64;
    bool at_source = false;
    for (const record_place& g : found) {
        SCOPED_TRACE(testing::Message() << g.fft_len << " " << g.chirp_rate << " " << g.offset_hz << " Hz at "
                                        << g.seconds << " s");
        // Every record is the source: chirped steps see it a few bins away.
        EXPECT_NEAR(g.offset_hz, source_offset_hz, 20.0);
        EXPECT_NEAR(g.seconds, source_seconds, 0.15 * duration);
        if (g.chirp_rate == 0.0 && std::fabs(g.offset_hz - source_offset_hz) <= sample_rate / g.fft_len / 2 &&
            std::fabs(g.seconds - source_seconds) <= 2 * gaussian_bin)
            at_source = true;
    }
    EXPECT_TRUE(at_source);
    // The best Gaussian is the source too.
    const std::vector<std::string> best = elements(runs[0].result, "best_gaussian");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_NEAR(column(best[0], "freq") - 1420000000.0, source_offset_hz, 20.0);
    EXPECT_NEAR((column(best[0], "time") - recorded_jd) * 86400.0, source_seconds, 0.15 * duration);
    EXPECT_NE(runs[0].log.find("Gaussian: peak="), std::string::npos);

    // Noise alone: no Gaussian.
    EXPECT_TRUE(gaussians(runs[1].result).empty()) << runs[1].log;
    EXPECT_NE(runs[1].log.find("Gaussian count: 0"), std::string::npos) << runs[1].log;
}

// A run killed twice right after checkpoints inside Gaussian passes, and
// restarted after each, writes the records of an unbroken run. The plan of
// "2:4088" walks the lengths 8 to 2048 at rate 0 (steps 0 to 8), then the
// other rates by their size, each positive one first (steps 9 and 10: +0.3
// and -0.3 Hz/s at length 2048); the source stands in bin 100 of length
// 1024 (step 7) and bin 200 of length 2048. The first kill falls after bin
// 199 of step 8, the bin before its Gaussians, with those of step 7 in the
// result file; the second after bin 200 of step 10, right after its
// Gaussians: a restart that searched a bin twice or left one out would show.
TEST(GaussianRun, ARunKilledInsideGaussianPassesWritesTheRecordsOfAnUnbrokenRun) {
    const wu_config config = gaussian_work_unit("2:4088", true);
    work_dir unbroken, broken;
    prepare(unbroken, config);
    prepare(broken, config);
    // The unbroken run beside the broken one; on an early return the
    // future waits for it.
    std::future<quorvex_run> reference = std::async(std::launch::async, [&] { return run_quorvex(unbroken); });

    // Each process counts the bins from where it starts.
    const std::vector<planned_kill> kills = {
        {"at=gaussian skip=2230 then=kill", 8, 199},  // 7 + 15 + ... + 1023 bins of steps 0 to 7, 198 of this one
        {"at=gaussian skip=4094 then=kill", 10, 200},  // bins 200 to 2047 of step 8, 2047 of step 9, 199 of this one
    };
    ASSERT_TRUE(run_planned_kills(broken, kills, gaussian_pass, "gaussian"));
    // The shipped program runs the rest.
    const std::size_t logged = broken.read("stderr.txt").size();
    const quorvex_run last = run_quorvex(broken);
    const quorvex_run whole = reference.get();
    EXPECT_TRUE(whole.exited);
    EXPECT_EQ(whole.status, 0) << whole.log;
    ASSERT_TRUE(last.exited);
    ASSERT_EQ(last.status, 0) << last.log;
    EXPECT_NE(last.log.find("Restarted at", logged), std::string::npos) << last.log;
    EXPECT_EQ(last.log.find("State file ignored"), std::string::npos) << last.log;
    EXPECT_FALSE(has_sanitizer_report(whole));
    EXPECT_FALSE(has_sanitizer_report(last));

    EXPECT_FALSE(gaussians(whole.result).empty());
    EXPECT_EQ(record_set(last.result), record_set(whole.result));
    EXPECT_EQ(elements(last.result, "best_gaussian").size(), 1u);
    EXPECT_TRUE(last.result.size() > 9 && last.result.compare(last.result.size() - 9, 9, "</result>") == 0);
}

}  // namespace
