#include "search/detect/pulsefind.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/aligned_alloc.h"
#include "app/best_signals.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "search/detect/pulse_fold.h"
#include "search/plan/gamma.h"
#include "search/plan/pot_info.h"
#include "search/report/report_steps.h"
#include "search/report/signal_report.h"

t_funct_entry* t_funct_tab = nullptr;

namespace {

constexpr const char* pulse_unit = "pulsefind";

constexpr float threshold_tolerance = 1e-4f;

// The first search checks the threshold machinery on a fold of 6 values of
// 1000 samples each; the result is kept at index 0 under its key.
constexpr int self_test_samples = 1000;
constexpr int self_test_fold = 6;
constexpr int self_test_index = 0;
constexpr double minus_log_6 = -1.791759469228055;
constexpr float self_test_scale = 1.0f / 1000.0f;

// Shorter windows are folded at one level only.
constexpr int shortest_multilevel_window = 32;

// Percent in the candidate lines.
constexpr float percent = 100.0f;

int table_length = 0;
// Beside each entry, the fold length its threshold is for. Windows of
// different level counts can give the same index and key to folds of
// different lengths (a window of 64 values and one of 60, for example); the
// run's windows, whose lengths halve from pair to pair, never do, but a
// threshold is never taken for the wrong fold.
int* table_fold_lengths = nullptr;
// The pulse_thresh the cached thresholds were computed with.
double table_pulse_thresh = 0.0;
bool table_filled_for_thresh = false;

// The work arrays and the longest window they hold.
struct pulse_work {
    float* folds = nullptr;      // the folds of a group of periods, `stride` floats apart
    float* halvings = nullptr;   // each halving of the fold in work, in its own region after the last
    float* best_fold = nullptr;  // the window's best fold so far
    int stride = 0;
    int window = 0;
};
pulse_work work;

float compute_threshold(int m, int s) {
    const float target = static_cast<float>(-pot_info.pulse_thresh - std::log(static_cast<double>(m)));
    return invert_log_gamma_q(target, static_cast<float>(s), threshold_tolerance) / static_cast<float>(s);
}

// The cached lookup; the caller has made the cache current.
inline float lookup_threshold(int m, int s, int index) {
    if (index < 0 || index >= table_length) return compute_threshold(m, s);
    t_funct_entry& entry = t_funct_tab[index];
    if (entry.key != s || table_fold_lengths[index] != m) {
        entry.threshold = compute_threshold(m, s);
        entry.key = s;
        table_fold_lengths[index] = m;
    }
    return entry.threshold;
}

// Empties the cache and checks the threshold machinery with the run's
// pulse_thresh; a threshold that is not >= 0 means it cannot be trusted.
void start_thresholds() {
    std::memset(t_funct_tab, 0, sizeof(t_funct_entry) * static_cast<std::size_t>(table_length));
    std::memset(table_fold_lengths, 0, sizeof(int) * static_cast<std::size_t>(table_length));
    const float target = static_cast<float>(minus_log_6 - pot_info.pulse_thresh);
    const float t =
        invert_log_gamma_q(target, static_cast<float>(self_test_samples), threshold_tolerance) * self_test_scale;
    t_funct_tab[self_test_index] = {self_test_samples, t};
    table_fold_lengths[self_test_index] = self_test_fold;
    table_pulse_thresh = pot_info.pulse_thresh;
    table_filled_for_thresh = true;
    if (!(t >= 0.0f)) throw qvex_error(QVEX_CANT_ALLOCATE, pulse_unit, 717, "t_funct(6,1000,0)<0");
}

// Thresholds depend on pulse_thresh, which is fixed for a run; a table
// filled with another one (only a test changes it) starts again.
void keep_thresholds_current() {
    if (t_funct_tab == nullptr) return;
    if (!table_filled_for_thresh || table_pulse_thresh != pot_info.pulse_thresh) start_thresholds();
}

// Room for every index of a window of `window` values; entries already
// cached keep their places.
void ensure_table(int window) {
    const int needed = largest_threshold_index(window) + 1;
    if (t_funct_tab != nullptr && table_length >= needed) return;
    const std::uint64_t entries = static_cast<std::uint64_t>(needed);
    auto* table = static_cast<t_funct_entry*>(calloc_aligned(entries, sizeof(t_funct_entry), buffer_alignment));
    auto* lengths = static_cast<int*>(calloc_aligned(entries, sizeof(int), buffer_alignment));
    if (table == nullptr || lengths == nullptr) {
        free_aligned(table);
        free_aligned(lengths);
        throw qvex_error(QVEX_CANT_ALLOCATE, pulse_unit, 333, "!t_funct_tab");
    }
    if (t_funct_tab != nullptr) {
        const std::size_t kept = static_cast<std::size_t>(table_length);
        std::memcpy(table, t_funct_tab, sizeof(t_funct_entry) * kept);
        std::memcpy(lengths, table_fold_lengths, sizeof(int) * kept);
        free_aligned(t_funct_tab);
        free_aligned(table_fold_lengths);
    }
    t_funct_tab = table;
    table_fold_lengths = lengths;
    table_length = needed;
}

// n to a multiple of 16 floats above it.
std::uint64_t padded_floats(std::uint64_t n) { return (n + 16u) / 16u * 16u; }

// A fold of a window of `window` values has at most window / 3 values (3
// pulses at the longest period); its halvings together have fewer.
void ensure_work(int window) {
    if (work.folds != nullptr && work.window >= window) return;
    const std::uint64_t longest_fold = static_cast<std::uint64_t>(window) / 3u;
    const std::uint64_t stride = padded_floats(longest_fold);
    auto* folds = static_cast<float*>(calloc_aligned(max_fold_group * stride, sizeof(float), buffer_alignment));
    auto* halvings = static_cast<float*>(calloc_aligned(padded_floats(longest_fold), sizeof(float), buffer_alignment));
    auto* best = static_cast<float*>(calloc_aligned(padded_floats(longest_fold), sizeof(float), buffer_alignment));
    if (folds == nullptr || halvings == nullptr || best == nullptr) {
        free_aligned(folds);
        free_aligned(halvings);
        free_aligned(best);
        throw qvex_error(QVEX_CANT_ALLOCATE, pulse_unit, 716, "find_pulse internal arrays.");
    }
    free_aligned(work.folds);
    free_aligned(work.halvings);
    free_aligned(work.best_fold);
    work.folds = folds;
    work.halvings = halvings;
    work.best_fold = best;
    work.stride = static_cast<int>(stride);
    work.window = window;
}

// The longest window the run hands over: that of its longest power-over-
// time series. Kept for the parameters it was sized from, so that a search
// does not size it again (only a test changes them within a process).
struct longest_window {
    int max_pot_len = -1;
    double wu_duration = 0.0, beams_per_sec = 0.0, pulse_beams = 0.0;
    int length = 0;
};
longest_window run_window;

int longest_run_window() {
    longest_window& w = run_window;
    if (w.max_pot_len != pot_info.max_pot_len || w.wu_duration != pot_info.wu_duration ||
        w.beams_per_sec != pot_info.beams_per_sec || w.pulse_beams != pot_info.pulse_beams) {
        w = {pot_info.max_pot_len, pot_info.wu_duration, pot_info.beams_per_sec, pot_info.pulse_beams, 0};
        if (pot_info.max_pot_len > 0) {
            int overlap = 0;
            get_pot_len(pot_info.max_pot_len, &w.length, &overlap);
        }
    }
    return w.length;
}

// The longest window that the cache and the work arrays have room for.
int prepared_window = 0;

// The tables are sized at the first search for the run's longest window, so
// that no later window of the run needs more; a longer one makes them grow.
// (A longer window never needs fewer cache entries.)
void prepare_tables(int len) {
    const bool first = t_funct_tab == nullptr;
    const int window = std::max(len, longest_run_window());
    if (first || window > prepared_window) {
        ensure_table(window);
        ensure_work(window);
        prepared_window = window;
    }
    if (first) start_thresholds();
    keep_thresholds_current();
}

// How the candidate lines name the level of the fold.
enum class fold_kind { single_level, first_level, halving };

const char* candidate_format(fold_kind kind) {
    switch (kind) {
        case fold_kind::single_level: return "A:\tthreshold %.7g; unscaled peak power: %.7g exceeds threshold for %.4g%%\n";
        case fold_kind::first_level: return "B:\tthreshold %.7g; unscaled peak power: %.7g exceeds threshold for %.4g%%\n";
        default: return "C:\tthreshold %.7g; unscaled peak power: %.7g exceeds threshold for %.4g%%\n";
    }
}
constexpr const char* reported_format =
    "D:\tthreshold %.7g; unscaled peak power: %.7g exceeds threshold for %.4g%%\n";

void print_excess(const char* format, float threshold, float power) {
    const float excess = (power - threshold) / threshold * percent;
    std::fprintf(stderr, format, threshold, power, excess);
}

// The fold of the window with the largest margin over its threshold.
struct window_best {
    float margin = 0.0f;
    float threshold = 0.0f;
    float scale = 0.0f;
    float threshold_snr = 0.0f;
    float snr = 0.0f;
    float period = 0.0f;  // 0: none yet
    float power = 0.0f;
};

struct window_search {
    const float* pot;
    int bin;
    int time_bin;
    float mean;
    float display;
    int levels;
    pulse_fold_kernels kernels;
    window_best best;
};

// One fold at one level: its values, the average power of its strongest
// position, its thresholds and what it is a fold of. A halving made in the
// same pass as the next has no values yet (`values` null): they are made
// from the level before (`source`, of `source_length` values) into `slot`
// when they are wanted.
struct fold_level {
    const float* values;
    const float* source;
    int source_length;
    float* slot;
    int length;
    float power;
    float threshold;
    float display_threshold;
    int samples;
    float period;
    fold_kind kind;
};

void set_thresholds(fold_level& f, const window_search& w, float t) {
    f.display_threshold = w.mean * (w.display * t + (1.0f - w.display));
    f.threshold = w.mean * t;
}

// A fold above its display threshold is offered as the best pulse when it
// beats it, and kept as the window's pulse when its margin is the largest.
void consider(window_search& w, fold_level& f) {
    if (!(f.power > f.display_threshold)) return;
    const float inv_mean = 1.0f / w.mean;
    float snr, threshold_snr;
    if (f.kind != fold_kind::halving) {
        const double root = std::sqrt(static_cast<double>(f.samples));
        snr = static_cast<float>(static_cast<double>(inv_mean * (f.power - w.mean)) * root);
        threshold_snr = static_cast<float>(static_cast<double>(inv_mean * (f.threshold - w.mean)) * root);
    } else {
        const float root = std::sqrt(static_cast<float>(f.samples));
        snr = inv_mean * (f.power - w.mean) * root;
        threshold_snr = inv_mean * (f.threshold - w.mean) * root;
    }
    // The ratio is formed in double: rounded to single precision it could
    // tie with the best score that it exceeds.
    const double score = static_cast<double>(snr) / static_cast<double>(threshold_snr);
    // A threshold at the mean gives no score; such a fold is no pulse.
    if (!std::isfinite(score)) return;
    const float scale = 1.0f / static_cast<float>(f.samples);
    const bool offered = score > best_pulse->score;
    const bool widest = f.power > w.best.margin + f.threshold;
    if (!offered && !widest) return;
    if (f.values == nullptr) {
        w.kernels.halve(f.source, f.source_length, f.slot);
        f.values = f.slot;
    }

    if (offered) {
        ReportPulseEvent(w.time_bin, w.bin, f.values, 0, f.power / w.mean, w.mean, f.period, snr, threshold_snr,
                         scale);
        if (show_new_best_lines()) print_excess(candidate_format(f.kind), f.threshold, f.power);
    }
    if (widest) {
        w.best = {f.power - f.threshold, f.threshold, scale, threshold_snr, snr, f.period, f.power};
        std::copy(f.values, f.values + f.length, work.best_fold);
    }
}

// Pulse k of n lies k p / (n - 1) after the first, rounded to the nearest
// position (halves up).
template <int N>
int pulse_offset(int k, int p) {
    return (k * p + (N - 1) / 2) / (N - 1);
}

// The fold of n pulses whose outer pulses are p apart, made already (its m
// values and their largest): level 0 and, in longer windows, its halvings,
// until one falls below the prune threshold.
template <int N>
void search_fold(window_search& w, int p, const float* fold, int m, float largest) {
    constexpr float per_term = 1.0f / static_cast<float>(N);
    constexpr float period_per_span = 1.0f / static_cast<float>(N - 1);
    const int h = w.levels;
    fold_level f;
    f.values = fold;
    f.source = nullptr;
    f.source_length = 0;
    f.slot = nullptr;
    f.length = m;
    f.power = largest * per_term;
    f.samples = N;
    f.period = static_cast<float>(p) * period_per_span;
    f.kind = h == 1 ? fold_kind::single_level : fold_kind::first_level;
    set_thresholds(f, w, lookup_threshold(m, N, m + 3 * h + 2 - N));

    float prune = 0.0f;
    if (h >= 2) {
        // A fold below the deepest level's threshold (drawn towards the mean
        // while the best pulse is still weak) can offer no pulse worth
        // having at any level: neither it nor its halvings are looked at.
        const int deepest = m >> (h - 1);
        const float t_deep = lookup_threshold(deepest, N << (h - 1), deepest + 5 - N);
        float c = static_cast<float>(best_pulse->score);
        if (c > 1.0f)
            c = 1.0f;
        else if (c < w.display)
            c = w.display;
        prune = w.mean * (c * t_deep + (1.0f - c));
        if (f.power < prune) return;
    }
    consider(w, f);

    // The halvings, two in one pass where two more are to come: the first
    // of them is then not stored (nothing halves it again), unless it is
    // offered or kept.
    const float* region = fold;
    float* halved = work.halvings;
    float next_top = 0.0f;
    bool next_made = false;
    for (int l = 1; l < h && m >= 2; ++l) {
        f.values = halved;
        f.source = region;
        f.source_length = m;
        f.slot = halved;
        float top;
        if (next_made) {
            top = next_top;
            next_made = false;
        } else if (l + 1 < h && m >= 4) {
            float both[2];
            w.kernels.halve_twice(region, m, halved + m / 2, both);
            top = both[0];
            next_top = both[1];
            next_made = true;
            f.values = nullptr;
        } else {
            top = w.kernels.halve(region, m, halved);
        }
        region = halved;
        m /= 2;
        halved += m;
        f.length = m;
        f.period *= 0.5f;
        f.samples *= 2;
        f.power = top * (1.0f / static_cast<float>(f.samples));
        f.kind = fold_kind::halving;
        set_thresholds(f, w, lookup_threshold(m, f.samples, m + 3 * (h - l) + 2 - N));
        if (f.power < prune) break;
        consider(w, f);
    }
}

// The periods of n pulses from `last` down to first + 1. Consecutive
// periods whose second pulse lies at the same offset (up to n - 1 of them)
// are folded together, which reads and adds their first two pulses once;
// each is then searched in turn, as if folded on its own.
template <int N>
void search_band(window_search& w, std::int64_t first, std::int64_t last) {
    static_assert(N - 1 <= max_fold_group, "a group holds the periods that share a second pulse");
    int offsets[max_fold_group * N];
    int lengths[max_fold_group];
    int periods[max_fold_group];
    float* folds[max_fold_group];
    float largest[max_fold_group];
    for (int g = 0; g < max_fold_group; ++g) folds[g] = work.folds + static_cast<std::ptrdiff_t>(g) * work.stride;
    std::int64_t p = last;
    while (p > first) {
        const int second = pulse_offset<N>(1, static_cast<int>(p));
        int count = 0;
        while (count < N - 1 && p - count > first) {
            const int q = static_cast<int>(p - count);
            const int m = q / (N - 1);
            if (m <= 0 || pulse_offset<N>(1, q) != second) break;
            for (int k = 0; k < N; ++k) offsets[count * N + k] = pulse_offset<N>(k, q);
            lengths[count] = m;
            periods[count] = q;
            ++count;
        }
        if (count == 0) {  // windows of fewer than 5 values
            --p;
            continue;
        }
        w.kernels.fold_group(w.pot, offsets, N, count, lengths, folds, largest);
        for (int g = 0; g < count; ++g) search_fold<N>(w, periods[g], folds[g], lengths[g], largest[g]);
        p -= count;
    }
}

// The periods of n pulses per window run over p = last down to first + 1.
struct period_band {
    std::int64_t first, last;
};

period_band band_of(int n, int len) {
    const std::int64_t l = len;
    switch (n) {
        case 3: return {l / 2, 2 * l / 3};
        case 4: return {3 * l / 5, 3 * l / 4};
        default: return {4 * l / 6, 4 * l / 5};
    }
}

}  // namespace

