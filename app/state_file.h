// The state file "state.qvx": the resume position, progress, counters and
// best-signal records of the last taken checkpoint, with the result file's
// length at that moment.
#ifndef QVX_APP_STATE_FILE_H
#define QVX_APP_STATE_FILE_H

#include <string>

#include "app/result_records.h"

struct ANALYSIS_INFO;

// A plain name in the working directory, never resolved by the runtime.
constexpr char state_file_name[] = "state.qvx";

// What parse_state_file found.
enum state_file_outcome {
    state_file_restored = 0,  // the run resumes from it and appends to the result file
    state_file_ignored = 1,   // unusable: logged and removed; the run starts afresh
};

// The whole state file for the current run state: the fixed block (with the
// result file's length), then a block per best record whose score is set.
std::string state_file_text(const ANALYSIS_INFO& state, long long result_length);

// Restores the run from "state.qvx" into `state`, the counters, progress,
// flops, the best records and whether the run ended at its result overflow,
// and cuts the result file back to the length the state file recorded. A
// state file that is not a regular file, cannot be read, or is garbled,
// incomplete or out of range changes nothing and is ignored; so is one whose
// result file is missing, empty or shorter than recorded, or whose kept part
// is not this work unit's frame and whole records as many of each kind as its
// counters say. Throws code 5 when the file cannot be opened and code 3 when
// the result file cannot be cut back.
int parse_state_file(ANALYSIS_INFO& state);

// The records that the restored run keeps in its result file, as the
// state file's check read them: counts, the plan steps they name and the
// records of the power-over-time passes. Empty for a fresh run.
const result_record_counts& restored_records();

// Step of the run between reading the work unit and the search: restores
// the run from the state file when there is a usable one (the search then
// appends to the result file at indentation level 0), otherwise writes a
// fresh result-file frame (raising the level by 2). Returns whether the run
// was restored. First forgets the kept records and the overflow of a run
// restored before, and clears the state file's temporary of what an earlier
// run left there; throws code 1 when that cannot be done.
bool begin_or_resume_run(ANALYSIS_INFO& state);

// Drops a restored run whose resume position the search finds outside its
// plan or before a step its kept records name (the state file then belongs to
// another plan, or is damaged): logs `why` as an ignored state file does,
// removes the state file, resets the counters, progress and best records and
// writes a fresh result-file frame.
void restart_run_afresh(ANALYSIS_INFO& state, const std::string& why);

// Called once by parse_state_file after flops is restored; does nothing.
void reset_state_hook();

#endif
