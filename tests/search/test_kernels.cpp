// The chirp, power-spectrum and transposition kernels: the AVX2 twins give
// the bits of their scalar twins, and the scalar twins follow the rules of
// the phase, the peak and the mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/aligned_alloc.h"
#include "search/kernels/cpu_features.h"
#include "search/kernels/kernels.h"
#include "tests/search/twin_runs.h"

namespace {

// The value is 78125/8, so a double holds it exactly. The chirp calls here pass this rate, and
// largest_chirp_error squares the same constant, so kernel and reference start from one number.
constexpr double sample_rate = 9765.625;

// Whether this process can run the AVX2 twins (and the dispatch picks them).
bool avx2_available() {
    // This has a side effect: it requests the AVX2 twins and leaves the request standing, so
    // kernels later called by their undecorated names follow it. The answer must be read after the
    // request, not before.
    set_avx2_kernels(true);
    return use_avx2_kernels();
}

// This has to be a macro, because GTEST_SKIP returns from the function it stands in; used in a
// SetUp, it keeps the test body from running. The && tests `needed` first, so a scalar twin never
// touches the twin choice.
#define SKIP_UNLESS_AVX2(needed)                                  \
    if ((needed) && !avx2_available()) {                          \
        GTEST_SKIP() << "the processor lacks AVX2 and FMA";       \
    }

// A 64-byte aligned block of floats, optionally shifted by a few floats so
// that the kernels see unaligned pointers.
class float_block {
public:
    // The block owns its memory and starts out filled with the marker NaN, so a test can tell
    // floats a kernel wrote from floats it left alone. A shift of 1 puts f() 4 bytes past a
    // 64-byte boundary, and a shift of 2 puts it one complex sample past.
    explicit float_block(std::size_t floats, std::size_t shift = 0) : shift_(shift) {
        // The 16 spare floats lie behind the usable range, are not filled and are not counted by
        // size(). For 10 floats and shift 3 this asks for 29 floats, or 116 bytes; a request for 0
        // floats still allocates.
        raw_ = static_cast<float*>(malloc_aligned((floats + shift + 16) * sizeof(float), 64));
        if (!raw_) throw std::bad_alloc();
        // This must be set before the fill below, which loops up to size_.
        size_ = floats;
        fill_bits(0x7fc0dead);  // a quiet NaN no kernel computes
    }
    // The unshifted pointer is the one that was allocated, so it, and not f(), goes back to
    // free_aligned.
    ~float_block() { free_aligned(raw_); }
    // A copy would hold the same raw_ and free it a second time.
    float_block(const float_block&) = delete;
    float_block& operator=(const float_block&) = delete;

    float* f() { return raw_ + shift_; }
    const float* f() const { return raw_ + shift_; }
    // A complex value is viewed as two neighbouring floats, real part first, so sample i occupies
    // floats 2i and 2i + 1.
    qvex_complex* c() { return reinterpret_cast<qvex_complex*>(f()); }
    const qvex_complex* c() const { return reinterpret_cast<const qvex_complex*>(f()); }
    // This counts the floats asked for, without the shift or the spare floats, so loops over f()
    // up to size() stay inside the range that was filled.
    std::size_t size() const { return size_; }

