#include "search/parameter_check.h"

const char* check_search_parameters(const WORKUNIT_INFO& info) {
    (void)info;
    return nullptr;
}
