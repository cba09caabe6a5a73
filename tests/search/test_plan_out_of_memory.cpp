// A plan whose steps cannot be allocated: build_chirp_fft_pairs reports
// the out-of-memory status instead of letting an exception escape. This
// executable replaces the global operator new and wraps calloc (linked
// with --wrap=calloc) so that both fail on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "plan_test_support.h"
#include "search/plan/chirp_fft_pairs.h"

namespace {
bool fail_allocations = false;
}  // namespace

extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    return fail_allocations ? nullptr : __real_calloc(count, size);
}

// Every form of operator new and delete, so that all of them use malloc
// and free.
void* operator new(std::size_t size) {
    if (fail_allocations) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return fail_allocations ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

TEST(PlanOutOfMemory, BuildReturnsTheMallocFailedStatus) {
    use_as_swi(plan_test_info());
    ChirpFftPair_t* pairs = nullptr;
    double unit = 0.0;
    fail_allocations = true;
    const int status = build_chirp_fft_pairs(&pairs, &unit);
    fail_allocations = false;
    EXPECT_EQ(status, -4);
    EXPECT_EQ(pairs, nullptr);

    // Memory back: the same plan builds.
    EXPECT_EQ(build_chirp_fft_pairs(&pairs, &unit), 8);
    std::free(pairs);
}

}  // namespace
