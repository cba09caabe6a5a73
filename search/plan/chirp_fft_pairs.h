// The chirp-rate and FFT-length plan of a work unit: the list of steps the
// search walks, each a chirp rate and an FFT length with the flags of the
// power-over-time searches, built from the analysis configuration of `swi`
// (whose FFT-length table is filled first), or read from a pair file. The
// step record and the process-wide plan are in app/chirp_fft_plan.h.
#ifndef QVX_SEARCH_PLAN_CHIRP_FFT_PAIRS_H
#define QVX_SEARCH_PLAN_CHIRP_FFT_PAIRS_H

#include <cstdint>

#include "app/chirp_fft_plan.h"

// Status of a plan that could not be allocated.
constexpr int plan_malloc_failed = -4;

// The chirp-rate unit of a plan read from a pair file.
constexpr float pair_file_chirp_rate_unit = 0.002776f;

// Work counters of the plan, added to once per run by build_chirp_fft_pairs:
// the Gaussian fits, pulse folds and triplet searches it implies.
extern std::int64_t NumGauss;
extern std::int64_t NumPulse;
extern std::int64_t NumTriplet;

// Builds the plan: all FFT lengths of a chirp rate follow each other, rate
// index ascending, each positive rate before its negative twin. Stores the
// new array (a plain zeroed allocation, released with free) through `pairs`
// and the chirp-rate unit through `chirp_rate_unit`; writes the summary line
// (and at verbosity 2 the detail lines) on standard error. Returns the
// number of steps, or plan_malloc_failed when memory ran out.
int build_chirp_fft_pairs(ChirpFftPair_t** pairs, double* chirp_rate_unit);

// Reads the plan from the file named by chirp_fft_pair_file: records of a
// chirp rate and an FFT length, until one does not match. A file that cannot
// be opened gives 0 steps. Raises code 4 when the array cannot grow and
// code 6 for a length that is not in the FFT-length table or a rate that is
// not finite.
int read_chirp_fft_pairs(ChirpFftPair_t** pairs, double* chirp_rate_unit);

// The chirp-rate step of every entry of the FFT-length table, with
// `pulse_cap` in place of the plan's own pulse length cap, and their minimum.
// Not called by the run.
void compute_chirp_steps(double* steps, double* min_step, std::uint64_t pulse_cap);

// False only when |a - b| > tolerance. Not called by the run.
bool within_tolerance(double a, double b, double tolerance);

#endif
