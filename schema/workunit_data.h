// The recording a work unit carries: where the beam pointed, how far it
// moved, when and how many samples were recorded, and its sky track.
#pragma once

#include "schema/record.h"
#include "schema/workunit_values.h"

#define QVX_DATA_DESCRIPTION_T_COLUMNS(COLUMN) \
  COLUMN(double, start_ra)                     \
  COLUMN(double, start_dec)                    \
  COLUMN(double, end_ra)                       \
  COLUMN(double, end_dec)                      \
  COLUMN(double, true_angle_range)             \
  COLUMN(qvx::text<255>, time_recorded)        \
  COLUMN(double, time_recorded_jd)             \
  COLUMN(long, nsamples)                       \
  COLUMN(sqllist<coordinate_t>, coords)

struct data_description_t {
  QVX_VALUE_TYPE(data_description_t, QVX_DATA_DESCRIPTION_T_COLUMNS)
};
