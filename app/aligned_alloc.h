// Aligned heap blocks for the sample, spectrum and FFT buffers, which are
// read with aligned vector loads and handed to FFT plans made on other
// arrays of the same alignment.
#ifndef QVX_APP_ALIGNED_ALLOC_H
#define QVX_APP_ALIGNED_ALLOC_H

#include <cstdint>

// The alignment every caller asks for.
constexpr std::uint64_t buffer_alignment = 64;

// A block of `size` bytes whose address is a multiple of `alignment` (a
// power of two; 0 asks for no alignment beyond 8 bytes). Null when the heap
// is exhausted, the size does not fit, or the alignment is not a power of 2.
void* malloc_aligned(std::uint64_t size, std::uint64_t alignment);

// As malloc_aligned for count * size bytes, all 0. Null also when the
// product does not fit in 64 bits.
void* calloc_aligned(std::uint64_t count, std::uint64_t size, std::uint64_t alignment);

// Releases a block of either function; null is ignored.
void free_aligned(void* block);

#endif
