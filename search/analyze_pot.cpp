#include "search/analyze_pot.h"

#include "app/run_state.h"

int analyze_pot(float* PowerSpectrum, int NumDataPoints, ChirpFftPair_t& pair) {
    (void)PowerSpectrum;
    (void)NumDataPoints;
    (void)pair;
    // The Gaussian, pulse and triplet searches are not built yet.
    analysis_state.pot_freq_bin = -1;
    analysis_state.pot_activity = 0;
    return 0;
}
