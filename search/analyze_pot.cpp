/*
 * Searches the power over time of one pair's frequency bins, first for Gaussians, then for pulses
 * and triplets. analyze_pot picks the window for the FFT length, decides which searches apply and
 * runs the passes, which hand their data to the functions in pot_searches. Progress lives in
 * analysis_state: a finished bin is recorded there before the checkpoint, and first_pot_bin reads
 * the same fields to find where a pass starts. The window table and work arrays are built on first
 * use and kept between calls.
 */
#include "search/analyze_pot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/aligned_alloc.h"
#include "app/checkpoint.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "search/detect/gaussfit.h"
#include "search/detect/pot_series.h"
#include "search/detect/pulsefind.h"
#include "search/detect/triplet.h"
#include "search/plan/pot_info.h"
#include "search/stage_times.h"

pot_window pot_window_table[pot_window_slots];
float* GaussPoT = nullptr;
float* PulsePoT = nullptr;
pot_pass_searches pot_searches = {GaussFit, find_triplets, find_pulse};

namespace {

constexpr const char* pot_unit = "analyzePoT";

// FFT lengths outside the table's range keep this window.
constexpr pot_window default_window = {1024, 512};

// The searches read a window in aligned groups of this many values.
constexpr int window_alignment = 4;

// PulsePoT's room beyond the longest series.
constexpr int pulse_pot_spare = 4;

// The numeric order matters: first_pot_bin takes a pass with a lower number than the recorded one
// as already done. The values are also the documented contents of pot_activity, so they must not
// be renumbered.
enum pot_activity_value { no_pass = 0, gaussian_pass = 1, pulse_pass = 2 };

bool window_table_filled = false;

// Filled once, from the NumDataPoints of the first call; later calls reuse the table whatever
// count they pass.
void fill_window_table(int NumDataPoints) {
    std::fill(pot_window_table, pot_window_table + pot_window_slots, default_window);
    const int half = NumDataPoints / 2;
    if (half >= 3) {
        // Covers powers of two from 2 to below half the data points. For 1048576 points the last
        // is 262144, whose series has 4 values.
        for (std::int64_t f = 2; f < half; f *= 2) {
            // Powers of two up to 2^35 leave different remainders modulo 37, so they never share a
            // slot: 64 goes to slot 27 and 128 to slot 17.
            pot_window& w = pot_window_table[f % pot_window_slots];
            get_pot_len(NumDataPoints / f, &w.length, &w.overlap);
        }
    }
    window_table_filled = true;
}

float* new_work_array(std::uint64_t floats, bool zeroed, int line, const char* location) {
    void* block = zeroed ? calloc_aligned(floats, sizeof(float), buffer_alignment)
                         : malloc_aligned(floats * sizeof(float), buffer_alignment);
    if (block == nullptr) throw qvex_error(QVEX_CANT_ALLOCATE, pot_unit, line, location);
    return static_cast<float*>(block);
}

// The bound of UINT64_MAX / 8 keeps the byte count, two times the length times four bytes, from
// wrapping. A zero or negative length becomes an impossible request, so it ends in the allocation
// error.
void ensure_gauss_pot() {
    if (GaussPoT != nullptr) return;
    const long long length = swi.analysis_cfg.gauss_pot_length;
    // A length the work unit cannot hold twice over is one that cannot be
    // allocated.
    const std::uint64_t floats = length > 0 && static_cast<std::uint64_t>(length) <= UINT64_MAX / 8
                                     ? 2 * static_cast<std::uint64_t>(length)
                                     : UINT64_MAX;
    GaussPoT = new_work_array(floats, true, 630, "GaussPoT == NULL");
}

void ensure_pulse_pot() {
    if (PulsePoT != nullptr) return;
    // Clamping at 0 keeps a negative max_pot_len from turning into a huge unsigned count. The
    // array never grows, so pot_info must be set before the first pulse and triplet pass.
    const std::uint64_t floats = static_cast<std::uint64_t>(std::max(pot_info.max_pot_len, 0)) + pulse_pot_spare;
    PulsePoT = new_work_array(floats, false, 637, "PulsePoT == NULL");
}

// Callees return 0 or a negated error code: a status of -5 is thrown as code 5.
void raise_status(int status, int line, const char* location) {
    if (status != 0) throw qvex_error(-status, pot_unit, line, location);
}

// The position is stored before checkpoint() is called, so that a checkpoint taken now names this
// bin and pass.
void bin_completed(int bin, pot_activity_value pass, int line) {
    analysis_state.pot_freq_bin = bin;
    analysis_state.pot_activity = pass;
    raise_status(checkpoint(false), line, "from checkpoint()");
}

// Without this reset the next pair would take the old position for its own and skip its first
// bins.
void no_pass_in_progress() {
    analysis_state.pot_freq_bin = -1;
    analysis_state.pot_activity = no_pass;
}

void run_gaussian_pass(const float* tPowerSpectrum, int NumDataPoints, int fft_len) {
    ensure_gauss_pot();
    const int length = static_cast<int>(static_cast<std::uint32_t>(swi.analysis_cfg.gauss_pot_length));
    for (int bin = first_pot_bin(analysis_state, gaussian_pass, fft_len); bin < fft_len; ++bin) {
        {
            // The inner block ends the timer before bin_completed, so checkpoint time is not
            // counted as Gaussian time.
            stage_timer timed(stage_gaussian);
            GetPoT(tPowerSpectrum, NumDataPoints, fft_len, GaussPoT, length, bin);
            raise_status(pot_searches.gauss_fit(GaussPoT, fft_len, bin), 1203, "from GaussFit");
        }
        bin_completed(bin, gaussian_pass, 1218);
    }
    no_pass_in_progress();
}

struct window_plan {
    int length;  // at most the series
    std::int64_t step;
    bool triplets;
    bool pulses;
};

// Needs a positive step unless the window spans the whole series; otherwise the window loop would
// not end. analyze_pot checks this beforehand.
void run_pulse_and_triplet_pass(float* tPowerSpectrum, int fft_len, int n, const window_plan& plan) {
    ensure_pulse_pot();
    const float triplet_thresh = static_cast<float>(pot_info.triplet_thresh);
    const float pulse_thresh = static_cast<float>(pot_info.pulse_thresh);
    const int L = plan.length;
    for (int bin = first_pot_bin(analysis_state, pulse_pass, fft_len); bin < fft_len; ++bin) {
        const std::int64_t series = static_cast<std::int64_t>(bin) * n;
        for (std::int64_t w = 0;; w += plan.step) {
            // The last window ends at the end of the series.
            const bool last = w + L >= n;
            // Pulled back so the window ends exactly at the series end. With n = 40, L = 16 and
            // step 10 the windows start at 0, 10, 20 and 24, not 30.
            if (last) w = n - L;
            const int start = static_cast<int>(w);  // within the series, an int
            const float* window = tPowerSpectrum + series + w;
            // Alignment is counted from the start of the spectra, so bin 1 of 8-value series with
            // w = 6 gives offset 14 and is copied. Both searches then read the same copy.
            if ((series + w) % window_alignment != 0) {
                stage_timer timed(stage_pulse);
                std::memcpy(PulsePoT, window, static_cast<std::size_t>(L) * sizeof(float));
                window = PulsePoT;
            }
            if (plan.triplets) {
                stage_timer timed(stage_triplet);
                raise_status(pot_searches.triplets(window, L, start, bin, triplet_thresh), 3195, "from find_triplets()");
            }
            if (plan.pulses) {
                stage_timer timed(stage_pulse);
                raise_status(pot_searches.pulse(window, L, start, bin, pulse_thresh), 3211, "from find_pulse()");
            }
            if (last) break;
        }
        // Recorded per bin, not per window: a bin interrupted between windows is searched again
        // from its first window.
        bin_completed(bin, pulse_pass, 3230);
    }
    no_pass_in_progress();
}

}  // namespace

