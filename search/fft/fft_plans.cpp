/*
 * Makes the FFTW plans of a run and executes them on the caller's arrays. create plans one
 * transform for each power-of-two length of the work unit, adds batched plans for the short
 * lengths, and stores with each plan the alignment of its planning buffers. The execute calls look
 * a plan up by the log2 of its length; run then works directly on the arrays or goes through two
 * scratch buffers when FFTW could not take them as they are. create has to come before execution,
 * and because the scratch buffers are shared by the whole set, calls on one set must not overlap
 * in time.
 */
#include "search/fft/fft_plans.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"

fft_plan_set fft_plans;

namespace {

// Where the planning buffers of the autocorrelation transform and of an FFT
// length are raised when they cannot be allocated.
constexpr int autocorr_buffers_line = 2278;
constexpr int fft_buffers_line = 2433;
constexpr char planning_buffers_text[] = "WorkData == NULL || scratch == NULL";

// This unit's own raise sites.
constexpr int no_plan_line = 101;
constexpr int bad_length_line = 102;
constexpr int unplanned_length_line = 103;
constexpr int scratch_line = 104;

// Transforms up to this length run in batches of this many samples.
constexpr int batched_max_length = 64;
constexpr int batched_samples = 512;

// The longest transform an int-indexed sample buffer can hold.
constexpr int max_fft_log2 = 30;

// Two 64-byte-aligned buffers that exist only while a plan is made.
struct planning_buffers {
    float* first;
    float* second;
    // `floats` is the size of each buffer, so a complex transform asks for twice its length.
    explicit planning_buffers(std::uint64_t floats)
        : first(static_cast<float*>(malloc_aligned(floats * sizeof(float), buffer_alignment))),
          second(static_cast<float*>(malloc_aligned(floats * sizeof(float), buffer_alignment))) {}
    // Runs on a throw too, so a failed plan leaves no buffer behind. The plan outlives its buffers
    // because each execution names its own arrays.
    ~planning_buffers() {
        free_aligned(first);
        free_aligned(second);
    }
    // A copy would free the same two buffers a second time.
    planning_buffers(const planning_buffers&) = delete;
    planning_buffers& operator=(const planning_buffers&) = delete;
    bool ok() const { return first != nullptr && second != nullptr; }
};

// fftwf_complex is float[2], real part first, so n samples take 2n floats.
fftwf_complex* as_complex(float* p) { return reinterpret_cast<fftwf_complex*>(p); }

// log2 of a power of two 1 .. 2^30, else -1.
int log2_of_length(long long length) {
    // A power of two has a single bit set: 8 & 7 is 0, but 12 & 11 is 8.
    if (length <= 0 || (length & (length - 1)) != 0) return -1;
    // The trailing zeros are the exponent, 3 for 8. The builtin is undefined for 0, which the test
    // above has excluded.
    const int k = __builtin_ctzll(static_cast<unsigned long long>(length));
    return k <= max_fft_log2 ? k : -1;
}

[[noreturn]] void no_plan(const char* planner, long long length) {
    throw qvex_error(QVEX_CANT_ALLOCATE, "fft_plans", no_plan_line,
                     std::string(planner) + " returned no plan for length " + std::to_string(length));
}

bool ranges_overlap(const float* a, const float* b, std::size_t floats) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = floats * sizeof(float);
    // Half-open ranges: 16 floats at byte 0 and 16 at byte 64 merely touch and do not overlap,
    // while an array overlaps itself.
    return x < y + bytes && y < x + bytes;
}

}  // namespace

int fft_batch_size(int length) {
    // Timed in bench/bench_fft_plans.cpp over 32768 samples: below 128 the
    // cost of one execute call (some 20 ns) outweighs the transform, and a
    // plan over 512 samples (64 x 8 ... 8 x 64) runs 1.3 (length 64) to 7
    // (length 8) times faster than single calls, with FFTW_MEASURE and
    // FFTW_PATIENT alike; from 128 on batches gain nothing.
    return length >= 1 && length <= batched_max_length ? batched_samples / length : 1;
}

fft_plan_set::~fft_plan_set() { destroy(); }

