// The search's FFT plans: transforms against the defining sums, batched
// against single execution, arrays aligned unlike the planning buffers, the
// autocorrelation's DCT-II, the errors, and plans made again from wisdom.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fftw3.h>

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"
#include "search/fft/fft_plans.h"

namespace {

// Checks a set of FFT plans from the outside, by running it on noise and comparing the output with
// slow double-precision sums or with another path through the same set. Each test fills a work
// unit's length table, has the plan set created from it, then executes transforms one at a time or
// in batches. Where the algorithm may differ, results are compared within a relative tolerance;
// where the same result is demanded, the bytes are compared. The tests share FFTW's process-wide
// wisdom, so the fixture clears it around each one. Array sizes and offsets are counted in floats,
// two to a complex sample.
constexpr double pi = 3.14159265358979323846;

// A 64-byte-aligned block of floats, released at scope exit.
struct aligned_floats {
    float* p;
    // Allocates count floats, not complex samples, so a buffer for one transform of length n needs
    // 2 * n.
    explicit aligned_floats(std::size_t count)
        : p(static_cast<float*>(calloc_aligned(count, sizeof(float), buffer_alignment))) {}
    ~aligned_floats() { free_aligned(p); }
    // The destructor frees the block, so a copy would free it twice.
    aligned_floats(const aligned_floats&) = delete;
    aligned_floats& operator=(const aligned_floats&) = delete;
    // The offset counts floats, so complex_at(2 * n * t) is the start of transform t, while an odd
    // offset starts between the usual 8-byte complex boundaries.
    qvex_complex* complex_at(std::size_t float_offset) const {
        return reinterpret_cast<qvex_complex*>(p + float_offset);
    }
};

// A linear congruential generator that wraps modulo 2^32, so a given seed repeats the same noise
// on every run. The top 24 bits of the state, which a float holds exactly, are divided by 2^23 and
// shifted down by 1, which gives values in [-1, 1).
void fill_noise(float* x, std::size_t count, std::uint32_t seed) {
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
}

// Declared ahead because the constructor of table_of calls it.
void fill(WORKUNIT_INFO& info, const std::vector<int>& lengths, long autocorr);

// The FFT-length table and the autocorrelation length of a work unit. (A copy
// of WORKUNIT_INFO leaves its table empty, so each test fills its own.)
struct table_of {
    WORKUNIT_INFO info;
    table_of(const std::vector<int>& lengths, long autocorr = 0) { fill(info, lengths, autocorr); }
    // Lets a temporary table_of be passed straight to create(). That temporary ends with the
    // statement, so the plan set cannot lean on the table afterwards.
    operator const WORKUNIT_INFO&() const { return info; }
};

// Writes the lengths as given, valid or not, because the refusal tests need bad entries in the
// table. Nothing here checks that the vector fits the table.
void fill(WORKUNIT_INFO& info, const std::vector<int>& lengths, long autocorr) {
    info.analysis_cfg.autocorr_fftlen = autocorr;
    info.num_fft_lengths = static_cast<int>(lengths.size());
    for (std::size_t j = 0; j < lengths.size(); ++j) {
        info.fft_lengths[j] = lengths[j];
        // The count of trailing zero bits is the base-2 logarithm only for a power of two: 16
        // gives 4, but 24 gives 3. __builtin_ctz is undefined for 0, so lengths of 0 or below get
        // 0.
        info.fft_len_log2[j] = lengths[j] > 0 ? __builtin_ctz(static_cast<unsigned>(lengths[j])) : 0;
    }
}

// The backward DFT, X[k] = sum of x[m] e^(+2 pi i m k / n), in double.
std::vector<double> naive_backward_dft(const qvex_complex* x, int n) {
    std::vector<double> X(2 * n);
    for (int k = 0; k < n; ++k) {
        double re = 0, im = 0;
        for (int m = 0; m < n; ++m) {
            // Only the remainder of m * k by n matters, since whole turns leave the sine and
            // cosine unchanged. Reducing it keeps the angle below 2 pi and the reference accurate:
            // for n = 8, m = 3, k = 5 the product 15 becomes 7, an angle of 7/8 of a turn. The
            // product is formed in long long so that it cannot overflow an int.
            const double a = 2 * pi * static_cast<double>((static_cast<long long>(m) * k) % n) / n;
            re += x[m][0] * std::cos(a) - x[m][1] * std::sin(a);
            im += x[m][0] * std::sin(a) + x[m][1] * std::cos(a);
        }
        // Real and imaginary parts are interleaved as in the FFT output, so relative_error can
        // compare the two as plain runs of floats.
        X[2 * k] = re;
        X[2 * k + 1] = im;
    }
    return X;
}

// The DCT-II as FFTW defines REDFT10: Y[k] = 2 sum of x[j] cos(pi (j + 1/2) k / n).
std::vector<double> naive_dct2(const float* x, int n) {
    std::vector<double> Y(n);
    for (int k = 0; k < n; ++k) {
        double sum = 0;
        for (int j = 0; j < n; ++j) sum += x[j] * std::cos(pi * (j + 0.5) * k / n);
        Y[k] = 2 * sum;
    }
    return Y;
}

// The L2 distance of `got` from `want`, relative to the size of `want`.
double relative_error(const float* got, const std::vector<double>& want) {
    double diff = 0, size = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        diff += (got[i] - want[i]) * (got[i] - want[i]);
        size += want[i] * want[i];
    }
    return std::sqrt(diff / size);
}
// Turns a single-precision result into a reference that relative_error accepts.
std::vector<double> widened(const float* x, std::size_t count) { return std::vector<double>(x, x + count); }

