#include "search/detect/pulse_fold.h"

#include "search/kernels/cpu_features.h"

float fold_window_plain(const float* pot, const int* offsets, int terms, int length, float* fold) {
    float largest = 0.0f;
    for (int i = 0; i < length; ++i) {
        float sum = pot[i + offsets[0]];
        for (int k = 1; k < terms; ++k) sum += pot[i + offsets[k]];
        fold[i] = sum;
        if (sum > largest) largest = sum;
    }
    return largest;
}

float halve_fold_plain(const float* fold, int length, float* halved) {
    const int half = (length + 1) / 2;
    float largest = 0.0f;
    for (int i = 0; i < length / 2; ++i) {
        const float sum = fold[i] + fold[i + half];
        halved[i] = sum;
        if (sum > largest) largest = sum;
    }
    return largest;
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
