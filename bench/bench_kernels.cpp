// Timings of the search's inner kernels: each scalar twin next to its AVX2
// twin at the same size, so that one run shows their ratio. Built with the
// normal build (not run by the tests): build/bench/qvx_bench_kernels.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/aligned_alloc.h"
#include "search/kernels/cpu_features.h"
#include "search/kernels/kernels.h"

namespace {

constexpr double sample_rate = 9765.625;

// A 64-byte aligned array of floats, filled with noise.
class floats {
public:
    explicit floats(std::size_t n, std::uint32_t seed = 1)
        : data_(static_cast<float*>(malloc_aligned(n * sizeof(float), 64))) {
        if (!data_) throw std::bad_alloc();
        std::mt19937 gen(seed);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (std::size_t k = 0; k < n; ++k) data_[k] = normal(gen);
    }
    ~floats() { free_aligned(data_); }
    floats(const floats&) = delete;
    floats& operator=(const floats&) = delete;

    float* f() { return data_; }
    qvex_complex* c() { return reinterpret_cast<qvex_complex*>(data_); }

private:
    float* data_;
};

using chirp_fn = int (*)(double, double, const qvex_complex*, qvex_complex*, int, int, int);

void bench_chirp(benchmark::State& state, chirp_fn fn, int count) {
    const std::size_t size = 2 * static_cast<std::size_t>(count);
    floats source(size), destination(size);
    for (auto _ : state) {
        fn(-12.375, sample_rate, source.c(), destination.c(), 17, 0, count);
        benchmark::DoNotOptimize(destination.f());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Every float 0.5 is a fixed point of the in-place step (0.5² + 0.5² = 0.5),
// so the buffer needs no refill between iterations. Its peak never moves,
// as in most of a noise spectrum.
void fill_fixed_point(float* x, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) x[k] = 0.5f;
}

using in_place_fn = void (*)(qvex_complex*, int, float*, int*, float*);

// Each call takes the next of several spectra (32768 samples in all, as a
// chunk of the driver's), so that no call waits for the previous one's
// stores, as the driver's calls on fresh transforms do not.
void bench_in_place(benchmark::State& state, in_place_fn fn, int length) {
    const int spectra = length < 32768 ? 32768 / length : 1;
    const std::size_t size = 2 * static_cast<std::size_t>(length) * spectra;
    floats buffer(size);
    fill_fixed_point(buffer.f(), size);
    float peak, mean;
    int bin;
    int next = 0;
    for (auto _ : state) {
        fn(buffer.c() + static_cast<std::size_t>(next) * length, length, &peak, &bin, &mean);
        next = next + 1 == spectra ? 0 : next + 1;
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * length);
}

using batched_fn = void (*)(qvex_complex*, int, int, float*, int*, float*);

// The driver's batched path on short lengths: the spectra of 32768 samples.
void bench_batched(benchmark::State& state, batched_fn fn, int length) {
    const int samples = 32768, count = samples / length;
    floats buffer(2 * static_cast<std::size_t>(samples));
    fill_fixed_point(buffer.f(), 2 * static_cast<std::size_t>(samples));
    std::vector<float> peaks(count), means(count);
    std::vector<int> bins(count);
    for (auto _ : state) {
        fn(buffer.c(), length, count, peaks.data(), bins.data(), means.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * samples);
}

using peak_fn = void (*)(const qvex_complex*, int, float*, int*, float*);

void bench_peak(benchmark::State& state, peak_fn fn, int length) {
    floats buffer(2 * static_cast<std::size_t>(length));
    float peak, mean;
    int bin;
    for (auto _ : state) {
        fn(buffer.c(), length, &peak, &bin, &mean);
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(mean);
    }
    state.SetItemsProcessed(state.iterations() * length);
}

using out_of_place_fn = void (*)(const qvex_complex*, float*, int);

void bench_out_of_place(benchmark::State& state, out_of_place_fn fn, int length) {
    floats input(2 * static_cast<std::size_t>(length)), output(length);
    for (auto _ : state) {
        fn(input.c(), output.f(), length);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * length);
}

using four_fn = void (*)(const qvex_complex*, int, float*, int, float*, int*, float*);

void bench_of_four(benchmark::State& state, four_fn fn, int length) {
    const std::size_t n = static_cast<std::size_t>(length);
    floats transforms(8 * n), destination(4 * n);
    float peaks[4], means[4];
    int bins[4];
    for (auto _ : state) {
        fn(transforms.c(), length, destination.f(), 4, peaks, bins, means);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4 * length);
}

using transpose_fn = void (*)(const float*, int, int, float*, int);

// One call: eight spectra of `length` bins into rows of eight.
void bench_transpose(benchmark::State& state, transpose_fn fn, int length) {
    const std::size_t n = static_cast<std::size_t>(length);
    floats spectra(8 * n), destination(8 * n);
    for (auto _ : state) {
        fn(spectra.f(), 4 * length, length, destination.f(), 8);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8 * length);
}

// The single-pair path's transpositions of one pair of 2^20 samples: every
// group of eight transforms into the whole time-series array.
void bench_transpose_pair(benchmark::State& state, transpose_fn fn, int length) {
    const int samples = 1 << 20, nffts = samples / length;
    // As in the driver, slot s's spectrum begins at float s × length.
    floats work(9 * static_cast<std::size_t>(length)), series(samples + 8);
    for (auto _ : state) {
        for (int t = 0; t < nffts; t += 8)
            fn(work.f(), 4 * length, length, series.f() + t, nffts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * samples);
}

// The single-pair path of the driver over one pair of 2^20 samples: every
// transform into its slot of the work array, its spectrum step, and every
// eighth the transposition of the last eight spectra, with the twins of one
// kind. Shows what the kernels cost beside the transforms.
struct pair_kernels {
    in_place_fn spectrum;
    transpose_fn transpose;
};

void bench_single_pair_path(benchmark::State& state, pair_kernels kernels, int length) {
    const int samples = 1 << 20, nffts = samples / length;
    floats data(2 * static_cast<std::size_t>(samples)), work(2 * static_cast<std::size_t>(samples)),
        series(samples + 8);
    fftwf_plan plan = fftwf_plan_dft_1d(length, reinterpret_cast<fftwf_complex*>(data.c()),
                                        reinterpret_cast<fftwf_complex*>(work.c()), FFTW_BACKWARD,
                                        FFTW_ESTIMATE | FFTW_PRESERVE_INPUT | FFTW_UNALIGNED);
    float peak, mean;
    int bin;
    for (auto _ : state) {
        for (int t = 0; t < nffts; ++t) {
            float* slot = work.f() + static_cast<std::size_t>(t % 8) * length;
            qvex_complex* in = data.c() + static_cast<std::size_t>(t) * length;
            fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex*>(in),
                              reinterpret_cast<fftwf_complex*>(slot));
            kernels.spectrum(reinterpret_cast<qvex_complex*>(slot), length, &peak, &bin, &mean);
            benchmark::DoNotOptimize(peak);
            if (t % 8 == 7)
                kernels.transpose(work.f(), 4 * length, length, series.f() + (t - 7), nffts);
        }
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations() * samples);
}

// Whether this process runs the AVX2 twins.
bool avx2_runs = false;

// `name/scalar/size`, then `name/avx2/size` when the AVX2 twins run.
template <typename Fn, typename Bench>
void register_pair(const std::string& name, Bench bench, Fn scalar, Fn avx2, int size) {
    benchmark::RegisterBenchmark((name + "/scalar/" + std::to_string(size)).c_str(),
                                 [=](benchmark::State& s) { bench(s, scalar, size); });
    if (avx2_runs)
        benchmark::RegisterBenchmark((name + "/avx2/" + std::to_string(size)).c_str(),
                                     [=](benchmark::State& s) { bench(s, avx2, size); });
}

// Without AVX2 twins in the build, the scalar one stands in; it is never
// registered as AVX2.
#ifdef QVX_HAVE_AVX2_KERNELS
#define AVX2_TWIN(name) name##_avx2
#else
#define AVX2_TWIN(name) name##_scalar
#endif

void register_all() {
    set_avx2_kernels(true);
    avx2_runs = use_avx2_kernels();
    for (int count : {32768, 1 << 20}) {
        register_pair("chirp_by4", bench_chirp, chirp_samples_by4_scalar,
                      AVX2_TWIN(chirp_samples_by4), count);
        register_pair("chirp_by8", bench_chirp, chirp_samples_by8_scalar,
                      AVX2_TWIN(chirp_samples_by8), count);
    }
    for (int length : {8, 64, 1024, 32768, 131072})
        register_pair("power_spectrum_in_place", bench_in_place, power_spectrum_in_place_scalar,
                      AVX2_TWIN(power_spectrum_in_place), length);
    for (int length : {8, 16, 64, 512})
        register_pair("power_spectra_in_place", bench_batched, power_spectra_in_place_scalar,
                      AVX2_TWIN(power_spectra_in_place), length);
    for (int length : {64, 4096, 131072})
        register_pair("spectrum_peak", bench_peak, spectrum_peak_scalar,
                      AVX2_TWIN(spectrum_peak), length);
    for (int length : {64, 4096, 131072}) {
        register_pair("power_spectrum_by4", bench_out_of_place, power_spectrum_by4_scalar,
                      AVX2_TWIN(power_spectrum_by4), length);
        register_pair("power_spectrum_by8", bench_out_of_place, power_spectrum_by8_scalar,
                      AVX2_TWIN(power_spectrum_by8), length);
    }
    for (int length : {64, 4096, 32768})
        register_pair("power_spectra_of_four", bench_of_four, power_spectra_of_four_scalar,
                      AVX2_TWIN(power_spectra_of_four), length);
    for (int length : {8, 64, 1024, 8192})
        register_pair("transpose_power_spectra", bench_transpose, transpose_power_spectra_scalar,
                      AVX2_TWIN(transpose_power_spectra), length);
    for (int length : {8, 64, 1024, 4096, 16384})
        register_pair("transpose_power_spectra_pair", bench_transpose_pair,
                      transpose_power_spectra_scalar,
                      AVX2_TWIN(transpose_power_spectra), length);
    const pair_kernels scalar = {power_spectrum_in_place_scalar, transpose_power_spectra_scalar};
    const pair_kernels avx2 = {AVX2_TWIN(power_spectrum_in_place),
                               AVX2_TWIN(transpose_power_spectra)};
    for (int length : {8, 64, 1024, 16384})
        register_pair("single_pair_path", bench_single_pair_path, scalar, avx2, length);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
