/*
 * Accepts a triplet search request, leaves its arguments unused and returns 0.
 */
#include "search/triplet.h"

int find_triplets(const float* pot, int len, int time_offset, int bin, float triplet_thresh) {
    (void)pot;
    (void)len;
    (void)time_offset;
    (void)bin;
    (void)triplet_thresh;
    // Not built yet.
    return 0;
}
