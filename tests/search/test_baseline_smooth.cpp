// Baseline smoothing: the boxcar windows against a double-precision
// reference, the chunks it must leave alone, white noise, the message line,
// the AVX2 twin against the plain version, and the header checks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fftw3.h>

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"
#include "search/kernels/baseline_smooth.h"
#include "search/kernels/cpu_features.h"
#include "search/plan/parameter_check.h"
#include "tests/app/quorvex_run.h"
#include "tests/search/twin_runs.h"

namespace {

constexpr double pi = 3.14159265358979323846;
using cplx = std::complex<double>;

// 64-byte-aligned samples, released at scope exit.
struct sample_buffer {
    qvex_complex* p;
    int count;
    explicit sample_buffer(int n)
        : p(static_cast<qvex_complex*>(calloc_aligned(n, sizeof(qvex_complex), buffer_alignment))), count(n) {}
    sample_buffer(const sample_buffer& o) : sample_buffer(o.count) { std::memcpy(p, o.p, bytes()); }
    sample_buffer& operator=(const sample_buffer&) = delete;
    ~sample_buffer() { free_aligned(p); }
    std::size_t bytes() const { return sizeof(qvex_complex) * count; }
    bool same_bits(const sample_buffer& o, int from = 0, int to = -1) const {
        if (to < 0) to = count;
        return std::memcmp(p + from, o.p + from, sizeof(qvex_complex) * (to - from)) == 0;
    }
};

// Gaussian noise of standard deviation `sigma` per component.
void fill_noise(qvex_complex* x, int count, double sigma, std::uint64_t seed) {
    const auto uniform = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(seed >> 11) + 0.5) / 9007199254740992.0;
    };
    for (int i = 0; i < count; ++i) {
        const double r = sigma * std::sqrt(-2 * std::log(uniform())), a = 2 * pi * uniform();
        x[i][0] = static_cast<float>(r * std::cos(a));
        x[i][1] = static_cast<float>(r * std::sin(a));
    }
}

std::vector<cplx> dft(const std::vector<cplx>& x, int sign) {
    const int n = static_cast<int>(x.size());
    std::vector<cplx> X(n);
    for (int k = 0; k < n; ++k)
        for (int m = 0; m < n; ++m)
            X[k] += x[m] * std::polar(1.0, sign * 2 * pi * static_cast<double>((1LL * m * k) % n) / n);
    return X;
}

// The smoothing of one chunk in double precision, window by window as the
// smoothing defines them.
std::vector<cplx> reference_smooth(const qvex_complex* chunk, int n, int B) {
    std::vector<cplx> x(n);
    for (int s = 0; s < n; ++s) x[s] = cplx(chunk[s][0], chunk[s][1]);
    std::vector<cplx> X = dft(x, +1);
    std::vector<double> P(n);
    for (int k = 0; k < n; ++k) P[k] = std::norm(X[k]);
    const int h = n / 2;
    const auto window_from = [&](int k) {
        if (k >= h && k < h + B / 2) return h;                // just above the band edge
        if (k >= h - (B - B / 2) && k < h) return h - B;      // just below it
        return k - B / 2 + 1;                                 // circularly round bin 0
    };
    if (B > 0) {
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            const int first = window_from(k);
            for (int w = 0; w < B; ++w) sum += P[((first + w) % n + n) % n];
            X[k] /= std::sqrt(sum / B / 2);
        }
    }
    std::vector<cplx> y = dft(X, -1);
    for (cplx& v : y) v /= n;
    return y;
}

// Largest distance of the chunk from the reference, relative to its RMS.
double relative_distance(const qvex_complex* got, const std::vector<cplx>& want) {
    double worst = 0, power = 0;
    for (std::size_t s = 0; s < want.size(); ++s) {
        worst = std::max(worst, std::abs(cplx(got[s][0], got[s][1]) - want[s]));
        power += std::norm(want[s]);
    }
    return worst / std::sqrt(power / want.size());
}

// Samples whose spectrum has magnitudes between 1 and 3 in every bin, so
// that no window is near 0 and the comparison with the reference is well
// conditioned.
void fill_flat_spectrum(qvex_complex* x, int n, std::uint64_t seed) {
    std::vector<cplx> X(n);
    for (int k = 0; k < n; ++k) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const double magnitude = 1 + 2 * static_cast<double>(seed >> 40) / 16777216.0;
        const double phase = 2 * pi * static_cast<double>((seed >> 8) & 0xffff) / 65536.0;
        X[k] = std::polar(magnitude * (1 + 0.5 * std::cos(2 * pi * k / n)), phase);  // a sloped baseline
    }
    const std::vector<cplx> t = dft(X, -1);
    for (int s = 0; s < n; ++s) {
        x[s][0] = static_cast<float>(t[s].real() / n);
        x[s][1] = static_cast<float>(t[s].imag() / n);
    }
}

