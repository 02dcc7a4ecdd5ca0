#pragma once

#include "utils/assert.h"

#include <cstdint>

// The key of one map tile in the web-Mercator tile grid (2^zoom tiles per side, rows from north to south,
// columns from west to east): zoom in bits 58-63, column in bits 29-57, row in bits 0-28.

namespace map {

class TileLocation {
public:
    static constexpr std::uint64_t kCoordinateMask = (std::uint64_t{1} << 29) - 1;

    constexpr TileLocation() = default;
    constexpr explicit TileLocation(std::uint64_t key) : key_(key) {}
    // A component that does not fit its bits is a programming error.
    TileLocation(std::uint32_t zoom, std::uint32_t x, std::uint32_t y)
        : key_(std::uint64_t{zoom} << 58 | std::uint64_t{x} << 29 | std::uint64_t{y}) {
        KV_CHECK(zoom == zoomLevel());
        KV_CHECK(x == tileX());
        KV_CHECK(y == tileY());
    }

    constexpr std::uint64_t key() const { return key_; }
    constexpr std::uint32_t zoomLevel() const { return static_cast<std::uint32_t>(key_ >> 58); }
    constexpr std::uint32_t tileX() const {
        return static_cast<std::uint32_t>((key_ >> 29) & kCoordinateMask);
    }
    constexpr std::uint32_t tileY() const { return static_cast<std::uint32_t>(key_ & kCoordinateMask); }

    // The tile one zoom level up that covers this one; zoom 0 has none (returns itself).
    TileLocation parent() const {
        if (zoomLevel() == 0) {
            return *this;
        }
        return TileLocation(zoomLevel() - 1, tileX() >> 1, tileY() >> 1);
    }

    constexpr bool operator==(const TileLocation& other) const { return key_ == other.key_; }

private:
    std::uint64_t key_ = 0;
};

} // namespace map
