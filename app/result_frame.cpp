#include "app/result_frame.h"

#include <ctime>
#include <string>

#include <boinc/app_ipc.h>

#include "app/checkpoint.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "codec/xml_indent.h"

int write_result_frame(FILE* file) {
    xml_indent(2);
    std::fputs(result_open_tag, file);
    return write_wu_header(file, 1);
}

int end_result_without_search() {
    // As the search ends: a last, forced checkpoint, then the end.
    checkpoint(true);
    write_result_end();
    return 0;
}
