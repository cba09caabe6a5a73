// Reading a whole work unit: the header, then the samples, which end up
// unpacked into the two sample buffers of the analysis state.
#ifndef QVX_APP_QVEX_WU_H
#define QVX_APP_QVEX_WU_H

#include <cstdio>

#include "app/run_state.h"

// The header (see qvex_header.h), then the samples. Returns 0; every
// failure is raised as qvex_error.
int qvex_parse_wu(FILE* file, ANALYSIS_INFO& state);

// Reads the samples the header describes into `state`: "ascii" lines from
// the file's current position, or the "<data" element of the whole file for
// "encoded" and "sun_binary", decoded by its encoding attribute. Fills
// data, saved_data and NumDataPoints. Returns 0; every failure is raised as
// qvex_error.
int qvex_parse_data(FILE* file, ANALYSIS_INFO& state);

#endif
