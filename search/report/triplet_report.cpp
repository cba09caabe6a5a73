// The triplet reporter: the record of a triplet with the envelope of its
// power-over-time window scaled to 0..255 in triplet_pot_length display
// slots, and the display indices of its three pulses.
#include "search/report/signal_report.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "app/aligned_alloc.h"
#include "app/best_signals.h"
#include "app/fft_len_text.h"
#include "app/qvex_error.h"
#include "app/run_state.h"
#include "app/time_freq.h"
#include "search/report/report_steps.h"

int* triplet_index_map = nullptr;

namespace {

std::size_t triplet_index_map_length = 0;

// The envelope is scaled so that the window's largest value shows as this.
constexpr double envelope_top = 255.0;

const report_sites triplet_sites = {
    {461, "in ReportTripletEvent() overflow 1 ", "in ReportTripletEvent() overflow 1, retval= %d \n"},
    472, "in ReportTripletEvent",
    {491, "in ReportTripletEvent() overflow 2 ", "in ReportTripletEvent() overflow 2, retval= %d \n"},
};

// Kept for the run; a longer display than the first one's (only a test
// changes the length within a process) gets a new map.
void ensure_index_map(std::int64_t configured_length) {
    const std::size_t length = configured_length > 0 ? static_cast<std::size_t>(configured_length) : 0;
    if (triplet_index_map != nullptr && triplet_index_map_length >= length) return;
    int* map = static_cast<int*>(calloc_aligned(std::max<std::size_t>(length, 1), sizeof(int), buffer_alignment));
    if (map == nullptr) throw qvex_error(QVEX_CANT_ALLOCATE, report_unit, 380, "triplet_index_map == NULL");
    free_aligned(triplet_index_map);
    triplet_index_map = map;
    triplet_index_map_length = length;
}

// floor(x) as an int; values beyond an int saturate, NaN gives 0.
int floor_to_int(double x) {
    if (!(x == x)) return 0;
    const double f = std::floor(x);
    if (f <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (f >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(f);
}

// x cut toward zero to an int, saturating; NaN gives 0.
int truncate_to_int(float x) {
    if (!(x == x)) return 0;
    if (x <= static_cast<float>(INT_MIN)) return INT_MIN;
    if (x >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(x);
}

// A window index cut toward zero and kept inside the window [0, length).
int window_index(float x, int length) {
    if (!(x >= 0.0f)) return 0;
    if (x >= static_cast<float>(length - 1)) return length - 1;
    return static_cast<int>(x);
}

// One display slot takes the scaled value x into its envelope; the entries
// compare as unsigned 32-bit values.
void widen_envelope(TRIPLET_INFO& t, std::size_t slot, double x) {
    if (x < static_cast<double>(static_cast<std::uint32_t>(t.pot_min[slot]))) t.pot_min[slot] = floor_to_int(x);
    if (x > static_cast<double>(static_cast<std::uint32_t>(t.pot_max[slot]))) t.pot_max[slot] = floor_to_int(x);
}

// More window values than display slots: each slot shows the range of the
// values that fall into it.
void condense_window(TRIPLET_INFO& t, const float* window, int length, double k, float period, float midpoint) {
    const std::int64_t slots = static_cast<std::int64_t>(t.pot_length);
    const float s = static_cast<float>(slots), l = static_cast<float>(length);
    t.tpotind[0][0] = t.tpotind[0][1] = truncate_to_int((midpoint - period) * s / l);
    t.tpotind[1][0] = t.tpotind[1][1] = truncate_to_int(s * midpoint / l);
    t.tpotind[2][0] = t.tpotind[2][1] = truncate_to_int((midpoint + period) * s / l);
    if (slots == 0) return;
    for (std::int64_t i = 0; i < length; ++i) widen_envelope(t, static_cast<std::size_t>(i * slots / length), k * window[i]);
}

// At most as many window values as display slots: each slot shows one value,
// and the map remembers the first slot of each value.
void stretch_window(TRIPLET_INFO& t, const float* window, int length, double k, float period, float midpoint) {
    const std::int64_t slots = static_cast<std::int64_t>(t.pot_length);
    int* map = triplet_index_map;
    std::fill(map, map + slots, -1);
    for (std::int64_t j = 0; j < slots; ++j) {
        const std::int64_t idx = j * length / slots;
        if (map[idx] < 0) map[idx] = static_cast<int>(j);
        widen_envelope(t, static_cast<std::size_t>(j), k * window[idx]);
    }
    // Only the map's first `length` entries belong to this window: indices
    // that reach past it (a middle pulse near the end when the period is
    // below 2) take its last value.
    auto at = [&](float x) { return map[window_index(x, length)]; };
    t.tpotind[0][0] = at(midpoint - period);
    t.tpotind[0][1] = at(midpoint - period + 1);
    t.tpotind[1][0] = (at(midpoint) + at(midpoint + 1)) / 2;
    t.tpotind[1][1] = (at(midpoint + 1) + at(midpoint + 2)) / 2;
    t.tpotind[2][0] = at(midpoint + period);
    t.tpotind[2][1] = midpoint + period + 1 < static_cast<float>(length) ? at(midpoint + period + 1)
                                                                         : static_cast<int>(slots - 1);
}

void print_new_best_triplet(const TRIPLET_INFO& t) {
    std::fprintf(stderr, "Best triplet updated:");
    std::fprintf(stderr, "score=%.4g; power=%.4g; freq_bin=%.4g; icfft=%d\n", t.score, t.peak_power,
                 static_cast<double>(t.freq_bin), analysis_state.icfft);
}

void print_triplet(const TRIPLET_INFO& t) {
    const shown_fft_len len = show_fft_len(t.fft_len);
    std::fprintf(stderr, "Triplet: peak=%.7g, time=%.4g, period=%.4g, d_freq=%.12g, chirp=%.5g, fft_len=%d%c\n",
                 t.peak_power, seconds_into_recording(t.time), t.period, t.detection_freq, t.chirp_rate, len.value,
                 len.unit);
}

}  // namespace

int ReportTripletEvent(int window_start, int freq_bin, int window_length, const float* window, int report,
                       float peak, float mean, float period, float midpoint) {
    if (!(peak <= static_cast<float>(window_length))) {
        retry_implausible("Triplet data corruption, retry from checkpoint.", true);
    }
    ensure_index_map(swi.analysis_cfg.triplet_pot_length);

    const ChirpFftPair_t& pair = current_pair();
    TRIPLET_INFO t;
    t.peak_power = peak;
    t.mean_power = mean;
    t.score = peak;
    t.freq_bin = freq_bin;
    t.time_bin = static_cast<float>(window_start) + midpoint + 0.5f;
    t.bperiod = period;
    t.period = static_cast<float>(static_cast<double>(period) * pair.fft_len / swi.subband_sample_rate);
    const double time_offset =
        (static_cast<double>(midpoint) + window_start + 0.5) * pair.fft_len / swi.subband_sample_rate;
    set_place(t, place_signal(pair, time_offset, bin_to_frequency(freq_bin, pair.fft_len)));

    const std::int64_t slots = static_cast<std::int64_t>(t.pot_length);
    std::fill(t.pot_min, t.pot_min + slots, -1);  // all ones: above every value
    t.scale = static_cast<float>(1.0 / (static_cast<double>(window_length) / static_cast<double>(slots)));
    if (window_length > 0) {
        double top = 0.0;
        for (int i = 0; i < window_length; ++i) top = std::max(top, static_cast<double>(window[i]));
        const double k = envelope_top / top;
        if (window_length > slots) {
            condense_window(t, window, window_length, k, period, midpoint);
        } else {
            stretch_window(t, window, window_length, k, period, midpoint);
        }
    }

    // The best starts at score 0, so a score of 0 or less never becomes best.
    if (std::isfinite(t.score) && t.score > best_triplet->score) {
        if (show_new_best_lines()) print_new_best_triplet(t);
        *best_triplet = t;
    }
    if (report && std::isfinite(t.peak_power)) {
        if (show_signal_lines()) print_triplet(t);
        report_record(t, "triplet", false, triplet_count, overflow_tests::by_autocorr_length, triplet_sites);
    }
    return 0;
}