int pulse_levels(int len) {
    if (len < shortest_multilevel_window) return 1;
    const int log2 = 31 - __builtin_clz(static_cast<unsigned>(len));
    return log2 - 3;
}

int largest_threshold_index(int len) {
    if (len <= 0) return 0;
    const int h = pulse_levels(len);
    int largest = 0;
    // Level 0 of the longest period of each band: later levels have shorter
    // folds and fewer levels to go.
    for (int n = 3; n <= max_fold_terms; ++n) {
        const period_band band = band_of(n, len);
        if (band.last <= band.first) continue;
        const int m = static_cast<int>(band.last / (n - 1));
        if (m > 0) largest = std::max(largest, m + 3 * h + 2 - n);
    }
    return largest;
}

int t_funct_tab_length() { return t_funct_tab != nullptr ? table_length : 0; }

float t_funct(int m, int s, int index) {
    keep_thresholds_current();
    return lookup_threshold(m, s, index);
}

float t_funct_refresh(int m, int s, int index) {
    keep_thresholds_current();
    const float t = compute_threshold(m, s);
    if (index >= 0 && index < table_length) {
        t_funct_tab[index] = {s, t};
        table_fold_lengths[index] = m;
    }
    return t;
}

int find_pulse(const float* pot, int len, int time_offset, int bin, float pulse_thresh) {
    (void)pulse_thresh;  // the run's own comes from pot_info
    prepare_tables(len);
    if (pot == nullptr || len <= 0) return 0;

    float sum = 0.0f;
    for (int i = 0; i < len; ++i) sum += pot[i];
    const float mean = (1.0f / static_cast<float>(len)) * sum;
    // Nothing stands out of a window without power, or with a power that is
    // not a number.
    if (!(mean > 0.0f) || !std::isfinite(mean) || !std::isfinite(1.0f / mean)) return 0;

    const float display = static_cast<float>(swi.analysis_cfg.pulse_display_thresh);
    window_search w{pot, bin, len / 2 + time_offset, mean, display, pulse_levels(len), chosen_pulse_fold_kernels(), {}};
    const period_band three = band_of(3, len), four = band_of(4, len), five = band_of(5, len);
    search_band<3>(w, three.first, three.last);
    search_band<4>(w, four.first, four.last);
    search_band<5>(w, five.first, five.last);

    const window_best& b = w.best;
    if (b.period != 0.0f) {
        ReportPulseEvent(w.time_bin, bin, work.best_fold, 1, b.power / mean, mean, b.period, b.snr, b.threshold_snr,
                         b.scale);
        if (show_signal_lines()) print_excess(reported_format, b.threshold, b.power);
    }
    return 0;
}
