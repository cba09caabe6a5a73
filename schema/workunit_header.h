// The header at the head of every work unit: its name, its whole group and
// the subband it covers.
#pragma once

#include "schema/record.h"
#include "schema/workunit_grp.h"
#include "schema/workunit_values.h"

#define QVX_WORKUNIT_HEADER_COLUMNS(COLUMN)         \
  COLUMN(long, id)                                  \
  COLUMN(qvx::text<128>, name)                      \
  COLUMN(table_ref<workunit_grp>, group_info)       \
  COLUMN(subband_description_t, subband_desc)       \
  COLUMN(long, sb_id)

struct workunit_header {
  QVX_KEYED_TABLE(workunit_header, QVX_WORKUNIT_HEADER_COLUMNS)
};
