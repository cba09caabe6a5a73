// Whole runs of the built program on samples this test computes and packs
// itself (16 bits, base64), without the work-unit generator's signal code,
// which shares the search's sign conventions: a sign fault in both would
// pass the generated tests. The expected bins, frequencies and chirp rates
// come from the search's definitions: transforms with sign +1, the de-chirp
// by e^{+j 2 pi a i^2} with a = rate / 2 / sample_rate^2, the top bins of a
// transform as negative frequencies below the subband's base, and the
// detection frequency as the bin's frequency drifted by the chirp rate over
// the time of the transform's middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/xml_encoding.h"
#include "codec/xml_field.h"
#include "tests/app/quorvex_run.h"
#include "tests/search/result_records.h"
#include "tools/wu_writer.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double base = 1420000000.0;  // subband base and centre
constexpr double sample_rate = 1024.0;
constexpr int fft_len = 2048;  // two seconds
constexpr int transforms = 8;
constexpr int nsamples = fft_len * transforms;
constexpr double time_recorded_jd = 2461041.5;

// The header: one FFT length, spikes only (the sky slews too fast for
// Gaussians, no length is short enough for pulses, every series is shorter
// than the shortest triplet window), no smoothing of the baseline, and an
// inverse FFT length of 1, so that the upper half of a transform's bins are
// the negative frequencies. A chirp resolution of 4 makes the chirp-rate
// step 4 / (2 s)^2 = 1 Hz/s.
wu_config header_config(double chirp_limit) {
    wu_config c;
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"nsamples", std::to_string(nsamples)},
             {"bits", "16"},
             {"encoding", "base64"},
             {"sample_rate", "1024"},
             {"subband_base", "1420000000"},
             {"subband_center", "1420000000"},
             {"time_recorded_jd", "2461041.5"},
             {"ifft_len", "1"},
             {"analysis_fft_lengths", std::to_string(fft_len)},
             {"chirps", std::to_string(chirp_limit) + ":" + std::to_string(fft_len)},
             {"chirp_resolution", "4"},
             {"autocorr_fftlen", "0"},
             {"pulse_fft_max", "4"},
             {"triplet_min", "131072"},
             {"bsmooth_boxcar_length", "0"},
             {"bsmooth_chunk_size", std::to_string(fft_len)},
             {"max_signals", "1000"},
         })
        set_key(c, key, value);
    return c;
}

// Amplitude A times e^{j phase(t)}, t = i / sample_rate, with a little
// noise (uniform, from a fixed sequence) so that no spectrum is a single
// bin, quantised to signed bytes.
std::vector<std::int8_t> samples_of(double amplitude, double (*phase)(double t, int i)) {
    std::vector<std::int8_t> out(2 * static_cast<std::size_t>(nsamples));
    std::uint32_t x = 12345;
    auto noise = [&x] {
        x = x * 1664525u + 1013904223u;
        return (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 16.0;
    };
    for (int i = 0; i < nsamples; ++i) {
        const double p = phase(i / sample_rate, i);
        const double re = amplitude * std::cos(p) + noise(), im = amplitude * std::sin(p) + noise();
        out[2 * i] = static_cast<std::int8_t>(std::clamp(std::lround(re), -128L, 127L));
        out[2 * i + 1] = static_cast<std::int8_t>(std::clamp(std::lround(im), -128L, 127L));
    }
    return out;
}

// The work unit: the header, then the samples packed as 16-bit samples are
// read: stored byte 2k the imaginary part of sample k, byte 2k + 1 its real
// part, each a signed byte.
std::string work_unit(const wu_config& config, const std::vector<std::int8_t>& samples) {
    std::vector<unsigned char> bytes(samples.size());
    for (std::size_t k = 0; k + 1 < samples.size(); k += 2) {
        bytes[k] = static_cast<unsigned char>(samples[k + 1]);
        bytes[k + 1] = static_cast<unsigned char>(samples[k]);
    }
    const std::string encoded = xml_encode_string(bytes.data(), bytes.size(), base64);
    return wu_header_text(make_wu_header(config)) + "<data length=" + std::to_string(encoded.size()) +
           " encoding=\"base64\">" + encoded + "</data>\n";
}

quorvex_run run_on(const wu_config& config, const std::vector<std::int8_t>& samples) {
    work_dir dir;
    dir.write("work_unit.qvx", work_unit(config, samples));
    return run_quorvex(dir);
}

double seconds_of(const result_record& r) { return (r["time"] - time_recorded_jd) * 86400.0; }

// x[i] = j^i turns by a quarter of a turn per sample. A transform with sign
// +1 sums x[i] e^{+j 2 pi k i / 2048}, which peaks where k / 2048 = -1/4:
// bin 1536, the 512th bin below bin 0, so 512 * 1024 / 2048 = 256 Hz below
// the base. Every transform reports it, at chirp rate 0, where the
// detection frequency is the frequency itself.
TEST(OwnSamples, QuarterTurnPerSamplePeaksAtBin1536BelowTheCentre) {
    const quorvex_run run = run_on(header_config(0), samples_of(100.0, [](double, int i) { return i * pi / 2; }));
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.log;
    const std::vector<result_record> spikes = result_records(run.result, "spike");
    ASSERT_EQ(spikes.size(), static_cast<std::size_t>(transforms)) << run.log;
    for (const result_record& s : spikes) {
        EXPECT_EQ(s["freq"], base - 256.0);
        EXPECT_EQ(s["detection_freq"], base - 256.0);
        EXPECT_EQ(s["fft_len"], fft_len);
        EXPECT_EQ(s["chirp_rate"], 0.0);
        EXPECT_GT(s["peak_power"], 0.9 * fft_len);
        EXPECT_LE(s["peak_power"], fft_len);
    }
    const std::vector<result_record> best = result_records(run.result, "best_spike");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0]["freq"], base - 256.0);
}

