#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace utils {

namespace {

// munmap needs the length that VirtualFree-style release does not pass, so the heap remembers the length
// of every region it mapped.
class PageRegions {
public:
    void add(void* region, std::uint64_t length) {
        std::lock_guard lock(mutex_);
        lengths_.emplace(region, length);
    }

    // Returns 0 for a pointer that the page heap did not map.
    std::uint64_t take(void* region) {
        std::lock_guard lock(mutex_);
        auto found = lengths_.find(region);
        if (found == lengths_.end()) {
            return 0;
        }
        const std::uint64_t length = found->second;
        lengths_.erase(found);
        return length;
    }

private:
    std::mutex mutex_;
    std::map<void*, std::uint64_t> lengths_;
};

// Never destroyed: objects with static storage may give pages back during exit.
PageRegions& pageRegions() {
    static PageRegions* regions = new PageRegions;
    return *regions;
}

} // namespace

std::uint64_t platformPageSize() {
    static const std::uint64_t pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

void* PageHeap::allocate(std::uint64_t size, std::uint64_t alignment) {
    KV_PROFILE_ZONE_FMT("PageHeap allocate(%llu,%llu)", static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(alignment));
    const std::uint64_t granule = platformPageSize();
    if (alignment >= granule) {
        [[unlikely]] reportAssertionFailure(__FILE__, __LINE__, "alignment < platform_page_size()",
                                            "Invalid alignment for VM page size");
    }
    if (size == 0 || size > UINT64_MAX - granule) {
        return nullptr;
    }
    const std::uint64_t length = (size + granule - 1) / granule * granule;
    void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return nullptr;
    }
    pageRegions().add(region, length);
    KV_PROFILE_ALLOC(region, size, "PageHeap::allocate");
    return region;
}

void PageHeap::dealloc(void* pointer) {
    KV_PROFILE_ZONE("PageHeap dealloc");
    if (pointer == nullptr) {
        return;
    }
    KV_PROFILE_FREE(pointer);
    const std::uint64_t length = pageRegions().take(pointer);
    KV_CHECK_MSG(length != 0, "Pointer %p was not allocated by the page heap", pointer);
    munmap(pointer, length);
}

IHeap* pageHeap() {
    static PageHeap heap;
    return &heap;
}

} // namespace utils
