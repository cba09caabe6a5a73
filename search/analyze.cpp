/*
 * Runs one work unit from the start-up reports to the end of its result file. The steps
 * communicate through run-wide state such as swi, num_cfft, chirp_fft_pairs and fft_plans, so
 * their order matters. Reading the wisdom yields the planner flags that both the transform plans
 * and the baseline smoothing use, and the pair count must be known before the power-over-time
 * limits and the progress weight are computed. Only then does walk_plan search the smoothed
 * samples.
 */
#include "search/analyze.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fftw3.h>

#include "app/aligned_alloc.h"
#include "app/checkpoint.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/result_file.h"
#include "app/runtime_bridge.h"
#include "app/startup_report.h"
#include "search/fft/fft_plans.h"
#include "search/fft/fftw_wisdom.h"
#include "search/kernels/baseline_smooth.h"
#include "search/plan/chirp_fft_pairs.h"
#include "search/plan/fft_lengths.h"
#include "search/plan/pot_info.h"
#include "search/plan/progress_estimate.h"
#include "search/plan_walk.h"
#include "search/resume_position.h"

// Default rate, which stands only when the work unit gives a credit_rate of zero.
double credit_multiplier = 2.85;

namespace {

// What the banner says of this build.
const char* const build_tag = "AVX2qv";
constexpr int build_number = 3605;

// A run resumed within the first pair still has icfft 0 and so prints the full banner. progress is
// a fraction: 0.25 prints as 25.00 percent.
void print_banner(const ANALYSIS_INFO& state) {
    if (state.icfft != 0) {
        std::fprintf(stderr, "Restarted at %.2f percent.\n", progress * 100);
    } else {
        std::fprintf(stderr, "Linux x86-64 optimized quorvex_v8 application\n");
        std::fprintf(stderr, "Version info: %s (x86-64, AVX2-optimized v8-nographics) V5.13 by the Quorvex developers\n",
                     build_tag);
        std::fprintf(stderr, "%s Linux 64bit Build %d , Ported by : the Quorvex developers\n", build_tag,
                     build_number);
        std::fprintf(stderr, "Work Unit Info:\n");
        std::fprintf(stderr, "...............\n");
        std::fprintf(stderr, "Credit multiplier is :  %.2f\n", credit_multiplier);
        std::fprintf(stderr, "WU true angle range is :  %f\n", swi.angle_range);
    }
    std::fflush(stderr);
}

// Leaves both variables equal: a non-zero rate of the work unit wins, otherwise the default is
// written back into swi.
void take_credit_rate() {
    if (swi.analysis_cfg.credit_rate != 0)
        credit_multiplier = swi.analysis_cfg.credit_rate;
    else
        swi.analysis_cfg.credit_rate = credit_multiplier;
}

// A pair file, when one is named, replaces the computed plan. Both builders want somewhere to put
// `unit`, which is not used here.
int build_plan() {
    double unit = 0.0;
    int count = chirp_fft_pair_file != nullptr ? read_chirp_fft_pairs(&chirp_fft_pairs, &unit)
                                               : build_chirp_fft_pairs(&chirp_fft_pairs, &unit);
    if (count == -4) throw qvex_error(QVEX_CANT_ALLOCATE, "analyzeFuncs", 2511, "num_cfft == MALLOC_FAILED");
    return count;
}

// The last checkpoint is taken while the buffers, transform plans and pair list still exist;
// freeing any of them comes after it.
void end_search(analysis_buffers& buffers) {
    checkpoint(true);
    write_result_end();
    buffers.release();
    fft_plans.destroy();
    std::free(chirp_fft_pairs);
    chirp_fft_pairs = nullptr;
}

}  // namespace

int qvex_analyze(ANALYSIS_INFO& state) {
    print_build_features();
    print_system_info();
    if (verbose_level > 0) print_cpu_info();
    take_credit_rate();

    analysis_buffers buffers;
    // Eight floats of zeroed room follow the data points. The count is widened first, so the
    // addition cannot overflow an int.
    buffers.tPowerSpectrum = static_cast<float*>(
        calloc_aligned(4, static_cast<std::uint64_t>(state.NumDataPoints) + 8, buffer_alignment));
    if (buffers.tPowerSpectrum == nullptr)
        throw qvex_error(QVEX_CANT_ALLOCATE, "analyzeFuncs", 2237, "tPowerSpectrum == NULL");

    const unsigned flags = static_cast<unsigned>(fftw_wisdom.read_wisdom_file());
    const long long autocorr_fftlen = swi.analysis_cfg.autocorr_fftlen;
    if (autocorr_fftlen != 0) {
        buffers.AutoCorrelation = static_cast<float*>(
            malloc_aligned(static_cast<std::uint64_t>(autocorr_fftlen) * sizeof(float), buffer_alignment));
        if (buffers.AutoCorrelation == nullptr)
            throw qvex_error(QVEX_CANT_ALLOCATE, "analyzeFuncs", 2273, "AutoCorrelation == NULL");
    }
    fill_fft_length_table(swi);
    fft_plans.create(swi, flags);
    install_fatal_signal_handlers();

    num_cfft = build_plan();
    init_pot_info(num_cfft, state.NumDataPoints);
    fill_triplet_applies(state.NumDataPoints);
    check_resume_position(state);

    // Eight bytes per data point: 1048576 points take 8 MiB.
    buffers.WorkData = static_cast<qvex_complex*>(
        malloc_aligned(8 * static_cast<std::uint64_t>(state.NumDataPoints), buffer_alignment));
    if (buffers.WorkData == nullptr) throw qvex_error(QVEX_CANT_ALLOCATE, "analyzeFuncs", 2532, "WorkData == NULL");

    const analysis_config& cfg = swi.analysis_cfg;
    v_BaseLineSmooth(state.saved_data, state.NumDataPoints, static_cast<int>(cfg.bsmooth_boxcar_length),
                     static_cast<int>(cfg.bsmooth_chunk_size), flags);
    // Saved after both users of the planner flags have run, so that plans made by either can be
    // included.
    fftw_wisdom.write_wisdom_file();

    print_banner(state);
    progress_multiplier = compute_progress_weight(state.NumDataPoints, num_cfft, autocorr_fftlen);
    reset_progress_accumulators();

    walk_plan(state, buffers);
    end_search(buffers);
    return 0;
}
