// The pulse search: folding one window of a frequency bin's power over time
// at the periods of 3, 4 and 5 pulses per window and their halvings, and
// reporting the fold that stands out most above its threshold.
#ifndef QVX_SEARCH_PULSEFIND_H
#define QVX_SEARCH_PULSEFIND_H

// Searches the window `pot` of `len` powers, which starts at `time_offset`
// in the power over time of frequency bin `bin`. The threshold comes from the
// run's parameters; `pulse_thresh` is not used. Returns 0; failures are
// raised as qvex_error.
int find_pulse(const float* pot, int len, int time_offset, int bin, float pulse_thresh);

#endif
