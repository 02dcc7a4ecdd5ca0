#include "vg/allocator.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace vg {

namespace {

constexpr std::size_t kPlainAlignment = 8;

// glibc has no aligned realloc: a new aligned block is taken and the old contents copied. The usable
// size of the old block bounds the copy.
void* reallocateAligned(void* ptr, std::size_t size, std::size_t alignment) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, rounded);
    if (block == nullptr) {
        return nullptr;
    }
    const std::size_t old = malloc_usable_size(ptr);
    std::memcpy(block, ptr, old < size ? old : size);
    std::free(ptr);
    return block;
}

} // namespace

void* DefaultAllocator::reallocate(void* ptr, std::size_t size, std::size_t alignment, const char*, int) {
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    if (alignment <= kPlainAlignment) {
        return ptr == nullptr ? std::malloc(size) : std::realloc(ptr, size);
    }
    if (ptr == nullptr) {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    return reallocateAligned(ptr, size, alignment);
}

AllocatorI* defaultAllocator() {
    static DefaultAllocator instance;
    return &instance;
}

} // namespace vg
