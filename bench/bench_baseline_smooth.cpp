// Timings of the baseline smoothing's chunk steps, the plain version beside
// its AVX2 twin, for the work unit's usual chunk of 32768 bins and a few
// boxcars (build/bench/qvx_bench_smooth).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/aligned_alloc.h"
#include "search/kernels/baseline_smooth_kernels.h"
#include "search/kernels/cpu_features.h"

namespace {

// Times two kernels, each through one driver that takes it as a function pointer, so the plain and
// AVX2 versions run the same loop on identical input. The buffers are built before the timed loop
// starts and freed when the driver returns. The AVX2 entries ask the processor first and skip with
// an error where it lacks support.
constexpr int chunk = 32768;

struct chunk_buffers {
    // Eight bytes per bin hold two floats, 262144 bytes for the chunk; power needs one float per
    // bin, half that.
    qvex_complex* spectrum = static_cast<qvex_complex*>(malloc_aligned(8 * chunk, buffer_alignment));
    qvex_complex* work = static_cast<qvex_complex*>(malloc_aligned(8 * chunk, buffer_alignment));
    qvex_complex* samples = static_cast<qvex_complex*>(malloc_aligned(8 * chunk, buffer_alignment));
    float* power = static_cast<float*>(malloc_aligned(4 * chunk, buffer_alignment));
    chunk_buffers() {
        std::uint32_t x = 2024;
        for (int k = 0; k < chunk; ++k) {
            for (int c = 0; c < 2; ++c) {
                x = x * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly, so values run from -128 up to just below
                // 128; for example 8388608 / 65536 - 128 gives 0.
                spectrum[k][c] = static_cast<float>(x >> 8) / 65536.0f - 128.0f;
            }
        }
    }
    ~chunk_buffers() {
        free_aligned(spectrum);
        free_aligned(work);
        free_aligned(samples);
        free_aligned(power);
    }
};

using scale_kernel = bool (*)(qvex_complex*, float*, int, int);
using store_kernel = bool (*)(const qvex_complex*, qvex_complex*, int);

// range(0): the boxcar length.
void scale(benchmark::State& state, scale_kernel kernel) {
    chunk_buffers b;
    const int boxcar = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // The kernel takes work as writable, so each call gets a fresh copy of the spectrum; the
        // copy stays outside the timing.
        std::memcpy(b.work, b.spectrum, 8 * chunk);
        state.ResumeTiming();
        benchmark::DoNotOptimize(kernel(b.work, b.power, chunk, boxcar));
    }
    state.SetItemsProcessed(state.iterations() * chunk);
}

void store(benchmark::State& state, store_kernel kernel) {
    chunk_buffers b;
    for (auto _ : state) {
        // The spectrum is passed as const, so unlike in scale no refill is needed between
        // iterations.
        benchmark::DoNotOptimize(kernel(b.spectrum, b.samples, chunk));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * chunk);
}

void BM_ScalePlain(benchmark::State& state) { scale(state, scale_by_boxcar_rms); }
void BM_StorePlain(benchmark::State& state) { store(state, store_inverse_chunk); }
BENCHMARK(BM_ScalePlain)->Arg(0)->Arg(64)->Arg(8192);
BENCHMARK(BM_StorePlain);

#ifdef QVX_HAVE_AVX2_KERNELS
void BM_ScaleAvx2(benchmark::State& state) {
    // Returning here keeps AVX2 instructions from running on a processor without them.
    if (!use_avx2_kernels()) return state.SkipWithError("no AVX2 on this processor");
    scale(state, scale_by_boxcar_rms_avx2);
}
void BM_StoreAvx2(benchmark::State& state) {
    if (!use_avx2_kernels()) return state.SkipWithError("no AVX2 on this processor");
    store(state, store_inverse_chunk_avx2);
}
BENCHMARK(BM_ScaleAvx2)->Arg(0)->Arg(64)->Arg(8192);
BENCHMARK(BM_StoreAvx2);
#endif

}  // namespace
