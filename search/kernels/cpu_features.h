// Which twin of the vector kernels the search runs: the AVX2/FMA one when
// this build has it and the processor and operating system support it, else
// the plain one. Decided once, at the first question.
#ifndef QVX_SEARCH_KERNELS_CPU_FEATURES_H
#define QVX_SEARCH_KERNELS_CPU_FEATURES_H

// Whether the processor's feature text (upper-case names separated by
// blanks, as the platform layer gives it) names AVX, AVX2, FMA and OSXSAVE.
bool features_allow_avx2(const char* features);

// Whether the AVX2 twins run in this process.
bool use_avx2_kernels();

// For tests and benchmarks: makes use_avx2_kernels() answer `on` when the
// build and the processor allow it, and false otherwise.
void set_avx2_kernels(bool on);

// Calls of AVX2 twins in this process, counted by each twin that a plain
// name can choose as it starts, so that tests see which twin a call ran.
extern unsigned long long avx2_twin_runs;

#endif
