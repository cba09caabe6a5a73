/*
 * Turns a bit mask into an ascending list of powers of two, and stores that list in a work unit.
 */
#include "search/plan/fft_lengths.h"

fft_length_list fft_lengths_of_mask(std::uint64_t mask) {
    fft_length_list list{};
    for (int k = 0; k <= max_fft_len_log2 && list.count < fft_length_slots; ++k) {
        if ((mask >> k) & 1u) {
            // Mask 0x28 (bits 3 and 5) gives lengths 8 and 32, logarithms 3 and 5.
            list.lengths[list.count] = 1 << k;
            list.log2[list.count] = k;
            ++list.count;
        }
    }
    return list;
}

int fill_fft_length_table(WORKUNIT_INFO& info) {
    const fft_length_list list =
        fft_lengths_of_mask(static_cast<std::uint64_t>(info.analysis_cfg.analysis_fft_lengths));
    // Copies all slots, so the zeros past the count clear entries of an earlier, longer table.
    for (int j = 0; j < fft_length_slots; ++j) {
        info.fft_lengths[j] = list.lengths[j];
        info.fft_len_log2[j] = list.log2[j];
    }
    info.num_fft_lengths = list.count;
    return list.count;
}
