// A multiplet: detections of one signal type grouped together, with the
// means and spreads of their positions, frequencies, chirps, periods, SNRs
// and thresholds, a score, and the ids of the signals.
#pragma once

#include "schema/record.h"

#define QVX_MULTIPLET_COLUMNS(COLUMN)          \
  COLUMN(long, id)                             \
  COLUMN(long, version)                        \
  COLUMN(long, signal_type)                    \
  COLUMN(long, mp_type)                        \
  COLUMN(long, qpix)                           \
  COLUMN(double, freq_win)                     \
  COLUMN(double, mean_ra)                      \
  COLUMN(double, mean_decl)                    \
  COLUMN(double, ra_stddev)                    \
  COLUMN(double, decl_stddev)                  \
  COLUMN(double, mean_angular_distance)        \
  COLUMN(double, angular_distance_stddev)      \
  COLUMN(double, mean_frequency)               \
  COLUMN(double, frequency_stddev)             \
  COLUMN(double, mean_chirp)                   \
  COLUMN(double, chirp_stddev)                 \
  COLUMN(double, mean_period)                  \
  COLUMN(double, period_stddev)                \
  COLUMN(double, mean_snr)                     \
  COLUMN(double, snr_stddev)                   \
  COLUMN(double, mean_threshold)               \
  COLUMN(double, threshold_stddev)             \
  COLUMN(double, score)                        \
  COLUMN(long, num_detections)                 \
  COLUMN(sqllist<long>, signal_ids)

struct multiplet {
  QVX_KEYED_TABLE(multiplet, QVX_MULTIPLET_COLUMNS)
};
