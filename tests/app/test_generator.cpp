// The work-unit generator: deterministic noise, the injected signals where
// the configuration puts them, and a configuration reader that refuses what
// it does not know.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex_run.h"
#include "tools/wu_config.h"
#include "tools/wu_samples.h"
#include "tools/wu_writer.h"

namespace {

constexpr double two_pi = 6.283185307179586;

// Power of bin `bin` of the search's transform (sign +1) of `len` samples
// from `start`.
double bin_power(const std::vector<float>& s, std::size_t start, int len, int bin) {
    std::complex<double> sum = 0;
    for (int n = 0; n < len; ++n) {
        // Samples are interleaved as real, imaginary, so complex sample n sits at 2n and 2n + 1.
        // The caller must keep start + len within the data; nothing here checks it.
        const std::complex<double> x(s[2 * (start + n)], s[2 * (start + n) + 1]);
        sum += x * std::polar(1.0, two_pi * bin * n / len);
    }
    // Dividing by len keeps the noise level independent of the transform length, while a tone that
    // fits its bin grows in proportion to len.
    return std::norm(sum) / len;
}

int strongest_bin(const std::vector<float>& s, std::size_t start, int len) {
    int best = 0;
    // Below any possible power, so bin 0 is always accepted first; on a tie the lower bin stays.
    double power = -1;
    for (int b = 0; b < len; ++b) {
        const double p = bin_power(s, start, len, b);
        if (p > power) {
            power = p;
            best = b;
        }
    }
    return best;
}

// Builds the signal through the configuration's own parser, so the tests use the same notation as
// a configuration file. A bad description fails the test without ending it, and a default signal
// is returned instead of indexing an empty list.
wu_signal signal_of(const std::string& description) {
    wu_config config;
    std::string error;
    EXPECT_TRUE(config.add_signal(description, error)) << error;
    return config.signals.empty() ? wu_signal{} : config.signals[0];
}

TEST(Generator, SameSeedSameWorkUnitOtherSeedOtherNoise) {
    wu_config a = small_wu_config();
    wu_config b = small_wu_config();
    EXPECT_EQ(work_unit_text(a), work_unit_text(b));
    set_key(b, "seed", "2");
    EXPECT_NE(work_unit_text(a), work_unit_text(b));

    wu_sample_config s;
    // 20000 complex samples are 40000 values. With noise 3 the mean scatters by about 3 / 200 =
    // 0.015 and the deviation by about 0.011, so the tolerance of 0.05 is wide enough for both.
    s.nsamples = 20000;
    s.noise = 3.0;
    const std::vector<float> v = make_samples(s);
    double sum = 0, sum2 = 0;
    for (float x : v) {
        sum += x;
        sum2 += x * x;
    }
    EXPECT_NEAR(sum / v.size(), 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(sum2 / v.size()), 3.0, 0.05);
}

TEST(Generator, ToneLandsInItsBinAtItsPower) {
    // Bin 200 lies in the upper half of 256, where the frequencies are negative (200 - 256 = -56),
    // so a wrong sign would move either tone.
    for (const char* tone : {"tone bin=37 fft_len=256 power=4", "tone bin=200 fft_len=256 power=4"}) {
        SCOPED_TRACE(tone);
        wu_sample_config s;
        // Exactly one transform length, so the tone makes whole turns and does not leak into
        // neighbouring bins.
        s.nsamples = 256;
        s.signals = {signal_of(tone)};
        const std::vector<float> v = make_samples(s);
        const int bin = static_cast<int>(s.signals[0].bin);
        EXPECT_EQ(strongest_bin(v, 0, 256), bin);
        // Mean bin power of the noise is 2 noise^2 = 2; the tone adds
        // power * 2 per sample, so its bin holds about 256 * 8.
        EXPECT_NEAR(bin_power(v, 0, 256, bin) / (256 * 8.0), 1.0, 0.2);
    }
}

TEST(Generator, ChirpMovesAtItsRate) {
    wu_sample_config s;
    s.nsamples = 8192;
    s.sample_rate = 1024;  // 8 seconds
    // A window of 256 samples lasts a quarter of a second, in which the tone drifts 4 Hz, or one
    // bin. A longer window would smear it over more bins.
    s.signals = {signal_of("chirp bin=20 fft_len=256 power=20 rate=16")};
    const std::vector<float> v = make_samples(s);
    // Bins are 4 Hz wide; after 6 seconds the tone has moved 96 Hz = 24 bins.
    EXPECT_EQ(strongest_bin(v, 0, 256), 20);
    EXPECT_EQ(strongest_bin(v, 6 * 1024, 256), 20 + 24);
}

// Mean power of the complex samples from `from` up to but not including `to`. Unit noise alone
// gives 2, one for each component. The range must not be empty, since its length is the divisor.
double mean_power(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double p = 0;
    for (std::size_t n = from; n < to; ++n) p += v[2 * n] * v[2 * n] + v[2 * n + 1] * v[2 * n + 1];
    return p / (to - from);
}

TEST(Generator, PulsesAndGaussianShapeThePowerInTime) {
    // Power 100 in units of the noise power (2 for unit noise) stands far
    // above the noise.
    wu_sample_config s;
    s.nsamples = 10000;
    // Each pulse covers 100 samples from its offset: 50 to 150, then 1050 to 1150, up to the tenth
    // at 9050 to 9150. Inside, the mean is 100 * 2 from the signal plus 2 from the noise, which
    // gives 202.
    s.signals = {signal_of("pulses bin=5 power=100 period=1000 width=100 offset=50")};
    std::vector<float> v = make_samples(s);
    EXPECT_LT(mean_power(v, 0, 50), 4.0);
    EXPECT_NEAR(mean_power(v, 50, 150), 202.0, 15.0);
    EXPECT_LT(mean_power(v, 150, 1050), 4.0);
    EXPECT_NEAR(mean_power(v, 9050, 9150), 202.0, 15.0);

    // Center and sigma are fractions of the work unit: sample 5000 and 1000 samples. The window
    // from 4900 to 5100 is only a tenth of a sigma to either side, so its mean is almost the peak.
    s.signals = {signal_of("gaussian bin=5 power=100 center=0.5 sigma=0.1")};
    v = make_samples(s);
    const double peak = mean_power(v, 4900, 5100) - 2.0;
    EXPECT_NEAR(peak, 200.0, 15.0);
    // One sigma away the power has fallen to exp(-1/2) of its peak.
    EXPECT_NEAR((mean_power(v, 5900, 6100) - 2.0) / peak, std::exp(-0.5), 0.08);
    // The start is five sigma from the center, where the Gaussian adds less than 0.001 and only
    // noise is left.
    EXPECT_LT(mean_power(v, 0, 100), 4.0);
}

TEST(Generator, ConfigurationFileKeysSignalsAndErrors) {
    std::istringstream good(
        "# a small work unit\n"
        "nsamples = 2048   # samples\n"
        "\n"
        "data_type = sun_binary\n"
        "encoding=base64\n"
        "signal = tone bin=3 power=2\n"
        "signal = pulses period=64 width=4\n");
    wu_config config;
    std::string error;
    ASSERT_TRUE(read_wu_config(good, config, error)) << error;
    EXPECT_EQ(config.integer("nsamples"), 2048);
    EXPECT_EQ(config.text("data_type"), "sun_binary");
    EXPECT_EQ(config.text("encoding"), "base64");
    ASSERT_EQ(config.signals.size(), 2u);
    EXPECT_EQ(config.signals[1].kind, wu_signal_kind::pulses);
    EXPECT_EQ(config.signals[1].period, 64);
    EXPECT_EQ(config.integer("ifft_len"), 8);  // untouched keys keep their defaults

    struct bad_case {
        const char* text;
        const char* message;
    } cases[] = {
        {"nsamples = 1\nnsample = 2\n", "line 2: unknown key \"nsample\""},
        {"bits = eight\n", "line 1: \"bits\" needs a number, not \"eight\""},
        {"just words\n", "line 1: expected key = value"},
        {"signal = whistle bin=3\n", "line 1: unknown signal kind \"whistle\""},
        {"signal = tone bin\n", "line 1: signal field \"bin\" is not name=number"},
        {"signal = tone pitch=3\n", "line 1: unknown signal field \"pitch\""},
        {"signal = tone fft_len=0\n", "line 1: signal fft_len must be positive"},
    };
    for (const bad_case& c : cases) {
        std::istringstream in(c.text);
        wu_config bad;
        EXPECT_FALSE(read_wu_config(in, bad, error)) << c.text;
        EXPECT_EQ(error, c.message);
    }

    // This value is refused when the work unit is made, not by the file reader, so the message has
    // no line number.
    wu_config unknown_encoding;
    set_key(unknown_encoding, "encoding", "x-unknown");
    std::string text;
    EXPECT_FALSE(make_work_unit(unknown_encoding, text, error));
    EXPECT_EQ(error, "unknown encoding \"x-unknown\"");
}

TEST(Generator, HeaderCarriesTheConfiguredValues) {
    wu_config config = small_wu_config();
    set_key(config, "sample_rate", "2500");
    // Pairs of chirp limit and fft_len flags; their order and the negative limit must survive the
    // header.
    set_key(config, "chirps", "10:4088,-1:8");
    set_key(config, "track_points", "5");
    const workunit_header written = make_wu_header(config);
    // Parsing the written text back checks the writer and the header's reader against each other.
    const workunit_header read(wu_header_text(written), "workunit_header");
    EXPECT_EQ(read.subband_desc.sample_rate, 2500);
    EXPECT_EQ(read.group_info->data_desc.nsamples, 4096);
    EXPECT_EQ(read.group_info->splitter_cfg->ifft_len, 8);
    EXPECT_EQ(read.group_info->splitter_cfg->wu_bits_per_sample, 8);
    EXPECT_STREQ(read.group_info->splitter_cfg->data_type, "encoded");
    ASSERT_EQ(read.group_info->analysis_cfg->chirps.size(), 2u);
    EXPECT_EQ(read.group_info->analysis_cfg->chirps[1].chirp_limit, -1);
    EXPECT_EQ(read.group_info->analysis_cfg->chirps[0].fft_len_flags, 4088);
    const auto& coords = read.group_info->data_desc.coords;
    // Must hold before coords[4] is read below.
    ASSERT_EQ(coords.size(), 5u);
    for (std::size_t i = 1; i < coords.size(); ++i) EXPECT_GT(coords[i].time, coords[i - 1].time);
    EXPECT_EQ(coords[0].ra, 10.5);
    // The track runs from the first right ascension to the last, and both ends must come through
    // the text exactly.
    EXPECT_EQ(coords[4].ra, 10.51);
}

}  // namespace
