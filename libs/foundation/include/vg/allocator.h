#pragma once

// Memory of the vector renderer. Every buffer of a vector context, its path, its stroker and its
// tessellator arena is obtained, grown and released through one reallocate-style operation. A block must
// be resized and released with the alignment it was allocated with: alignments above 8 use the aligned
// allocation functions, the others the plain ones.

#include <cstddef>

namespace vg {

class AllocatorI {
public:
    virtual ~AllocatorI() = default;

    // size 0 releases ptr (when not null) and returns null; ptr null allocates; otherwise resizes and keeps
    // the contents. Returns null when the memory cannot be had (the old block then stays valid). file and
    // line name the caller for diagnostics.
    virtual void* reallocate(void* ptr, std::size_t size, std::size_t alignment, const char* file,
                             int line) = 0;
};

// The process heap. Stateless, so one instance may serve any number of threads.
class DefaultAllocator final : public AllocatorI {
public:
    void* reallocate(void* ptr, std::size_t size, std::size_t alignment, const char* file, int line) override;
};

// The process-wide instance the adapter creates its vector context with; constructed on first use.
AllocatorI* defaultAllocator();

} // namespace vg

#define VG_REALLOC(allocator, ptr, size, alignment)                                                          \
    (allocator)->reallocate(ptr, size, alignment, __FILE__, __LINE__)
