// A catalogued star: its catalogue entry, position and sky pixel,
// magnitude, colour, parallax, stellar type, planets and a score.
#pragma once

#include "schema/record.h"

#define QVX_STAR_COLUMNS(COLUMN)        \
  COLUMN(long, id)                      \
  COLUMN(qvx::text<16>, object_type)    \
  COLUMN(qvx::text<64>, catalog_name)   \
  COLUMN(long, catalog_number)          \
  COLUMN(qvx::text<64>, object_name)    \
  COLUMN(double, ra)                    \
  COLUMN(double, decl)                  \
  COLUMN(long, qpix)                    \
  COLUMN(double, v_mag)                 \
  COLUMN(double, b_minus_v)             \
  COLUMN(double, parallax)              \
  COLUMN(qvx::text<32>, stellar_type)   \
  COLUMN(long, planets)                 \
  COLUMN(double, score)

struct star {
  QVX_KEYED_TABLE(star, QVX_STAR_COLUMNS)
};
