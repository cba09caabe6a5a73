// The process-wide state of one run that is not the work-unit description:
// the samples and resume position, the signal counters, progress, the
// verbosity, the runtime's init data and the result file.
#ifndef QVX_APP_RUN_STATE_H
#define QVX_APP_RUN_STATE_H

#include <ctime>

#include <boinc/app_ipc.h>
#include <boinc/mfile.h>

// One complex sample: real, imaginary.
typedef float qvex_complex[2];

struct ANALYSIS_INFO {
    qvex_complex* data;        // working samples, de-chirped for the current step; 64-byte aligned
    qvex_complex* saved_data;  // decoded, baseline-smoothed samples the de-chirp reads; 64-byte aligned
    int NumDataPoints;         // number of complex samples
    int icfft;                 // current step of the chirp-rate and FFT-length plan
    int pot_freq_bin;          // power-over-time bin in progress, -1 for none
    int pot_activity;          // 0 none, 1 Gaussian pass, 2 pulse and triplet pass
};

extern ANALYSIS_INFO analysis_state;

// Signals written to the result file, all kinds and per kind.
extern int signal_count;
extern int spike_count;
extern int autocorr_count;
extern int pulse_count;
extern int gaussian_count;
extern int triplet_count;

// Fraction of the search done (0 to 1), and its weight in the fraction the
// worker reports before the search starts.
extern double progress;
extern double progress_weight;

// Carried unchanged from state file to state file.
extern double flops;

// Whether the run ended at its result overflow: set by the overflow's ending
// before its checkpoint, which records it, and by a restart from that state.
extern bool result_overflowed;

// Processor clock at the start of this process's run.
extern std::clock_t cpu_clock_start;

// The result file, buffered in memory until flush or close.
extern MFILE outfile;

// Gates the detailed lines on standard error; 1 by default, never below 0.
extern int verbose_level;

// The host's init data; project_dir is never empty after start-up.
extern APP_INIT_DATA app_init_data;

#endif
