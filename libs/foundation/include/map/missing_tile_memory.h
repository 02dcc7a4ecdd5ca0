#pragma once

#include "sys/mutex.h"

#include <cstdint>
#include <vector>

// The tiles the tile server said it does not have (404, 410), each with the time after which it is asked for
// again, so that a map with holes does not ask for the same hole every frame. Holds at most `capacity` tiles;
// a new one pushes out the one remembered longest ago. Kept for the run only. Any thread.

namespace map {

class MissingTileMemory {
public:
    explicit MissingTileMemory(std::uint32_t capacity);
    MissingTileMemory(const MissingTileMemory&) = delete;
    MissingTileMemory& operator=(const MissingTileMemory&) = delete;

    // The tile is missing until retryAtMs (milliseconds of the caller's clock).
    void remember(std::uint64_t key, std::int64_t retryAtMs);
    // True while the tile is remembered as missing and its retry time has not come.
    bool isMissing(std::uint64_t key, std::int64_t nowMs) const;
    // The tile has arrived after all.
    void forget(std::uint64_t key);
    std::uint32_t size() const;

private:
    struct Entry {
        std::uint64_t key;
        std::int64_t retryAtMs;
    };
    // Oldest first; erased only at a new answer for a tile, so the linear moves stay rare.
    std::vector<Entry> entries_;
    std::uint32_t capacity_;
    mutable sys::Mutex mutex_{"Missing map tiles"};
};

} // namespace map