// Single precision FFTW stays well within this of the exact transform.
constexpr double fft_tolerance = 2e-6;

// Wisdom gathered by one test would otherwise reach the planner in the next, and the cases that
// expect FFTW_WISDOM_ONLY to find nothing would depend on test order. GoogleTest builds a new
// fixture for each test, so plans starts out fresh as well.
class FftPlans : public ::testing::Test {
protected:
    void SetUp() override { fftwf_forget_wisdom(); }
    void TearDown() override { fftwf_forget_wisdom(); }
    fft_plan_set plans;
};

TEST_F(FftPlans, TransformsMatchTheBackwardDft) {
    const std::vector<int> lengths = {1, 2, 4, 8, 16, 32, 64, 128, 512, 2048};
    plans.create(table_of(lengths), FFTW_ESTIMATE);
    for (int n : lengths) {
        ASSERT_TRUE(plans.has_length(n));
        aligned_floats in(2 * n), out(2 * n);
        fill_noise(in.p, 2 * n, n);
        // Kept aside to show that an out-of-place transform leaves its input alone. The comparison
        // below covers 8 * n bytes: n samples of two 4-byte floats.
        const std::vector<float> before(in.p, in.p + 2 * n);
        plans.execute(n, in.complex_at(0), out.complex_at(0));
        EXPECT_LT(relative_error(out.p, naive_backward_dft(in.complex_at(0), n)), fft_tolerance) << n;
        EXPECT_EQ(std::memcmp(before.data(), in.p, 8 * n), 0) << "the input is preserved";
    }
    // 256 is a valid length that is not in this table, and 3 is not a power of two; both must be
    // reported as absent.
    EXPECT_FALSE(plans.has_length(256));
    EXPECT_FALSE(plans.has_length(3));
}

TEST_F(FftPlans, BatchedTransformsAgreeWithSingleOnes) {
    const std::vector<int> lengths = {4, 8, 16, 32, 64, 128, 256};
    plans.create(table_of(lengths), FFTW_MEASURE);
    for (int n : lengths) {
        SCOPED_TRACE(n);
        // Several whole batches and a remainder.
        const int count = 3 * fft_batch_size(n) + 5;
        aligned_floats in(2 * n * count), many(2 * n * count), single(2 * n * count);
        fill_noise(in.p, 2 * n * count, 7 * n);
        plans.execute_many(n, count, in.complex_at(0), many.complex_at(0));
        for (int t = 0; t < count; ++t) plans.execute(n, in.complex_at(2 * n * t), single.complex_at(2 * n * t));
        for (int t = 0; t < count; ++t) {
            const std::vector<double> exact = naive_backward_dft(in.complex_at(2 * n * t), n);
            EXPECT_LT(relative_error(many.p + 2 * n * t, exact), fft_tolerance) << "transform " << t;
            // Both results may be off by fft_tolerance from the exact transform, in different
            // directions, so their distance from each other is allowed twice that.
            EXPECT_LT(relative_error(many.p + 2 * n * t, widened(single.p + 2 * n * t, 2 * n)), 2 * fft_tolerance);
        }
    }
}

