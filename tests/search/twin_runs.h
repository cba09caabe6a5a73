// Which twin a call by a kernel's plain name ran: the twins give the same
// bits, so only the count of AVX2 twin calls tells them apart.
#ifndef QVX_TESTS_SEARCH_TWIN_RUNS_H
#define QVX_TESTS_SEARCH_TWIN_RUNS_H

#include <gtest/gtest.h>

#include <utility>

#include "search/kernels/cpu_features.h"

// Runs `f` with the AVX2 twins chosen (`avx2`) or the plain ones, and fails
// the test when an AVX2 twin ran with the plain ones chosen or none ran with
// the AVX2 ones. The choice stays as set. Choose the AVX2 twins only where
// the processor has them.
template <class F>
void run_with_twin(bool avx2, F&& f) {
    set_avx2_kernels(avx2);
    ASSERT_EQ(use_avx2_kernels(), avx2) << "the choice of twin did not take";
    const unsigned long long before = avx2_twin_runs;
    std::forward<F>(f)();
    if (avx2)
        EXPECT_GT(avx2_twin_runs, before) << "no AVX2 twin ran";
    else
        EXPECT_EQ(avx2_twin_runs, before) << "an AVX2 twin ran with the plain twins chosen";
}

// f() with the plain twins, then with the AVX2 twins, as run_with_twin
// checks them; the AVX2 twins stay chosen.
template <class F>
auto plain_and_avx2(F f) {
    decltype(f()) plain{}, avx2{};
    run_with_twin(false, [&] { plain = f(); });
    run_with_twin(true, [&] { avx2 = f(); });
    return std::make_pair(plain, avx2);
}

#endif
