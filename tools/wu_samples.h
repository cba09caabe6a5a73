// Synthetic recordings for work units: complex Gaussian noise with
// injected signals, quantised and packed as the work-unit reader unpacks
// them (2, 4, 8 or 16 bits per complex sample, bytes stored in swapped
// pairs). Deterministic for a seed.
#ifndef QVX_TOOLS_WU_SAMPLES_H
#define QVX_TOOLS_WU_SAMPLES_H

#include <cstdint>
#include <string>
#include <vector>

enum class wu_signal_kind {
    tone,      // constant frequency and power
    chirp,     // frequency drifting at a constant rate
    pulses,    // a tone switched on for `width` samples every `period` samples
    gaussian,  // a tone whose power rises and falls as a Gaussian in time
    echo,      // the whole recording again, `delay` samples later, at `power` of its amplitude squared
};

// One injected signal. An echo adds, after every other signal and the noise,
// a copy of the recording delayed by `delay` whole samples whose power is
// `power` times the recording's. Any other signal's frequency is `bin` of
// the search's transform (sign +1) of length `fft_len` (bins from
// fft_len / 2 up are negative frequencies, fractions allowed), and a chirp
// drifting by `chirp_rate` is undone by the search's chirp rate of that value;
// `power` is its mean power in units of the noise power of one sample.
struct wu_signal {
    wu_signal_kind kind = wu_signal_kind::tone;
    double bin = 0.0;
    int fft_len = 1024;
    double power = 1.0;
    double chirp_rate = 0.0;  // Hz per second (chirp)
    double period = 0.0;      // samples between pulse starts (pulses)
    double width = 1.0;       // samples a pulse lasts (pulses)
    double offset = 0.0;      // sample of the first pulse (pulses)
    double center = 0.5;      // peak time as a fraction of the recording (gaussian)
    double sigma = 0.1;       // width of the power profile, same unit (gaussian)
    double delay = 0.0;       // samples between the recording and its copy (echo)
};

struct wu_sample_config {
    std::uint64_t nsamples = 8192;
    double sample_rate = 9765.625;  // complex samples per second
    double noise = 1.0;             // rms of each component, in output units
    std::uint32_t seed = 1;
    std::vector<wu_signal> signals;
};

// nsamples complex values, real and imaginary interleaved.
std::vector<float> make_samples(const wu_sample_config& config);

// The value of `depth` bits nearest to x, as the reader gives it back.
float quantize_component(float x, int depth);

// Packs `count` complex samples (interleaved floats) at `depth` bits (2, 4,
// 8 or 16) into stored bytes: the reader's byte k is stored byte k XOR 1, so
// an odd packed count is padded with one zero byte. Values are quantised to
// the nearest level the depth has. Empty for any other depth.
std::vector<unsigned char> pack_samples(const float* samples, std::uint64_t count, int depth);

// "ascii" sample lines: "re im" per sample, with enough digits to read
// back the same floats.
std::string ascii_sample_lines(const float* samples, std::uint64_t count);

#endif
