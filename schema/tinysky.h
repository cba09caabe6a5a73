// The signal tables of the sky-region database. Each has exactly the
// columns of the run's signal record of its kind, so it shares that
// record's column list and is a class of its own name.
#pragma once

#include "schema/record.h"
#include "schema/signals.h"

struct spike_tinysky {
  QVX_KEYED_TABLE(spike_tinysky, QVX_SPIKE_COLUMNS)
};

struct autocorr_tinysky {
  QVX_KEYED_TABLE(autocorr_tinysky, QVX_AUTOCORR_COLUMNS)
};

struct triplet_tinysky {
  QVX_KEYED_TABLE(triplet_tinysky, QVX_TRIPLET_COLUMNS)
};

struct gaussian_tinysky {
  QVX_KEYED_TABLE(gaussian_tinysky, QVX_GAUSSIAN_COLUMNS)
};

struct pulse_tinysky {
  QVX_KEYED_TABLE(pulse_tinysky, QVX_PULSE_COLUMNS)
};
