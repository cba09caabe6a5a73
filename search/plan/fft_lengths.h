// The FFT-length table of a work unit: the lengths its analysis
// configuration selects, in increasing order, with their base-2 logarithms.
#ifndef QVX_SEARCH_PLAN_FFT_LENGTHS_H
#define QVX_SEARCH_PLAN_FFT_LENGTHS_H

#include <cstdint>

#include "app/qvex_header.h"

// The longest length an int holds is 2^30.
constexpr int max_fft_len_log2 = 30;

struct fft_length_list {
    int count;
    int lengths[fft_length_slots];
    int log2[fft_length_slots];
};

// For every set bit k of `mask`, from bit 0 up, the next entry 2^k and k.
// Bits above max_fft_len_log2 and entries beyond the table's places are left
// out (the header check refuses such masks).
fft_length_list fft_lengths_of_mask(std::uint64_t mask);

// Fills the table of `info` from its analysis_fft_lengths and returns the
// number of entries (num_fft_lengths).
int fill_fft_length_table(WORKUNIT_INFO& info);

#endif
