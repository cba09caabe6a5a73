#include "search/parameter_check.h"

namespace {

// The autocorrelation squares its lags sixteen at a time over half the
// length: a length other than 0 must be a power of two of at least 32.
const char* autocorr_length_refusal(const WORKUNIT_INFO& info) {
    const long length = info.analysis_cfg.autocorr_fftlen;
    if (length != 0 && (length < 32 || (length & (length - 1)) != 0)) {
        return "swi.analysis_cfg.autocorr_fftlen < 32 or not a power of 2";
    }
    return nullptr;
}

}  // namespace

const char* check_search_parameters(const WORKUNIT_INFO& info) {
    if (const char* why = autocorr_length_refusal(info)) return why;
    return nullptr;
}