TEST_F(FftPlans, BatchSizesCoverWholeDechirpPieces) {
    for (int k = 0; k <= 30; ++k) {
        const int n = 1 << k;
        const int batch = fft_batch_size(n);
        EXPECT_GE(batch, 1) << n;
        if (n <= 4096) {
            // A run of 4096 samples holds 4096 / n transforms, and they must split into whole
            // batches with no remainder. Length 8 gives 512 transforms, so its batch must divide
            // 512; length 4096 gives one, so its batch must be 1. Above 4096 the quotient is 0 and
            // the check would pass for any batch, hence the condition.
            EXPECT_EQ((4096 / n) % batch, 0) << n;
        }
    }
}

// Offsets in floats from 64-byte-aligned blocks: 1 and 2 floats are aligned
// unlike the planning buffers (4 and 8 bytes), 4 floats alike.
struct offset_case {
    int in_offset;
    int out_offset;
};
// The pairs misalign the input alone, the output alone, or both. The largest offset is 5, so the 8
// spare floats added to the buffers below are enough.
const offset_case offsets[] = {{0, 0}, {1, 0}, {0, 1}, {2, 2}, {2, 0}, {0, 2}, {4, 4}, {3, 5}};

TEST_F(FftPlans, ArraysAlignedUnlikeThePlanningBuffersGiveTheSameBits) {
    const std::vector<int> lengths = {1, 2, 8, 64, 1024};
    plans.create(table_of(lengths), FFTW_MEASURE);
    for (int n : lengths) {
        aligned_floats ref_in(2 * n), ref_out(2 * n);
        fill_noise(ref_in.p, 2 * n, 3 + n);
        plans.execute(n, ref_in.complex_at(0), ref_out.complex_at(0));
        for (const offset_case& c : offsets) {
            SCOPED_TRACE(::testing::Message() << "length " << n << " offsets " << c.in_offset << ", " << c.out_offset);
            aligned_floats in(2 * n + 8), out(2 * n + 8);
            std::memcpy(in.p + c.in_offset, ref_in.p, 8 * n);
            plans.execute(n, in.complex_at(c.in_offset), out.complex_at(c.out_offset));
            // Alignment must not change even the rounding, so the bytes are compared instead of
            // using a tolerance.
            EXPECT_EQ(std::memcmp(out.p + c.out_offset, ref_out.p, 8 * n), 0);
            EXPECT_EQ(std::memcmp(in.p + c.in_offset, ref_in.p, 8 * n), 0);
        }
    }
}

TEST_F(FftPlans, InPlaceAndOverlappingArraysReadTheWholeInputFirst) {
    const int n = 64;
    plans.create(table_of({n}), FFTW_MEASURE);
    aligned_floats ref_in(2 * n), ref_out(2 * n);
    fill_noise(ref_in.p, 2 * n, 11);
    plans.execute(n, ref_in.complex_at(0), ref_out.complex_at(0));
    // Shift 0 is in place; the others overlap the input partly, from either side. At 126 only the
    // last two of the input's 128 floats are shared. The input sits 2 * n floats into a block of 6
    // * n, so output shifted by up to 2 * n either way stays inside.
    for (int shift : {0, 2, 32, -32, 126}) {
        SCOPED_TRACE(shift);
        aligned_floats block(6 * n);
        float* in = block.p + 2 * n;
        std::memcpy(in, ref_in.p, 8 * n);
        plans.execute(n, reinterpret_cast<qvex_complex*>(in), reinterpret_cast<qvex_complex*>(in + shift));
        EXPECT_EQ(std::memcmp(in + shift, ref_out.p, 8 * n), 0);
    }
}

// Slots of a short length are laid out as the search's single-pair path
// does, transform t at t * n floats, and batches at odd offsets.
TEST_F(FftPlans, ManyTransformsAtAnyAlignmentMatchSingleCalls) {
    const std::vector<int> lengths = {2, 8, 32};
    plans.create(table_of(lengths), FFTW_MEASURE);
    for (int n : lengths) {
        const int count = 2 * fft_batch_size(n) + 3;
        aligned_floats in(2 * n * count + 8);
        fill_noise(in.p, 2 * n * count + 8, 5 * n);
        for (const offset_case& c : offsets) {
            SCOPED_TRACE(::testing::Message() << "length " << n << " offsets " << c.in_offset << ", " << c.out_offset);
            aligned_floats many(2 * n * count + 8), single(2 * n * count + 8);
            plans.execute_many(n, count, in.complex_at(c.in_offset), many.complex_at(c.out_offset));
            for (int t = 0; t < count; ++t)
                plans.execute(n, in.complex_at(c.in_offset + 2 * n * t), single.complex_at(c.out_offset + 2 * n * t));
            for (int t = 0; t < count; ++t) {
                const float* got = many.p + c.out_offset + 2 * n * t;
                EXPECT_LT(relative_error(got, widened(single.p + c.out_offset + 2 * n * t, 2 * n)), 2 * fft_tolerance)
                    << "transform " << t;
            }
        }
        // In place, each transform over its own input, as single calls.
        aligned_floats data(2 * n * count), separate(2 * n * count);
        fill_noise(data.p, 2 * n * count, 9);
        // The single calls have to come first, because the batched call below overwrites data.
        for (int t = 0; t < count; ++t) plans.execute(n, data.complex_at(2 * n * t), separate.complex_at(2 * n * t));
        plans.execute_many(n, count, data.complex_at(0), data.complex_at(0));
        // Stricter than the out-of-place comparison above: in place, the batched call must give
        // the very bits of the single calls.
        EXPECT_EQ(std::memcmp(data.p, separate.p, 8 * n * count), 0) << "length " << n;
    }
}

