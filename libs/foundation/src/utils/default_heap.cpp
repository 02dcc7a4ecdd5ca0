#include "utils/memory.h"

#include "utils/profiler.h"

#include <cstdlib>

namespace utils {

void* DefaultHeap::allocate(std::uint64_t size, std::uint64_t alignment) {
    KV_PROFILE_ZONE_FMT("DefaultHeap allocate(%llu,%llu)", static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(alignment));
    // posix_memalign wants at least pointer alignment; a stronger alignment than asked for is harmless.
    const std::uint64_t effective = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    void* pointer = nullptr;
    if (posix_memalign(&pointer, effective, size) != 0) {
        return nullptr;
    }
    KV_PROFILE_ALLOC(pointer, size, "DefaultHeap::allocate");
    return pointer;
}

void DefaultHeap::dealloc(void* pointer) {
    KV_PROFILE_ZONE("DefaultHeap dealloc");
    KV_PROFILE_FREE(pointer);
    std::free(pointer);
}

IHeap* defaultHeap() {
    static DefaultHeap heap;
    return &heap;
}

} // namespace utils