// Bin 0 is never searched.
int first_pot_bin(const ANALYSIS_INFO& state, int pass, int fft_len) {
    // Raises a stored bin of 0 or -1 to 1.
    if (state.pot_activity == pass) return std::max(state.pot_freq_bin, 1);
    // Returning fft_len makes the caller's loop run zero times. Resuming in pass 2 therefore skips
    // pass 1, while resuming in pass 1 leaves pass 2 to start at bin 1.
    return state.pot_activity > pass ? fft_len : 1;
}

void forget_pot_work_arrays() {
    free_aligned(GaussPoT);
    free_aligned(PulsePoT);
    GaussPoT = PulsePoT = nullptr;
    window_table_filled = false;
}

int analyze_pot(float* PowerSpectrum, int NumDataPoints, ChirpFftPair_t& pair) {
    if (!window_table_filled) fill_window_table(NumDataPoints);
    const int fft_len = pair.fft_len;
    // Becomes 0 when the FFT is longer than the data; the window length is then 0 too and neither
    // pass runs.
    const int n = fft_len > 0 ? NumDataPoints / fft_len : 0;

    // A window longer than its series (the default window of a length beyond
    // the table's range) is cut to the series: it starts at its start.
    const pot_window w = pot_window_table[(fft_len > 0 ? fft_len : 0) % pot_window_slots];
    window_plan plan;
    plan.length = std::min(w.length, n);
    // Taken from the uncut window. If the window was cut to the series, its first position already
    // reaches the end and the step is never used.
    plan.step = static_cast<std::int64_t>(w.length) - w.overlap;
    // Tests the cut length, so a short series can drop out of the triplet search.
    plan.triplets = plan.length <= pot_info.triplet_max && plan.length >= pot_info.triplet_min;
    plan.pulses = pair.pulse_find != 0;

    const int activity = analysis_state.pot_activity;
    if (pair.gauss_fit != 0 && (activity == no_pass || activity == gaussian_pass) && n > 0) {
        run_gaussian_pass(PowerSpectrum, NumDataPoints, fft_len);
    }
    if ((plan.triplets || plan.pulses) && plan.length > 0) {
        // A window that would not advance: the header check refuses such
        // work units (a negative or too large overlap factor), so only a plan
        // read from a file gets here.
        if (plan.step <= 0 && plan.length < n) {
            throw qvex_error(QVEX_BAD_HEADER, pot_unit, 3170, "power-over-time window step <= 0");
        }
        run_pulse_and_triplet_pass(PowerSpectrum, fft_len, n, plan);
    }
    // Also clears a resume position when this pair ran neither pass.
    no_pass_in_progress();
    return 0;
}