// Standard error is left alone (its message line shows in the test's log),
// so that a sanitizer's report is never swallowed.
void smooth(sample_buffer& b, int count, int B, int n) { v_BaseLineSmooth(b.p, count, B, n, FFTW_ESTIMATE); }

bool all_finite(const sample_buffer& b) {
    for (int i = 0; i < b.count; ++i)
        if (!std::isfinite(b.p[i][0]) || !std::isfinite(b.p[i][1])) return false;
    return true;
}

// The kernels' choice is restored after each test.
class BaselineSmooth : public ::testing::Test {
protected:
    void TearDown() override { set_avx2_kernels(true); }
};

TEST_F(BaselineSmooth, BoxcarZeroGivesTheSamplesBack) {
    const int n = 1024;
    sample_buffer b(4 * n);
    fill_noise(b.p, 4 * n, 3.0, 1);
    const sample_buffer before(b);
    smooth(b, 4 * n, 0, n);
    double worst = 0;
    for (int i = 0; i < 4 * n; ++i)
        for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(double(b.p[i][c]) - before.p[i][c]));
    EXPECT_LT(worst, 3.0 * 1e-5);
    EXPECT_GT(worst, 0.0) << "the samples went through the transform pair";
}

// Every bin divided by the RMS of its window, for boxcars from 1 bin to half
// a chunk, with both twins.
TEST_F(BaselineSmooth, BinsAreDividedByTheRmsOfTheirWindow) {
    struct window_case {
        int n;
        int B;
    };
    const window_case cases[] = {{2, 1}, {4, 1}, {4, 2}, {16, 1}, {16, 3}, {16, 8}, {64, 1}, {64, 2},
                                 {64, 5}, {64, 32}, {128, 33}, {256, 45}, {256, 100}, {24, 7}};
    for (bool avx2 : {false, true}) {
        set_avx2_kernels(avx2);
        if (use_avx2_kernels() != avx2) continue;  // no AVX2 on this processor
        for (const window_case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "n " << c.n << " B " << c.B << " avx2 " << use_avx2_kernels());
            sample_buffer b(2 * c.n);
            fill_flat_spectrum(b.p, c.n, 17 + c.n + c.B);
            fill_flat_spectrum(b.p + c.n, c.n, 91 + c.B);
            const sample_buffer before(b);
            run_with_twin(avx2, [&] { smooth(b, 2 * c.n, c.B, c.n); });
            for (int q = 0; q < 2; ++q)
                EXPECT_LT(relative_distance(b.p + q * c.n, reference_smooth(before.p + q * c.n, c.n, c.B)), 2e-5)
                    << "chunk " << q;
        }
    }
}

// B = 1: bin k divided by sqrt(P[k + 1] / 2), bin h - 1 by its own power.
TEST_F(BaselineSmooth, BoxcarOneUsesTheNextBinExceptBelowTheBandEdge) {
    const int n = 32, h = n / 2;
    sample_buffer b(n);
    fill_flat_spectrum(b.p, n, 5);
    std::vector<cplx> x(n);
    for (int s = 0; s < n; ++s) x[s] = cplx(b.p[s][0], b.p[s][1]);
    std::vector<cplx> X = dft(x, +1);
    std::vector<cplx> scaled(n);
    for (int k = 0; k < n; ++k) scaled[k] = X[k] / std::sqrt(std::norm(X[k == h - 1 ? k : (k + 1) % n]) / 2);
    std::vector<cplx> want = dft(scaled, -1);
    for (cplx& v : want) v /= n;
    smooth(b, n, 1, n);
    EXPECT_LT(relative_distance(b.p, want), 2e-5);
}

TEST_F(BaselineSmooth, SamplesAfterTheLastWholeChunkAreUntouched) {
    const int n = 256, count = 3 * n + 77;
    sample_buffer b(count);
    fill_noise(b.p, count, 1.0, 2);
    const sample_buffer before(b);
    smooth(b, count, 16, n);
    EXPECT_TRUE(b.same_bits(before, 3 * n, count));
    for (int q = 0; q < 3; ++q) EXPECT_FALSE(b.same_bits(before, q * n, (q + 1) * n)) << q;

    // Each chunk is smoothed on its own.
    sample_buffer alone(n);
    std::memcpy(alone.p, before.p + 2 * n, n * sizeof(qvex_complex));
    smooth(alone, n, 16, n);
    EXPECT_EQ(std::memcmp(alone.p, b.p + 2 * n, n * sizeof(qvex_complex)), 0);

    // Fewer samples than one chunk: nothing changes.
    sample_buffer short_one(n - 1);
    fill_noise(short_one.p, n - 1, 1.0, 3);
    const sample_buffer short_before(short_one);
    smooth(short_one, n - 1, 16, n);
    EXPECT_TRUE(short_one.same_bits(short_before));
}