TEST_F(FftPlans, AutocorrelationTransformIsTheDct2) {
    // 96 is not a power of two, so this length is not held to the rule for the FFT-length table.
    // Each pass calls create() again on the same set.
    for (int n : {64, 96, 4096}) {
        SCOPED_TRACE(n);
        plans.create(table_of({8}, n), FFTW_MEASURE);
        ASSERT_EQ(plans.autocorr_length(), n);
        aligned_floats in(n + 8), out(n + 8), moved(n + 8);
        fill_noise(in.p, n, n);
        for (int i = 0; i < n; ++i) in.p[i] = in.p[i] * in.p[i];  // a power spectrum
        plans.execute_autocorr(in.p, out.p);
        // Computed from the input after the transform has run, so the check also relies on
        // execute_autocorr leaving its input unchanged. It must stay ahead of the memmove, which
        // shifts the input by one float.
        const std::vector<double> exact = naive_dct2(in.p, n);
        EXPECT_LT(relative_error(out.p, exact), fft_tolerance);
        // Aligned unlike the planning buffers.
        std::memmove(in.p + 1, in.p, 4 * n);
        plans.execute_autocorr(in.p + 1, moved.p + 3);
        EXPECT_EQ(std::memcmp(moved.p + 3, out.p, 4 * n), 0);
    }
}

TEST_F(FftPlans, NoAutocorrelationPlanWhenItsLengthIs0) {
    plans.create(table_of({8}, 0), FFTW_ESTIMATE);
    EXPECT_EQ(plans.autocorr_length(), 0);
    float x[8] = {};
    try {
        plans.execute_autocorr(x, x);
        FAIL() << "no error";
    } catch (const qvex_error& e) {
        EXPECT_EQ(e.code, QVEX_BAD_HEADER);
    }
}

struct error_case {
    const char* name;
    std::vector<int> lengths;
    long autocorr;
    int table_size;  // -1: as many as lengths
    unsigned flags;
    int code;
    const char* location;
};

TEST_F(FftPlans, CreationRefusesWhatItCannotPlan) {
    // The last case also asks for an FFT of length 8 that has no wisdom, yet expects the
    // autocorrelation's message, so create() has to plan the autocorrelation before the table's
    // lengths. The overfull and negative tables are refused for their count alone; -2 is used
    // there because -1 means that the count is left as filled.
    const error_case cases[] = {
        {"length not a power of two", {8, 24}, 0, -1, FFTW_ESTIMATE, 6,
         "FFT length 24 is not a power of two up to 2^30"},
        {"length 0", {0}, 0, -1, FFTW_ESTIMATE, 6, "FFT length 0 is not a power of two up to 2^30"},
        {"length 2^31", {static_cast<int>(1u << 31)}, 0, -1, FFTW_ESTIMATE, 6,
         "FFT length -2147483648 is not a power of two up to 2^30"},
        {"table overfull", {8}, 0, fft_length_slots + 1, FFTW_ESTIMATE, 6, "num_fft_lengths 33 outside the table"},
        {"negative table size", {8}, 0, -2, FFTW_ESTIMATE, 6, "num_fft_lengths -2 outside the table"},
        {"negative autocorrelation length", {8}, -64, -1, FFTW_ESTIMATE, 6,
         "autocorr_fftlen -64 cannot be transformed"},
        // Without wisdom, FFTW_WISDOM_ONLY makes the planner return no plan.
        {"planner without a plan", {8}, 0, -1, FFTW_ESTIMATE | FFTW_WISDOM_ONLY, 4,
         "fftwf_plan_dft_1d returned no plan for length 8"},
        {"autocorrelation planner without a plan", {8}, 64, -1, FFTW_ESTIMATE | FFTW_WISDOM_ONLY, 4,
         "fftwf_plan_r2r_1d returned no plan for length 64"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planning adds to the wisdom, so it is cleared for each case; otherwise an earlier case
        // could supply the plan that a FFTW_WISDOM_ONLY case expects to be missing.
        fftwf_forget_wisdom();
        WORKUNIT_INFO info;
        fill(info, c.lengths, c.autocorr);
        // Overrides the count after fill() has set it, so the table claims a size that does not
        // match its entries.
        if (c.table_size != -1) info.num_fft_lengths = c.table_size;
        try {
            plans.create(info, c.flags);
            ADD_FAILURE() << "no error";
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.file, "fft_plans");
            EXPECT_EQ(e.location, c.location);
        }
    }
}

