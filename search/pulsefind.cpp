/*
 * Ignores its arguments and returns 0 for each window it is given.
 */
#include "search/pulsefind.h"

int find_pulse(const float* pot, int len, int time_offset, int bin, float pulse_thresh) {
    (void)pot;
    (void)len;
    (void)time_offset;
    (void)bin;
    (void)pulse_thresh;
    // Not built yet.
    return 0;
}
