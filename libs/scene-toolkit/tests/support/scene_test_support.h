#pragma once

#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"

#include <cstdint>
#include <vector>

namespace scene_test {

// Everything an archiver wrote into a memory stream, as bytes.
inline std::vector<std::uint8_t> streamBytes(io::DynamicBufferRWStream& stream) {
    const std::uint64_t size = stream.tell();
    std::vector<std::uint8_t> bytes(size);
    stream.seek(0, io::kSeekSet);
    stream.read(bytes.data(), size);
    return bytes;
}

} // namespace scene_test