TEST_F(FftPlans, ExecutingAnUnplannedLengthIsAnError) {
    plans.create(table_of({8, 16}), FFTW_ESTIMATE);
    // Each half holds 32 floats, enough for length 16 but not for 32, so the call for length 32
    // must throw before it touches the arrays.
    aligned_floats buffer(64);
    for (int n : {32, 12, 0, -8}) {
        try {
            plans.execute(n, buffer.complex_at(0), buffer.complex_at(32));
            ADD_FAILURE() << n;
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, QVEX_BAD_HEADER);
            EXPECT_EQ(e.location, "no FFT plan of length " + std::to_string(n));
        }
    }
    EXPECT_THROW(plans.execute_many(32, 2, buffer.complex_at(0), buffer.complex_at(32)), qvex_error);
    // After destroy() a length that was planned is refused in the same way as one that never was.
    plans.destroy();
    EXPECT_FALSE(plans.has_length(8));
    EXPECT_THROW(plans.execute(8, buffer.complex_at(0), buffer.complex_at(32)), qvex_error);
}

// A restarted run plans with FFTW_PATIENT from the wisdom an earlier run
// saved: every plan of the set, batches included, must come from it, and
// give the same transforms as the plans of the earlier run.
TEST_F(FftPlans, WisdomMakesTheSamePlansAgain) {
    const std::vector<int> lengths = {8, 16, 64, 128};
    const int autocorr = 128;
    const table_of info(lengths, autocorr);
    plans.create(info, FFTW_PATIENT);
    // FFTW allocates this string and leaves it to the caller to free, so it is copied into a
    // std::string and released.
    char* text = fftwf_export_wisdom_to_string();
    const std::string wisdom = text;
    std::free(text);
    // Clears what planning left in memory, so the second set can draw only on the imported text.
    fftwf_forget_wisdom();
    ASSERT_TRUE(fftwf_import_wisdom_from_string(wisdom.c_str()));
    fft_plan_set again;
    again.create(info, FFTW_PATIENT | FFTW_WISDOM_ONLY);  // fails unless every plan is in the wisdom

    for (int n : lengths) {
        // Two whole batches and one transform more, so the comparison takes in a remainder as well
        // as the batches.
        const int count = 2 * fft_batch_size(n) + 1;
        aligned_floats in(2 * n * count), first(2 * n * count), second(2 * n * count);
        fill_noise(in.p, 2 * n * count, n);
        plans.execute_many(n, count, in.complex_at(0), first.complex_at(0));
        again.execute_many(n, count, in.complex_at(0), second.complex_at(0));
        EXPECT_EQ(std::memcmp(first.p, second.p, 8 * n * count), 0) << n;
    }
    aligned_floats in(autocorr), first(autocorr), second(autocorr);
    fill_noise(in.p, autocorr, 1);
    plans.execute_autocorr(in.p, first.p);
    again.execute_autocorr(in.p, second.p);
    EXPECT_EQ(std::memcmp(first.p, second.p, 4 * autocorr), 0);
}

// The second table shares no length with the first and has no autocorrelation, so anything left
// over from the first set would show up here.
TEST_F(FftPlans, CreatingAgainReplacesThePlans) {
    plans.create(table_of({8, 16}, 32), FFTW_ESTIMATE);
    plans.create(table_of({32}), FFTW_ESTIMATE);
    EXPECT_FALSE(plans.has_length(8));
    EXPECT_TRUE(plans.has_length(32));
    EXPECT_EQ(plans.autocorr_length(), 0);
}

}  // namespace
