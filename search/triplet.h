// The triplet search: three strong, equally spaced pulses in one window of a
// frequency bin's power over time.
#ifndef QVX_SEARCH_TRIPLET_H
#define QVX_SEARCH_TRIPLET_H

// Searches the window `pot` of `len` powers (not changed), which starts at
// `time_offset` in the power over time of frequency bin `bin`, for positions
// at or above `triplet_thresh` times the window's mean. Returns 0; failures
// are raised as qvex_error.
int find_triplets(const float* pot, int len, int time_offset, int bin, float triplet_thresh);

#endif
