// Every threshold, length and limit of the signal search, and the
// chirp-rate ranges it walks.
#pragma once

#include "schema/record.h"
#include "schema/workunit_values.h"

// Gathers the numbers that steer the signal search into one keyed record, nearly all plain
// columns. The exception is chirps, a list of chirp_parameter_t values, which relies on that type
// being registered as a list element in workunit_values.h. Its entries pair a chirp limit with a
// mask of FFT lengths, so a mask of 24 (bits 3 and 4) covers lengths 8 and 16. Zero has a meaning
// of its own in two columns: autocorr_fftlen 0 leaves the autocorrelation buffer unallocated, and
// credit_rate 0 makes qvex_analyze fill in its default multiplier.
#define QVX_ANALYSIS_CONFIG_COLUMNS(COLUMN)    \
  COLUMN(long, id)                             \
  COLUMN(double, spike_thresh)                 \
  COLUMN(long, spikes_per_spectrum)            \
  COLUMN(double, autocorr_thresh)              \
  COLUMN(long, autocorr_per_spectrum)          \
  COLUMN(long, autocorr_fftlen)                \
  COLUMN(double, gauss_null_chi_sq_thresh)     \
  COLUMN(double, gauss_chi_sq_thresh)          \
  COLUMN(double, gauss_power_thresh)           \
  COLUMN(double, gauss_peak_power_thresh)      \
  COLUMN(long, gauss_pot_length)               \
  COLUMN(double, pulse_thresh)                 \
  COLUMN(double, pulse_display_thresh)         \
  COLUMN(long, pulse_max)                      \
  COLUMN(long, pulse_min)                      \
  COLUMN(long, pulse_fft_max)                  \
  COLUMN(long, pulse_pot_length)               \
  COLUMN(double, triplet_thresh)               \
  COLUMN(long, triplet_max)                    \
  COLUMN(long, triplet_min)                    \
  COLUMN(long, triplet_pot_length)             \
  COLUMN(double, pot_overlap_factor)           \
  COLUMN(double, pot_t_offset)                 \
  COLUMN(double, pot_min_slew)                 \
  COLUMN(double, pot_max_slew)                 \
  COLUMN(double, chirp_resolution)             \
  COLUMN(long, analysis_fft_lengths)           \
  COLUMN(long, bsmooth_boxcar_length)          \
  COLUMN(long, bsmooth_chunk_size)             \
  COLUMN(sqllist<chirp_parameter_t>, chirps)   \
  COLUMN(double, pulse_beams)                  \
  COLUMN(long, max_signals)                    \
  COLUMN(long, max_spikes)                     \
  COLUMN(long, max_autocorr)                   \
  COLUMN(long, max_gaussians)                  \
  COLUMN(long, max_pulses)                     \
  COLUMN(long, max_triplets)                   \
  COLUMN(long, keyuniq)                        \
  COLUMN(double, credit_rate)

struct analysis_config {
  // The search reads these members by name through swi.analysis_cfg, so renaming a column also
  // breaks code outside the schema.
  QVX_KEYED_TABLE(analysis_config, QVX_ANALYSIS_CONFIG_COLUMNS)
};
