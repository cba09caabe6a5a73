// Program entry: options, the runtime's start-up, then the one work unit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <boinc/boinc_api.h>
#include <boinc/diagnostics.h>

#include "app/options.h"
#include "app/qvex_error.h"
#include "app/run_state.h"
#include "app/runtime_bridge.h"
#include "app/startup_report.h"
#include "program/worker.h"

namespace {

// Call-stack dump, heap check, standard error redirected to the task's log,
// tracing to standard error.
constexpr int diagnostics_flags = BOINC_DIAG_DUMPCALLSTACKENABLED | BOINC_DIAG_HEAPCHECKENABLED |
                                  BOINC_DIAG_REDIRECTSTDERR | BOINC_DIAG_TRACETOSTDERR;
// Stops the build if the library's flag values ever combine to something else.
static_assert(diagnostics_flags == 0x223, "the runtime's diagnostics flags");

// Diagnostics come first, so that messages from the later steps reach the redirected standard
// error. Statuses are negated when thrown and negated again at exit: a status of -108 becomes code
// 108, and the process exits with -108.
void start_runtime() {
    int status = boinc_init_diagnostics(diagnostics_flags);
    if (status) throw qvex_error(-status, "main", 367, "from boinc_init_diagnostics()");

    boinc_parse_init_data_file();
    boinc_get_init_data(app_init_data);
    // An empty project directory is replaced by the current one, so later users find a usable
    // prefix.
    if (app_init_data.project_dir[0] == '\0')
        std::snprintf(app_init_data.project_dir, sizeof app_init_data.project_dir, "./");

    status = boinc_init();
    if (status) {
        std::fprintf(stderr, "boinc_init failed: %d (try -standalone for testing)\n", status);
        std::exit(status);
    }
}

}  // namespace

// The two information options exit before the runtime is started, so they work without its set-up.
int main(int argc, char** argv) {
    // Has to precede any output on stdout; unbuffered text is not lost when the process ends
    // abruptly.
    std::setbuf(stdout, nullptr);
    ignore_file_size_signal();

    switch (scan_command_line(argc, argv)) {
        case show_version:
            print_version();
            std::exit(0);
        case show_options:
            print_options();
            std::exit(0);
        case run_work_unit:
            break;
    }

    try {
        start_runtime();
        ignore_file_size_signal();  // whatever handlers the runtime installed

        // Copies the argument pointers, not the strings, into a list that the option file reader
        // can work on while argv keeps its own array.
        std::vector<char*> words(argv, argv + argc);
        read_option_file(words);
        apply_verbosity_options(words);

        // Does not return and turns its own qvex_error and memory failures into an exit, so the
        // handlers below serve the start-up and option steps above.
        worker();
    } catch (qvex_error error) {
        error.print();
        std::exit(-error.code);
    } catch (const std::bad_alloc&) {
        qvex_error error(QVEX_CANT_ALLOCATE, "main", 390, "std::bad_alloc in main()");
        error.print();
        std::exit(-error.code);
    } catch (const std::length_error&) {
        qvex_error error(QVEX_CANT_ALLOCATE, "main", 391, "std::length_error in main()");
        error.print();
        std::exit(-error.code);
    }
    return 0;
}
