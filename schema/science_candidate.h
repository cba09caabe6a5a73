// Candidate bookkeeping: the candidate value, the meta-candidate rows of the
// main and the sky-region database, and the candidate totals.
#pragma once

#include "schema/record.h"

// A candidate: its kind, its id (an ordinary column, the value has no key),
// observations, score and interference flag.
#define QVX_CANDIDATE_T_COLUMNS(COLUMN) \
  COLUMN(long, type)                    \
  COLUMN(long, id)                      \
  COLUMN(long, num_obs)                 \
  COLUMN(double, score)                 \
  COLUMN(long, is_rfi)

struct candidate_t {
  QVX_VALUE_TYPE(candidate_t, QVX_CANDIDATE_T_COLUMNS)
};

// A meta-candidate row: its version and update time; per signal kind
// (spikes, Gaussians, pulses, triplets) the signal count, the multiplets of
// class b and nb with their best scores, and a high id; then the stars.
#define QVX_META_CANDIDATE_COLUMNS(COLUMN)  \
  COLUMN(long, id)                          \
  COLUMN(long, version)                     \
  COLUMN(double, time_last_updated)         \
  COLUMN(long, num_spikes)                  \
  COLUMN(long, num_spike_b_multiplets)      \
  COLUMN(double, best_spike_b_mp_score)     \
  COLUMN(long, num_spike_nb_multiplets)     \
  COLUMN(double, best_spike_nb_mp_score)    \
  COLUMN(long, spike_high_id)               \
  COLUMN(long, num_gaussians)               \
  COLUMN(long, num_gaussian_b_multiplets)   \
  COLUMN(double, best_gaussian_b_mp_score)  \
  COLUMN(long, num_gaussian_nb_multiplets)  \
  COLUMN(double, best_gaussian_nb_mp_score) \
  COLUMN(long, gaussian_high_id)            \
  COLUMN(long, num_pulses)                  \
  COLUMN(long, num_pulse_b_multiplets)      \
  COLUMN(double, best_pulse_b_mp_score)     \
  COLUMN(long, num_pulse_nb_multiplets)     \
  COLUMN(double, best_pulse_nb_mp_score)    \
  COLUMN(long, pulse_high_id)               \
  COLUMN(long, num_triplets)                \
  COLUMN(long, num_triplet_b_multiplets)    \
  COLUMN(double, best_triplet_b_mp_score)   \
  COLUMN(long, num_triplet_nb_multiplets)   \
  COLUMN(double, best_triplet_nb_mp_score)  \
  COLUMN(long, triplet_high_id)             \
  COLUMN(long, num_stars)                   \
  COLUMN(double, best_star_score)           \
  COLUMN(double, meta_score)                \
  COLUMN(long, rfi_clean)                   \
  COLUMN(long, state)

struct meta_candidate {
  QVX_KEYED_TABLE(meta_candidate, QVX_META_CANDIDATE_COLUMNS)
};

// The sky-region database's table of the same columns: a type of its own.
struct meta_candidate_tinysky {
  QVX_KEYED_TABLE(meta_candidate_tinysky, QVX_META_CANDIDATE_COLUMNS)
};

// Totals of signals, barycentric and non-barycentric multiplets and stars.
// Here the update time is a whole number.
#define QVX_CANDIDATE_COUNT_COLUMNS(COLUMN)           \
  COLUMN(long, id)                                    \
  COLUMN(long, spikes)                                \
  COLUMN(long, gaussians)                             \
  COLUMN(long, pulses)                                \
  COLUMN(long, triplets)                              \
  COLUMN(long, spike_barycentric_multiplets)          \
  COLUMN(long, gaussian_barycentric_multiplets)       \
  COLUMN(long, pulse_barycentric_multiplets)          \
  COLUMN(long, triplet_barycentric_multiplets)        \
  COLUMN(long, spike_nonbarycentric_multiplets)       \
  COLUMN(long, gaussian_nonbarycentric_multiplets)    \
  COLUMN(long, pulse_nonbarycentric_multiplets)       \
  COLUMN(long, triplet_nonbarycentric_multiplets)     \
  COLUMN(long, stars)                                 \
  COLUMN(long, time_last_updated)

struct candidate_count {
  QVX_KEYED_TABLE(candidate_count, QVX_CANDIDATE_COUNT_COLUMNS)
};
