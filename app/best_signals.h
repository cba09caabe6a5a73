// The best signal of each kind found so far, with the ranking data that the
// search keeps beside the signal's own columns. Each record is its signal
// record (the base, so it prints and parses as one) followed by its ranking
// fields; the ranking `score` is separate from the `score` columns of
// `gaussian` and `pulse`, which it hides.
#ifndef QVX_APP_BEST_SIGNALS_H
#define QVX_APP_BEST_SIGNALS_H

#include "schema/signals.h"

#include <cstddef>

struct SPIKE_INFO : spike {
    double score;
    int bin;
    int fft_ind;

    SPIKE_INFO();
    SPIKE_INFO(const SPIKE_INFO& other);
    SPIKE_INFO& operator=(const SPIKE_INFO& other);
};

struct AUTOCORR_INFO : autocorr {
    double score;
    int bin;
    int fft_ind;

    AUTOCORR_INFO();
    AUTOCORR_INFO(const AUTOCORR_INFO& other);
    AUTOCORR_INFO& operator=(const AUTOCORR_INFO& other);
};

struct GAUSS_INFO : gaussian {
    double score;
    // Kept in the best Gaussian by the Gaussian search; assignment leaves it,
    // so it survives every new best Gaussian.
    double display_power_thresh;
    int bin;
    int fft_ind;

    GAUSS_INFO();
    GAUSS_INFO(const GAUSS_INFO& other);
    GAUSS_INFO& operator=(const GAUSS_INFO& other);
};

// Power-over-time arrays: 64-byte aligned, zeroed, owned by the record, of a
// length fixed when the record is built (from the work unit's analysis
// configuration).
struct PULSE_INFO : pulse {
    double score;
    int freq_bin;
    int time_bin;
    int* pot_min;
    int* pot_max;
    std::size_t pot_length;   // ints in each array

    PULSE_INFO();
    PULSE_INFO(const PULSE_INFO& other);
    PULSE_INFO& operator=(const PULSE_INFO& other);
    ~PULSE_INFO();
};

struct TRIPLET_INFO : triplet {
    double score;
    double bperiod;
    int freq_bin;
    int tpotind[3][2];
    double time_bin;
    double scale;
    int* pot_min;
    int* pot_max;
    std::size_t pot_length;   // ints in each array

    TRIPLET_INFO();
    TRIPLET_INFO(const TRIPLET_INFO& other);
    TRIPLET_INFO& operator=(const TRIPLET_INFO& other);
    ~TRIPLET_INFO();
};

// The best Gaussian starts below any real score, so that its block is always
// saved and written even when no Gaussian is found.
constexpr double initial_best_gaussian_score = -12.0;

// Each owns its record; null until the first reset_best_signals, afterwards
// always a live record.
extern SPIKE_INFO* best_spike;
extern AUTOCORR_INFO* best_autocorr;
extern GAUSS_INFO* best_gaussian;
extern PULSE_INFO* best_pulse;
extern TRIPLET_INFO* best_triplet;

// Releases any earlier records and builds five fresh ones. Needs the work
// unit's parameters (the array lengths come from them).
void reset_best_signals();

#endif
