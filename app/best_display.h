// Copies of the best signals into small display records: the values a
// viewer of the run's progress would draw, refreshed only when the best
// signal changed. The run itself calls none of them.
#ifndef QVX_APP_BEST_DISPLAY_H
#define QVX_APP_BEST_DISPLAY_H

#include "app/best_signals.h"

// Power-over-time values a display record holds.
constexpr int display_pot_values = 256;
constexpr int display_gaussian_pot_values = 64;

struct triplet_display {
    double peak_power;
    double period;
    char tag;
    unsigned char changed;
    int tpotind[6];
    int pot_min[display_pot_values];
    int pot_max[display_pot_values];
};

struct pulse_display {
    char tag;
    unsigned char changed;
    double peak_power;
    double period;
    double score;
    int pot_max[display_pot_values];
};

struct gaussian_display {
    double score;
    char tag;
    unsigned char changed;
    double peak_power;
    double mean_power;
    double chisqr;
    double sigma;
    int fft_ind;
    float pot[display_gaussian_pot_values];
};

// Each returns at once when the display already shows this best signal
// (triplet: peak power and period; pulse: score and peak power; Gaussian:
// score and chi-square); otherwise copies it, sets `changed` to 1 and `tag`.
// `display` points at the matching display record. Arrays shorter than the
// display's room are padded with zeros.
void copy_best_triplet_display(void* display, const TRIPLET_INFO& best, char tag);
void copy_best_pulse_display(void* display, const PULSE_INFO& best, char tag);
void copy_best_gaussian_display(void* display, const GAUSS_INFO& best, char tag);

#endif
