// The triplet search: three strong, equally spaced pulses in one window of a
// frequency bin's power over time.
#ifndef QVX_SEARCH_DETECT_TRIPLET_H
#define QVX_SEARCH_DETECT_TRIPLET_H

// Searches the window `pot` of `len` powers (not changed), which starts at
// `time_offset` in the power over time of frequency bin `bin`, for positions
// at or above `triplet_thresh` times the window's mean. Every pair of such
// positions whose midpoint is one too, with power below the threshold
// between each two of the three, is handed to ReportTripletEvent (two
// triplets when the midpoint falls between two such positions). A window
// whose mean is not a finite number has none. Returns 0; failures are raised
// as qvex_error.
int find_triplets(const float* pot, int len, int time_offset, int bin, float triplet_thresh);

// The marked positions of the last window, in increasing order:
// process-wide, 64-byte aligned, made at the first search with room for the
// run's longest triplet window (triplet_max values, or the longest window of
// the run when that is shorter) and never freed. A longer window, which the
// run never passes, gets a longer list.
extern int* binsAboveThreshold;
// Positions binsAboveThreshold holds (0 before the first search).
int triplet_list_capacity();

#endif
