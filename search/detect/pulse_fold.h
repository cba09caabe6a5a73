// The two hot loops of the pulse search: folding a window at one period
// (adding the window's values at n positions one period apart) and halving a
// fold (adding its two halves, which doubles the number of pulses). Each
// returns the largest folded value, at least 0, over the fold's own
// positions. The plain versions define the result; the AVX2 twins give the
// same bits (every folded value is the same sum in the same order, and a
// maximum does not depend on the order). The undecorated names run the twin
// the process uses.
#ifndef QVX_SEARCH_DETECT_PULSE_FOLD_H
#define QVX_SEARCH_DETECT_PULSE_FOLD_H

// A fold adds at most this many copies of the window.
constexpr int max_fold_terms = 5;

// fold[i] = pot[i + offsets[0]] + pot[i + offsets[1]] + ... (the `terms`
// offsets in order, 1 <= terms <= max_fold_terms) for i = 0 .. length-1.
// Reads pot[0 .. length-1 + the largest offset] only.
float fold_window(const float* pot, const int* offsets, int terms, int length, float* fold);
float fold_window_plain(const float* pot, const int* offsets, int terms, int length, float* fold);

// halved[i] = fold[i] + fold[i + (length+1)/2] for i = 0 .. length/2 - 1:
// the middle value of an odd fold is left out. `halved` may not overlap
// `fold`.
float halve_fold(const float* fold, int length, float* halved);
float halve_fold_plain(const float* fold, int length, float* halved);

#ifdef QVX_HAVE_AVX2_KERNELS
float fold_window_avx2(const float* pot, const int* offsets, int terms, int length, float* fold);
float halve_fold_avx2(const float* fold, int length, float* halved);
#endif

#endif