TEST_F(BaselineSmooth, WhiteNoiseComesBackWithVarianceOneOverN) {
    const int n = 1024, chunks = 16;
    for (double sigma : {0.01, 1.0, 300.0}) {
        sample_buffer b(chunks * n);
        fill_noise(b.p, chunks * n, sigma, 7);
        smooth(b, chunks * n, 64, n);
        for (int c = 0; c < 2; ++c) {
            double sum = 0, squares = 0;
            for (int i = 0; i < chunks * n; ++i) {
                sum += b.p[i][c];
                squares += double(b.p[i][c]) * b.p[i][c];
            }
            const double mean = sum / (chunks * n);
            const double variance = squares / (chunks * n) - mean * mean;
            EXPECT_NEAR(variance * n, 1.0, 0.05) << "sigma " << sigma << " component " << c;
        }
    }
}

// A chunk with a window of power 0, or with a value that is not finite,
// stays as it was; its neighbours are smoothed as usual.
TEST_F(BaselineSmooth, ChunksThatWouldTurnNonFiniteStayAsTheyWere) {
    const int n = 256;
    struct bad_chunk {
        const char* name;
        void (*make)(qvex_complex* chunk);
    };
    const bad_chunk cases[] = {
        {"zero chunk", [](qvex_complex* c) { std::memset(c, 0, n * sizeof(qvex_complex)); }},
        {"a constant chunk, all its power in bin 0", [](qvex_complex* c) {
             for (int s = 0; s < n; ++s) c[s][0] = c[s][1] = 0.75f;
         }},
        {"a NaN sample", [](qvex_complex* c) { c[9][1] = std::numeric_limits<float>::quiet_NaN(); }},
        {"an infinite sample", [](qvex_complex* c) { c[0][0] = std::numeric_limits<float>::infinity(); }},
        {"samples whose spectrum overflows", [](qvex_complex* c) {
             for (int s = 0; s < n; ++s) c[s][0] = c[s][1] = 3e36f;
         }},
    };
    for (bool avx2 : {false, true}) {
        set_avx2_kernels(avx2);
        if (use_avx2_kernels() != avx2) continue;  // no AVX2 on this processor
        for (const bad_chunk& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", avx2 " << use_avx2_kernels());
            sample_buffer b(3 * n), good(3 * n);
            fill_noise(b.p, 3 * n, 1.0, 11);
            c.make(b.p + n);
            std::memcpy(good.p, b.p, good.bytes());
            fill_noise(good.p + n, n, 1.0, 12);
            const sample_buffer before(b);
            run_with_twin(avx2, [&] { smooth(b, 3 * n, 32, n); });
            smooth(good, 3 * n, 32, n);
            EXPECT_TRUE(b.same_bits(before, n, 2 * n)) << "the bad chunk is left as it was";
            EXPECT_TRUE(b.same_bits(good, 0, n));
            EXPECT_TRUE(b.same_bits(good, 2 * n, 3 * n));
            if (std::string(c.name).find("sample") == std::string::npos ||
                std::string(c.name).find("overflows") != std::string::npos) {
                EXPECT_TRUE(all_finite(b));
            }
        }
    }
}

TEST_F(BaselineSmooth, WritesItsMessageLineFirst) {
    sample_buffer b(4113);
    testing::internal::CaptureStderr();
    v_BaseLineSmooth(b.p, 4113, 8, 1024, FFTW_ESTIMATE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "In v_BaseLineSmooth: NumDataPoints=4113, BoxCarLength=8, NumPointsInChunk=1024\n");
}

TEST_F(BaselineSmooth, RefusesLengthsItCannotSmoothWith) {
    struct length_case {
        int count, B, n;
    };
    sample_buffer b(64);
    for (const length_case c : {length_case{64, 0, 0}, length_case{64, 1, -8}, length_case{64, -1, 16},
                                length_case{64, 9, 16}, length_case{-16, 2, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " " << c.B << " " << c.n);
        try {
            v_BaseLineSmooth(b.p, c.count, c.B, c.n, FFTW_ESTIMATE);
            ADD_FAILURE() << "no error";
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, QVEX_BAD_HEADER);
            EXPECT_EQ(e.file, "baseline_smooth");
        }
    }
}

