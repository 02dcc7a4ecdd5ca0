#include "map/missing_tile_memory.h"

#include "utils/assert.h"

#include <algorithm>

namespace map {

MissingTileMemory::MissingTileMemory(std::uint32_t capacity) : capacity_(capacity) {
    KV_CHECK(capacity_ > 0);
    entries_.reserve(capacity_);
}

void MissingTileMemory::remember(std::uint64_t key, std::int64_t retryAtMs) {
    sys::ScopedLock lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [key](const Entry& entry) { return entry.key == key; });
    if (found != entries_.end()) {
        entries_.erase(found);
    } else if (entries_.size() == capacity_) {
        entries_.erase(entries_.begin());
    }
    entries_.push_back({key, retryAtMs});
}

bool MissingTileMemory::isMissing(std::uint64_t key, std::int64_t nowMs) const {
    sys::ScopedLock lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [key, nowMs](const Entry& entry) {
        return entry.key == key && nowMs < entry.retryAtMs;
    });
}

void MissingTileMemory::forget(std::uint64_t key) {
    sys::ScopedLock lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [key](const Entry& entry) { return entry.key == key; });
    if (found != entries_.end()) {
        entries_.erase(found);
    }
}

std::uint32_t MissingTileMemory::size() const {
    sys::ScopedLock lock(mutex_);
    return static_cast<std::uint32_t>(entries_.size());
}

} // namespace map
