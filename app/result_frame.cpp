#include "app/result_frame.h"

#include <ctime>
#include <string>

#include <boinc/app_ipc.h>

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "codec/xml_indent.h"

int qvex_init_state() {
    cpu_clock_start = std::clock();
    analysis_state.icfft = 0;
    analysis_state.pot_freq_bin = -1;
    analysis_state.pot_activity = 0;
    progress = 0.0;

    std::string path;
    boinc_resolve_filename_s("result.qvx", path);
    if (outfile.open(path.c_str(), "ab"))
        throw qvex_error(QVEX_CANT_CREATE_FILE, "qvex", 401, " in qvex_init_state()");
    return 0;
}

int write_result_frame(FILE* file) {
    xml_indent(2);
    std::fputs(result_open_tag, file);
    return write_wu_header(file, 1);
}

int end_result_without_search() {
    if (outfile.printf("%s", result_version_tag) < 0)
        throw qvex_error(QVEX_CANT_WRITE_FILE, "qvex", 460, "in end_result_without_search()");
    xml_indent(-2);
    if (outfile.printf("%s", result_close_tag) < 0)
        throw qvex_error(QVEX_CANT_WRITE_FILE, "qvex", 460, "in end_result_without_search()");
    if (outfile.close())
        throw qvex_error(QVEX_CANT_WRITE_FILE, "qvex", 460, "in end_result_without_search()");
    return 0;
}
