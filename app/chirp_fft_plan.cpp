/*
 * Gives the shared plan pointer and step count their one definition.
 */
#include "app/chirp_fft_plan.h"

ChirpFftPair_t* chirp_fft_pairs = nullptr;
int num_cfft = 0;
