// The bookkeeping tables of the science database: telescope pointing, the
// sky map, hot pixels, application versions, RFI zones and bad data. They
// hold integers, reals and texts only; no step of a run uses them.
#pragma once

#include "schema/record.h"

// One pointing of the telescope, keyed by its time index.
#define QVX_QVX_POINTING_COLUMNS(COLUMN) \
  COLUMN(long, time_id)                  \
  COLUMN(double, time)                   \
  COLUMN(double, ra)                     \
  COLUMN(double, dec)                    \
  COLUMN(long, q_pix)                    \
  COLUMN(double, angle_range)            \
  COLUMN(long, bad)

struct qvx_pointing {
  QVX_KEYED_TABLE(qvx_pointing, QVX_QVX_POINTING_COLUMNS)
};

// One pixel of the sky map, keyed by its pixel number: the largest signal
// keys and the signal counts per kind, and the pixel's score.
#define QVX_SKY_MAP_COLUMNS(COLUMN) \
  COLUMN(long, npix)                \
  COLUMN(long, qpix)                \
  COLUMN(long, fpix)                \
  COLUMN(long, spike_max_id)        \
  COLUMN(long, gaussian_max_id)     \
  COLUMN(long, pulse_max_id)        \
  COLUMN(long, triplet_max_id)      \
  COLUMN(long, spike_count)         \
  COLUMN(long, gaussian_count)      \
  COLUMN(long, pulse_count)         \
  COLUMN(long, triplet_count)       \
  COLUMN(long, new_data)            \
  COLUMN(double, score)

struct sky_map {
  QVX_KEYED_TABLE(sky_map, QVX_SKY_MAP_COLUMNS)
};

// A hot pixel and the time it was last hit; the sky-region database has
// the same table under its own name.
#define QVX_HOTPIX_COLUMNS(COLUMN) \
  COLUMN(long, id)                 \
  COLUMN(long, last_hit_time)

struct hotpix {
  QVX_KEYED_TABLE(hotpix, QVX_HOTPIX_COLUMNS)
};

struct hotpix_tinysky {
  QVX_KEYED_TABLE(hotpix_tinysky, QVX_HOTPIX_COLUMNS)
};

// One released application file: its version and platform, a comment, the
// file name and its checksums. Stored as given; nothing is computed.
#define QVX_CLASSIC_VERSIONS_COLUMNS(COLUMN) \
  COLUMN(long, id)                           \
  COLUMN(long, ver_major)                    \
  COLUMN(long, ver_minor)                    \
  COLUMN(long, platformid)                   \
  COLUMN(qvx::text<254>, comment)            \
  COLUMN(qvx::text<254>, filename)           \
  COLUMN(qvx::text<254>, md5_cksum)          \
  COLUMN(qvx::text<254>, sum_cksum)          \
  COLUMN(qvx::text<254>, cksum_cksum)        \
  COLUMN(long, file_cksum)

struct classic_versions {
  QVX_KEYED_TABLE(classic_versions, QVX_CLASSIC_VERSIONS_COLUMNS)
};

// A version in service; versionid is a plain number, not a reference.
#define QVX_CLASSIC_ACTIVE_VERSIONS_COLUMNS(COLUMN) \
  COLUMN(long, id)                                  \
  COLUMN(long, versionid)                           \
  COLUMN(long, ver_major)                           \
  COLUMN(long, ver_minor)

struct classic_active_versions {
  QVX_KEYED_TABLE(classic_active_versions, QVX_CLASSIC_ACTIVE_VERSIONS_COLUMNS)
};

#define QVX_CLASSIC_ACTIVE_VERSIONIDS_COLUMNS(COLUMN) \
  COLUMN(long, id)                                    \
  COLUMN(long, versionid)

struct classic_active_versionids {
  QVX_KEYED_TABLE(classic_active_versionids, QVX_CLASSIC_ACTIVE_VERSIONIDS_COLUMNS)
};

// A zone of radio-frequency interference: identifier ranges (minimum
// before maximum), a time range, frequency and period bands (centre before
// width), two flag sets and a sky position with its radius. No range is
// checked: the numbers are stored as they come.
#define QVX_RFI_ZONE_COLUMNS(COLUMN)      \
  COLUMN(long, id)                        \
  COLUMN(long, min_receiver_z8id)         \
  COLUMN(long, max_receiver_z8id)         \
  COLUMN(long, min_splitter_config)       \
  COLUMN(long, max_splitter_config)       \
  COLUMN(long, min_analysis_config)       \
  COLUMN(long, max_analysis_config)       \
  COLUMN(long, min_tape_id)               \
  COLUMN(long, max_tape_id)               \
  COLUMN(long, min_workunit_id)           \
  COLUMN(long, max_workunit_id)           \
  COLUMN(long, min_result_id)             \
  COLUMN(long, max_result_id)             \
  COLUMN(double, min_time)                \
  COLUMN(double, max_time)                \
  COLUMN(double, central_baseband_freq)   \
  COLUMN(double, baseband_freq_width)     \
  COLUMN(double, central_detection_freq)  \
  COLUMN(double, detection_freq_width)    \
  COLUMN(double, central_period)          \
  COLUMN(double, period_width)            \
  COLUMN(long, fft_len_flags)             \
  COLUMN(long, signal_type_flags)         \
  COLUMN(double, ra)                      \
  COLUMN(double, dec)                     \
  COLUMN(double, angular_distance)

struct rfi_zone {
  QVX_KEYED_TABLE(rfi_zone, QVX_RFI_ZONE_COLUMNS)
};

// Data to be left out, keyed by its name (a text key, so both text forms
// always write it), with the beam and the reason.
#define QVX_BAD_DATA_COLUMNS(COLUMN) \
  COLUMN(qvx::text<128>, name)       \
  COLUMN(long, beam)                 \
  COLUMN(qvx::text<255>, reason)

struct bad_data {
  QVX_KEYED_TABLE(bad_data, QVX_BAD_DATA_COLUMNS)
};