void fft_plan_set::create(const WORKUNIT_INFO& info, unsigned flags) {
    // Starts from empty tables, so a plan found below was made by this call.
    destroy();
    // Callers pass const input whose const is cast away for FFTW; this flag keeps an out-of-place
    // transform from using that input as workspace.
    const unsigned plan_flags = flags | FFTW_PRESERVE_INPUT;

    const long long autocorr = info.analysis_cfg.autocorr_fftlen;
    // Length 0 means no autocorrelation plan, and execute_autocorr then raises.
    if (autocorr != 0) {
        if (autocorr < 0 || autocorr > INT_MAX)
            throw qvex_error(QVEX_BAD_HEADER, "fft_plans", bad_length_line,
                             "autocorr_fftlen " + std::to_string(autocorr) + " cannot be transformed");
        const int n = static_cast<int>(autocorr);
        planning_buffers buffers(static_cast<std::uint64_t>(n));
        if (!buffers.ok())
            throw qvex_error(QVEX_CANT_ALLOCATE, "analyzeFuncs", autocorr_buffers_line, planning_buffers_text);
        // A real-to-real cosine transform (DCT-II), hence n floats per buffer and not 2n. Planning
        // may overwrite both arrays, which is why it gets buffers of its own.
        autocorr_.plan = fftwf_plan_r2r_1d(n, buffers.second, buffers.first, FFTW_REDFT10, plan_flags);
        if (autocorr_.plan == nullptr) no_plan("fftwf_plan_r2r_1d", n);
        // Taken while the buffers exist; run compares the caller's arrays with these values.
        autocorr_.in_alignment = fftwf_alignment_of(buffers.second);
        autocorr_.out_alignment = fftwf_alignment_of(buffers.first);
        autocorr_length_ = n;
    }

    if (info.num_fft_lengths < 0 || info.num_fft_lengths > fft_length_slots)
        throw qvex_error(QVEX_BAD_HEADER, "fft_plans", bad_length_line,
                         "num_fft_lengths " + std::to_string(info.num_fft_lengths) + " outside the table");
    for (int j = 0; j < info.num_fft_lengths; ++j) {
        const int length = info.fft_lengths[j];
        const int k = log2_of_length(length);
        if (k < 0)
            throw qvex_error(QVEX_BAD_HEADER, "fft_plans", bad_length_line,
                             "FFT length " + std::to_string(length) + " is not a power of two up to 2^30");
        // A length listed twice is planned once.
        if (single_[k].plan != nullptr) continue;
        planning_buffers buffers(2 * static_cast<std::uint64_t>(length));
        if (!buffers.ok())
            throw qvex_error(QVEX_CANT_ALLOCATE, "analyzeFuncs", fft_buffers_line, planning_buffers_text);
        // FFTW_BACKWARD is the positive exponent, and FFTW leaves the result unscaled.
        single_[k].plan = fftwf_plan_dft_1d(length, as_complex(buffers.second), as_complex(buffers.first),
                                            FFTW_BACKWARD, plan_flags);
        if (single_[k].plan == nullptr) no_plan("fftwf_plan_dft_1d", length);
        single_[k].in_alignment = fftwf_alignment_of(buffers.second);
        single_[k].out_alignment = fftwf_alignment_of(buffers.first);
    }

    // After the plans of the table, so that those are made in its order.
    for (int k = 0; k < max_log2; ++k) {
        const int length = 1 << k;
        const int batch = fft_batch_size(length);
        // Only lengths already planned above get a batch. Length 64 makes 8 transforms a batch;
        // length 128 gives 1 and is left to its single plan.
        if (single_[k].plan == nullptr || batch <= 1) continue;
        planning_buffers buffers(2 * static_cast<std::uint64_t>(length) * static_cast<std::uint64_t>(batch));
        if (!buffers.ok())
            throw qvex_error(QVEX_CANT_ALLOCATE, "analyzeFuncs", fft_buffers_line, planning_buffers_text);
        // Stride 1 and distance `length` put the transforms end to end: for length 8, one call
        // does 64 of them over 512 samples.
        batch_[k].plan = fftwf_plan_many_dft(1, &length, batch, as_complex(buffers.second), nullptr, 1, length,
                                             as_complex(buffers.first), nullptr, 1, length, FFTW_BACKWARD,
                                             plan_flags);
        if (batch_[k].plan == nullptr) no_plan("fftwf_plan_many_dft", length);
        batch_[k].in_alignment = fftwf_alignment_of(buffers.second);
        batch_[k].out_alignment = fftwf_alignment_of(buffers.first);
    }
}

bool fft_plan_set::has_length(int length) const {
    // A length that is no power of two gives -1 and must be rejected before it is used as an
    // index.
    const int k = log2_of_length(length);
    return k >= 0 && single_[k].plan != nullptr;
}

const fft_plan_set::planned& fft_plan_set::single_of(int length) const {
    if (!has_length(length))
        throw qvex_error(QVEX_BAD_HEADER, "fft_plans", unplanned_length_line,
                         "no FFT plan of length " + std::to_string(length));
    return single_[log2_of_length(length)];
}

