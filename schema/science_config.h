// The science configuration: pixel scheme, bandwidths, windows and
// observation durations of the science analysis, and the lowest ids and
// application version it applies to.
#pragma once

#include "schema/record.h"

// Describes one science configuration as a single list of type and name pairs, which the struct
// hands to QVX_KEYED_TABLE. A column is therefore added, retyped or moved in this list alone, and
// the backslash must end every line of it but the last. Each type has to be free of bare commas,
// since the preprocessor would split it into extra arguments of COLUMN.
#define QVX_SCIENCE_CONFIG_COLUMNS(COLUMN) \
  COLUMN(long, id)                         \
  COLUMN(long, active)                     \
  COLUMN(qvx::text<16>, qpix_scheme)       \
  COLUMN(long, qpix_nside)                 \
  COLUMN(double, fpix_width)               \
  COLUMN(double, total_bandwidth)          \
  COLUMN(double, freq_uncertainty)         \
  COLUMN(double, fwhm_beamwidth)           \
  COLUMN(double, sky_disc_radius)          \
  COLUMN(double, observable_sky)           \
  COLUMN(long, epoch)                      \
  COLUMN(double, bary_chirp_window)        \
  COLUMN(long, bary_freq_window)           \
  COLUMN(long, nonbary_freq_window)        \
  COLUMN(double, spike_obs_duration)       \
  COLUMN(double, spike_obs_interval)       \
  COLUMN(double, gauss_obs_duration)       \
  COLUMN(double, gauss_obs_interval)       \
  COLUMN(double, pulse_obs_duration)       \
  COLUMN(double, pulse_obs_interval)       \
  COLUMN(double, triplet_obs_duration)     \
  COLUMN(double, triplet_obs_interval)     \
  COLUMN(long, min_spike_id)               \
  COLUMN(long, min_autocorr_id)            \
  COLUMN(long, min_gaussian_id)            \
  COLUMN(long, min_pulse_id)               \
  COLUMN(long, min_triplet_id)             \
  COLUMN(double, min_app_version)          \
  COLUMN(qvx::text<255>, info_xml)

struct science_config {
  // The list is passed by name, without parentheses, so it stays unexpanded until QVX_KEYED_TABLE
  // applies it to a COLUMN macro.
  QVX_KEYED_TABLE(science_config, QVX_SCIENCE_CONFIG_COLUMNS)
};
