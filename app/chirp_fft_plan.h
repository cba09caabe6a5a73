// The chirp-rate and FFT-length plan of the search, as far as the run driver
// needs it: the checkpoint records the rate and length of the step in work,
// and a restart resumes at a step of the same plan. The search builds it.
#ifndef QVX_APP_CHIRP_FFT_PLAN_H
#define QVX_APP_CHIRP_FFT_PLAN_H

struct ChirpFftPair_t {
    double chirp_rate;   // Hz per second
    int chirp_rate_ind;  // the rate in chirp-rate units; 0 means not chirped
    int fft_len;
    int gauss_fit;       // 1 when the Gaussian search runs for this step
    int pulse_find;      // 1 when the pulse search runs for this step
};

// The plan's steps (a plain allocation owned by the search) and their count;
// null and 0 until the search has built the plan.
extern ChirpFftPair_t* chirp_fft_pairs;
extern int num_cfft;

#endif
