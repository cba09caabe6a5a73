#include "search/analyze.h"

#include "app/checkpoint.h"
#include "app/result_file.h"

int qvex_analyze(ANALYSIS_INFO& state) {
    (void)state;
    // Until the walk of the plan exists: the end of the search only.
    checkpoint(true);
    write_result_end();
    return 0;
}
