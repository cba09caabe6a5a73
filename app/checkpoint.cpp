#include "app/checkpoint.h"

#include "app/chirp_fft_plan.h"
#include "app/durable_file.h"
#include "app/qvex_error.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "app/state_file.h"
#include "codec/xml_indent.h"

#include <boinc/boinc_api.h>

#include <cstdio>

void (*checkpoint_stage_hook)(checkpoint_stage stage) = nullptr;
bool (*checkpoint_request_hook)() = nullptr;

namespace {

void reached(checkpoint_stage stage) {
    if (checkpoint_stage_hook != nullptr) checkpoint_stage_hook(stage);
}

[[noreturn]] void fail(int code, int line) { throw qvex_error(code, "qvex", line, "in checkpoint()"); }

// Pushes the result file to the disk and returns its length there.
long long push_result_file() {
    if (!outfile_is_open || outfile.flush() != 0) fail(QVEX_CANT_WRITE_FILE, 892);
    if (!sync_file_to_disk(result_file_path)) fail(QVEX_CANT_WRITE_FILE, 892);
    long long length = file_length(result_file_path);
    if (length < 0) fail(QVEX_CANT_WRITE_FILE, 892);
    return length;
}

void replace_state_file(long long result_length) {
    switch (replace_file_durably(state_file_name, state_file_text(analysis_state, result_length))) {
        case durable_ok: return;
        case durable_create_failed: fail(QVEX_CANT_CREATE_FILE, 698);
        case durable_write_failed: fail(QVEX_CANT_WRITE_FILE, 886);
        case durable_rename_failed: fail(QVEX_CANT_WRITE_FILE, 888);
    }
    fail(QVEX_CANT_WRITE_FILE, 888);
}

}  // namespace

int checkpoint(bool force) {
    // The state file is written at level 0 whatever the result file's level.
    const int saved_level = xml_indent_level;
    xml_indent_level = 0;
    if (!force && checkpoint_request_hook != nullptr) force = checkpoint_request_hook();
    if (force) {
        // A nonzero boinc_time_to_checkpoint opens this section itself, and
        // boinc_checkpoint_completed closes it in both cases.
        boinc_begin_critical_section();
    } else if (boinc_time_to_checkpoint() == 0) {
        xml_indent_level = saved_level;
        return 0;
    }
    std::fflush(stderr);

    // The result file first: a state file never names records that are not
    // on the disk, and the length it records cuts off whatever a later,
    // interrupted run appends.
    const long long result_length = push_result_file();
    reached(checkpoint_result_synced);
    if (analysis_state.icfft < num_cfft) {
        replace_state_file(result_length);
        reached(checkpoint_state_replaced);
    }

    boinc_checkpoint_completed();
    xml_indent_level = saved_level;
    reached(checkpoint_reported);
    return 0;
}
