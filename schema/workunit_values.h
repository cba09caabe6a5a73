// The small value types inside a work-unit description: a point of the sky
// track, a chirp-rate range of the search, and the subband of a work unit.
#pragma once

#include "schema/record.h"

// Time (Julian date), right ascension (hours) and declination of the beam.
#define QVX_COORDINATE_T_COLUMNS(COLUMN) \
  COLUMN(double, time)                   \
  COLUMN(double, ra)                     \
  COLUMN(double, dec)

struct coordinate_t {
  QVX_VALUE_TYPE(coordinate_t, QVX_COORDINATE_T_COLUMNS)
};
QVX_RECORD_LIST_ELEMENT(coordinate_t)

// The largest chirp-rate magnitude of the range, and the FFT lengths it
// covers as a bit mask (bit k: length 2^k).
#define QVX_CHIRP_PARAMETER_T_COLUMNS(COLUMN) \
  COLUMN(double, chirp_limit)                 \
  COLUMN(long, fft_len_flags)

struct chirp_parameter_t {
  QVX_VALUE_TYPE(chirp_parameter_t, QVX_CHIRP_PARAMETER_T_COLUMNS)
};
QVX_RECORD_LIST_ELEMENT(chirp_parameter_t)

// Subband number, centre frequency and bin-0 frequency (Hz), and the rate
// of complex samples per second.
#define QVX_SUBBAND_DESCRIPTION_T_COLUMNS(COLUMN) \
  COLUMN(long, number)                            \
  COLUMN(double, center)                          \
  COLUMN(double, base)                            \
  COLUMN(double, sample_rate)

struct subband_description_t {
  QVX_VALUE_TYPE(subband_description_t, QVX_SUBBAND_DESCRIPTION_T_COLUMNS)
};
