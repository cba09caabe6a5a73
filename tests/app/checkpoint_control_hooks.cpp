// Linked into the test program only: installs the checkpoint control that
// QVX_TEST_CHECKPOINTS describes (see checkpoint_control.h) before main runs.
#include "checkpoint_control.h"

#include "app/checkpoint.h"
#include "app/run_state.h"
#include "app/runtime_bridge.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using control_clock = std::chrono::steady_clock;

// The delay the search's own retries ask for.
constexpr int retry_delay_seconds = 300;

checkpoint_control control;
// Matching calls seen before the chosen one; stops counting once a call is chosen.
int matching_calls = 0;
bool chosen_done = false;
bool act_after_checkpoint = false;  // the chosen call's checkpoint is under way
control_clock::time_point last_taken;
bool any_call_yet = false;

// A negative pot_freq_bin means that no power-over-time pass is in progress; pot_activity is
// consulted only inside one.
bool matches(chosen_call at) {
    const bool in_pass = analysis_state.pot_freq_bin >= 0;
    switch (at) {
        case chosen_call::none: return false;
        case chosen_call::step: return !in_pass;
        case chosen_call::gaussian: return in_pass && analysis_state.pot_activity == 1;
        case chosen_call::pulse: return in_pass && analysis_state.pot_activity == 2;
        case chosen_call::any: return true;
    }
    return false;
}

// Returns at once, without waiting, when the file cannot be written or renamed.
void hold() {
    // Written whole under another name first, so a test never reads it half
    // written.
    const std::string temporary = std::string(checkpoint_held_file) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) return;
    std::fprintf(file, "%d %d %d\n", analysis_state.icfft, analysis_state.pot_freq_bin, analysis_state.pot_activity);
    if (std::fclose(file) != 0 || std::rename(temporary.c_str(), checkpoint_held_file) != 0) return;
    const auto until = control_clock::now() + std::chrono::seconds(hold_limit_seconds);
    struct stat st;
    // A failing stat means the test has removed the file, which releases the program before the
    // time limit.
    while (::stat(checkpoint_held_file, &st) == 0 && control_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void act() {
    switch (control.then) {
        case chosen_action::go: return;
        case chosen_action::kill:
            // SIGKILL runs no exit handlers, so text still buffered for stderr has to go out
            // first.
            std::fflush(stderr);
            ::kill(::getpid(), SIGKILL);
            return;
        case chosen_action::hold: hold(); return;
        case chosen_action::retry:
            exit_for_retry(retry_delay_seconds, retry_reason, true);
            return;
    }
}

bool request() {
    const auto now = control_clock::now();
    if (!any_call_yet) {
        any_call_yet = true;
        last_taken = now;
    }
    // Before any checkpoint the period counts from the first call: with every_ms=200, calls at 0
    // and 150 ms take none, one at 210 ms does, and the next is due from 410 ms. With every_ms=0
    // every call but the chosen one takes a checkpoint.
    bool take = control.every_ms >= 0 && now - last_taken >= std::chrono::milliseconds(control.every_ms);
    // The order of the tests matters: the counter moves only on a matching call while none is
    // chosen yet. With skip=2 the first two matches see 0 and 1, and the third sees 2 and is
    // chosen.
    if (!chosen_done && matches(control.at) && matching_calls++ == control.skip) {
        chosen_done = true;
        std::fprintf(stderr, "Checkpoint control: chosen call at step %d, bin %d, pass %d (checkpoint %s)\n",
                     analysis_state.icfft, analysis_state.pot_freq_bin, analysis_state.pot_activity,
                     control.take ? "taken" : "not taken");
        // The chosen call takes a checkpoint exactly when asked to, whatever
        // every_ms says.
        take = control.take;
        // With a checkpoint the action waits for at_stage, since a kill here would come before the
        // checkpoint is taken. Without one there is no report to wait for, so it follows at once.
        if (control.take) {
            act_after_checkpoint = true;
        } else {
            act();
        }
    }
    if (take) last_taken = now;
    return take;
}

void at_stage(checkpoint_stage stage) {
    if (stage != checkpoint_reported || !act_after_checkpoint) return;
    // Cleared before acting, so that the reports of later checkpoints do not repeat the action.
    act_after_checkpoint = false;
    act();
}

// Its object is defined after the variables above, so they are initialised before the constructor
// fills `control`.
struct installer {
    installer() {
        const char* text = std::getenv(checkpoint_control_variable);
        if (text == nullptr) return;
        std::string error;
        // A text that cannot be read ends the process with status 120 before main, so no run goes
        // ahead under a partly read control.
        if (!parse_checkpoint_control(text, control, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(120);
        }
        checkpoint_request_hook = request;
        checkpoint_stage_hook = at_stage;
    }
} install;

}  // namespace
