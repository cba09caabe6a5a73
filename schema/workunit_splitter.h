// The splitter that cut the work unit: the form of its data ("ascii",
// "encoded" or "sun_binary"), its inverse transform length and the bits of
// one complex sample, besides settings that are only carried.
#pragma once

#include "schema/record.h"

#define QVX_SPLITTER_CONFIG_COLUMNS(COLUMN) \
  COLUMN(long, id)                          \
  COLUMN(double, version)                   \
  COLUMN(qvx::text<64>, data_type)          \
  COLUMN(long, fft_len)                     \
  COLUMN(long, ifft_len)                    \
  COLUMN(qvx::text<64>, filter)             \
  COLUMN(qvx::text<64>, window)             \
  COLUMN(long, samples_per_wu)              \
  COLUMN(double, highpass)                  \
  COLUMN(qvx::text<64>, blanker_filter)     \
  COLUMN(long, pfb_ntaps)                   \
  COLUMN(double, pfb_width_factor)          \
  COLUMN(long, wu_bits_per_sample)

struct splitter_config {
  QVX_KEYED_TABLE(splitter_config, QVX_SPLITTER_CONFIG_COLUMNS)
};