// Slot 0 holds copied input, slot 1 output on its way to the caller. A slot only grows, and its
// old contents are lost when it does.
float* fft_plan_set::scratch(int which, std::size_t floats) {
    if (scratch_floats_[which] < floats) {
        free_aligned(scratch_[which]);
        // Cleared before the allocation, so that after a failure no size is on record for a buffer
        // that is gone.
        scratch_floats_[which] = 0;
        scratch_[which] = static_cast<float*>(malloc_aligned(floats * sizeof(float), buffer_alignment));
        if (scratch_[which] == nullptr)
            throw qvex_error(QVEX_CANT_ALLOCATE, "fft_plans", scratch_line, "FFT copy buffer == NULL");
        scratch_floats_[which] = floats;
    }
    return scratch_[which];
}

template <class run_plan>
void fft_plan_set::run(const planned& p, const float* in, float* out, std::size_t floats, run_plan execute_plan) {
    // FFTW runs a plan on new arrays only when they are aligned as its
    // planning buffers were, and an out-of-place plan only on arrays apart.
    const bool apart = !ranges_overlap(in, out, floats);
    // Copying the input settles both cases: the plan reads from scratch and may then write over
    // the caller's input when the two arrays overlap.
    const bool copy_in = !apart || fftwf_alignment_of(const_cast<float*>(in)) != p.in_alignment;
    const bool copy_out = fftwf_alignment_of(out) != p.out_alignment;
    if (!copy_in && !copy_out) {
        execute_plan(const_cast<float*>(in), out);
        return;
    }
    float* from = const_cast<float*>(in);
    if (copy_in) {
        from = scratch(0, floats);
        std::memcpy(from, in, floats * sizeof(float));
    }
    float* to = copy_out ? scratch(1, floats) : out;
    execute_plan(from, to);
    if (copy_out) std::memcpy(out, to, floats * sizeof(float));
}

void fft_plan_set::execute(int length, const qvex_complex* in, qvex_complex* out) {
    const planned& p = single_of(length);
    run(p, in[0], out[0], 2 * static_cast<std::size_t>(length),
        [&p](float* from, float* to) { fftwf_execute_dft(p.plan, as_complex(from), as_complex(to)); });
}

void fft_plan_set::execute_many(int length, int count, const qvex_complex* in, qvex_complex* out) {
    if (count <= 0) return;
    (void)single_of(length);  // raises for a length without a plan
    const planned& batch = batch_[log2_of_length(length)];
    // Counted in floats, two per sample, because the pointers below are float pointers.
    const std::size_t step = 2 * static_cast<std::size_t>(length);
    const float* from = in[0];
    float* to = out[0];
    int t = 0;
    // The whole ranges must be apart here. A call with `in` equal to `out` is left to the single
    // transforms, each of which copies its own input first.
    if (batch.plan != nullptr && !ranges_overlap(from, to, step * static_cast<std::size_t>(count))) {
        const int size = fft_batch_size(length);
        // For length 8 and a count of 150, batches start at 0 and 64, and the 22 transforms from
        // 128 on go one by one.
        for (; t + size <= count; t += size) {
            float* a = const_cast<float*>(from) + t * step;
            float* b = to + t * step;
            // Every batch spans 512 samples, 4096 bytes, so the first one settles the alignment
            // for all. After the break, the loop below continues from `t` and copies where needed.
            if (fftwf_alignment_of(a) != batch.in_alignment || fftwf_alignment_of(b) != batch.out_alignment) break;
            fftwf_execute_dft(batch.plan, as_complex(a), as_complex(b));
        }
    }
    for (; t < count; ++t) {
        // Counted in samples this time, as `in` and `out` point to whole complex values.
        const std::size_t offset = static_cast<std::size_t>(t) * length;
        execute(length, in + offset, out + offset);
    }
}

void fft_plan_set::execute_autocorr(const float* in, float* out) {
    if (autocorr_.plan == nullptr)
        throw qvex_error(QVEX_BAD_HEADER, "fft_plans", unplanned_length_line, "no autocorrelation plan");
    const planned& p = autocorr_;
    run(p, in, out, static_cast<std::size_t>(autocorr_length_),
        [&p](float* from, float* to) { fftwf_execute_r2r(p.plan, from, to); });
}

void fft_plan_set::destroy() {
    // Each entry is reset once its plan is destroyed, so create and the destructor can both call
    // this, also on an empty set.
    for (planned* group : {single_, batch_}) {
        for (int k = 0; k < max_log2; ++k) {
            if (group[k].plan != nullptr) fftwf_destroy_plan(group[k].plan);
            group[k] = planned();
        }
    }
    if (autocorr_.plan != nullptr) fftwf_destroy_plan(autocorr_.plan);
    autocorr_ = planned();
    autocorr_length_ = 0;
    for (int which = 0; which < 2; ++which) {
        free_aligned(scratch_[which]);
        scratch_[which] = nullptr;
        // Has to go to 0 together with the pointer, or scratch would hand out a null buffer for a
        // request within the old size.
        scratch_floats_[which] = 0;
    }
}
