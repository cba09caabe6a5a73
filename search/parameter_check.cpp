#include "search/parameter_check.h"

#include <climits>

// The baseline smoothing transforms chunks of bsmooth_chunk_size samples (an
// int length) and slides a boxcar that must fit within half a chunk.
static const char* check_baseline_smoothing(const analysis_config& cfg) {
    if (cfg.bsmooth_chunk_size <= 0 || cfg.bsmooth_chunk_size > INT_MAX)
        return "swi.analysis_cfg.bsmooth_chunk_size outside 1 ... INT_MAX";
    if (cfg.bsmooth_boxcar_length < 0 || cfg.bsmooth_boxcar_length > cfg.bsmooth_chunk_size / 2)
        return "swi.analysis_cfg.bsmooth_boxcar_length outside 0 ... bsmooth_chunk_size / 2";
    return nullptr;
}

const char* check_search_parameters(const WORKUNIT_INFO& info) {
    (void)info;
    if (const char* why = check_baseline_smoothing(info.analysis_cfg)) return why;
    return nullptr;
}
