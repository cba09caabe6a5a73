// The state-file reader as a restart uses it: "state.qvx" and the result file
// it describes lie in a working directory of their own; the reader restores
// the run from them or ignores the state file, and never touches the result
// file beyond cutting it back to the length the state file recorded.
//
// An input whose first byte is odd changes a state file written by this
// program, with every best record present: a 4-byte offset, a 1-byte count
// of bytes to remove there, and the bytes to put in their place. Any other
// input is a state file after its first byte. The target stops at its start
// unless that valid state file restores the run, so that the restore path
// cannot go unreached unnoticed; its working directory goes at exit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/best_signals.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "app/state_file.h"
#include "codec/xml_indent.h"
#include "tests/fuzz/state_file_run.h"

namespace {

// The result file every input starts from, and how much of it the valid
// state counts.
std::string result_text;
std::size_t counted_length = 0;

std::string valid_state;
std::string work_directory;

void remove_work_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(work_directory, ignored);
}

void write_file(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

long long length_of(const char* name) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : -1;
}

void fresh_run() {
    analysis_state.icfft = 0;
    analysis_state.pot_freq_bin = -1;
    analysis_state.pot_activity = 0;
    signal_count = spike_count = autocorr_count = pulse_count = gaussian_count = triplet_count = 0;
    progress = 0.0;
    flops = 0.0;
    reset_best_signals();
}

// A state file of a run in a power-over-time pass, with every best record.
std::string make_valid_state() {
    fresh_run();
    analysis_state.icfft = 7;
    analysis_state.pot_freq_bin = 12;
    analysis_state.pot_activity = 2;
    signal_count = fuzz_state_signals;
    spike_count = fuzz_state_spikes;
    gaussian_count = fuzz_state_gaussians;
    pulse_count = fuzz_state_pulses;
    triplet_count = fuzz_state_triplets;
    progress = 0.25;
    best_spike->peak_power = best_spike->score = 31.5;
    best_spike->fft_len = 64;
    best_autocorr->peak_power = best_autocorr->score = 19.25;
    best_autocorr->fft_len = 2048;
    best_gaussian->score = 1.5;
    best_gaussian->fft_len = 1024;
    best_pulse->score = 2.5;
    best_pulse->fft_len = 512;
    best_triplet->score = 3.5;
    best_triplet->fft_len = 256;
    for (std::size_t i = 0; i < best_triplet->pot_length; ++i) {
        best_triplet->pot_min[i] = static_cast<int>(i % 256);
        best_triplet->pot_max[i] = static_cast<int>((i * 7) % 256);
    }
    return state_file_text(analysis_state, static_cast<long long>(counted_length));
}

std::string input_text(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || (data[0] & 1) == 0) return std::string(reinterpret_cast<const char*>(data), size).substr(size ? 1 : 0);
    std::string text = valid_state;
    if (size < 6) return text;
    std::uint32_t offset = 0;
    for (int i = 1; i <= 4; ++i) offset = offset << 8 | data[i];
    offset %= static_cast<std::uint32_t>(text.size());
    const std::size_t removed = std::min<std::size_t>(data[5], text.size() - offset);
    text.replace(offset, removed, reinterpret_cast<const char*>(data + 6), size - 6);
    return text;
}

// The valid state restores the run it describes, the resume point being the
// bin after the one recorded.
void check_valid_state_restores() {
    write_file(result_file_name, result_text);
    write_file(state_file_name, valid_state);
    fresh_run();
    int outcome = -1;
    try {
        outcome = parse_state_file(analysis_state);
    } catch (const qvex_error& e) {
        std::fprintf(stderr, "the valid state file raised code %d\n", e.code);
    }
    const bool restored = outcome == state_file_restored && analysis_state.icfft == 7 &&
                          analysis_state.pot_freq_bin == 13 && analysis_state.pot_activity == 2 &&
                          signal_count == fuzz_state_signals && spike_count == fuzz_state_spikes &&
                          progress == 0.25 && best_spike->peak_power == 31.5 &&
                          best_triplet->score == 3.5 && best_triplet->pot_max[3] == 21 &&
                          length_of(result_file_name) == static_cast<long long>(counted_length);
    if (!restored) {
        std::fprintf(stderr, "the target's own valid state file does not restore its run: no input reaches the "
                             "restore path\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/qvx_fuzz_state_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    work_directory = dir;
    std::atexit(remove_work_directory);
    set_up_state_fuzz_run();
    result_text = state_fuzz_result().text;
    counted_length = state_fuzz_result().counted_length;
    valid_state = make_valid_state();
    check_valid_state_restores();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_file(result_file_name, result_text);
    write_file(state_file_name, input_text(data, size));
    fresh_run();
    int outcome = -1;
    try {
        outcome = parse_state_file(analysis_state);
    } catch (const qvex_error&) {
        // A state file the run cannot read ends it with the error.
    }
    const long long length = length_of(result_file_name);
    if (outcome == state_file_restored) {
        // Resumed: a position inside the plan, the result file cut back to a
        // length it had, never lengthened or emptied.
        if (analysis_state.icfft < 0 || analysis_state.pot_activity < 0 || analysis_state.pot_activity > 2 ||
            analysis_state.pot_freq_bin < -1 || length <= 0 || length > static_cast<long long>(result_text.size()) ||
            read_file(result_file_name) != result_text.substr(0, static_cast<std::size_t>(length))) {
            __builtin_trap();
        }
    } else if (outcome == state_file_ignored) {
        // Ignored: the state file is gone and the result file untouched.
        if (access(state_file_name, F_OK) == 0 || read_file(result_file_name) != result_text) __builtin_trap();
    }
    if (xml_indent_level != 0) __builtin_trap();
    return 0;
}