// A tone whose frequency falls by 1 Hz per second: phase 2 pi (f0 t - t^2 / 2)
// with f0 = 200 Hz. The de-chirp at rate +1 multiplies by e^{+j pi t^2},
// which leaves the steady 200 Hz; the transform with sign +1 puts it at bin
// -200 * 2048 / 1024 = -400 (1648), 200 Hz below the base. So the strongest
// spikes stand at rate +1, one per transform, each with the detection
// frequency freq + 1 Hz/s * t, t = (index + 0.5) * 2 s the middle of its
// transform. The rates 0 and +2 leave a drift of 2 Hz (4 bins) across a
// transform, the rate -1 one of 4 Hz.
TEST(OwnSamples, ToneFallingOneHertzPerSecondIsStrongestAtRatePlusOne) {
    const quorvex_run run = run_on(header_config(3), samples_of(100.0, [](double t, int) {
                                       return 2 * pi * (200.0 * t - 0.5 * t * t);
                                   }));
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.log;
    const std::vector<result_record> spikes = result_records(run.result, "spike");
    std::map<double, double> strongest;  // by chirp rate
    std::vector<result_record> at_plus_one;
    for (const result_record& s : spikes) {
        strongest[s["chirp_rate"]] = std::max(strongest[s["chirp_rate"]], s["peak_power"]);
        if (s["chirp_rate"] == 1.0) at_plus_one.push_back(s);
    }
    ASSERT_EQ(strongest.size(), 7u) << "the rates -3 .. 3";
    EXPECT_EQ(strongest.begin()->first, -3.0);

    ASSERT_EQ(at_plus_one.size(), static_cast<std::size_t>(transforms)) << run.log;
    std::vector<bool> seen(transforms, false);
    for (const result_record& s : at_plus_one) {
        const double t = seconds_of(s);
        const long index = std::lround((t / 2.0) - 0.5);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, transforms);
        EXPECT_NEAR(t, (index + 0.5) * 2.0, 0.01);  // the Julian date's 14 digits keep about 10 ms
        seen[index] = true;
        EXPECT_EQ(s["freq"], base - 200.0);
        EXPECT_NEAR(s["detection_freq"], base - 200.0 + (index + 0.5) * 2.0, 1e-4);
        EXPECT_GT(s["peak_power"], 0.9 * fft_len);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), transforms);
    for (double rate : {-3.0, -2.0, -1.0, 0.0, 2.0, 3.0}) {
        SCOPED_TRACE(rate);
        EXPECT_LT(strongest[rate], 0.5 * strongest[1.0]);
    }
    const std::vector<result_record> best = result_records(run.result, "best_spike");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0]["chirp_rate"], 1.0);
    EXPECT_EQ(best[0]["freq"], base - 200.0);
}

}  // namespace
