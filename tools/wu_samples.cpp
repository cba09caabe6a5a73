/*
 * Makes a synthetic recording as interleaved floats and reduces it to stored bytes or text.
 * make_samples works in two passes: noise plus the ordinary signals sample by sample, then the
 * echoes, which need the finished recording. pack_samples turns each component into the code of
 * its quantised level and swaps the bytes in pairs, while ascii_sample_lines writes the floats
 * unquantised. A depth counts the bits of a whole complex sample, so each component gets half of
 * them.
 */
#include "tools/wu_samples.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr double two_pi = 6.283185307179586;

// The 4-bit levels and the thresholds halfway between them.
constexpr float four_bit_outer = 3.335875f;
constexpr float four_bit_threshold = (1.0f + four_bit_outer) / 2;

// The 8-bit components are nibbles minus this.
constexpr float nibble_offset = 7.5f;

// Digits for a float to read back as itself.
constexpr int float_digits = 9;

double signal_phase(const wu_signal& s, double sample_rate, double n) {
    double bin = s.bin;
    // With fft_len 1024, bin 1000 becomes -24, which at 9765.625 samples per second is about -229
    // Hz.
    if (bin >= s.fft_len / 2.0) bin -= s.fft_len;
    const double freq = bin * sample_rate / s.fft_len;  // Hz
    const double t = n / sample_rate;
    double cycles = freq * t;
    if (s.kind == wu_signal_kind::chirp) cycles += 0.5 * s.chirp_rate * t * t;
    // Dropping whole cycles keeps the angle within one turn, which preserves precision late in a
    // long recording; floor also maps -0.25 cycles to 0.75.
    return two_pi * (cycles - std::floor(cycles));
}

// Amplitude relative to the full amplitude at sample n.
double signal_envelope(const wu_signal& s, double n, double total) {
    switch (s.kind) {
        case wu_signal_kind::pulses: {
            if (s.period <= 0.0) return 0.0;
            const double into = n - s.offset;
            if (into < 0.0) return 0.0;
            // Period 100, width 10 and offset 50 switch on samples 50 to 59, 150 to 159 and so on.
            return std::fmod(into, s.period) < s.width ? 1.0 : 0.0;
        }
        case wu_signal_kind::gaussian: {
            if (s.sigma <= 0.0) return 0.0;
            const double x = (n / total - s.center) / s.sigma;
            return std::exp(-0.25 * x * x);  // power falls as exp(-x^2 / 2)
        }
        default:
            return 1.0;
    }
}

}  // namespace

std::vector<float> make_samples(const wu_sample_config& config) {
    std::vector<float> out(2 * config.nsamples);
    std::mt19937_64 engine(config.seed);
    // Box-Muller on the engine's raw output, so the values depend on the
    // seed alone and not on the standard library's distributions.
    auto uniform = [&engine]() { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53; };
    const double total = static_cast<double>(config.nsamples);
    for (std::uint64_t n = 0; n < config.nsamples; ++n) {
        // uniform adds half a step, so it never returns 0 and the logarithm stays finite. Each
        // sample takes two draws, radius first, whatever the signals are, so adding a signal
        // leaves a seed's noise unchanged.
        const double r = std::sqrt(-2.0 * std::log(uniform()));
        const double a = two_pi * uniform();
        double re = config.noise * r * std::cos(a);
        double im = config.noise * r * std::sin(a);
        for (const wu_signal& s : config.signals) {
            if (s.kind == wu_signal_kind::echo) continue;
            // Noise power of a complex sample is 2 noise^2.
            const double amplitude =
                std::sqrt(s.power * 2.0) * config.noise * signal_envelope(s, static_cast<double>(n), total);
            // The amplitude scales with the noise, so a configuration with noise 0 gets no signals
            // either.
            if (amplitude == 0.0) continue;
            // The search transforms with the sign +1 (FFTW's backward
            // transform) and de-chirps by e^{+j pi rate t^2}, so a signal at
            // frequency f drifting by r is written as e^{-j 2 pi (f t + r t^2 / 2)}:
            // it then stands at bin `bin` and is undone by the chirp rate r.
            const double phase = signal_phase(s, config.sample_rate, static_cast<double>(n));
            re += amplitude * std::cos(phase);
            im -= amplitude * std::sin(phase);
        }
        out[2 * n] = static_cast<float>(re);
        out[2 * n + 1] = static_cast<float>(im);
    }
    // Echoes apply one after another, each to the result of the last: delays 10 and 25 also leave
    // a copy at 35.
    for (const wu_signal& s : config.signals) {
        if (s.kind != wu_signal_kind::echo) continue;
        const std::uint64_t delay = static_cast<std::uint64_t>(std::llround(s.delay));
        // A negative delay has turned into a huge unsigned value and is skipped here too.
        // Requiring at least 1 also ends the loop below before n could wrap past 0.
        if (delay == 0 || delay >= config.nsamples || s.power <= 0.0) continue;
        const float gain = static_cast<float>(std::sqrt(s.power));
        // From the end backwards, so every copy reads the recording before its echo.
        for (std::uint64_t n = config.nsamples - 1; n >= delay; --n) {
            out[2 * n] += gain * out[2 * (n - delay)];
            out[2 * n + 1] += gain * out[2 * (n - delay) + 1];
        }
    }
    return out;
}

