// The run that the state-file fuzz target restores into, shared with the
// test of its seeds: the result file every input starts from, and the
// work-unit values the reader checks a state file against.
#ifndef QVX_TESTS_FUZZ_STATE_FILE_RUN_H
#define QVX_TESTS_FUZZ_STATE_FILE_RUN_H

#include <cstddef>
#include <string>

#include "app/qvex_header.h"
#include "app/result_file.h"
#include "codec/xml_indent.h"
#include "schema/signals.h"

// The records a restorable state file counts: 5 spikes, a Gaussian, a pulse
// and 2 triplets. tests/fuzz/make-seeds writes these counters and
// `counted_length` into the state-file seeds; the test of the seeds fails
// when they no longer fit.
constexpr int fuzz_state_spikes = 5;
constexpr int fuzz_state_gaussians = 1;
constexpr int fuzz_state_pulses = 1;
constexpr int fuzz_state_triplets = 2;
constexpr int fuzz_state_signals = fuzz_state_spikes + fuzz_state_gaussians + fuzz_state_pulses + fuzz_state_triplets;

struct fuzz_result_file {
    std::string text;               // the frame, the counted records, then a spike and a pulse more
    std::size_t counted_length = 0; // the frame and the counted records
};

// The result file as a fresh run appends it after set_up_state_fuzz_run,
// records at indentation 2. The records after the
// counted ones are those of a later, interrupted run, which a restore cuts off.
inline const fuzz_result_file& state_fuzz_result() {
    static const fuzz_result_file file = [] {
        fuzz_result_file f;
        const int saved_level = xml_indent_level;
        xml_indent_level = 2;
        std::string counted;
        for (int i = 0; i < fuzz_state_spikes; ++i) counted += spike().print_xml(0, 0, 1, "spike");
        for (int i = 0; i < fuzz_state_gaussians; ++i) counted += gaussian().print_xml(0, 0, 1, "gaussian") + "\n";
        for (int i = 0; i < fuzz_state_pulses; ++i) counted += pulse().print_xml(0, 0, 1, "pulse") + "\n";
        for (int i = 0; i < fuzz_state_triplets; ++i) counted += triplet().print_xml(0, 0, 1, "triplet");
        const std::string later = spike().print_xml(0, 0, 1, "spike") + pulse().print_xml(0, 0, 1, "pulse") + "\n";
        xml_indent_level = saved_level;
        f.text = result_frame_text() + counted;
        f.counted_length = f.text.size();
        f.text += later;
        return f;
    }();
    return file;
}

// No header (the frame is "<result>" alone), the result file under its plain
// name in the working directory, arrays of 16 power-over-time values in the
// best pulse and triplet, and a signal limit above every counter (a counter
// beyond the limit makes the state file out of range).
inline void set_up_state_fuzz_run() {
    swi.header = nullptr;
    result_file_path = result_file_name;
    swi.analysis_cfg.pulse_pot_length = 16;
    swi.analysis_cfg.triplet_pot_length = 16;
    swi.analysis_cfg.max_signals = 1000;
}

#endif
