// The tape a work-unit group was recorded on; carried, never interpreted.
#pragma once

#include "schema/record.h"

#define QVX_TAPE_COLUMNS(COLUMN)  \
  COLUMN(long, id)                \
  COLUMN(qvx::text<128>, name)    \
  COLUMN(double, start_time)      \
  COLUMN(double, last_block_time) \
  COLUMN(long, last_block_done)   \
  COLUMN(long, missed)            \
  COLUMN(long, tape_quality)      \
  COLUMN(long, beam)

struct tape {
  QVX_KEYED_TABLE(tape, QVX_TAPE_COLUMNS)
};
