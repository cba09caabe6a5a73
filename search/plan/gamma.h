// The logarithm of the regularised upper incomplete gamma function
// Q(a, x) = Γ(a, x) / Γ(a) and its inverse in x. The Gaussian and pulse
// searches turn false-alarm probabilities into thresholds with them, and
// chi-squares into scores. Pure functions: no state, no allocation, no errors.
#ifndef QVX_SEARCH_PLAN_GAMMA_H
#define QVX_SEARCH_PLAN_GAMMA_H

// ln Q(a, x), a value ≤ 0, for a > 0 and x ≥ a + 1. There is no series
// branch for smaller x: every caller stays within that range.
float log_gamma_q(float a, float x);

// The x > a at which log_gamma_q(a, x) equals `target` (the natural
// logarithm of a probability), to within |target × tolerance| in the
// function's value; 0 when 1000 iterations do not get there.
float invert_log_gamma_q(float target, float a, float tolerance);

// The threshold on a sum of `samples` normalised powers that lies the given
// fraction of the way from the expected sum (samples) to the full threshold
// for a false-alarm level of e^-log_threshold spread over `trials`
// independent trials. Not called by the run.
float blended_threshold(int trials, int samples, double fraction, double log_threshold);

#endif
