// The two hot loops of the pulse search: folding a window at one period
// (adding the window's values at n positions one period apart) and halving a
// fold (adding its two halves, which doubles the number of pulses), and the
// forms that do several of them in one pass. Each gives the largest folded
// value, at least 0, over the fold's own positions (as its result, or in
// `largest` for the forms of several). The plain versions define the result;
// the AVX2 twins give the same bits (every folded value is the same sum in
// the same order, and a maximum does not depend on the order). The
// undecorated names run the twin the process uses.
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

// Two halvings at once, keeping only the second: quartered =
// halve_fold(halve_fold(fold)) with its (length / 2) / 2 values; largest[0]
// and largest[1] are what the first and the second halving return. The
// first halving's values are not written (halve_fold makes them when they
// are wanted). `quartered` may not overlap `fold`.
void halve_fold_twice(const float* fold, int length, float* quartered, float largest[2]);
void halve_fold_twice_plain(const float* fold, int length, float* quartered, float largest[2]);

// Several folds of one window at once whose first two terms are the same
// (offsets[0] and offsets[1] of every fold): fold g takes its `terms`
// offsets from offsets[g * terms ...], has lengths[g] values and is written
// to out[g] as fold_window writes it; largest[g] is what fold_window returns
// for it. The folds of consecutive periods share their first two pulses (up
// to max_fold_group of them), whose sum is then read and added once for all.
// 2 <= terms <= max_fold_terms, 1 <= folds <= max_fold_group; the outputs
// may not overlap one another nor the window.
constexpr int max_fold_group = 4;
void fold_window_group(const float* pot, const int* offsets, int terms, int folds, const int* lengths,
                       float* const* out, float* largest);
void fold_window_group_plain(const float* pot, const int* offsets, int terms, int folds, const int* lengths,
                             float* const* out, float* largest);

// The twins the process uses, chosen together once, for a caller that makes
// many calls in a row.
struct pulse_fold_kernels {
    float (*fold)(const float* pot, const int* offsets, int terms, int length, float* fold);
    float (*halve)(const float* fold, int length, float* halved);
    void (*halve_twice)(const float* fold, int length, float* quartered, float largest[2]);
    void (*fold_group)(const float* pot, const int* offsets, int terms, int folds, const int* lengths,
                       float* const* out, float* largest);
};
pulse_fold_kernels chosen_pulse_fold_kernels();

#ifdef QVX_HAVE_AVX2_KERNELS
float fold_window_avx2(const float* pot, const int* offsets, int terms, int length, float* fold);
float halve_fold_avx2(const float* fold, int length, float* halved);
void halve_fold_twice_avx2(const float* fold, int length, float* quartered, float largest[2]);
void fold_window_group_avx2(const float* pot, const int* offsets, int terms, int folds, const int* lengths,
                            float* const* out, float* largest);
#endif

#endif
