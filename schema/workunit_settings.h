// The schema's settings table: one configuration of each kind under a key.
#pragma once

#include "schema/record.h"
#include "schema/workunit_analysis.h"
#include "schema/workunit_receiver.h"
#include "schema/workunit_recorder.h"
#include "schema/workunit_splitter.h"

// Ties one recorder, splitter, analysis and receiver configuration together by reference, beside
// an active column. The four references match those of workunit_grp in type and name, but
// receiver_cfg comes last here and first there.
#define QVX_SETTINGS_COLUMNS(COLUMN)                    \
  COLUMN(long, id)                                      \
  COLUMN(long, active)                                  \
  COLUMN(table_ref<recorder_config>, recorder_cfg)      \
  COLUMN(table_ref<splitter_config>, splitter_cfg)      \
  COLUMN(table_ref<analysis_config>, analysis_cfg)      \
  COLUMN(table_ref<receiver_config>, receiver_cfg)

struct settings {
  QVX_KEYED_TABLE(settings, QVX_SETTINGS_COLUMNS)
};
