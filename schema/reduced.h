// The reduced signal records: a signal's columns and its result row,
// without the power-over-time data. They share the column lists of the
// full signal records in signals.h; each is a class of its own.
#pragma once

#include "schema/record.h"
#include "schema/signals.h"

// The spike's columns, unchanged.
struct spike_small {
  QVX_KEYED_TABLE(spike_small, QVX_SPIKE_COLUMNS)
};

// The autocorrelation's columns, "delay" after "q_pix".
struct autocorr_small {
  QVX_KEYED_TABLE(autocorr_small, QVX_AUTOCORR_COLUMNS)
};

// The triplet's columns, "period" last.
struct triplet_small {
  QVX_KEYED_TABLE(triplet_small, QVX_TRIPLET_COLUMNS)
};

// The pulse's columns up to "score": no profile length, no profile.
#define QVX_PULSE_SMALL_COLUMNS(COLUMN) \
  QVX_SIGNAL_LEADING_COLUMNS(COLUMN)    \
  QVX_SIGNAL_TRAILING_COLUMNS(COLUMN)   \
  COLUMN(double, period)                \
  COLUMN(double, snr)                   \
  COLUMN(double, thresh)                \
  COLUMN(double, score)

struct pulse_small {
  QVX_KEYED_TABLE(pulse_small, QVX_PULSE_SMALL_COLUMNS)
};

// The Gaussian's columns without its power over time.
#define QVX_GAUSSIAN_SMALL_COLUMNS(COLUMN) \
  QVX_SIGNAL_LEADING_COLUMNS(COLUMN)       \
  QVX_SIGNAL_TRAILING_COLUMNS(COLUMN)      \
  COLUMN(double, sigma)                    \
  COLUMN(double, chisqr)                   \
  COLUMN(double, null_chisqr)              \
  COLUMN(double, score)                    \
  COLUMN(double, max_power)

struct gaussian_small {
  QVX_KEYED_TABLE(gaussian_small, QVX_GAUSSIAN_SMALL_COLUMNS)
};