// Samples aligned unlike the planning buffer (and chunks of an odd length,
// whose every other chunk is) give the bits of aligned ones.
TEST_F(BaselineSmooth, MisalignedChunksGiveTheBitsOfAlignedOnes) {
    for (int n : {64, 63}) {
        SCOPED_TRACE(n);
        const int count = 4 * n;
        sample_buffer aligned(count), shifted(count + 1);
        fill_noise(aligned.p, count, 1.0, 21);
        std::memcpy(shifted.p + 1, aligned.p, aligned.bytes());
        smooth(aligned, count, 16, n);
        v_BaseLineSmooth(shifted.p + 1, count, 16, n, FFTW_ESTIMATE);
        EXPECT_EQ(std::memcmp(shifted.p + 1, aligned.p, aligned.bytes()), 0);
    }
}

// The AVX2 twin gives the plain version's bits, for lengths that are and
// are not multiples of eight and boxcars below, at and above 32 bins.
TEST_F(BaselineSmooth, Avx2TwinGivesThePlainBits) {
    set_avx2_kernels(true);
    if (!use_avx2_kernels()) GTEST_SKIP() << "no AVX2 on this processor";
    struct twin_case {
        int n, B, chunks;
    };
    const twin_case cases[] = {{2, 1, 3},     {8, 4, 2},     {12, 5, 2},      {16, 8, 2},     {100, 1, 2},
                               {100, 50, 2},  {256, 31, 2},  {256, 32, 2},    {256, 33, 2},   {256, 100, 2},
                               {1000, 77, 2}, {4096, 64, 2}, {4096, 2048, 1}, {32768, 8192, 2}};
    for (const twin_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " B " << c.B);
        const int count = c.n * c.chunks + 3;
        sample_buffer plain(count);
        fill_noise(plain.p, count, 2.5, c.n + c.B);
        sample_buffer twin(plain);
        run_with_twin(false, [&] { smooth(plain, count, c.B, c.n); });
        run_with_twin(true, [&] { smooth(twin, count, c.B, c.n); });
        EXPECT_TRUE(twin.same_bits(plain));
        EXPECT_TRUE(all_finite(twin));
    }
}

WORKUNIT_INFO with_smoothing(long boxcar, long chunk) {
    WORKUNIT_INFO info;
    info.analysis_cfg.bsmooth_boxcar_length = boxcar;
    info.analysis_cfg.bsmooth_chunk_size = chunk;
    return info;
}

// Other checks of the search may refuse the bare WORKUNIT_INFO for reasons
// of their own; these cases look only at the smoothing's reasons.
TEST(SmoothingParameters, HeaderCheckRefusesLengthsTheSmoothingCannotUse) {
    struct parameter_case {
        long boxcar, chunk;
        bool refused;
    };
    const parameter_case cases[] = {
        {8192, 32768, false}, {0, 32768, false},    {16384, 32768, false}, {16385, 32768, true},
        {-1, 32768, true},    {0, 0, true},         {0, -1024, true},      {1, 1, true},
        {0, 1, false},        {1, 2, false},        {4, 4294967296L, true},
    };
    for (const parameter_case& c : cases) {
        const char* why = check_search_parameters(with_smoothing(c.boxcar, c.chunk));
        const bool smoothing_refused = why != nullptr && std::string(why).find("bsmooth") != std::string::npos;
        EXPECT_EQ(smoothing_refused, c.refused) << c.boxcar << " " << c.chunk << ": " << (why ? why : "accepted");
    }
}

// The program refuses such a work unit before it reads the samples.
TEST(SmoothingParameters, RunRefusesABoxcarWiderThanHalfAChunk) {
    work_dir dir;
    wu_config config = small_wu_config();
    set_key(config, "bsmooth_chunk_size", "1024");
    set_key(config, "bsmooth_boxcar_length", "513");
    write_work_unit(dir, config);
    const quorvex_run run = run_quorvex(dir);
    ASSERT_TRUE(run.exited) << run.log;
    EXPECT_EQ(run.status, 256 - QVEX_BAD_HEADER) << run.log;
    EXPECT_NE(run.log.find("Quorvex error -6 Bad workunit header\n"
                           "swi.analysis_cfg.bsmooth_boxcar_length outside 0 ... bsmooth_chunk_size / 2\n"
                           "File: qvex_header\n"),
              std::string::npos)
        << run.log;
}

}  // namespace
