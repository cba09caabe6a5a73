// The result row that every reported signal belongs to: the returned task
// of one host for one work unit.
#pragma once

#include "schema/record.h"
#include "schema/workunit_header.h"

#define QVX_RESULT_COLUMNS(COLUMN)               \
  COLUMN(long, id)                               \
  COLUMN(long, boinc_result)                     \
  COLUMN(table_ref<workunit_header>, wuid)       \
  COLUMN(double, received)                       \
  COLUMN(long, hostid)                           \
  COLUMN(long, versionid)                        \
  COLUMN(long, return_code)                      \
  COLUMN(long, overflow)                         \
  COLUMN(long, reserved)                         \
  COLUMN(long, sb_id)

struct result {
  QVX_KEYED_TABLE(result, QVX_RESULT_COLUMNS)
};
