#include "program/worker.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include <boinc/app_ipc.h>
#include <boinc/boinc_api.h>
#include <boinc/filesys.h>

#include "app/aligned_alloc.h"
#include "app/checkpoint.h"
#include "app/input_file.h"
#include "app/qvex_error.h"
#include "app/qvex_wu.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "app/state_file.h"
#include "search/analyze.h"
#include "search/plan/parameter_check.h"

namespace {

// The work-unit open failure keeps at most this many characters.
constexpr std::size_t open_failure_text_size = 1024;

void read_wu_state() {
    std::string path;
    input_open_status opened;
    FILE* file = open_logical_input("work_unit.qvx", path, opened);
    if (!file) {
        char text[open_failure_text_size];
        if (opened == input_not_regular)
            std::snprintf(text, sizeof text, "(%s) in read_wu_state(): not a regular file\n", path.c_str());
        else
            std::snprintf(text, sizeof text, "(%s) in read_wu_state() errno=%d\n", path.c_str(), errno);
        throw qvex_error(QVEX_CANT_OPEN_FILE, "worker", 136, text);
    }
    int status;
    // A FILE* does not close itself, so an exception from the parser must pass through here. The
    // status is checked only after the normal close, so a failed parse leaves no open file either.
    try {
        status = qvex_parse_wu(file, analysis_state);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    if (status) throw qvex_error(-status, "worker", 132, "from qvex_parse_wu() in read_wu_state()");

    status = qvex_init_state();
    if (status) throw qvex_error(-status, "worker", 140, "from qvex_init_state() in read_wu_state()");
}

void run_work_unit() {
    search_parameter_check = check_search_parameters;
    read_wu_state();
    // A run restored from its overflow's checkpoint ended there: it ends the
    // same way again, without searching, so the result file keeps the
    // overflowing run's records and no more. Before the search the plan is
    // not built, so its checkpoint leaves the state file as it stands, ready
    // for the next restart.
    if (begin_or_resume_run(analysis_state) && result_overflowed) handle_result_overflow("in worker()");

    boinc_fraction_done(progress * progress_weight + (1 - progress_weight) * (1 - progress_weight));

    int status = qvex_do_work();
    if (status == 0) boinc_finish(0);
    throw qvex_error(-status, "worker", 233, "from qvex_do_work() in worker()");
}

}  // namespace

int qvex_do_work() {
    int status = qvex_analyze(analysis_state);
    // The buffers are released whatever status the search returned, and the pointers cleared so
    // that nothing later uses freed memory. An exception from the search skips this.
    free_aligned(analysis_state.data);
    analysis_state.data = nullptr;
    free_aligned(analysis_state.saved_data);
    analysis_state.saved_data = nullptr;
    return status;
}

void handle_result_overflow(const std::string& where) {
    if (verbose_level >= 2) std::fprintf(stderr, " %s \n", where.c_str());
    std::fprintf(stderr, "Quorvex Informational message -9 result_overflow\n");
    std::fprintf(stderr, "NOTE: The number of results detected equals the storage space allocated.\n");
    print_signal_summary();
    progress = 1.0;
    progress_weight = 0.0;
    boinc_fraction_done(1.0);
    // Recorded in the state file, so that a restart ends here too.
    result_overflowed = true;
    checkpoint(true);
    boinc_finish(0);
    std::abort();  // boinc_finish does not return
}

// The nesting is needed because an exception thrown in a handler is not caught by the other
// handlers of the same try. The inner block turns memory failures into qvex_error, and the outer
// one ends the process for both kinds.
void worker() {
    try {
        try {
            run_work_unit();
        } catch (const std::bad_alloc&) {
            throw qvex_error(QVEX_CANT_ALLOCATE, "worker", 240, "std::bad_alloc in worker()");
        } catch (const std::length_error&) {
            throw qvex_error(QVEX_CANT_ALLOCATE, "worker", 241, "std::length_error in worker()");
        }
    } catch (qvex_error error) {
        if (error.code == QVEX_RESULT_OVERFLOW) handle_result_overflow("in worker()");
        error.print();
        std::exit(-error.code);
    }
    std::abort();  // run_work_unit ends the process
}
