#include "search/plan/gamma.h"

#include <cmath>

namespace {

// The continued fraction's guard against division by zero, and its
// convergence test on the last factor.
constexpr float lentz_tiny = 1e-35f;
constexpr float lentz_eps = 1e-6f;
constexpr int max_fraction_terms = 1000;

constexpr int max_inversion_steps = 1000;
// Half the spacing of the difference that estimates the slope.
constexpr float slope_half_width = 0.1f;
constexpr float slope_scale = 5.0f;  // 1 / (2 × slope_half_width)

// ln Γ(a) by Lanczos's approximation (γ = 5, six terms) in double precision;
// the callers use it rounded to single.
float log_gamma(float a) {
    const double x = a;
    const double tmp = x + 5.5;
    const double ser = 1.000000000190015 + 76.18009172947146 / (x + 1.0) - 86.50532032941678 / (x + 2.0) +
                       24.01409824083091 / (x + 3.0) - 1.231739572450155 / (x + 4.0) +
                       0.001208650973866179 / (x + 5.0) - 5.395239384953e-06 / (x + 6.0);
    return static_cast<float>(std::log(2.5066282746310007 * ser / x) + (x + 0.5) * std::log(tmp) - tmp);
}

// ln Q(a, x) with ln Γ(a) given as `gln`, so that many values of one shape
// need it once.
float log_gamma_q_given(float a, float x, float gln) {
    // Q's continued fraction by the modified Lentz method, in single
    // precision. A fraction that has not settled after its last term is
    // used as it stands.
    float b = x + 1.0f - a;
    float c = 1.0f / lentz_tiny;
    float d = 1.0f / b;
    float h = d;
    for (int i = 1; i <= max_fraction_terms; ++i) {
        const float term = static_cast<float>(i);
        const float an = term * (a - term);
        b += 2.0f;
        d = an * d + b;
        if (std::fabs(d) < lentz_tiny) d = lentz_tiny;
        c = b + an / c;
        if (std::fabs(c) < lentz_tiny) c = lentz_tiny;
        d = 1.0f / d;
        const float del = d * c;
        h *= del;
        if (std::fabs(del - 1.0f) < lentz_eps) break;
    }

    const double xd = x;
    return static_cast<float>(static_cast<double>(a) * std::log(xd) - xd + std::log(static_cast<double>(h)) -
                              static_cast<double>(gln));
}

}  // namespace

float log_gamma_q(float a, float x) { return log_gamma_q_given(a, x, log_gamma(a)); }

// A safeguarded Newton iteration: the slope comes from a difference of two
// nearby values, and a step that would leave the bracket or shrink too
// slowly is replaced by a bisection. The function falls as x grows.
float invert_log_gamma_q(float target, float a, float tolerance) {
    // Every value of the search has the shape a.
    const float gln = log_gamma(a);
    auto q = [a, gln](float x) { return log_gamma_q_given(a, x, gln); };
    auto f = [q, target](float x) { return q(x) - target; };
    auto difference = [q](float x) { return q(x + slope_half_width) - q(x - slope_half_width); };

    float x_small = a + 1.5f;
    float x_large = static_cast<float>(static_cast<double>(a) -
                                       2.0 * static_cast<double>(target) * std::sqrt(static_cast<double>(a)));
    float x = (x_small + x_large) * 0.5f;
    float step_old = std::fabs(x_small - x_large);
    float step = step_old;
    float fx = f(x);
    float df = difference(x);

    for (int i = 0; i < max_inversion_steps; ++i) {
        const float slope = slope_scale * df;
        float x_new;
        const bool leaves_bracket = ((x - x_small) * slope - fx) * ((x - x_large) * slope - fx) >= 0.0f;
        const bool too_slow = std::fabs(2.0 * fx) > std::fabs(static_cast<double>(step_old) * slope);
        if (leaves_bracket || too_slow) {
            step_old = step;
            step = (x_small - x_large) * 0.5f;
            x_new = x_large + step;
            if (x_new == x_large || x_new == x_small) return x_new;
        } else {
            step_old = step;
            step = fx / slope;
            x_new = x - step;
            if (x_new == x) return x_new;
        }
        x = x_new;
        fx = f(x);
        if (std::isnan(fx) || std::fabs(fx) < std::fabs(target * tolerance)) return x;
        df = difference(x);
        if (fx < 0.0f)
            x_large = x;
        else
            x_small = x;
    }
    return 0.0f;
}

float blended_threshold(int trials, int samples, double fraction, double log_threshold) {
    const float target = static_cast<float>(-log_threshold - std::log(static_cast<double>(trials)));
    const float full = invert_log_gamma_q(target, static_cast<float>(samples), 1e-4f);
    return static_cast<float>(samples + fraction * (static_cast<double>(full) - samples));
}
