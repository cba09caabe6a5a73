// The pulse search's folds: the plain loops against the formulas, and the
// AVX2 twins bit for bit against the plain loops, over lengths and offsets
// that are not multiples of 4 or 8, with nothing read or written past the
// fold.
#include "search/detect/pulse_fold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "search/kernels/cpu_features.h"
#include "tests/search/twin_runs.h"

namespace {

std::uint32_t bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::vector<float> random_powers(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::exponential_distribution<float> power(0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = power(random);
    return v;
}

// Offsets of n pulses whose outer ones are p apart, as the search lays them.
std::vector<int> offsets_of(int n, int p) {
    std::vector<int> o(n);
    for (int k = 0; k < n; ++k) o[k] = (k * p + (n - 1) / 2) / (n - 1);
    return o;
}

TEST(PulseFold, ThePlainFoldsFollowTheirFormulas) {
    const std::vector<float> pot = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<float> fold(3);
    const int offsets[] = {0, 3, 7};
    EXPECT_EQ(fold_window_plain(pot.data(), offsets, 3, 3, fold.data()), 3 + 6 + 10.0f);
    EXPECT_EQ(fold, std::vector<float>({1 + 4 + 8, 2 + 5 + 9, 3 + 6 + 10}));

    // Odd lengths leave out the middle value.
    const std::vector<float> f = {1, 2, 30, 4, 5};
    std::vector<float> halved(2);
    EXPECT_EQ(halve_fold_plain(f.data(), 5, halved.data()), 7.0f);
    EXPECT_EQ(halved, std::vector<float>({1 + 4, 2 + 5}));
    std::vector<float> even(2);
    EXPECT_EQ(halve_fold_plain(f.data(), 4, even.data()), 31.0f);
    EXPECT_EQ(even, std::vector<float>({1 + 30, 2 + 4}));

    // The largest value is at least 0, and NaN is never it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> low = {-3, -1, nan, -2};
    const int single[] = {0};
    std::vector<float> out(4);
    EXPECT_EQ(bits(fold_window_plain(low.data(), single, 1, 4, out.data())), bits(0.0f));
    EXPECT_EQ(halve_fold_plain(low.data(), 1, out.data()), 0.0f);  // a fold of 1 halves to nothing
}

TEST(PulseFold, TwoHalvingsInOnePassAreTheTwoHalvings) {
    // The plain two-halvings pass against two plain halvings, for lengths
    // whose first or second halving is odd (a middle value left out), with
    // NaN, negative and tied values.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        std::vector<float> fold = random_powers(length, 300 + length);
        if (length > 5) {
            fold[length / 3] = nan;
            fold[length / 2] = -4.0f;
            fold[length - 1] = fold[0];
        }
        std::vector<float> halved(length / 2 + 1), expected(length / 4 + 1), got(length / 4 + 1);
        const float top1 = halve_fold_plain(fold.data(), length, halved.data());
        const float top2 = halve_fold_plain(halved.data(), length / 2, expected.data());
        float largest[2];
        halve_fold_twice_plain(fold.data(), length, got.data(), largest);
        EXPECT_EQ(bits(largest[0]), bits(top1));
        EXPECT_EQ(bits(largest[1]), bits(top2));
        for (int i = 0; i < (length / 2) / 2; ++i) ASSERT_EQ(bits(got[i]), bits(expected[i])) << i;
    }
}

class Avx2Fold : public ::testing::Test {
protected:
    void SetUp() override {
        set_avx2_kernels(true);
        if (!use_avx2_kernels()) GTEST_SKIP() << "no AVX2 on this processor";
    }
    void TearDown() override { set_avx2_kernels(true); }
};

// Guard values around each output show writes past the fold; the window is
// exactly as long as the fold reads, so a read past it is a heap overrun.
constexpr int guard = 16;
constexpr float guard_value = -12345.0f;

TEST_F(Avx2Fold, FoldsAreThePlainOnesBitForBit) {
    unsigned seed = 1;
    for (int n = 1; n <= max_fold_terms; ++n) {
        for (int length = 0; length <= 70; ++length) {
            for (int p : {n - 1, 2 * length + 3, 3 * length + 1, 4 * length + 5}) {
                SCOPED_TRACE(testing::Message() << n << " terms, length " << length << ", span " << p);
                const std::vector<int> offsets = n == 1 ? std::vector<int>{p} : offsets_of(n, p);
                const int needed = length == 0 ? 0 : length + offsets.back();
                const std::vector<float> pot = random_powers(needed, ++seed);
                std::vector<float> plain(length + 2 * guard, guard_value), avx2(length + 2 * guard, guard_value);
                const float a = fold_window_plain(pot.data(), offsets.data(), n, length, plain.data() + guard);
                const float b = fold_window_avx2(pot.data(), offsets.data(), n, length, avx2.data() + guard);
                EXPECT_EQ(bits(a), bits(b));
                for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(bits(plain[i]), bits(avx2[i])) << i;
                for (int i = 0; i < guard; ++i) {
                    ASSERT_EQ(avx2[i], guard_value);
                    ASSERT_EQ(avx2[guard + length + i], guard_value);
                }
            }
        }
    }
}

TEST_F(Avx2Fold, HalvingsAreThePlainOnesBitForBit) {
    for (int length = 0; length <= 200; ++length) {
        SCOPED_TRACE(length);
        const std::vector<float> fold = random_powers(length, 100 + length);
        const int count = length / 2;
        std::vector<float> plain(count + 2 * guard, guard_value), avx2(count + 2 * guard, guard_value);
        const float a = halve_fold_plain(fold.data(), length, plain.data() + guard);
        const float b = halve_fold_avx2(fold.data(), length, avx2.data() + guard);
        EXPECT_EQ(bits(a), bits(b));
        for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(bits(plain[i]), bits(avx2[i])) << i;
    }
}

TEST_F(Avx2Fold, TwoHalvingsInOnePassAreThePlainOnesBitForBit) {
    for (int length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        const std::vector<float> fold = random_powers(length, 500 + length);
        const int count = (length / 2) / 2;
        std::vector<float> plain(count + 2 * guard, guard_value), avx2(count + 2 * guard, guard_value);
        float a[2], b[2];
        halve_fold_twice_plain(fold.data(), length, plain.data() + guard, a);
        halve_fold_twice_avx2(fold.data(), length, avx2.data() + guard, b);
        EXPECT_EQ(bits(a[0]), bits(b[0]));
        EXPECT_EQ(bits(a[1]), bits(b[1]));
        for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(bits(plain[i]), bits(avx2[i])) << i;
    }
}

// Folds of consecutive periods as the search groups them (those sharing
// their second pulse), and groups of any lengths around one vector.
TEST_F(Avx2Fold, GroupedFoldsAreThePlainOnesBitForBit) {
    unsigned seed = 700;
    for (int n = 2; n <= max_fold_terms; ++n) {
        for (int folds = 1; folds <= max_fold_group; ++folds) {
            for (int shortest = 0; shortest <= 40; ++shortest) {
                for (int spread : {0, 1, 9, -1}) {
                    SCOPED_TRACE(testing::Message() << n << " terms, " << folds << " folds, lengths from "
                                                    << shortest << " spread " << spread);
                    // Shared first and second offsets (the rest differ per
                    // fold), or, with a spread of -1, a second offset that
                    // differs: folds one by one.
                    std::vector<int> offsets(folds * n), lengths(folds);
                    int needed = 0;
                    for (int g = 0; g < folds; ++g) {
                        const int p = 3 * shortest + 7 - g;
                        const int second = spread < 0 ? 5 + g : 5;
                        for (int k = 0; k < n; ++k)
                            offsets[g * n + k] = k == 0 ? 0 : k == 1 ? second : second + k * p / n + g;
                        lengths[g] = spread <= 0 ? shortest : shortest + (g * spread) % (spread + 1);
                        if (lengths[g] > 0) needed = std::max(needed, lengths[g] + offsets[g * n + n - 1]);
                    }
                    const std::vector<float> pot = random_powers(needed, ++seed);
                    std::vector<std::vector<float>> plain(folds), avx2(folds);
                    std::vector<float*> plain_out(folds), avx2_out(folds);
                    for (int g = 0; g < folds; ++g) {
                        plain[g].assign(lengths[g] + 2 * guard, guard_value);
                        avx2[g].assign(lengths[g] + 2 * guard, guard_value);
                        plain_out[g] = plain[g].data() + guard;
                        avx2_out[g] = avx2[g].data() + guard;
                    }
                    float a[max_fold_group], b[max_fold_group];
                    fold_window_group_plain(pot.data(), offsets.data(), n, folds, lengths.data(), plain_out.data(), a);
                    fold_window_group_avx2(pot.data(), offsets.data(), n, folds, lengths.data(), avx2_out.data(), b);
                    for (int g = 0; g < folds; ++g) {
                        EXPECT_EQ(bits(a[g]), bits(b[g])) << g;
                        for (std::size_t i = 0; i < plain[g].size(); ++i)
                            ASSERT_EQ(bits(plain[g][i]), bits(avx2[g][i])) << g << " " << i;
                    }
                }
            }
        }
    }
}

TEST_F(Avx2Fold, TheLargestValueIsTheSameWhereverItLies) {
    // Sums that differ only in their rounding, negative and NaN values, and
    // the largest value in every lane and in the tail.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int length = 43;
    const int offsets[] = {0, 45, 90};
    for (int at = 0; at < length; ++at) {
        SCOPED_TRACE(at);
        std::vector<float> pot(length + 90);
        for (std::size_t i = 0; i < pot.size(); ++i) pot[i] = (i % 3 == 0) ? 1e8f : (i % 3 == 1 ? -1e8f : 0.1f * i);
        pot[at] = 3e8f + 7;
        pot[(at * 7 + 3) % length] = nan;
        pot[(at * 5 + 11) % length + 45] = -0.0f;
        std::vector<float> plain(length), avx2(length);
        EXPECT_EQ(bits(fold_window_plain(pot.data(), offsets, 3, length, plain.data())),
                  bits(fold_window_avx2(pot.data(), offsets, 3, length, avx2.data())));
        for (int i = 0; i < length; ++i) ASSERT_EQ(bits(plain[i]), bits(avx2[i])) << i;
        std::vector<float> hp(length / 2), ha(length / 2);
        EXPECT_EQ(bits(halve_fold_plain(plain.data(), length, hp.data())),
                  bits(halve_fold_avx2(plain.data(), length, ha.data())));
        for (int i = 0; i < length / 2; ++i) ASSERT_EQ(bits(hp[i]), bits(ha[i])) << i;
    }
    // All values negative: 0 from both.
    const std::vector<float> negative(40, -1.0f);
    const int single[] = {0};
    std::vector<float> out(40);
    EXPECT_EQ(bits(fold_window_avx2(negative.data(), single, 1, 40, out.data())), bits(0.0f));
    EXPECT_EQ(bits(halve_fold_avx2(negative.data(), 40, out.data())), bits(0.0f));
}

TEST_F(Avx2Fold, TheUndecoratedNamesRunTheChosenTwin) {
    // Values whose sums round differently in another order tell a wrong sum
    // order apart; the chosen twin must give the plain bits either way.
    const std::vector<float> pot = {1e8f, 1.0f, -1e8f, 3.0f, 7.0f, 1.0f, 5.0f, 2.5f, 0.1f, 9.0f, 1e-3f, 4.0f};
    const int offsets[] = {0, 1, 2, 3};
    std::vector<float> expected(9), expected_half(4);
    const float e = fold_window_plain(pot.data(), offsets, 4, 9, expected.data());
    const float h = halve_fold_plain(expected.data(), 9, expected_half.data());
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "AVX2 twins chosen" : "plain twins chosen");
        std::vector<float> got(9), half(4);
        float folded = 0.0f, halved = 0.0f;
        run_with_twin(on, [&] { folded = fold_window(pot.data(), offsets, 4, 9, got.data()); });
        run_with_twin(on, [&] { halved = halve_fold(got.data(), 9, half.data()); });
        EXPECT_EQ(bits(folded), bits(e));
        EXPECT_EQ(bits(halved), bits(h));
        for (int i = 0; i < 9; ++i) EXPECT_EQ(bits(got[i]), bits(expected[i]));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(half[i]), bits(expected_half[i]));
    }
}

