/*
 * Flattens the spectrum of a sample array in place, one whole chunk at a time. v_BaseLineSmooth
 * checks the lengths, allocates buffers and makes two FFTW plans that serve every chunk. Each
 * chunk is transformed into a shared spectrum buffer, divided there bin by bin by a running RMS,
 * transformed back within that buffer and stored over the original samples. The samples are
 * written only in that last step, so a chunk rejected earlier keeps its old values.
 */
#include "search/kernels/baseline_smooth.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fftw3.h>

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"
#include "search/kernels/baseline_smooth_kernels.h"
#include "search/kernels/cpu_features.h"

namespace {

// Raise sites of this unit.
constexpr int bad_lengths_line = 201;
constexpr int spectrum_line = 202;
constexpr int planning_buffer_line = 203;
constexpr int plan_line = 204;

[[noreturn]] void cannot_allocate(int line, const std::string& what) {
    throw qvex_error(QVEX_CANT_ALLOCATE, "baseline_smooth", line, what + " in v_BaseLineSmooth()");
}

// The working storage and plans of one call, released however it ends.
struct smoothing_storage {
    float* power = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_complex* chunk_copy = nullptr;  // the planning input; kept for chunks aligned unlike it
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    smoothing_storage() = default;
    smoothing_storage(const smoothing_storage&) = delete;
    smoothing_storage& operator=(const smoothing_storage&) = delete;
    // Also runs when cannot_allocate throws halfway, so members not yet reached must still be
    // null; the plans go before the buffers they were made on.
    ~smoothing_storage() {
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
        free_aligned(chunk_copy);
        free_aligned(spectrum);
        free_aligned(power);
    }
};

fftwf_complex* as_fftw(qvex_complex* p) { return reinterpret_cast<fftwf_complex*>(p); }
qvex_complex* as_samples(fftwf_complex* p) { return reinterpret_cast<qvex_complex*>(p); }

// On false, X may already be partly scaled and must not be transformed back.
bool scale_chunk(qvex_complex* X, float* power, int n, int B) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return scale_by_boxcar_rms_avx2(X, power, n, B);
#endif
    return scale_by_boxcar_rms(X, power, n, B);
}

bool store_chunk(const qvex_complex* X, qvex_complex* samples, int n) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return store_inverse_chunk_avx2(X, samples, n);
#endif
    return store_inverse_chunk(X, samples, n);
}

}  // namespace

int v_BaseLineSmooth(qvex_complex* samples, int NumDataPoints, int BoxCarLength, int NumPointsInChunk,
                     unsigned flags) {
    std::fprintf(stderr, "In v_BaseLineSmooth: NumDataPoints=%d, BoxCarLength=%d, NumPointsInChunk=%d\n",
                 NumDataPoints, BoxCarLength, NumPointsInChunk);
    const int n = NumPointsInChunk;
    const int B = BoxCarLength;
    // The header validation refuses these; a window wider than half a chunk
    // would run past the spectrum.
    if (n <= 0 || B < 0 || B > n / 2 || NumDataPoints < 0)
        throw qvex_error(QVEX_BAD_HEADER, "baseline_smooth", bad_lengths_line,
                         "bsmooth lengths out of range in v_BaseLineSmooth()");
    // With 100 points and chunks of 32 this gives 3 chunks, and the last 4 samples stay untouched.
    const int nchunks = NumDataPoints / n;
    if (nchunks == 0) return 0;  // no whole chunk: nothing to plan or smooth

    smoothing_storage s;
    const std::uint64_t bins = static_cast<std::uint64_t>(n);
    s.power = static_cast<float*>(calloc_aligned(bins, sizeof(float), buffer_alignment));
    if (s.power == nullptr) {
        std::fprintf(stderr, "Could not allocate Power Spectrum array in v_BaseLineSmooth()\n");
        std::fflush(stderr);
        std::exit(1);
    }
    s.spectrum = static_cast<fftwf_complex*>(malloc_aligned(bins * sizeof(fftwf_complex), buffer_alignment));
    if (s.spectrum == nullptr) cannot_allocate(spectrum_line, "spectrum == NULL");
    s.chunk_copy = static_cast<fftwf_complex*>(malloc_aligned(bins * sizeof(fftwf_complex), buffer_alignment));
    if (s.chunk_copy == nullptr) cannot_allocate(planning_buffer_line, "planning buffer == NULL");

    // Planning with FFTW_MEASURE or FFTW_PATIENT overwrites the arrays it is given, so the plan is
    // made on chunk_copy and never on the samples. FFTW_PRESERVE_INPUT matters because execution
    // reads the caller's chunk directly, which must survive if scaling then fails.
    s.forward = fftwf_plan_dft_1d(n, s.chunk_copy, s.spectrum, FFTW_BACKWARD, flags | FFTW_PRESERVE_INPUT);
    if (s.forward == nullptr) cannot_allocate(plan_line, "no forward plan");
    s.inverse = fftwf_plan_dft_1d(n, s.spectrum, s.spectrum, FFTW_FORWARD, flags);
    if (s.inverse == nullptr) cannot_allocate(plan_line, "no inverse plan");

    // FFTW runs the forward plan on a chunk in place of its planning input
    // only when the chunk is aligned alike; others are copied there first.
    const int planned_alignment = fftwf_alignment_of(s.chunk_copy[0]);
    const auto aligned_as_planned = [&](qvex_complex* chunk) {
        return fftwf_alignment_of(chunk[0]) == planned_alignment;
    };
    bool keep_copy = false;
    // Chunks start n complex values apart, so for a small odd n their alignment can vary from one
    // to the next; one mismatch is enough to keep the buffer.
    for (int q = 0; q < nchunks && !keep_copy; ++q)
        keep_copy = !aligned_as_planned(samples + static_cast<std::size_t>(q) * n);
    if (!keep_copy) {
        free_aligned(s.chunk_copy);
        // Null keeps the destructor from freeing the buffer a second time. The loop below won't
        // touch it, since every chunk has just passed the same alignment test.
        s.chunk_copy = nullptr;
    }

    for (int q = 0; q < nchunks; ++q) {
        qvex_complex* chunk = samples + static_cast<std::size_t>(q) * n;
        fftwf_complex* in = as_fftw(chunk);
        if (!aligned_as_planned(chunk)) {
            std::memcpy(s.chunk_copy, chunk, bins * sizeof(fftwf_complex));
            in = s.chunk_copy;
        }
        fftwf_execute_dft(s.forward, in, s.spectrum);
        // A chunk that would come out with non-finite samples stays as it was.
        if (!scale_chunk(as_samples(s.spectrum), s.power, n, B)) continue;
        fftwf_execute(s.inverse);
        // The two unnormalised transforms multiply the samples by n, which store_chunk divides
        // out. It tests all values before writing any, so its result can be ignored: on false the
        // chunk is unchanged.
        store_chunk(as_samples(s.spectrum), chunk, n);
    }
    return 0;
}