    // The pattern goes in as raw bytes, so the payload of the NaN is kept exactly and can later be
    // compared as an integer.
    void fill_bits(std::uint32_t bits) {
        for (std::size_t k = 0; k < size_; ++k) std::memcpy(f() + k, &bits, sizeof bits);
    }
    // The generator is seeded afresh on each call, so one seed repeats the same values and a
    // failure can be reproduced. The marker is overwritten everywhere, which is why this is used
    // for inputs and not for blocks checked for stray writes.
    void fill_random(std::uint32_t seed, float scale = 1.0f) {
        std::mt19937 gen(seed);
        std::normal_distribution<float> normal(0.0f, scale);
        for (std::size_t k = 0; k < size_; ++k) f()[k] = normal(gen);
    }

private:
    float* raw_ = nullptr;
    std::size_t shift_ = 0;
    std::size_t size_ = 0;
};

// Test parameters print as their names.
template <typename T>
auto operator<<(std::ostream& os, const T& param) -> decltype(param.name, os) {
    // The trailing return type names param.name, so this overload drops out for types without such
    // a member; the comma expression then yields the type of the stream.
    return os << param.name;
}

// Comparing bits instead of floats makes a NaN equal to itself when the payload matches, and tells
// -0.0 from 0.0. Both matter for the marker checks and for the bit-for-bit comparisons.
std::uint32_t bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Index of the first float whose bits differ, or -1.
long first_difference(const float* a, const float* b, std::size_t n) {
    // Floats that still hold the marker in both arrays count as equal, so callers can compare
    // whole buffers, unwritten parts included. With n = 0 the result is -1.
    for (std::size_t k = 0; k < n; ++k)
        if (bits(a[k]) != bits(b[k])) return static_cast<long>(k);
    return -1;
}

// ===========================================================================
// Chirp

using chirp_fn = int (*)(double, double, const qvex_complex*, qvex_complex*, int, int, int);

// One row per kernel variant. The flag `avx2` marks the ones that need processor support and must
// be skipped without it.
struct chirp_twin {
    const char* name;
    chirp_fn fn;
    // The number of samples worked together. It selects the scalar reference with the same
    // grouping and the tail lengths to try, 1 to group - 1.
    int group;
    bool avx2;
};

// The list is a function-local static, so it is built on first use, even when the suite
// instantiation asks for it during static initialisation. The order matters: ChirpGroupings takes
// the entries in pairs, by4 directly followed by by8 of the same kind.
const std::vector<chirp_twin>& chirp_twins() {
    static const std::vector<chirp_twin> twins = {
        {"by4_scalar", chirp_samples_by4_scalar, 4, false},
        {"by8_scalar", chirp_samples_by8_scalar, 8, false},
#ifdef QVX_HAVE_AVX2_KERNELS
        {"by4_avx2", chirp_samples_by4_avx2, 4, true},
        {"by8_avx2", chirp_samples_by8_avx2, 8, true},
#endif
    };
    return twins;
}

// Largest |destination − source × e^{+j·2π·a·i²}| over a range, relative to
// |source|, with the rotation taken from the definition in extended
// precision.
double largest_chirp_error(double rate, const qvex_complex* source,
                           const qvex_complex* destination, int first, int count) {
    // This is the phase factor in turns per squared sample index: at index i the chirp has turned
    // a·i² times.
    const double a = rate * 0.5 / (sample_rate * sample_rate);
    const long double two_pi = 6.283185307179586476925286766559L;
    double worst = 0.0;
    for (int i = first; i < first + count; ++i) {
        // The cast comes first, so both multiplications by i run in long double. An int product i
        // * i would overflow near i = 2^22, where the square is about 2^44.
        const long double t = static_cast<long double>(a) * i * i;
        // Whole turns are removed before scaling, which keeps the angle within ±π and spends no
        // precision on them. For t = 12.75 the nearest integer is 13, the rest is -0.25 turns, and
        // the angle is -π/2.
        const long double angle = two_pi * (t - std::nearbyint(t));
        const long double c = std::cos(angle), s = std::sin(angle);
        const long double re = source[i][0] * c - source[i][1] * s;
        const long double im = source[i][1] * c + source[i][0] * s;
        const double error = std::hypot(static_cast<double>(destination[i][0] - re),
                                        static_cast<double>(destination[i][1] - im));
        // The error is divided by the magnitude of the source sample, so small and large samples
        // are held to the same bound. Source samples must therefore be nonzero.
        worst = std::max(worst, error / std::hypot(source[i][0], source[i][1]));
    }
    return worst;
}

// --- The twins against each other ---------------------------------------------

struct chirp_case {
    const char* name;
    double rate;
    // Index 0 selects a plain copy whatever the rate is; a nonzero index makes the kernel apply
    // the rotation.
    int chirp_rate_ind;
    // This is an absolute sample index: it sets both the position in the buffers and the phase,
    // since the chirp grows with i² counted from sample 0.
    int first;
    int count;
    std::size_t shift;  // floats by which both buffers miss 64-byte alignment
};

// Sizes are such that first + count never exceeds 2^22 + 64.
const chirp_case chirp_cases[] = {
    {"aligned_block", 1.25, 7, 0, 32768, 0},
    {"negative_rate", -3.75, -12, 8192, 32768, 0},
    {"rate_zero_index_nonzero", 0.0, 3, 64, 4096, 0},
    {"copy_index_zero", 17.5, 0, 128, 4099, 0},
    {"large_rate", 49.875, 200, 4096, 8192, 0},
    {"tiny_rate", 1e-6, 1, 0, 4096, 0},
    {"huge_indices", 20.5, 40, (1 << 22) - 4096, 4096 + 64, 0},
    {"huge_indices_negative", -33.125, -60, (1 << 22) - 2048, 2048 + 7, 0},
    {"count_4k_plus_3", 2.5, 5, 4096, 4099, 0},
    {"count_8k_plus_4", 2.5, 5, 0, 8196, 0},
    {"count_8k_plus_5", -7.0, -5, 8, 8197, 0},
    {"count_below_a_group", 5.0, 5, 16, 3, 0},
    {"count_one", 5.0, 5, 16, 1, 0},
    {"count_zero", 5.0, 5, 16, 0, 0},
    {"count_negative", 5.0, 5, 16, -8, 0},
    {"first_not_a_group_start", 5.0, 5, 6, 21, 0},
    {"shift_one_float", 9.5, 9, 64, 4099, 1},
    {"shift_one_sample", -9.5, -9, 64, 4101, 2},
    {"shift_three_floats", 9.5, 9, 0, 333, 3},
};

// The parameter is the range and rate, not the twin. The test loops over the twins itself, so on a
// processor without AVX2 the scalar twins are still checked for every case.
class ChirpTwins : public ::testing::TestWithParam<chirp_case> {};

// Every twin de-chirps exactly the range, and the AVX2 twins give the bits of
// the scalar twins of the same grouping.
TEST_P(ChirpTwins, AVX2GivesTheScalarBitsAndWritesOnlyTheRange) {
    const chirp_case& c = GetParam();
    // 64 guard samples follow the range. A negative count is treated as empty: first = 16 and
    // count = -8 give 16 + 0 + 64 = 80 samples.
    const std::size_t samples = static_cast<std::size_t>(c.first) + std::max(c.count, 0) + 64;
    float_block source(2 * samples, c.shift);
    source.fill_random(101);
    for (const chirp_twin& twin : chirp_twins()) {
        if (twin.avx2 && !avx2_available()) continue;
        SCOPED_TRACE(twin.name);
        float_block destination(2 * samples, c.shift);
        EXPECT_EQ(twin.fn(c.rate, sample_rate, source.c(), destination.c(), c.chirp_rate_ind,
                          c.first, c.count),
                  0);
        // Sample indices become float indices here: first = 16 and count = 3 give the half-open
        // range of floats 32 to 38. For a zero or negative count both ends are equal, and the
        // whole destination has to keep the marker.
        const std::size_t from = 2 * static_cast<std::size_t>(c.first);
        const std::size_t to = from + 2 * static_cast<std::size_t>(std::max(c.count, 0));
        for (std::size_t k = 0; k < destination.size(); ++k) {
            if (k >= from && k < to) {
                // The source holds finite values, so a NaN inside the range means that the kernel
                // left the marker there or computed a wrong value.
                ASSERT_FALSE(std::isnan(destination.f()[k])) << "float " << k;
            } else {
                // The marker is a NaN and would compare unequal to itself as a float, hence the
                // comparison of bits.
                ASSERT_EQ(bits(destination.f()[k]), 0x7fc0deadu) << "written outside, float " << k;
            }
        }
        if (c.chirp_rate_ind == 0) {
            // The copy must be exact to the bit, not merely close. An empty range compares zero
            // floats and passes.
            EXPECT_EQ(first_difference(destination.f() + from, source.f() + from, to - from), -1);
        } else if (c.count > 0) {
            // The bound is relative to the magnitude of the sample, so it limits the error of the
            // rotation itself.
            EXPECT_LT(largest_chirp_error(c.rate, source.c(), destination.c(), c.first, c.count),
                      2e-6);
        }
        if (!twin.avx2) continue;
        // The reference gets the same shift and the same marker fill, so the comparison below can
        // run over the full buffer and also covers the floats outside the range.
        float_block scalar(2 * samples, c.shift);
        // An AVX2 twin is compared with the scalar twin of its own group size, because by4 and by8
        // put different samples in the tail, and tail samples agree with grouped ones only to a
        // tolerance.
        const chirp_fn plain =
            twin.group == 4 ? chirp_samples_by4_scalar : chirp_samples_by8_scalar;
        plain(c.rate, sample_rate, source.c(), scalar.c(), c.chirp_rate_ind, c.first, c.count);
        EXPECT_EQ(first_difference(destination.f(), scalar.f(), destination.size()), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ChirpTwins, ::testing::ValuesIn(chirp_cases),
                         [](const ::testing::TestParamInfo<chirp_case>& info) {
                             // GoogleTest needs parameter names that are unique and made of
                             // letters, digits and underscores, which the names in the table keep
                             // to.
                             return std::string(info.param.name);
                         });

// --- The rules of the phase, for every twin ------------------------------------

class ChirpRules : public ::testing::TestWithParam<chirp_twin> {
protected:
    // A skip raised in SetUp prevents the test body from running, so no AVX2 code is executed on a
    // processor without it.
    void SetUp() override { SKIP_UNLESS_AVX2(GetParam().avx2); }
    chirp_fn fn() const { return GetParam().fn; }
    int group() const { return GetParam().group; }
};

TEST_P(ChirpRules, IndexZeroCopiesWhateverTheRate) {
    float_block source(2 * 1100);
    source.fill_random(7);
    // The NaN rate is the strictest of these: if the rate entered the arithmetic at all, the
    // samples would become NaN and the bit comparison would fail.
    for (double rate : {0.0, 3.5, -1e9, std::nan("")}) {
        float_block destination(2 * 1100);
        // The range covers samples 16 to 1052, which are floats 32 to 2105. The count 1037 is no
        // multiple of 4 or 8, so both groupings have tail samples to copy.
        fn()(rate, sample_rate, source.c(), destination.c(), 0, 16, 1037);
        EXPECT_EQ(first_difference(destination.f() + 32, source.f() + 32, 2 * 1037), -1) << rate;
        // Floats 31 and 2106 are the direct neighbours of the range and must still hold the
        // marker.
        EXPECT_EQ(bits(destination.f()[31]), 0x7fc0deadu);
        EXPECT_EQ(bits(destination.f()[32 + 2 * 1037]), 0x7fc0deadu);
    }
    // In place the samples stay as they are.
    float_block copy(2 * 1100);
    // The reference has to be saved first, because the next call uses the source as its own
    // destination.
    std::memcpy(copy.f(), source.f(), 2 * 1100 * sizeof(float));
    fn()(3.5, sample_rate, source.c(), source.c(), 0, 0, 1100);
    EXPECT_EQ(first_difference(copy.f(), source.f(), 2 * 1100), -1);
}

TEST_P(ChirpRules, RateZeroLeavesTheSamples) {
    float_block source(2 * 4100), destination(2 * 4100);
    source.fill_random(8);
    fn()(0.0, sample_rate, source.c(), destination.c(), 11, 0, 4099);
    // A nonzero index computes the rotation even for rate 0, so equality is asked to within a few
    // units in the last place (4 for this macro) and not to the bit. The count 4099 leaves three
    // tail samples under both groupings.
    for (int k = 0; k < 2 * 4099; ++k) EXPECT_FLOAT_EQ(destination.f()[k], source.f()[k]) << k;
}

// With every sample 1 + 0j the destination is the rotation itself: a
// negative rate gives exactly the conjugate, in the groups and in the tail.
TEST_P(ChirpRules, NegativeRateGivesTheConjugate) {
    // With 71 samples, by4 works 68 in groups and leaves 3, while by8 works 64 and leaves 7, so
    // both paths are compared.
    const int first = (1 << 20) - 64, count = 64 + 7;
    const std::size_t n = 2 * static_cast<std::size_t>(first + count);
    float_block ones(n), up(n), down(n);
    for (std::size_t k = 0; k < n; ++k) ones.f()[k] = k % 2 == 0 ? 1.0f : 0.0f;
    fn()(13.375, sample_rate, ones.c(), up.c(), 5, first, count);
    fn()(-13.375, sample_rate, ones.c(), down.c(), -5, first, count);
    for (int i = first; i < first + count; ++i) {
        // The real part of the rotation is a cosine and has to be unchanged by the sign of the
        // rate; the imaginary part is a sine and has to flip. Both comparisons are exact.
        EXPECT_EQ(down.c()[i][0], up.c()[i][0]) << i;
        EXPECT_EQ(down.c()[i][1], -up.c()[i][1]) << i;
    }
}

// The phase depends only on the absolute index: two pieces that meet at a
// group boundary give the bits of one piece.
TEST_P(ChirpRules, TwoPiecesEqualOnePiece) {
    // The count is 12293, which leaves one tail sample for by4 and five for by8.
    const int first = 4096, count = 3 * 4096 + 5;
    const std::size_t n = 2 * static_cast<std::size_t>(first + count);
    float_block source(n), whole(n), pieces(n);
    source.fill_random(9);
    fn()(-21.25, sample_rate, source.c(), whole.c(), 30, first, count);
    // Each split is a multiple of 8, the last being 8488, so the second piece starts on a group
    // boundary for both groupings and the same samples end up in the tail as in the single run.
    for (int split : {8, 4096, 8192 + 8 * 37}) {
        fn()(-21.25, sample_rate, source.c(), pieces.c(), 30, first, split);
        // Together the two calls rewrite the full range in each round, so `pieces` can be reused.
        // The floats before `first` keep the marker in both buffers and compare equal.
        fn()(-21.25, sample_rate, source.c(), pieces.c(), 30, first + split, count - split);
        EXPECT_EQ(first_difference(whole.f(), pieces.f(), n), -1) << "split " << split;
    }
}

// The samples after the last group take the same phase a group would give
// them, to the polynomials' accuracy.
TEST_P(ChirpRules, TailSamplesFollowTheGroupPhase) {
    const int first = 65536;
    for (int tail = 1; tail < group(); ++tail) {
        // 64 is a multiple of both group sizes, so exactly the last `tail` samples fall outside
        // the groups.
        const int count = 64 + tail;
        // The 8 extra samples make room for the longer run below, which writes 64 + group()
        // samples, up to 72, while count may be as low as 65.
        const std::size_t n = 2 * static_cast<std::size_t>(first + count + 8);
        float_block source(n), short_range(n), long_range(n);
        source.fill_random(10);
        fn()(31.5, sample_rate, source.c(), short_range.c(), 3, first, count);
        // This run ends on a full group, so the samples that were tail in the short run are now
        // computed in a group and serve as the reference.
        fn()(31.5, sample_rate, source.c(), long_range.c(), 3, first, 64 + group());
        for (int i = first + 64; i < first + count; ++i) {
            for (int part = 0; part < 2; ++part) {
                // The tolerance scales with the magnitude of the sample, since an error in the
                // rotation is multiplied by it.
                EXPECT_NEAR(short_range.c()[i][part], long_range.c()[i][part],
                            2e-6 * std::hypot(source.c()[i][0], source.c()[i][1]))
                    << "tail " << tail << " sample " << i;
            }
        }
    }
}

// Against e^{+j·2π·a·i²} from the definition in extended precision, over
// the indices a long recording reaches.
TEST_P(ChirpRules, MatchesTheExactChirp) {
    // The last start lets the range reach index 2^22 + 2, where the phase in turns is largest and
    // a loss of precision in it would show most.
    for (int first : {0, 1 << 16, (1 << 22) - 1024}) {
        for (double rate : {0.125, -2.5, 40.0, -49.875}) {
            // 1027 leaves three samples after the groups of four and of eight alike, so the bound
            // covers the tail as well.
            const int count = 1024 + 3;
            const std::size_t n = 2 * static_cast<std::size_t>(first + count);
            float_block source(n), destination(n);
            source.fill_random(11);
            fn()(rate, sample_rate, source.c(), destination.c(), 1, first, count);
            // This bound is half the one used in ChirpTwins. The rate index 1 has no meaning
            // beyond being nonzero, since index 0 would only copy.
            EXPECT_LT(largest_chirp_error(rate, source.c(), destination.c(), first, count), 1e-6)
                << "rate " << rate << " first " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ChirpRules, ::testing::ValuesIn(chirp_twins()),
                         [](const ::testing::TestParamInfo<chirp_twin>& info) {
                             return std::string(info.param.name);
                         });

// by4 and by8 give the same bits for the samples both take in groups.
TEST(ChirpGroupings, By4AndBy8AgreeWhereBothGroup) {
    std::vector<chirp_twin> twins = chirp_twins();
    const int first = 8192, count = 4096 + 4 + 3;  // by4 groups 4100 of them, by8 4096
    const std::size_t n = 2 * static_cast<std::size_t>(first + count);
    float_block source(n);
    source.fill_random(12);
    // Entry t is a by4 twin and entry t + 1 the by8 twin of the same kind, which relies on the
    // order in chirp_twins(). The condition t + 1 < size keeps the second access in range.
    for (std::size_t t = 0; t + 1 < twins.size(); t += 2) {
        if (twins[t].avx2 && !avx2_available()) continue;
        float_block by4(n), by8(n);
        twins[t].fn(-6.625, sample_rate, source.c(), by4.c(), 2, first, count);
        twins[t + 1].fn(-6.625, sample_rate, source.c(), by8.c(), 2, first, count);
        // The comparison starts at float 2 × first and stops after 4096 samples. The next four
        // samples are a group for by4 but tail for by8, so equal bits are not asked of them.
        EXPECT_EQ(first_difference(by4.f() + 2 * first, by8.f() + 2 * first, 2 * 4096), -1)
            << twins[t].name;
    }
}

// ===========================================================================
// Transposition

using transpose_fn = void (*)(const float*, int, int, float*, int);

// The flag `avx2` is set for entries that call an AVX2 function directly. The dispatch entry
// leaves it false, because the undecorated name can be called on any processor.
struct transpose_twin {
    const char* name;
    transpose_fn fn;
    bool avx2;
};

// A local static, so the list already exists when the suite instantiation reads it during static
// initialisation.
const std::vector<transpose_twin>& transpose_twins() {
    static const std::vector<transpose_twin> twins = {
        {"scalar", transpose_power_spectra_scalar, false},
#ifdef QVX_HAVE_AVX2_KERNELS
        {"avx2", transpose_power_spectra_avx2, true},
#endif
        {"dispatch", transpose_power_spectra, false},
    };
    return twins;
}

struct transpose_case {
    const char* name;
    int length;
    int stride_floats;  // between the starts of two spectra
    // Floats between the starts of two destination rows. Eight of them receive values; the rest of
    // a longer row is a gap that must stay untouched.
    int row_length;
    std::size_t shift;
};

const transpose_case transpose_cases[] = {
    {"eight_by_eight", 8, 8, 8, 0},
    {"eight_by_eight_wide_rows", 8, 8, 24, 0},
    {"driver_slots", 256, 256, 64, 0},  // slot s at float s × L, as the driver lays them out
    {"long_spectra", 4096, 8192, 16, 0},
    {"length_not_a_multiple_of_eight", 21, 40, 11, 0},
    {"length_below_eight", 5, 5, 8, 0},
    {"unaligned", 64, 67, 13, 1},
    {"rows_4k_apart", 64, 64, 1024, 0},     // rows in one cache set: stored a float at a time
    {"rows_1k_apart_tail", 37, 40, 256, 1},
    {"rows_2k_apart_few", 16, 16, 512, 0},  // too few rows to crowd a set
};

class TransposeSpectra : public ::testing::TestWithParam<transpose_twin> {
protected:
    void SetUp() override { SKIP_UNLESS_AVX2(GetParam().avx2); }
};

TEST_P(TransposeSpectra, EachBinBecomesARowOfEightSpectra) {
    for (const transpose_case& c : transpose_cases) {
        SCOPED_TRACE(c.name);
        // The source holds eight spectra, one every stride_floats. Where the stride exceeds the
        // length, the random floats between the spectra must not turn up in the output.
        float_block spectra(static_cast<std::size_t>(c.stride_floats) * 8, c.shift);
        spectra.fill_random(13);
        const std::size_t rows = static_cast<std::size_t>(c.length);
        // Eight guard floats follow the last row, so a vector store that runs past the end is
        // caught.
        float_block destination(rows * c.row_length + 8, c.shift);
        // The kernel takes the source stride in bytes, hence the factor 4, but the destination row
        // length in floats.
        GetParam().fn(spectra.f(), 4 * c.stride_floats, c.length, destination.f(), c.row_length);
        for (std::size_t k = 0; k < destination.size(); ++k) {
            // Each destination float is mapped back to its bin and spectrum. With row length 24,
            // float 50 is bin 2 of spectrum 2, which at stride 8 comes from source float 2 × 8 + 2
            // = 18. In the guard floats b reaches `rows`, so they fall to the marker check.
            const std::size_t b = k / c.row_length, j = k % c.row_length;
            if (b < rows && j < 8) {
                ASSERT_EQ(bits(destination.f()[k]), bits(spectra.f()[j * c.stride_floats + b]))
                    << "bin " << b << " spectrum " << j;
            } else {
                ASSERT_EQ(bits(destination.f()[k]), 0x7fc0deadu) << "written outside, float " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, TransposeSpectra, ::testing::ValuesIn(transpose_twins()),
                         [](const ::testing::TestParamInfo<transpose_twin>& info) {
                             return std::string(info.param.name);
                         });

// ===========================================================================
// Power spectra: every kernel that reports a peak and a mean, in one form.

struct spectrum_report {
    // Powers and bins cannot be negative, so a value still at -1 shows that a kernel did not write
    // that output.
    float peak = -1.0f;
    int bin = -1;
    float mean = -1.0f;
};

// Runs one spectrum kernel on a copy of `x` (length complex values) and
// returns its report; `powers` receives the spectrum where the kernel makes
// one (the in-place kernels' first `length` floats).
using spectrum_runner = spectrum_report (*)(const float* x, int length, std::vector<float>& powers);

// The wrappers below bring four different kernel signatures to one function type, so a single set
// of rules can run against all of them.
struct spectrum_kernel {
    const char* name;
    spectrum_runner run;
    bool avx2;
};

// The kernel is a template argument, not a captured value, so each instantiation is an ordinary
// function that fits the spectrum_runner pointer.
template <void (*F)(qvex_complex*, int, float*, int*, float*)>
spectrum_report run_in_place(const float* x, int length, std::vector<float>& powers) {
    // The kernel overwrites its input, so it works on a private copy and the caller can pass the
    // same `x` again.
    float_block buffer(2 * static_cast<std::size_t>(length));
    std::memcpy(buffer.f(), x, 2 * static_cast<std::size_t>(length) * sizeof(float));
    spectrum_report r;
    F(buffer.c(), length, &r.peak, &r.bin, &r.mean);
    powers.assign(buffer.f(), buffer.f() + length);
    // The second half of the buffer holds the input still.
    EXPECT_EQ(first_difference(buffer.f() + length, x + length, length), -1);
    return r;
}

// The batched form, with the spectrum as transform 5 of 11: inside the first
// eight, which AVX2 works together, and followed by three it works alone.
template <void (*F)(qvex_complex*, int, int, float*, int*, float*)>
spectrum_report run_batched(const float* x, int length, std::vector<float>& powers) {
    // Transforms lie back to back, so transform s begins at float s × 2 × length, and the one
    // under test at 5 × floats.
    const std::size_t floats = 2 * static_cast<std::size_t>(length);
    float_block buffer(11 * floats);
    // The ten other transforms hold random data, so a report or spectrum stored under the wrong
    // transform would most likely differ from the expected one.
    buffer.fill_random(14);
    std::memcpy(buffer.f() + 5 * floats, x, floats * sizeof(float));
    float peaks[11], means[11];
    int bins[11];
    F(buffer.c(), length, 11, peaks, bins, means);
    powers.assign(buffer.f() + 5 * floats, buffer.f() + 5 * floats + length);
    return {peaks[5], bins[5], means[5]};
}

template <void (*F)(const qvex_complex*, int, float*, int*, float*)>
spectrum_report run_peak_only(const float* x, int length, std::vector<float>& powers) {
    // The shift of one float hands the kernel an input that misses 64-byte alignment.
    float_block buffer(2 * static_cast<std::size_t>(length), 1);
    std::memcpy(buffer.f(), x, 2 * static_cast<std::size_t>(length) * sizeof(float));
    spectrum_report r;
    F(buffer.c(), length, &r.peak, &r.bin, &r.mean);
    // An empty vector tells the tests that this kernel reports no spectrum, so their power checks
    // are skipped or loop zero times.
    powers.clear();
    return r;
}

// The spectrum as transform 2 of four, the others random; row length 6.
template <void (*F)(const qvex_complex*, int, float*, int, float*, int*, float*)>
spectrum_report run_of_four(const float* x, int length, std::vector<float>& powers) {
    const std::size_t floats = 2 * static_cast<std::size_t>(length);
    float_block transforms(4 * floats);
    transforms.fill_random(15);
    std::memcpy(transforms.f() + 2 * floats, x, floats * sizeof(float));
    const int row = 6;
    // The result is transposed: row b holds bin b of the four transforms in floats 0 to 3, and
    // floats 4 and 5 are a gap that must keep the marker.
    float_block destination(static_cast<std::size_t>(length) * row);
    float peaks[4], means[4];
    int bins[4];
    F(transforms.c(), length, destination.f(), row, peaks, bins, means);
    powers.resize(length);
    for (int b = 0; b < length; ++b) {
        // Column 2 belongs to the transform under test, so for bin 3 its power lies at float 3 × 6
        // + 2 = 20.
        powers[b] = destination.f()[b * row + 2];
        for (int j = 4; j < row; ++j)
            EXPECT_EQ(bits(destination.f()[b * row + j]), 0x7fc0deadu) << "written outside";
    }
    return {peaks[2], bins[2], means[2]};
}

// The dispatch entries carry false for AVX2, since the undecorated names run on any processor and
// follow the twin chosen at the time of the call.
const std::vector<spectrum_kernel>& spectrum_kernels() {
    static const std::vector<spectrum_kernel> kernels = {
        {"in_place_scalar", run_in_place<power_spectrum_in_place_scalar>, false},
        {"batched_scalar", run_batched<power_spectra_in_place_scalar>, false},
        {"peak_scalar", run_peak_only<spectrum_peak_scalar>, false},
        {"of_four_scalar", run_of_four<power_spectra_of_four_scalar>, false},
#ifdef QVX_HAVE_AVX2_KERNELS
        {"in_place_avx2", run_in_place<power_spectrum_in_place_avx2>, true},
        {"batched_avx2", run_batched<power_spectra_in_place_avx2>, true},
        {"peak_avx2", run_peak_only<spectrum_peak_avx2>, true},
        {"of_four_avx2", run_of_four<power_spectra_of_four_avx2>, true},
#endif
        {"in_place_dispatch", run_in_place<power_spectrum_in_place>, false},
        {"batched_dispatch", run_batched<power_spectra_in_place>, false},
        {"peak_dispatch", run_peak_only<spectrum_peak>, false},
        {"of_four_dispatch", run_of_four<power_spectra_of_four>, false},
    };
    return kernels;
}

// A spectrum given by its powers: bin k is (sqrt-free) re = p_k, im = 0,
// so its power is p_k²; callers pass the values whose squares they want.
std::vector<float> spectrum_of_roots(const std::vector<float>& roots) {
    // The imaginary parts start at zero and stay so. Roots {3, 0.5} become {3, 0, 0.5, 0}, whose
    // powers are 9 and 0.25.
    std::vector<float> x(2 * roots.size(), 0.0f);
    for (std::size_t k = 0; k < roots.size(); ++k) x[2 * k] = roots[k];
    return x;
}

class SpectrumRules : public ::testing::TestWithParam<spectrum_kernel> {
protected:
    void SetUp() override { SKIP_UNLESS_AVX2(GetParam().avx2); }
    // The length is half the number of floats. The call replaces the member `powers`, so a test
    // that runs twice sees the last spectrum there.
    spectrum_report run(const std::vector<float>& x) {
        return GetParam().run(x.data(), static_cast<int>(x.size() / 2), powers);
    }
    std::vector<float> powers;
};

// Every kernel gives the scalar in-place kernel's powers, peak and mean, to
// the bit, for power-of-two and other lengths, random and special values.
TEST_P(SpectrumRules, AgreesWithTheScalarSpectrumStep) {
    const int lengths[] = {1, 2, 3, 4, 5, 7, 8, 12, 16, 17, 31, 64, 100, 1024, 4096, 131072};
    for (int length : lengths) {
        for (int data = 0; data < 3; ++data) {
            float_block x(2 * static_cast<std::size_t>(length));
            // In data set 2 the powers are around 1e-40, below the smallest normal float of about
            // 1.2e-38, so a kernel that flushed such values to zero would be found out.
            x.fill_random(16 + length + data, data == 2 ? 1e-20f : 3.0f);
            // The length must exceed 6 so that bin 5 exists and differs from the last bin, which
            // receives the infinity and becomes the peak.
            if (data == 1 && length > 6) {
                x.f()[2 * 5] = std::nanf("");                            // ignored by the peak
                x.f()[2 * (length - 1)] = std::numeric_limits<float>::infinity();
            }
            std::vector<float> input(x.f(), x.f() + 2 * length);
            std::vector<float> reference;
            const spectrum_report expected =
                run_in_place<power_spectrum_in_place_scalar>(input.data(), length, reference);
            const spectrum_report got = run(input);
            SCOPED_TRACE("length " + std::to_string(length) + " data " + std::to_string(data));
            EXPECT_EQ(bits(got.peak), bits(expected.peak));
            EXPECT_EQ(got.bin, expected.bin);
            EXPECT_EQ(bits(got.mean), bits(expected.mean));
            // The peak-only kernels leave `powers` empty, so for them just the report is compared.
            if (!powers.empty()) {
                EXPECT_EQ(first_difference(powers.data(), reference.data(), length), -1);
            }
        }
    }
}

TEST_P(SpectrumRules, PowersAreReSquaredPlusImSquared) {
    // Five bins leave one over after a group of four. The pairs also cover a negative part, a
    // negative zero and parts of very different size; bin 3, at about 49, is the largest.
    std::vector<float> x = {3.0f, 4.0f, -1.5f, 2.0f, 0.0f, -0.0f, 1e-3f, -7.0f, 2.0f, 2.0f};
    const spectrum_report r = run(x);
    const float expected[] = {25.0f, 6.25f, 0.0f, 1e-3f * 1e-3f + 49.0f, 8.0f};
    for (std::size_t k = 0; k < powers.size(); ++k) EXPECT_EQ(powers[k], expected[k]) << k;
    EXPECT_EQ(r.peak, expected[3]);
    EXPECT_EQ(r.bin, 3);
}

// Of two equal largest bins the lower one is the peak, wherever the two lie
// (the same vector lane, different lanes, different halves of a vector).
TEST_P(SpectrumRules, EqualLargestBinsGiveTheLowerBin) {
    // All 465 pairs of bins from 1 to 31 are tried. The tied bins have power 4, the others 0.25,
    // and bin 0 has 9.
    const int length = 32;
    for (int low = 1; low < length; ++low) {
        for (int high = low + 1; high < length; ++high) {
            std::vector<float> roots(length, 0.5f);
            roots[low] = roots[high] = 2.0f;
            roots[0] = 3.0f;  // bin 0 is larger still, and never counts
            const spectrum_report r = run(spectrum_of_roots(roots));
            ASSERT_EQ(r.bin, low) << "bins " << low << " and " << high;
            ASSERT_EQ(r.peak, 4.0f);
        }
    }
}

TEST_P(SpectrumRules, BinZeroIsThePeakOnlyWhenAllOthersAreZero) {
    for (int length : {4, 8, 13, 64}) {
        SCOPED_TRACE(length);
        std::vector<float> roots(length, 0.0f);
        roots[0] = 5.0f;
        spectrum_report r = run(spectrum_of_roots(roots));
        // The power 25 of bin 0 is not reported as the peak: with the other bins at zero the
        // report stays at peak 0 and bin 0. The mean does include bin 0.
        EXPECT_EQ(r.peak, 0.0f);
        EXPECT_EQ(r.bin, 0);
        // For lengths 4, 8 and 64 the reciprocal is exact; for 13 it is rounded, so there the two
        // ways of scaling can give different floats.
        EXPECT_EQ(r.mean, 25.0f * (1.0f / length));  // times 1/L, not divided by L

        roots[length - 1] = 1e-15f;  // a tiny nonzero power is a peak
        r = run(spectrum_of_roots(roots));
        EXPECT_EQ(r.bin, length - 1);
        EXPECT_GT(r.peak, 0.0f);

        std::vector<float> zeros(2 * length, 0.0f);
        r = run(zeros);
        EXPECT_EQ(r.peak, 0.0f);
        EXPECT_EQ(r.bin, 0);
        EXPECT_EQ(r.mean, 0.0f);
    }
}

TEST_P(SpectrumRules, NaNPowersNeverBecomeThePeak) {
    std::vector<float> roots(16, 1.0f);
    // Bin 9 wins with 1.5² = 2.25. One NaN lies before it and one after, so a NaN must neither
    // hold the running maximum nor replace it.
    roots[9] = 1.5f;
    roots[2] = std::nanf("");
    roots[12] = std::nanf("");
    const spectrum_report r = run(spectrum_of_roots(roots));
    EXPECT_EQ(r.bin, 9);
    EXPECT_EQ(r.peak, 2.25f);
    // The mean sums all bins, so a single NaN power has to show in it even though the peak ignores
    // it.
    EXPECT_TRUE(std::isnan(r.mean));
}

// The mean keeps four lanes (k mod 4), each summed in increasing k, and adds
// them as (lane 0 + lane 2) + (lane 1 + lane 3). The powers below round
// differently under any other order tried here.
TEST_P(SpectrumRules, MeanFollowsTheFourLaneOrder) {
    // 2^-24 is half the spacing of floats just above 1, so adding it to 1 is a tie that rounds
    // back to 1, while 2^-23 is a full step and is kept. The result thus depends on which small
    // powers meet before they reach the 1.
    const float one = 1.0f, small = std::ldexp(1.0f, -12);  // powers 1 and 2^-24
    std::vector<float> roots(16, 0.0f);
    roots[0] = one;                                      // lane 0: 1, 2^-24, 2^-24, 2^-24
    roots[4] = roots[8] = roots[12] = small;
    roots[1] = small;                                    // lane 1: 2^-24
    roots[3] = small;                                    // lane 3: 2^-24
    std::vector<float> p(16);
    for (int k = 0; k < 16; ++k) p[k] = roots[k] * roots[k];

    float lane[4] = {0, 0, 0, 0}, lane8[8] = {0, 0, 0, 0, 0, 0, 0, 0}, sequential = 0;
    for (int k = 0; k < 16; ++k) {
        lane[k % 4] += p[k];
        lane8[k % 8] += p[k];
        sequential += p[k];
    }
    // Lane 0 stays at 1, because each 2^-24 added to it is rounded away. Lanes 1 and 3 first add
    // up to 2^-23, so the sum is 1 + 2^-23.
    const float rule = (lane[0] + lane[2]) + (lane[1] + lane[3]);
    float folded[4];
    for (int j = 0; j < 4; ++j) folded[j] = lane8[j] + lane8[j + 4];
    // The first three orders add each 2^-24 to the 1 singly and end at 1. Eight lanes first join
    // the powers of bins 4 and 12 to 2^-23 and end at 1 + 2^-22. None equals the rule.
    const float alternatives[] = {
        sequential,
        ((lane[0] + lane[1]) + lane[2]) + lane[3],
        (lane[0] + lane[1]) + (lane[2] + lane[3]),
        (folded[0] + folded[2]) + (folded[1] + folded[3]),  // eight lanes folded to four
    };
    for (float other : alternatives) ASSERT_NE(other, rule);  // the data tell the orders apart

    const spectrum_report r = run(spectrum_of_roots(roots));
    // 1/16 is a power of two, so the scaling is exact and does not hide a difference in the sum.
    EXPECT_EQ(r.mean, rule * (1.0f / 16.0f));
}

TEST_P(SpectrumRules, LengthBelowOneGivesNothing) {
    // The block only supplies a valid pointer; with length 0 nothing is copied from it. The report
    // must still be written as zeros.
    float_block buffer(8);
    const spectrum_report r = GetParam().run(buffer.f(), 0, powers);
    EXPECT_EQ(r.peak, 0.0f);
    EXPECT_EQ(r.bin, 0);
    EXPECT_EQ(r.mean, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Kernels, SpectrumRules, ::testing::ValuesIn(spectrum_kernels()),
                         [](const ::testing::TestParamInfo<spectrum_kernel>& info) {
                             return std::string(info.param.name);
                         });

// Four transforms at once give each transform's own spectrum step, written
// transposed with the row length.
TEST(PowerSpectraOfFour, EachTransformHasItsOwnStep) {
    using four_fn = void (*)(const qvex_complex*, int, float*, int, float*, int*, float*);
    // The flag in each pair says whether the twin needs AVX2. The test is not parameterised, so an
    // unavailable twin is passed over with `continue` and the scalar one still runs.
    std::vector<std::pair<four_fn, bool>> twins = {{power_spectra_of_four_scalar, false}};
#ifdef QVX_HAVE_AVX2_KERNELS
    twins.push_back({power_spectra_of_four_avx2, true});
#endif
    // Length 29 is no multiple of 4 and leaves one bin after the groups.
    for (int length : {4, 8, 24, 29, 256}) {
        float_block transforms(8 * static_cast<std::size_t>(length));
        transforms.fill_random(17 + length);
        for (const auto& twin : twins) {
            if (twin.second && !avx2_available()) continue;
            const int row = 9;
            // Row length 9 and a shift of three floats keep the rows off vector alignment.
            float_block destination(static_cast<std::size_t>(length) * row, 3);
            float peaks[4], means[4];
            int bins[4];
            twin.first(transforms.c(), length, destination.f(), row, peaks, bins, means);
            for (int j = 0; j < 4; ++j) {
                std::vector<float> powers;
                // Transform j starts at complex index j × length, which is float 2 × j × length.
                // The wrapper copies it, so `transforms` stays intact for the next twin.
                const spectrum_report one = run_in_place<power_spectrum_in_place_scalar>(
                    transforms.f() + 2 * j * length, length, powers);
                EXPECT_EQ(bits(peaks[j]), bits(one.peak)) << length << " " << j;
                EXPECT_EQ(bins[j], one.bin);
                EXPECT_EQ(bits(means[j]), bits(one.mean));
                // Column j of the transposed output is compared with the powers of transform j;
                // bin 3 of transform 2 is float 3 × 9 + 2 = 29.
                for (int b = 0; b < length; ++b)
                    ASSERT_EQ(bits(destination.f()[b * row + j]), bits(powers[b])) << b;
            }
        }
    }
}

// The batched step gives, transform by transform, the bits of the single
// step, for any count (whole groups of eight and the rest) and length.
TEST(PowerSpectraInPlace, EachTransformGetsTheSingleStep) {
    using batched_fn = void (*)(qvex_complex*, int, int, float*, int*, float*);
    std::vector<std::pair<batched_fn, bool>> twins = {{power_spectra_in_place_scalar, false},
                                                      {power_spectra_in_place, false}};
#ifdef QVX_HAVE_AVX2_KERNELS
    twins.push_back({power_spectra_in_place_avx2, true});
#endif
    for (int length : {4, 8, 13, 16, 24, 64, 512, 1024}) {
        // The counts cover no transform at all, less than a group of eight, whole groups, and
        // groups with a rest, such as 17 = 2 × 8 + 1.
        for (int count : {0, 1, 7, 8, 9, 17, 24}) {
            const std::size_t floats = 2 * static_cast<std::size_t>(length);
            // One extra random float behind the last transform serves as a guard; it is compared
            // with the input after each run.
            float_block input(floats * count + 1);
            input.fill_random(20 + length + count);
            for (int s = 0; s < count; ++s) {  // ties, a lone bin 0, zeros, NaN
                float* x = input.f() + s * floats;
                if (s % 4 == 1) x[2 * (length - 1)] = x[2 * (length / 2)] = 40.0f;
                // Bin 0, the first two floats, is kept and all other bins become zero.
                if (s % 4 == 2) std::memset(x + 2, 0, (floats - 2) * sizeof(float));
                if (s % 4 == 3) x[2 * (s % length)] = std::nanf("");
            }
            // The expected buffer imitates the in-place layout: for each transform the powers come
            // first, then the second half of its input unchanged.
            std::vector<float> expected(floats * count);
            std::vector<spectrum_report> reports(count);
            for (int s = 0; s < count; ++s) {
                std::vector<float> powers;
                reports[s] = run_in_place<power_spectrum_in_place_scalar>(input.f() + s * floats,
                                                                          length, powers);
                std::memcpy(expected.data() + s * floats, powers.data(), length * sizeof(float));
                std::memcpy(expected.data() + s * floats + length, input.f() + s * floats + length,
                            length * sizeof(float));
            }
            for (const auto& twin : twins) {
                if (twin.second && !avx2_available()) continue;
                SCOPED_TRACE("length " + std::to_string(length) + " count " +
                             std::to_string(count));
                // Each twin overwrites its buffer, so each starts from a fresh copy, guard float
                // included.
                float_block buffer(floats * count + 1);
                std::memcpy(buffer.f(), input.f(), (floats * count + 1) * sizeof(float));
                // One extra entry at -1 guards the end of each report array, and for a count of 0
                // it is the only entry.
                std::vector<float> peaks(count + 1, -1.0f), means(count + 1, -1.0f);
                std::vector<int> bins(count + 1, -1);
                twin.first(buffer.c(), length, count, peaks.data(), bins.data(), means.data());
                EXPECT_EQ(first_difference(buffer.f(), expected.data(), floats * count), -1);
                EXPECT_EQ(buffer.f()[floats * count], input.f()[floats * count]);
                for (int s = 0; s < count; ++s) {
                    EXPECT_EQ(bits(peaks[s]), bits(reports[s].peak)) << s;
                    EXPECT_EQ(bins[s], reports[s].bin) << s;
                    EXPECT_EQ(bits(means[s]), bits(reports[s].mean)) << s;
                }
                EXPECT_EQ(peaks[count], -1.0f);  // nothing written past the counts
                EXPECT_EQ(bins[count], -1);
                EXPECT_EQ(means[count], -1.0f);
            }
        }
    }
}

// ===========================================================================
// Out-of-place power spectra

using out_of_place_fn = void (*)(const qvex_complex*, float*, int);

struct out_of_place_twin {
    const char* name;
    out_of_place_fn fn;
    // This selects both the scalar reference and the rule for which bins are fused.
    bool by4;
    bool avx2;
};

const std::vector<out_of_place_twin>& out_of_place_twins() {
    static const std::vector<out_of_place_twin> twins = {
        {"by4_scalar", power_spectrum_by4_scalar, true, false},
        {"by8_scalar", power_spectrum_by8_scalar, false, false},
#ifdef QVX_HAVE_AVX2_KERNELS
        {"by4_avx2", power_spectrum_by4_avx2, true, true},
        {"by8_avx2", power_spectrum_by8_avx2, false, true},
#endif
        {"by4_dispatch", power_spectrum_by4, true, false},
        {"by8_dispatch", power_spectrum_by8, false, false},
    };
    return twins;
}

class OutOfPlaceSpectrum : public ::testing::TestWithParam<out_of_place_twin> {
protected:
    void SetUp() override { SKIP_UNLESS_AVX2(GetParam().avx2); }
};

// re = 1 + 2^-12, im = 2^-13: re × re rounds to 1 + 2^-11 on its own, and
// re × re + im² fused rounds up to 1 + 2^-11 + 2^-23. by4 fuses only the
// bins after its groups of four, by8 every bin.
TEST_P(OutOfPlaceSpectrum, FusesWhereTheKernelSays) {
    const float re = 1.0f + std::ldexp(1.0f, -12), im = std::ldexp(1.0f, -13);
    // The product and the sum have to round separately here. If the compiler contracted this
    // expression into a fused operation, `plain` could equal `fused`, and the assertion below
    // would stop the test.
    const float plain = re * re + im * im;
    const float fused = std::fma(re, re, im * im);
    ASSERT_NE(plain, fused);
    for (int length : {1, 3, 4, 8, 13, 19, 64}) {
        std::vector<float> x(2 * length);
        for (int k = 0; k < length; ++k) {
            x[2 * k] = re;
            x[2 * k + 1] = im;
        }
        // The extra float keeps the marker and shows a store past the last bin.
        float_block out(length + 1);
        GetParam().fn(reinterpret_cast<const qvex_complex*>(x.data()), out.f(), length);
        // Integer division rounds down to whole groups: for length 13, by4 has 12 plain bins and
        // fuses bin 12. With by8 this is 0, so all bins are expected fused.
        const int grouped = GetParam().by4 ? length / 4 * 4 : 0;
        for (int k = 0; k < length; ++k)
            EXPECT_EQ(out.f()[k], k < grouped ? plain : fused)
                << "length " << length << " bin " << k;
        EXPECT_EQ(bits(out.f()[length]), 0x7fc0deadu) << "written past the spectrum";
    }
}

TEST_P(OutOfPlaceSpectrum, AVX2GivesTheScalarBits) {
    // The reference must share the grouping, because by4 and by8 fuse different bins and so can
    // differ in the last bit.
    const out_of_place_fn plain =
        GetParam().by4 ? power_spectrum_by4_scalar : power_spectrum_by8_scalar;
    for (int length : {0, 5, 8, 12, 100, 4096, 65536 + 3}) {
        for (std::size_t shift : {0, 1}) {
            float_block x(2 * static_cast<std::size_t>(length) + 2, shift);
            x.fill_random(18 + length);
            // Both outputs are one float longer than the spectrum and begin with the same marker,
            // so comparing length + 1 floats also detects a write past the end. At length 0 just
            // that marker is compared.
            float_block got(length + 1, shift), expected(length + 1, shift);
            GetParam().fn(x.c(), got.f(), length);
            plain(x.c(), expected.f(), length);
            EXPECT_EQ(first_difference(got.f(), expected.f(), length + 1), -1)
                << "length " << length << " shift " << shift;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, OutOfPlaceSpectrum, ::testing::ValuesIn(out_of_place_twins()),
                         [](const ::testing::TestParamInfo<out_of_place_twin>& info) {
                             return std::string(info.param.name);
                         });

// ===========================================================================
// The choice of twin

// The kernels on one input (1000 complex samples), by their names without a
// suffix (`chosen`) or as the scalar twins: every output as floats.
using kernel_run = std::vector<float> (*)(const float_block& in, bool chosen);

// The values are copied out, because the float_block they come from is destroyed when the runner
// returns.
std::vector<float> floats_of(const float* x, std::size_t n) { return std::vector<float>(x, x + n); }

// Peaks, bins and means appended to an output.
void append_reports(std::vector<float>& out, const float* peaks, const int* bins, const float* means, int n) {
    // Bins are stored as floats so that one comparison covers all outputs. They stay below 1000
    // here, and a float holds integers up to 2^24 exactly.
    for (int j = 0; j < n; ++j) out.insert(out.end(), {peaks[j], static_cast<float>(bins[j]), means[j]});
}

// The lambdas capture nothing, so they convert to the plain kernel_run pointer. Within an entry
// both arms of the conditional take the same arguments, so the runs can differ just in the twin
// that is called.
const struct {
    const char* name;
    kernel_run run;
} dispatched_kernels[] = {
    {"chirp_samples_by4",
     [](const float_block& in, bool chosen) {
         float_block out(2000);
         (chosen ? chirp_samples_by4 : chirp_samples_by4_scalar)(4.5, sample_rate, in.c(), out.c(), 1, 0, 1000);
         return floats_of(out.f(), 2000);
     }},
    {"chirp_samples_by8",
     [](const float_block& in, bool chosen) {
         float_block out(2000);
         (chosen ? chirp_samples_by8 : chirp_samples_by8_scalar)(4.5, sample_rate, in.c(), out.c(), 1, 0, 1000);
         return floats_of(out.f(), 2000);
     }},
    {"transpose_power_spectra",
     [](const float_block& in, bool chosen) {
         // The input is read as eight spectra of 200 floats, 1600 of the 2000, with a stride of
         // 800 bytes. Row length 8 leaves no gaps, so each output float is a transposed value.
         float_block out(8 * 200);
         (chosen ? transpose_power_spectra : transpose_power_spectra_scalar)(in.f(), 4 * 200, 200, out.f(), 8);
         return floats_of(out.f(), 8 * 200);
     }},
    {"power_spectrum_in_place",
     [](const float_block& in, bool chosen) {
         float_block buffer(2000);
         // `in` is shared by all entries and runs, so an in-place kernel gets its own copy.
         std::memcpy(buffer.f(), in.f(), 2000 * sizeof(float));
         float peak, mean;
         int bin;
         (chosen ? power_spectrum_in_place : power_spectrum_in_place_scalar)(buffer.c(), 1000, &peak, &bin, &mean);
         // Floats 0 to 999 hold the powers; the second half of the buffer is leftover input.
         std::vector<float> out = floats_of(buffer.f(), 1000);
         append_reports(out, &peak, &bin, &mean, 1);
         return out;
     }},
    {"power_spectra_in_place",
     [](const float_block& in, bool chosen) {
         // The 1000 samples are split into four transforms of 250, a count below a full group of
         // eight.
         float_block buffer(2000);
         std::memcpy(buffer.f(), in.f(), 2000 * sizeof(float));
         float peaks[4], means[4];
         int bins[4];
         (chosen ? power_spectra_in_place : power_spectra_in_place_scalar)(buffer.c(), 250, 4, peaks, bins, means);
         // All 2000 floats are returned, so the untouched second half of each transform is
         // compared along with the powers.
         std::vector<float> out = floats_of(buffer.f(), 2000);
         append_reports(out, peaks, bins, means, 4);
         return out;
     }},
    {"spectrum_peak",
     [](const float_block& in, bool chosen) {
         float peak, mean;
         int bin;
         (chosen ? spectrum_peak : spectrum_peak_scalar)(in.c(), 1000, &peak, &bin, &mean);
         std::vector<float> out;
         append_reports(out, &peak, &bin, &mean, 1);
         return out;
     }},
    {"power_spectrum_by4",
     [](const float_block& in, bool chosen) {
         float_block out(1000);
         (chosen ? power_spectrum_by4 : power_spectrum_by4_scalar)(in.c(), out.f(), 1000);
         return floats_of(out.f(), 1000);
     }},
    {"power_spectrum_by8",
     [](const float_block& in, bool chosen) {
         float_block out(1000);
         (chosen ? power_spectrum_by8 : power_spectrum_by8_scalar)(in.c(), out.f(), 1000);
         return floats_of(out.f(), 1000);
     }},
    {"power_spectra_of_four",
     [](const float_block& in, bool chosen) {
         // Row length 4 packs the four columns without gaps, so no marker floats enter the result.
         float_block out(4 * 250);
         float peaks[4], means[4];
         int bins[4];
         (chosen ? power_spectra_of_four : power_spectra_of_four_scalar)(in.c(), 250, out.f(), 4, peaks, bins, means);
         std::vector<float> result = floats_of(out.f(), 4 * 250);
         append_reports(result, peaks, bins, means, 4);
         return result;
     }},
};

// Each name without a suffix runs the twin chosen: no AVX2 twin with the
// scalar twins chosen, its AVX2 twin with the AVX2 twins chosen, and the
// scalar bits either way.
TEST(KernelDispatch, EachUndecoratedNameRunsTheChosenTwin) {
    float_block in(2000);
    in.fill_random(19);
    for (const auto& kernel : dispatched_kernels) {
        SCOPED_TRACE(kernel.name);
        // The reference calls the scalar twins by name, so it does not depend on the twin chosen
        // at this point.
        const std::vector<float> scalar = kernel.run(in, false);
        for (bool avx2 : {false, true}) {
            if (avx2 && !avx2_available()) continue;
            SCOPED_TRACE(avx2 ? "AVX2 twins chosen" : "scalar twins chosen");
            std::vector<float> chosen;
            // The callback fills `chosen` by reference. Had it not run, the vector would stay
            // empty and the size check below would stop the test before any element is read.
            run_with_twin(avx2, [&] { chosen = kernel.run(in, true); });
            ASSERT_EQ(chosen.size(), scalar.size());
            EXPECT_EQ(first_difference(chosen.data(), scalar.data(), scalar.size()), -1);
        }
    }
    // Turning the AVX2 twins off must hold on any processor, so this check needs no availability
    // test.
    set_avx2_kernels(false);
    EXPECT_FALSE(use_avx2_kernels());
    // The request for AVX2 is put back, the same state avx2_available() leaves behind, so tests
    // that run later do not inherit the scalar choice.
    set_avx2_kernels(true);
}

}  // namespace
