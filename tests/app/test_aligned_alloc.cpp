// Aligned heap blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/aligned_alloc.h"

namespace {

TEST(AlignedAlloc, BlocksAreAlignedAndHoldTheirSize) {
    for (std::uint64_t alignment : {0u, 1u, 8u, 16u, 64u, 4096u}) {
        for (std::uint64_t size : {0u, 1u, 7u, 63u, 64u, 65u, 1000u, 100000u}) {
            void* p = malloc_aligned(size, alignment);
            // Even a size of 0 must give a block, not null.
            ASSERT_NE(p, nullptr) << size << " at " << alignment;
            // Alignments 0 and 1 ask for no boundary, and a remainder by 0 would be undefined.
            if (alignment > 1) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
            }
            std::memset(p, 0xab, size);  // the sanitizer checks the block holds size bytes
            free_aligned(p);
        }
    }
}

// The freed blocks full of 0xff make it likely that the heap hands back dirty memory, so the zeros
// have to come from calloc_aligned itself.
TEST(AlignedAlloc, ZeroedBlocksAreZeroAfterTheHeapWasUsed) {
    std::vector<void*> dirty;
    for (int i = 0; i < 16; ++i) {
        void* p = malloc_aligned(4096, 64);
        std::memset(p, 0xff, 4096);
        dirty.push_back(p);
    }
    for (void* p : dirty) free_aligned(p);
    for (int i = 0; i < 16; ++i) {
        unsigned char* p = static_cast<unsigned char*>(calloc_aligned(512, 8, 64));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
        // 512 elements of 8 bytes make the 4096 bytes read here.
        for (int k = 0; k < 4096; ++k) ASSERT_EQ(p[k], 0) << k;
        free_aligned(p);
    }
}

TEST(AlignedAlloc, SizesThatCannotBeMadeGiveNull) {
    EXPECT_EQ(calloc_aligned(UINT64_MAX / 2, 3, 64), nullptr);  // product overflows
    // The size is 2^64 - 11, so adding 64 for the alignment, for instance, would wrap to 53, a
    // small request that the heap would grant.
    EXPECT_EQ(malloc_aligned(UINT64_MAX - 10, 64), nullptr);     // size plus room overflows
    EXPECT_EQ(malloc_aligned(64, 48), nullptr);                  // not a power of two
    free_aligned(nullptr);                                       // ignored
}

}  // namespace
