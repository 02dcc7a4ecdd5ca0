#pragma once

#include "io/archiver.h"

#include <cstdint>
#include <vector>

// Array records of the scene file's component sections, read with their sizes checked against the
// element count the caller expects.

namespace scn {

// Reads record `tag` as `skip` + `count` elements of T and stores the last `count` in `out`. False when the
// record is missing or does not hold exactly that many elements.
template<class T>
bool readRecordArray(io::Unarchiver& in, std::uint32_t tag, T* out, std::uint32_t count, std::uint32_t skip) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!in.findRecord(tag, &size, &type, &extra)) {
        return false;
    }
    if ((type & io::kArchiveCompressedBit) != 0 ||
        static_cast<std::uint64_t>(size) != (static_cast<std::uint64_t>(count) + skip) * sizeof(T)) {
        return false;
    }
    const std::uint64_t wanted = static_cast<std::uint64_t>(count) * sizeof(T);
    if (wanted == 0) {
        return true;
    }
    return in.readPayload(out, size, static_cast<std::uint32_t>(skip * sizeof(T))) == wanted;
}

// The element count of a record written with an extra word; false when it is missing.
inline bool readRecordExtra(io::Unarchiver& in, std::uint32_t tag, std::uint32_t* outExtra,
                            std::uint32_t* outSize) {
    std::uint8_t type = 0;
    return in.findRecord(tag, outSize, &type, outExtra);
}

template<class T>
bool writeRecordArray(io::Archiver& out, std::uint32_t tag, const T* data, std::uint32_t count,
                      std::uint8_t type) {
    return out.writeDataWithExtra(tag, count, data, static_cast<std::uint32_t>(count * sizeof(T)), type);
}

} // namespace scn
