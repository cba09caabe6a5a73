// A cost model of the search plan: each step's estimated cost from its FFT
// length and flags, split into transforms, chirp changes, Gaussian fits,
// pulse folding and triplet searches. The total turns work done into a
// fraction of the whole (progress_multiplier).
#ifndef QVX_SEARCH_PLAN_PROGRESS_ESTIMATE_H
#define QVX_SEARCH_PLAN_PROGRESS_ESTIMATE_H

#include <cstdint>

// Estimated work of each kind, added to by the estimates below.
extern double triplet_work;
extern double pulse_work;
extern double fft_work;
extern double gauss_work;

// What the driver keeps of compute_progress_weight.
extern double progress_multiplier;

// 1 / (the estimated cost of the first `number_of_steps` steps of
// chirp_fft_pairs × 1.0001), in single precision; infinity for an empty
// plan. Needs pot_info (init_pot_info) for the power-over-time lengths.
float compute_progress_weight(int NumDataPoints, int number_of_steps, std::int64_t autocorr_fftlen);

// Sets the four work accumulators to 0.
void reset_progress_accumulators();

// The cost of one transform of length L, added to fft_work.
double fft_work_estimate(int L);
// The cost of de-chirping at a new rate.
double chirp_work_estimate();
// The cost of one Gaussian pass, added to gauss_work.
double gauss_work_estimate();
// The cost of folding L - 1 = m bins of power-over-time length p, added to
// pulse_work.
double pulse_work_estimate(int m, double p);
// The cost of one triplet pass, added to triplet_work.
double triplet_work_estimate();

// Tells the runtime a fraction that rises smoothly with `fraction` while the
// weight of the search's own progress is `weight`. Not called by the run,
// like the five estimates above.
void report_smoothed_progress(double fraction, double weight);

#endif