float quantize_component(float x, int depth) {
    switch (depth) {
        case 2:
            return x >= 0.0f ? 1.0f : -1.0f;
        case 4:
            // The threshold is 2.1679375, so 2.0 becomes 1 and 2.5 becomes 3.335875; zero counts
            // as positive.
            if (x < -four_bit_threshold) return -four_bit_outer;
            if (x < 0.0f) return -1.0f;
            if (x < four_bit_threshold) return 1.0f;
            return four_bit_outer;
        case 8: {
            // The sixteen levels run from -7.5 to 7.5 in steps of 1: 0.2 gives floor(8.2) = 8,
            // hence 0.5.
            float level = std::floor(x + nibble_offset + 0.5f);
            // Written as a negation so that NaN, for which the comparison is false, lands on the
            // lowest level instead of reaching nibble_code's integer cast.
            if (!(level >= 0.0f)) level = 0.0f;
            if (level > 15.0f) level = 15.0f;
            return level - nibble_offset;
        }
        case 16: {
            float level = std::nearbyint(x);
            if (!(level >= -128.0f)) level = -128.0f;
            if (level > 127.0f) level = 127.0f;
            return level;
        }
        default:
            return x;
    }
}

namespace {

unsigned two_bit_code(float x) { return x >= 0.0f ? 1u : 0u; }

unsigned four_bit_code(float x) {
    const float q = quantize_component(x, 4);
    if (q == -four_bit_outer) return 0;
    if (q == -1.0f) return 1;
    if (q == 1.0f) return 2;
    return 3;
}

unsigned nibble_code(float x) { return static_cast<unsigned>(quantize_component(x, 8) + nibble_offset); }

unsigned char signed_byte(float x) {
    return static_cast<unsigned char>(static_cast<signed char>(quantize_component(x, 16)));
}

}  // namespace

std::vector<unsigned char> pack_samples(const float* samples, std::uint64_t count, int depth) {
    std::vector<unsigned char> layout;
    switch (depth) {
        case 2:
            layout.assign(count / 4, 0);
            for (std::uint64_t k = 0; k < count / 4; ++k) {
                unsigned byte = 0;
                for (unsigned j = 0; j < 4; ++j) {
                    const float* s = samples + 2 * (4 * k + j);
                    // The first sample takes the lowest two bits, real above imaginary: signs
                    // (+,-), (-,-), (-,-), (+,+) give 2 + 192 = 194.
                    byte |= two_bit_code(s[0]) << (2 * j + 1);
                    byte |= two_bit_code(s[1]) << (2 * j);
                }
                layout[k] = static_cast<unsigned char>(byte);
            }
            break;
        case 4:
            layout.assign(count / 2, 0);
            for (std::uint64_t k = 0; k < count / 2; ++k) {
                const float* s = samples + 4 * k;
                // Components 1, -1, 4, -4 have codes 2, 1, 3, 0 and give 8 + 1 + 192 + 0 = 201:
                // the first sample fills the low nibble.
                layout[k] = static_cast<unsigned char>((four_bit_code(s[0]) << 2) | four_bit_code(s[1]) |
                                                       (four_bit_code(s[2]) << 6) | (four_bit_code(s[3]) << 4));
            }
            break;
        case 8:
            layout.assign(count, 0);
            for (std::uint64_t k = 0; k < count; ++k)
                layout[k] = static_cast<unsigned char>((nibble_code(samples[2 * k]) << 4) | nibble_code(samples[2 * k + 1]));
            break;
        case 16:
            layout.assign(2 * count, 0);
            for (std::uint64_t k = 0; k < count; ++k) {
                layout[2 * k] = signed_byte(samples[2 * k]);
                layout[2 * k + 1] = signed_byte(samples[2 * k + 1]);
            }
            break;
        default:
            return {};
    }
    // With an odd length the swap below would write one place past the end: of 3 bytes, index 2
    // goes to 3.
    if (layout.size() % 2) layout.push_back(0);
    std::vector<unsigned char> stored(layout.size());
    for (std::size_t k = 0; k < layout.size(); ++k) stored[k ^ 1] = layout[k];
    return stored;
}

std::string ascii_sample_lines(const float* samples, std::uint64_t count) {
    std::string text;
    // Nine digits with sign, point and exponent take at most 15 characters, so two numbers fit
    // with room to spare.
    char line[64];
    for (std::uint64_t k = 0; k < count; ++k) {
        std::snprintf(line, sizeof line, "%.*g %.*g\n", float_digits, samples[2 * k], float_digits, samples[2 * k + 1]);
        text += line;
    }
    return text;
}
