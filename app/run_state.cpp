/*
 * Defines the process-wide variables that the header declares, each with the value it holds until
 * other code sets it.
 */
#include "app/run_state.h"

ANALYSIS_INFO analysis_state = {};

int signal_count = 0;
int spike_count = 0;
int autocorr_count = 0;
int pulse_count = 0;
int gaussian_count = 0;
int triplet_count = 0;

double progress = 0.0;
double progress_weight = 1.0;

double flops = 0.0;

bool result_overflowed = false;

std::clock_t cpu_clock_start = 0;

MFILE outfile;

int verbose_level = 1;

APP_INIT_DATA app_init_data;
