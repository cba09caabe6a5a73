// The telescope receiver a work unit was recorded with.
#pragma once

#include "schema/record.h"

// Describes a receiver as one keyed record, with its beam, site and array geometry in double
// columns. The two correction columns, az_corr_coeff and zen_corr_coeff, are lists of float, so
// they can vary in length but carry only single precision. The record has two identifiers, id and
// z8_id, which are separate columns.
#define QVX_RECEIVER_CONFIG_COLUMNS(COLUMN) \
  COLUMN(long, id)                          \
  COLUMN(long, z8_id)                       \
  COLUMN(qvx::text<255>, name)              \
  COLUMN(double, beam_width)                \
  COLUMN(double, center_freq)               \
  COLUMN(double, latitude)                  \
  COLUMN(double, longitude)                 \
  COLUMN(double, elevation)                 \
  COLUMN(double, diameter)                  \
  COLUMN(double, az_orientation)            \
  COLUMN(sqllist<float>, az_corr_coeff)     \
  COLUMN(sqllist<float>, zen_corr_coeff)    \
  COLUMN(double, array_az_ellipse)          \
  COLUMN(double, array_za_ellipse)          \
  COLUMN(double, array_angle)               \
  COLUMN(long, min_vgc)

struct receiver_config {
  QVX_KEYED_TABLE(receiver_config, QVX_RECEIVER_CONFIG_COLUMNS)
};
