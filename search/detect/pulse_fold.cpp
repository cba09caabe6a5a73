/*
 * Scalar loops that fold a window and halve folds, and the functions that pick between them and
 * their AVX2 twins. Single folds and halvings test the processor themselves, while the double
 * halving and the group fold go through the table of function pointers built at the end. A caller
 * can fetch that table once and skip the choice on later calls. The loops write only to the
 * caller's arrays.
 */
#include "search/detect/pulse_fold.h"

#include "search/kernels/cpu_features.h"

float fold_window_plain(const float* pot, const int* offsets, int terms, int length, float* fold) {
    float largest = 0.0f;
    for (int i = 0; i < length; ++i) {
        // The terms are added strictly left to right; another grouping could round differently and
        // change the bits.
        float sum = pot[i + offsets[0]];
        for (int k = 1; k < terms; ++k) sum += pot[i + offsets[k]];
        fold[i] = sum;
        // Starting from 0, a fold that is empty or has no positive sum returns 0.
        if (sum > largest) largest = sum;
    }
    return largest;
}

float halve_fold_plain(const float* fold, int length, float* halved) {
    // Rounded up so that an odd length skips its middle: length 7 gives half 4, pairs 0+4, 1+5 and
    // 2+6, and leaves out 3.
    const int half = (length + 1) / 2;
    float largest = 0.0f;
    for (int i = 0; i < length / 2; ++i) {
        const float sum = fold[i] + fold[i + half];
        halved[i] = sum;
        if (sum > largest) largest = sum;
    }
    return largest;
}

void halve_fold_twice_plain(const float* fold, int length, float* quartered, float largest[2]) {
    const int m1 = length / 2;
    const int half0 = (length + 1) / 2;
    const int half1 = (m1 + 1) / 2;
    float top1 = 0.0f, top2 = 0.0f;
    // The first halving at j is fold[j] + fold[j + half0]; the second adds
    // its values at i and i + half1.
    for (int i = 0; i < m1 / 2; ++i) {
        const float x = fold[i] + fold[i + half0];
        const float y = fold[i + half1] + fold[i + half1 + half0];
        // Adding the two finished pairs keeps the rounding of two separate halvings.
        const float z = x + y;
        quartered[i] = z;
        if (x > top1) top1 = x;
        if (y > top1) top1 = y;
        if (z > top2) top2 = z;
    }
    // For length 14, m1 is 7 and half1 is 4: the loop covers first-halving positions 0 to 2 and 4
    // to 6, so position 3, fold[3] + fold[10], must still count towards largest[0].
    if (m1 % 2 != 0) {  // the first halving's middle value, which the second leaves out
        const float x = fold[m1 / 2] + fold[m1 / 2 + half0];
        if (x > top1) top1 = x;
    }
    largest[0] = top1;
    largest[1] = top2;
}

void fold_window_group_plain(const float* pot, const int* offsets, int terms, int folds, const int* lengths,
                             float* const* out, float* largest) {
    // Row g of the offsets starts at g * terms, whatever the fold's length.
    for (int g = 0; g < folds; ++g)
        largest[g] = fold_window_plain(pot, offsets + g * terms, terms, lengths[g], out[g]);
}

float fold_window(const float* pot, const int* offsets, int terms, int length, float* fold) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return fold_window_avx2(pot, offsets, terms, length, fold);
#endif
    return fold_window_plain(pot, offsets, terms, length, fold);
}

float halve_fold(const float* fold, int length, float* halved) {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return halve_fold_avx2(fold, length, halved);
#endif
    return halve_fold_plain(fold, length, halved);
}

void halve_fold_twice(const float* fold, int length, float* quartered, float largest[2]) {
    chosen_pulse_fold_kernels().halve_twice(fold, length, quartered, largest);
}

void fold_window_group(const float* pot, const int* offsets, int terms, int folds, const int* lengths,
                       float* const* out, float* largest) {
    chosen_pulse_fold_kernels().fold_group(pot, offsets, terms, folds, lengths, out, largest);
}

pulse_fold_kernels chosen_pulse_fold_kernels() {
#ifdef QVX_HAVE_AVX2_KERNELS
    if (use_avx2_kernels()) return {fold_window_avx2, halve_fold_avx2, halve_fold_twice_avx2, fold_window_group_avx2};
#endif
    return {fold_window_plain, halve_fold_plain, halve_fold_twice_plain, fold_window_group_plain};
}
