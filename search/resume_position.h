// Whether a restored run's resume position can be this run's: checked once
// the plan exists, against the plan and against the steps and bins of the
// records it keeps.
#ifndef QVX_SEARCH_RESUME_POSITION_H
#define QVX_SEARCH_RESUME_POSITION_H

#include "app/run_state.h"

// Starts the work unit afresh (restart_run_afresh) when the resume position
// of `state` cannot come from this plan, lies before the step of a record
// that the restored run keeps, or inside a power-over-time pass would search
// the bin of a kept record of that step again. A fresh run passes as it is.
void check_resume_position(ANALYSIS_INFO& state);

#endif
