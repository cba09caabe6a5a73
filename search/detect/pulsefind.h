// The pulse search: folding one window of a frequency bin's power over time
// at the periods of 3, 4 and 5 pulses per window and their halvings, and
// reporting the fold that stands out most above its threshold.
#ifndef QVX_SEARCH_DETECT_PULSEFIND_H
#define QVX_SEARCH_DETECT_PULSEFIND_H

// Searches the window `pot` of `len` powers, which starts at `time_offset`
// in the power over time of frequency bin `bin`. The threshold comes from the
// run's parameters; `pulse_thresh` is not used. Every fold that passes its
// display threshold and beats the best pulse is offered to ReportPulseEvent
// as a candidate; the fold with the largest margin over its detection
// threshold is reported once at the end. Windows of fewer than 5 values have
// no fold to search. Returns 0; failures are raised as qvex_error (file
// "pulsefind", code 4 when the tables cannot be made).
int find_pulse(const float* pot, int len, int time_offset, int bin, float pulse_thresh);

// One entry of the threshold cache: the threshold of a fold whose values
// are sums of `key` power samples; key 0 marks an empty entry.
struct t_funct_entry {
    int key;
    float threshold;
};

// The threshold cache, process-wide: made at the first search, zeroed,
// 64-byte aligned, kept for the run. It has room for every index that the
// longest window of the run uses (and grows, keeping its entries, should a
// longer window ever come); it is emptied when the run's pulse_thresh is not
// the one its thresholds were computed with.
extern t_funct_entry* t_funct_tab;
// Entries in t_funct_tab (0 before the first search).
int t_funct_tab_length();

// The detection threshold, as a multiple of the mean, of a fold of `m`
// values each the sum of `s` normalised powers: the level that such a sum
// exceeds with probability e^-pulse_thresh / m. t_funct returns entry `index`
// of the cache when its key is `s` and it was computed for `m` values, and
// otherwise computes it and stores it there; t_funct_refresh always computes
// and stores. An index outside the cache is computed and not stored.
float t_funct(int m, int s, int index);
float t_funct_refresh(int m, int s, int index);

// The largest cache index that a fold of a window of `len` values uses
// (index m + 3 (h - l) + 2 - n for a fold of m values from n pulses halved l
// times, h the window's level count); 0 when the window has no fold.
int largest_threshold_index(int len);

// The number of fold levels of a window of `len` values: 1 up to 31 values,
// floor(log2 len) - 3 from 32.
int pulse_levels(int len);

#endif
