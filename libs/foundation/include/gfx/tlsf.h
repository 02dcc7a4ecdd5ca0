#pragma once

// Two-level segregated-fit pool allocator. Constant-time allocation and release over one caller-supplied
// memory range; the control structure lives at the start of that range. Not thread-safe: the owner locks.

#include <cstddef>
#include <cstdint>

namespace gfx {

using tlsf_t = void*;

inline constexpr std::size_t TLSF_ALIGN_SIZE = 8;
inline constexpr std::size_t TLSF_CONTROL_SIZE = 6536;
// Block header bytes plus the zero-size sentinel that ends a pool.
inline constexpr std::size_t TLSF_POOL_OVERHEAD = 16;
inline constexpr std::size_t TLSF_BLOCK_SIZE_MIN = 24;

// Creates the control structure at mem and one pool over the rest of the range. Null when mem is not
// 8-byte aligned; a range too small or too large for a pool yields a control whose allocations all fail.
tlsf_t tlsf_create_with_pool(void* mem, std::size_t bytes);

// Null when size is 0 or no free block can hold size bytes at the given power-of-two alignment.
void* tlsf_allocate_aligned(tlsf_t tlsf, std::size_t align, std::size_t size);
void tlsf_release(tlsf_t tlsf, void* ptr);

// Usable bytes of an allocated block (at least the requested size).
std::size_t tlsf_block_size(void* ptr);

// Walks the pool physically and the free lists, and counts every broken invariant: a free block missing
// from the list of its size class, two adjacent free blocks, a stale previous-free bit or back pointer,
// bitmaps that disagree with the lists. 0 means consistent.
struct TlsfPoolStats {
    std::size_t usedBlocks = 0;
    std::size_t freeBlocks = 0;
    std::size_t usedBytes = 0;
    std::size_t freeBytes = 0;
};
int tlsf_check(tlsf_t tlsf, TlsfPoolStats* stats = nullptr);

} // namespace gfx
