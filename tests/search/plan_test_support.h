// The small work unit of the plan tests, set as `swi`, and the capture of
// what a call writes on standard error.
//
// 1024 samples at 1024 per second (T = 1 s) sweeping 1 degree with a beam
// of 0.5 degrees (2 beams, slew 1 degree per second), FFT lengths 8 and 16.
// Both lengths fold pulses and triplets, so their chirp steps are
// chirp_resolution / (tL × bw / pot_min_slew): 1 and 0.5 Hz/s. One chirps
// entry walks both up to 1 Hz/s, twice the unit.
#ifndef QVX_TESTS_SEARCH_PLAN_TEST_SUPPORT_H
#define QVX_TESTS_SEARCH_PLAN_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/qvex_header.h"
#include "search/plan/fft_lengths.h"

inline chirp_parameter_t chirp_entry(double limit, long flags) {
    chirp_parameter_t c;
    c.chirp_limit = limit;
    c.fft_len_flags = flags;
    return c;
}

inline void set_chirps(WORKUNIT_INFO& info, const std::vector<chirp_parameter_t>& entries) {
    info.analysis_cfg.chirps.clear();
    for (const chirp_parameter_t& c : entries) info.analysis_cfg.chirps.push_back(c);
}

inline WORKUNIT_INFO plan_test_info() {
    WORKUNIT_INFO info;
    info.nsamples = 1024;
    info.subband_sample_rate = 1024.0;
    info.angle_range = info.true_angle_range = 1.0;
    info.beam_width = 0.5;
    analysis_config& a = info.analysis_cfg;
    a.chirp_resolution = 1.0 / 512;
    a.analysis_fft_lengths = 8 | 16;
    a.pot_min_slew = 2.0;  // above the slew: not Gaussian-capable
    a.pot_max_slew = 3.0;
    a.gauss_pot_length = 64;
    a.pulse_beams = 1.0;
    a.pulse_min = 16;
    a.pulse_max = 1024;
    a.pulse_fft_max = 8192;
    a.pulse_thresh = 10.0;
    a.pulse_pot_length = 256;
    a.triplet_min = 1;
    a.triplet_max = 40;
    a.triplet_thresh = 5.0;
    a.triplet_pot_length = 256;
    a.pot_overlap_factor = 0.5;
    a.pot_t_offset = 1.0;
    a.bsmooth_chunk_size = 512;
    a.bsmooth_boxcar_length = 64;
    a.spike_thresh = 12.0;
    set_chirps(info, {chirp_entry(1.0, 8 | 16)});
    return info;
}

// Makes `info` the work unit of the run, with its FFT-length table filled as
// the driver fills it before planning.
inline void use_as_swi(const WORKUNIT_INFO& info) {
    swi = info;
    fill_fft_length_table(swi);
}

// What `action` writes on standard error.
inline std::string captured_stderr(const std::function<void()>& action) {
    char path[] = "/tmp/qvx_stderr_XXXXXX";
    const int file = ::mkstemp(path);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    return text.str();
}

#endif
