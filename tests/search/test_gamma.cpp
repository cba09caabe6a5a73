// The incomplete gamma functions against values computed independently in
// double precision, and their behaviour at the edges of their range.
#include <gtest/gtest.h>

#include <cmath>

#include "search/plan/gamma.h"

namespace {

struct gamma_q_case {
    float a, x;
    double log_q;  // ln Q(a, x)
};

TEST(Gamma, LogGammaQMatchesIndependentValues) {
    const gamma_q_case cases[] = {
        {4.0f, 5.0f, -1.327928},      {4.0f, 29.0f, -20.58477},      {16.0f, 29.0f, -5.721297},
        {64.0f, 65.0f, -0.8345147},   {64.0f, 161.0f, -41.39074},    {127.5f, 162.375f, -6.200502},
        {127.5f, 263.999f, -47.12649},
    };
    for (const gamma_q_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " x=" << c.x);
        EXPECT_NEAR(log_gamma_q(c.a, c.x), c.log_q, 1e-5 * std::fabs(c.log_q));
    }
}

// Q(1, x) = e^-x.
TEST(Gamma, ShapeOneIsTheExponentialTail) {
    for (float x : {2.0f, 10.0f, 37.5f, 100.0f}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(log_gamma_q(1.0f, x), -x, 2e-6 * x);
    }
}

// Calls that alternate between shapes each get their own shape's value:
// Q(1, x) = e^-x and Q(3, x) = e^-x (1 + x + x^2 / 2), whose ln Gamma(a)
// differ by ln 2.
TEST(Gamma, AlternatingShapesKeepTheirOwnValues) {
    for (int round = 0; round < 3; ++round) {
        for (float x : {4.0f, 10.0f}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " x=" << x);
            EXPECT_NEAR(log_gamma_q(1.0f, x), -x, 2e-6 * x);
            EXPECT_NEAR(log_gamma_q(3.0f, x), std::log(1.0 + x + 0.5 * x * x) - x, 2e-6 * x);
        }
    }
}

// At a = 10^7, x = a + 1 the continued fraction has not settled after its
// 1000 terms; its value then is used as it stands, without an error.
TEST(Gamma, UnsettledFractionStaysFinite) {
    EXPECT_TRUE(std::isfinite(log_gamma_q(1e7f, 1e7f + 1.0f)));
}

struct inverse_case {
    float a, target;
    double x;  // where ln Q(a, x) = target
};

TEST(Gamma, InverseMatchesIndependentValues) {
    const inverse_case cases[] = {
        {3.0f, -15.0f, 20.4395}, {16.0f, -25.0f, 58.39978}, {64.0f, -35.0f, 150.3375},
        {160.0f, -15.0f, 231.226}, {160.0f, -35.0f, 283.0714},
    };
    for (const inverse_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " target=" << c.target);
        const float x = invert_log_gamma_q(c.target, c.a, 1e-4f);
        EXPECT_NEAR(x, c.x, 1e-4 * c.x);
        EXPECT_NEAR(log_gamma_q(c.a, x), c.target, 1e-4 * std::fabs(c.target));
    }
}

TEST(Gamma, InverseOfTheExponentialTail) {
    const float x = invert_log_gamma_q(-10.0f, 1.0f, 1e-4f);
    EXPECT_NEAR(x, 10.0f, 1e-3f);
    EXPECT_NEAR(log_gamma_q(1.0f, x), -10.0f, 1e-3f);
}

// The bracket is [a + 1.5, a - 2 target sqrt(a)]; a root outside it ends
// at one of its ends (or at 0), after a bounded number of steps.
TEST(Gamma, RootOutsideTheBracketEndsInsideIt) {
    const struct {
        float a, target;
    } cases[] = {{50.0f, -0.001f}, {1000.0f, -0.01f}, {3.0f, -1e-7f}, {0.01f, -100.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " target=" << c.target);
        const float low = c.a + 1.5f;
        const float high = static_cast<float>(c.a - 2.0 * c.target * std::sqrt(static_cast<double>(c.a)));
        const float x = invert_log_gamma_q(c.target, c.a, 1e-4f);
        const bool in_bracket = x >= std::fmin(low, high) && x <= std::fmax(low, high);
        EXPECT_TRUE(in_bracket || x == 0.0f) << x;
    }
}

// A positive target is no probability: the bracket starts below 0, the
// function is not a number there, and the search ends at once with it.
TEST(Gamma, InverseEndsOnNotANumber) { EXPECT_TRUE(std::isnan(invert_log_gamma_q(5.0f, 3.0f, 1e-4f))); }

TEST(Gamma, BlendedThresholdRunsFromTheExpectedSumToTheFullThreshold) {
    const float full = invert_log_gamma_q(static_cast<float>(-20.0 - std::log(10.0)), 16.0f, 1e-4f);
    EXPECT_EQ(blended_threshold(10, 16, 0.0, 20.0), 16.0f);
    EXPECT_EQ(blended_threshold(10, 16, 1.0, 20.0), full);
    EXPECT_FLOAT_EQ(blended_threshold(10, 16, 0.5, 20.0), static_cast<float>(16.0 + 0.5 * (full - 16.0)));
    // One trial: no spreading of the false-alarm level.
    EXPECT_EQ(blended_threshold(1, 16, 1.0, 20.0), invert_log_gamma_q(-20.0f, 16.0f, 1e-4f));
}

}  // namespace
