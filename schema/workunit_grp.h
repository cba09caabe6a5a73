// A work-unit group: the tape, the recording and the four configurations
// every work unit of the group shares.
#pragma once

#include "schema/record.h"
#include "schema/workunit_analysis.h"
#include "schema/workunit_data.h"
#include "schema/workunit_receiver.h"
#include "schema/workunit_recorder.h"
#include "schema/workunit_splitter.h"
#include "schema/workunit_tape.h"

// Joins what a group's work units have in common in one keyed record. The tape and the four
// configurations are table_ref columns to keyed records with ids of their own, while data_desc is
// a value type that has no id and lives inside the group. Work-unit headers refer to this record
// in turn through group_info.
#define QVX_WORKUNIT_GRP_COLUMNS(COLUMN)                \
  COLUMN(long, id)                                      \
  COLUMN(table_ref<tape>, tape_info)                    \
  COLUMN(qvx::text<128>, name)                          \
  COLUMN(data_description_t, data_desc)                 \
  COLUMN(table_ref<receiver_config>, receiver_cfg)      \
  COLUMN(table_ref<recorder_config>, recorder_cfg)      \
  COLUMN(table_ref<splitter_config>, splitter_cfg)      \
  COLUMN(table_ref<analysis_config>, analysis_cfg)      \
  COLUMN(long, sb_id)                                   \
  COLUMN(long, iq_modified)                             \
  COLUMN(long, alfa_filter_bank)

struct workunit_grp {
  QVX_KEYED_TABLE(workunit_grp, QVX_WORKUNIT_GRP_COLUMNS)
};
