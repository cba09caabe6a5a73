// The checkpoint: at the search's work boundaries, when the runtime says it
// is time or when forced, the result file is pushed to the disk and the state
// file is replaced by one describing the same moment.
#ifndef QVX_APP_CHECKPOINT_H
#define QVX_APP_CHECKPOINT_H

// Takes a checkpoint when `force` is set or the runtime says it is time;
// otherwise does nothing. The caller keeps icfft, pot_freq_bin and
// pot_activity of analysis_state naming the completed work. Returns 0;
// failures are thrown as qvex_error.
//
// Order: the result file is flushed and synced first and its length taken;
// then, while the plan has a step at icfft, the state file (recording that
// length) is replaced whole; then the runtime is told. A forced checkpoint
// holds the runtime's quit and abort back for all of it.
int checkpoint(bool force);

// Points inside a taken checkpoint, for tests that stop the process there.
enum checkpoint_stage {
    checkpoint_result_synced,   // result file on disk, state file not yet replaced
    checkpoint_state_replaced,  // both on disk, runtime not yet told
    checkpoint_reported,        // runtime told: quit and abort no longer held back
};

// Called at each stage when set; null in a normal run.
extern void (*checkpoint_stage_hook)(checkpoint_stage stage);

// Asked first at every call that is not forced, so that a test can take a
// checkpoint at a chosen call whatever the host's speed: true takes it at
// once, as a forced call does; false leaves it to the runtime. Null in a
// normal run: only a test program sets it.
extern bool (*checkpoint_request_hook)();

#endif
