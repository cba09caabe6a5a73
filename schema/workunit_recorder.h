// The recorder a work unit was recorded with.
#pragma once

#include "schema/record.h"

// Describes a recorder as one keyed record of plain columns; version is a double here, so it
// compares as a number, not as text.
#define QVX_RECORDER_CONFIG_COLUMNS(COLUMN) \
  COLUMN(long, id)                          \
  COLUMN(qvx::text<64>, name)               \
  COLUMN(long, bits_per_sample)             \
  COLUMN(double, sample_rate)               \
  COLUMN(long, beams)                       \
  COLUMN(double, version)

struct recorder_config {
  QVX_KEYED_TABLE(recorder_config, QVX_RECORDER_CONFIG_COLUMNS)
};
