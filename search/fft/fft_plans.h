// The search's FFT plans, made once per run and executed many times: one
// backward complex transform per entry of the FFT-length table, batches of
// short transforms, and the DCT-II of the autocorrelation search. The search
// asks for the transform of length L and runs it on its own buffers.
#ifndef QVX_SEARCH_FFT_FFT_PLANS_H
#define QVX_SEARCH_FFT_FFT_PLANS_H

#include <cstddef>

#include <fftw3.h>

#include "app/qvex_header.h"
#include "app/run_state.h"

// How many transforms of `length` one batched plan does; 1 where single
// transforms are as fast. Fixed here, so that every run makes the same plans.
int fft_batch_size(int length);

class fft_plan_set {
public:
    fft_plan_set() = default;
    ~fft_plan_set();
    fft_plan_set(const fft_plan_set&) = delete;
    fft_plan_set& operator=(const fft_plan_set&) = delete;

    // Plans, with `flags` | FFTW_PRESERVE_INPUT and out of place, the DCT-II
    // of autocorr_fftlen floats when that is not 0, then one backward
    // transform per entry of the FFT-length table of `info` (in table
    // order), then the batched plans of the short lengths. Every plan is made
    // on 64-byte-aligned planning buffers that are released afterwards.
    // Raises qvex_error code 4 when a planning buffer cannot be allocated or
    // FFTW returns no plan, and code 6 for a length that is not a power of
    // two an int holds. Plans made before are destroyed first.
    void create(const WORKUNIT_INFO& info, unsigned flags);

    // Whether a transform of `length` was planned.
    bool has_length(int length) const;
    // The autocorrelation transform's length, 0 when there is none.
    int autocorr_length() const { return autocorr_length_; }

    // One backward transform of `length` from `in` to `out` (any two arrays
    // of that many complex floats). Arrays aligned unlike the planning
    // buffers, or overlapping, go through aligned copies.
    void execute(int length, const qvex_complex* in, qvex_complex* out);

    // `count` transforms of `length`: transform t reads in + t * length and
    // writes out + t * length, as `count` calls of execute would.
    void execute_many(int length, int count, const qvex_complex* in, qvex_complex* out);

    // The autocorrelation transform from `in` to `out` (autocorr_length()
    // floats each).
    void execute_autocorr(const float* in, float* out);

    // Destroys every plan and releases the copies' buffers.
    void destroy();

private:
    struct planned {
        fftwf_plan plan = nullptr;
        int in_alignment = 0;   // fftwf_alignment_of the planning buffers
        int out_alignment = 0;
    };

    const planned& single_of(int length) const;
    // Runs `p` from `in` to `out` (`floats` each), through aligned copies
    // where FFTW could not run it on them directly.
    template <class run_plan>
    void run(const planned& p, const float* in, float* out, std::size_t floats, run_plan execute_plan);
    float* scratch(int which, std::size_t floats);

    static constexpr int max_log2 = 31;
    planned single_[max_log2];
    planned batch_[max_log2];
    planned autocorr_;
    int autocorr_length_ = 0;
    float* scratch_[2] = {nullptr, nullptr};
    std::size_t scratch_floats_[2] = {0, 0};
};

// The plans of this run's search.
extern fft_plan_set fft_plans;

#endif
