// The checkpoint control of the test program quorvex_checkpoint_test: the
// shipped program with hooks that take, hold or end a run at a chosen call of
// the checkpoint, so that a test reaches a stage of the search by
// construction, whatever the host's speed. Only the test program links it;
// the shipped program's hooks stay null.
//
// The environment variable QVX_TEST_CHECKPOINTS sets it: words "key=value",
// separated by blanks.
//   every_ms=N  a call takes a checkpoint when N ms have passed since the
//               last taken one (since the first call before any): a period
//               below the runtime's shortest, one second.
//   at=WHERE    the chosen call: "step" (after a completed plan step, no
//               power-over-time bin in progress), "gaussian" (after a bin of
//               a Gaussian pass), "pulse" (after a bin of a pulse and triplet
//               pass) or "any".
//   skip=K      the chosen call is the (K+1)-th call of this process that
//               matches `at` (0 by default).
//   take=0|1    whether the chosen call takes a checkpoint (1 by default).
//   then=ACTION what follows the chosen call (and its checkpoint, once the
//               runtime is told): "kill" (SIGKILL to itself, as a power cut),
//               "hold" (writes checkpoint_held_file, then waits until a test
//               removes it, at most hold_limit_seconds), "retry" (asks the
//               runtime for a temporary exit as an implausible value does,
//               retry_reason its reason) or "go" (nothing; the default).
// Without `at` no call is chosen. The position of the chosen call goes to
// standard error as "Checkpoint control: chosen call at step S, bin B, pass P
// (checkpoint taken|not taken)".
#ifndef QVX_TESTS_APP_CHECKPOINT_CONTROL_H
#define QVX_TESTS_APP_CHECKPOINT_CONTROL_H

#include <string>

constexpr char checkpoint_control_variable[] = "QVX_TEST_CHECKPOINTS";

// Written into the working directory while the program holds: "S B P\n",
// the chosen call's step, bin and pass.
constexpr char checkpoint_held_file[] = "checkpoint_held";
constexpr int hold_limit_seconds = 600;
constexpr char retry_reason[] = "Checkpoint control: retry";

enum class chosen_call { none, step, gaussian, pulse, any };
enum class chosen_action { go, kill, hold, retry };

struct checkpoint_control {
    int every_ms = -1;  // -1: the runtime decides
    chosen_call at = chosen_call::none;
    int skip = 0;
    bool take = true;
    chosen_action then = chosen_action::go;
};

// Reads a control text; false, with `error` saying why, on a word it does not
// know.
bool parse_checkpoint_control(const std::string& text, checkpoint_control& control, std::string& error);

#endif
