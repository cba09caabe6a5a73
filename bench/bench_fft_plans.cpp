// Timings of the search's short transforms: one fftwf_execute_dft call per
// transform against batched plans of the advanced interface, over one block
// of 32768 samples, for the FFT lengths 8 ... 4096. The figures choose
// fft_batch_size(); BM_PlanSet shows the plan set as the search runs it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <fftw3.h>

#include "app/aligned_alloc.h"
#include "search/fft/fft_plans.h"

namespace {

constexpr int block_samples = 32768;

// Aligned input and output of one block, the input filled with a fixed
// pattern.
struct block_buffers {
    fftwf_complex* in = static_cast<fftwf_complex*>(malloc_aligned(8 * block_samples, buffer_alignment));
    fftwf_complex* out = static_cast<fftwf_complex*>(malloc_aligned(8 * block_samples, buffer_alignment));
    block_buffers() {
        std::uint32_t x = 12345;
        for (int i = 0; i < block_samples; ++i) {
            for (int c = 0; c < 2; ++c) {
                x = x * 1664525u + 1013904223u;
                in[i][c] = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
            }
        }
    }
    ~block_buffers() {
        free_aligned(in);
        free_aligned(out);
    }
};

// range(0): the FFT length; range(1): transforms per plan (1: a plain
// one-transform plan called once per transform); range(2): 1 plans with
// FFTW_PATIENT (as a run does once the wisdom file exists), 0 with
// FFTW_MEASURE.
void BM_Batch(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int batch = static_cast<int>(state.range(1));
    const unsigned rigour = state.range(2) ? FFTW_PATIENT : FFTW_MEASURE;
    block_buffers b;
    fftwf_plan plan = fftwf_plan_many_dft(1, &length, batch, b.in, nullptr, 1, length, b.out, nullptr, 1, length,
                                          FFTW_BACKWARD, rigour | FFTW_PRESERVE_INPUT);
    block_buffers fresh;  // planning overwrote b.in
    const int calls = block_samples / (length * batch);
    for (auto _ : state) {
        for (int c = 0; c < calls; ++c)
            fftwf_execute_dft(plan, fresh.in + c * length * batch, fresh.out + c * length * batch);
        benchmark::DoNotOptimize(fresh.out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block_samples);
    fftwf_destroy_plan(plan);
}

void batch_arguments(benchmark::internal::Benchmark* b) {
    for (int patient = 0; patient <= 1; ++patient)
        for (int length = 8; length <= 4096; length *= 2)
            for (int batch = 1; batch * length <= block_samples && batch <= 512; batch *= 2)
                b->Args({length, batch, patient});
}
BENCHMARK(BM_Batch)->Apply(batch_arguments);

// The plan set's execute_many over one block, with the batch sizes it uses.
void BM_PlanSet(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    WORKUNIT_INFO info;
    info.analysis_cfg.autocorr_fftlen = 0;
    info.num_fft_lengths = 1;
    info.fft_lengths[0] = length;
    fft_plan_set plans;
    plans.create(info, FFTW_MEASURE);
    block_buffers b;
    const int count = block_samples / length;
    for (auto _ : state) {
        plans.execute_many(length, count, b.in, b.out);
        benchmark::DoNotOptimize(b.out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block_samples);
    state.counters["batch"] = fft_batch_size(length);
}
BENCHMARK(BM_PlanSet)->RangeMultiplier(2)->Range(8, 4096);

// The same with one execute call per transform.
void BM_PlanSetSingle(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    WORKUNIT_INFO info;
    info.analysis_cfg.autocorr_fftlen = 0;
    info.num_fft_lengths = 1;
    info.fft_lengths[0] = length;
    fft_plan_set plans;
    plans.create(info, FFTW_MEASURE);
    block_buffers b;
    const int count = block_samples / length;
    for (auto _ : state) {
        for (int t = 0; t < count; ++t) plans.execute(length, b.in + t * length, b.out + t * length);
        benchmark::DoNotOptimize(b.out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block_samples);
}
BENCHMARK(BM_PlanSetSingle)->RangeMultiplier(2)->Range(8, 4096);

}  // namespace
