// The records of the reported signals: one class per kind of signal, each
// tied to its result row by result_id.
//
// XML reading takes every column from the record element's own children,
// so a record written with its result_id (which holds another "id",
// "reserved", and inside the work-unit header "time", "ra" and "fft_len")
// reads back its own values, not those of the nested records.
//
// The best-signal records derive from these classes and add ranking fields
// of their own (a "score" among them) beside the columns; the "score"
// columns of gaussian and pulse stay columns.
#pragma once

#include "schema/record.h"
#include "schema/signals_result.h"

// The columns every signal record starts with. autocorr puts "delay"
// between the two halves; the others follow them with their own columns.
#define QVX_SIGNAL_LEADING_COLUMNS(COLUMN) \
  COLUMN(long, id)                         \
  COLUMN(table_ref<result>, result_id)     \
  COLUMN(double, peak_power)               \
  COLUMN(double, mean_power)               \
  COLUMN(double, time)                     \
  COLUMN(double, ra)                       \
  COLUMN(double, decl)                     \
  COLUMN(long, q_pix)

#define QVX_SIGNAL_TRAILING_COLUMNS(COLUMN) \
  COLUMN(double, freq)                      \
  COLUMN(double, detection_freq)            \
  COLUMN(double, barycentric_freq)          \
  COLUMN(long, fft_len)                     \
  COLUMN(double, chirp_rate)                \
  COLUMN(long, rfi_checked)                 \
  COLUMN(long, rfi_found)                   \
  COLUMN(long, reserved)

// A single strong frequency bin.
#define QVX_SPIKE_COLUMNS(COLUMN)  \
  QVX_SIGNAL_LEADING_COLUMNS(COLUMN) \
  QVX_SIGNAL_TRAILING_COLUMNS(COLUMN)

struct spike {
  QVX_KEYED_TABLE(spike, QVX_SPIKE_COLUMNS)
};

// An echo of the spectrum at a fixed delay.
#define QVX_AUTOCORR_COLUMNS(COLUMN)   \
  QVX_SIGNAL_LEADING_COLUMNS(COLUMN)   \
  COLUMN(double, delay)                \
  QVX_SIGNAL_TRAILING_COLUMNS(COLUMN)

struct autocorr {
  QVX_KEYED_TABLE(autocorr, QVX_AUTOCORR_COLUMNS)
};

// Power rising and falling as the beam sweeps a point of the sky; pot holds
// the power over time, one byte per sample.
#define QVX_GAUSSIAN_COLUMNS(COLUMN)          \
  QVX_SIGNAL_LEADING_COLUMNS(COLUMN)          \
  QVX_SIGNAL_TRAILING_COLUMNS(COLUMN)         \
  COLUMN(double, sigma)                       \
  COLUMN(double, chisqr)                      \
  COLUMN(double, null_chisqr)                 \
  COLUMN(double, score)                       \
  COLUMN(double, max_power)                   \
  COLUMN(sqlblob<unsigned char>, pot)

struct gaussian {
  QVX_KEYED_TABLE(gaussian, QVX_GAUSSIAN_COLUMNS)
};

// A periodic pulse train found by folding; pot holds the folded profile,
// one byte per bin.
#define QVX_PULSE_COLUMNS(COLUMN)             \
  QVX_SIGNAL_LEADING_COLUMNS(COLUMN)          \
  QVX_SIGNAL_TRAILING_COLUMNS(COLUMN)         \
  COLUMN(double, period)                      \
  COLUMN(double, snr)                         \
  COLUMN(double, thresh)                      \
  COLUMN(double, score)                       \
  COLUMN(long, len_prof)                      \
  COLUMN(sqlblob<unsigned char>, pot)

struct pulse {
  QVX_KEYED_TABLE(pulse, QVX_PULSE_COLUMNS)
};

// Three equally spaced pulses.
#define QVX_TRIPLET_COLUMNS(COLUMN)   \
  QVX_SIGNAL_LEADING_COLUMNS(COLUMN)  \
  QVX_SIGNAL_TRAILING_COLUMNS(COLUMN) \
  COLUMN(double, period)

struct triplet {
  QVX_KEYED_TABLE(triplet, QVX_TRIPLET_COLUMNS)
};
