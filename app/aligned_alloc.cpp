/*
 * Over-allocates from the heap, rounds the address up to the alignment and stores the original
 * heap address just below the block, where free_aligned reads it back.
 */
#include "app/aligned_alloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// The raw heap address is kept in the 8 bytes just below the block.
constexpr std::uint64_t raw_pointer_room = 8;

}  // namespace

void* malloc_aligned(std::uint64_t size, std::uint64_t alignment) {
    if (alignment & (alignment - 1)) return nullptr;  // not a power of two
    const std::uint64_t mask = alignment ? alignment - 1 : 0;
    std::uint64_t total;
    if (__builtin_add_overflow(size, mask + raw_pointer_room, &total)) return nullptr;
    if (total > SIZE_MAX) return nullptr;
    void* raw = std::malloc(static_cast<std::size_t>(total));
    if (!raw) return nullptr;
    // With alignment 64 and raw at 0x1010, start is 0x1057 and rounds down to 0x1040, which leaves
    // 48 bytes below the block, enough for the raw address.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + raw_pointer_room + mask;
    void* block = reinterpret_cast<void*>(start & ~static_cast<std::uintptr_t>(mask));
    std::memcpy(static_cast<char*>(block) - raw_pointer_room, &raw, sizeof raw);
    return block;
}

void* calloc_aligned(std::uint64_t count, std::uint64_t size, std::uint64_t alignment) {
    std::uint64_t total;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    void* block = malloc_aligned(total, alignment);
    if (block) std::memset(block, 0, static_cast<std::size_t>(total));
    return block;
}

void free_aligned(void* block) {
    if (!block) return;
    void* raw;
    // Works only for a pointer that malloc_aligned or calloc_aligned returned; below another
    // pointer these bytes hold no heap address.
    std::memcpy(&raw, static_cast<char*>(block) - raw_pointer_room, sizeof raw);
    std::free(raw);
}
