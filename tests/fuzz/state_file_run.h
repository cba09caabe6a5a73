// The run that the state-file fuzz target restores into, shared with the
// test of its seeds: the result file every input starts from, and the
// work-unit values the reader checks a state file against.
#ifndef QVX_TESTS_FUZZ_STATE_FILE_RUN_H
#define QVX_TESTS_FUZZ_STATE_FILE_RUN_H

#include <string>

#include "app/qvex_header.h"
#include "app/result_file.h"

// A state file whose result length exceeds this file's is ignored.
inline const std::string& state_fuzz_result_text() {
    static const std::string text = "<result>\n" + std::string(4000, 'r') + "\n";
    return text;
}

// The result file under its plain name in the working directory, arrays of
// 16 power-over-time values in the best pulse and triplet, and a signal
// limit above every counter of the seeds (a counter beyond the limit makes
// the state file out of range).
inline void set_up_state_fuzz_run() {
    result_file_path = result_file_name;
    swi.analysis_cfg.pulse_pot_length = 16;
    swi.analysis_cfg.triplet_pot_length = 16;
    swi.analysis_cfg.max_signals = 1000;
}

#endif
