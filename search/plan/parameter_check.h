// The search's part of the one header validation: analysis parameters that
// would make the search crash, hang or overrun its arrays.
#ifndef QVX_SEARCH_PLAN_PARAMETER_CHECK_H
#define QVX_SEARCH_PLAN_PARAMETER_CHECK_H

#include "app/qvex_header.h"

// Why the search cannot run the analysis configuration of `info`, or null
// when it can. The program installs it as search_parameter_check.
const char* check_search_parameters(const WORKUNIT_INFO& info);

#endif
