#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace project {

// A camera snapshot as the screens hold it: RGBA pixels, 4 bytes each, rows packed.
struct SnapshotImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// One loaded snapshot of a video line.
struct SnapshotEntry {
    std::int32_t line = 0;
    SnapshotImage image;
};

struct SnapshotList {
    std::vector<SnapshotEntry> entries;
    // Snapshot files that could not be read; they are kept on disk.
    std::vector<std::string> unreadablePaths;
};

} // namespace project
