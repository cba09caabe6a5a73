/*
 * Each copy function compares two key values of the best record with those already in the display
 * and returns if both are equal; otherwise it overwrites the display's fields and raises its flag.
 * The keys are read before anything is written, so the display must hold initialised values before
 * the first call. Nothing here clears the flag.
 */
#include "app/best_display.h"

#include <algorithm>
#include <cstddef>

namespace {

// Copies at most `room` ints and zeros the rest, never reading past `count`.
void copy_pot(int* out, std::size_t room, const int* in, std::size_t count) {
    // A null source counts as empty. With room 256 and count 40, 40 ints are copied and 216 are
    // zeroed.
    const std::size_t n = in ? std::min(room, count) : 0;
    std::copy(in, in + n, out);
    std::fill(out + n, out + room, 0);
}

}  // namespace

void copy_best_triplet_display(void* display, const TRIPLET_INFO& best, char tag) {
    triplet_display& d = *static_cast<triplet_display*>(display);
    if (d.peak_power == best.peak_power && d.period == best.period) return;
    d.peak_power = best.peak_power;
    d.period = best.period;
    d.tag = tag;
    d.changed = 1;
    for (int i = 0; i < 3; ++i) {
        // Flattens the pairs in order: pair 1 lands in slots 2 and 3.
        d.tpotind[2 * i] = best.tpotind[i][0];
        d.tpotind[2 * i + 1] = best.tpotind[i][1];
    }
    copy_pot(d.pot_min, display_pot_values, best.pot_min, best.pot_length);
    copy_pot(d.pot_max, display_pot_values, best.pot_max, best.pot_length);
}

void copy_best_pulse_display(void* display, const PULSE_INFO& best, char tag) {
    pulse_display& d = *static_cast<pulse_display*>(display);
    if (d.score == best.score && d.peak_power == best.peak_power) return;
    d.tag = tag;
    d.changed = 1;
    d.peak_power = best.peak_power;
    d.period = best.period;
    d.score = best.score;
    copy_pot(d.pot_max, display_pot_values, best.pot_max, best.pot_length);
}

void copy_best_gaussian_display(void* display, const GAUSS_INFO& best, char tag) {
    gaussian_display& d = *static_cast<gaussian_display*>(display);
    if (d.score == best.score && d.chisqr == best.chisqr) return;
    d.score = best.score;
    d.tag = tag;
    d.changed = 1;
    d.peak_power = best.peak_power;
    d.mean_power = best.mean_power;
    d.chisqr = best.chisqr;
    d.sigma = best.sigma;
    d.fft_ind = best.fft_ind;
    // The bound covers both sides, so neither a longer nor a shorter source array is overrun.
    const std::size_t n = std::min<std::size_t>(display_gaussian_pot_values, best.pot.size());
    for (std::size_t i = 0; i < n; ++i) d.pot[i] = static_cast<float>((*best.pot.bytes)[i]);
    std::fill(d.pot + n, d.pot + display_gaussian_pot_values, 0.0f);
}