// The forms the pulse search calls many times in a row, through the names and
// through the kernels chosen once for a window: the chosen twin runs, with
// the plain bits. Folds long enough for the AVX2 twins' vector paths.
TEST_F(Avx2Fold, TheGroupedFormsAndEachChosenKernelRunTheChosenTwin) {
    const int length = 40;
    const int terms = 3;
    const int folds = 3;
    std::vector<float> pot(length * 4);
    for (std::size_t i = 0; i < pot.size(); ++i) pot[i] = (i % 5 == 0) ? 1e8f : 0.37f * static_cast<float>(i % 17);
    // Consecutive periods 41, 42, 43 share their first two pulses.
    const int offsets[] = {0, 41, 82, 0, 41, 84, 0, 41, 86};
    const int lengths[] = {length, length - 1, length - 2};
    auto grouped = [&](auto fold_group) {
        std::vector<std::vector<float>> out(folds, std::vector<float>(length));
        std::vector<float*> to = {out[0].data(), out[1].data(), out[2].data()};
        float largest[max_fold_group] = {};
        fold_group(pot.data(), offsets, terms, folds, lengths, to.data(), largest);
        std::vector<std::uint32_t> got;
        for (int g = 0; g < folds; ++g) {
            got.push_back(bits(largest[g]));
            for (int i = 0; i < lengths[g]; ++i) got.push_back(bits(out[g][i]));
        }
        return got;
    };
    auto quartered = [&](auto halve_twice) {
        std::vector<float> out(length / 2);  // (2 length / 2) / 2 values
        float largest[2] = {};
        halve_twice(pot.data(), length * 2, out.data(), largest);
        std::vector<std::uint32_t> got = {bits(largest[0]), bits(largest[1])};
        for (float v : out) got.push_back(bits(v));
        return got;
    };
    const auto expected_group = grouped(fold_window_group_plain);
    const auto expected_quarter = quartered(halve_fold_twice_plain);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "AVX2 twins chosen" : "plain twins chosen");
        std::vector<std::uint32_t> group, quarter, chosen_group, chosen_quarter;
        run_with_twin(on, [&] { group = grouped(fold_window_group); });
        run_with_twin(on, [&] { quarter = quartered(halve_fold_twice); });
        // Each kernel of the table on its own, so that a table mixing the
        // twins fails.
        const pulse_fold_kernels k = chosen_pulse_fold_kernels();
        run_with_twin(on, [&] { chosen_group = grouped(k.fold_group); });
        run_with_twin(on, [&] { chosen_quarter = quartered(k.halve_twice); });
        std::vector<float> folded(length), halved(length / 2);
        float fold_largest = 0.0f, halve_largest = 0.0f;
        run_with_twin(on, [&] { fold_largest = k.fold(pot.data(), offsets, terms, length, folded.data()); });
        run_with_twin(on, [&] { halve_largest = k.halve(pot.data(), length, halved.data()); });
        EXPECT_EQ(group, expected_group);
        EXPECT_EQ(quarter, expected_quarter);
        EXPECT_EQ(chosen_group, expected_group);
        EXPECT_EQ(chosen_quarter, expected_quarter);
        std::vector<float> plain_fold(length), plain_half(length / 2);
        EXPECT_EQ(bits(fold_largest), bits(fold_window_plain(pot.data(), offsets, terms, length, plain_fold.data())));
        EXPECT_EQ(bits(halve_largest), bits(halve_fold_plain(pot.data(), length, plain_half.data())));
        for (int i = 0; i < length; ++i) EXPECT_EQ(bits(folded[i]), bits(plain_fold[i])) << i;
        for (int i = 0; i < length / 2; ++i) EXPECT_EQ(bits(halved[i]), bits(plain_half[i])) << i;
    }
}

}  // namespace
