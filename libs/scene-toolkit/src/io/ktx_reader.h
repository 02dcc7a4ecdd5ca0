#pragma once

#include "gfx/image_size.h"
#include "gfx/render_types.h"
#include "io/io_fwd.h"

#include <cstdint>

namespace gfx {

// What a KTX header describes, checked against the bytes that follow it.
struct KtxInfo {
    ImageDescriptor desc;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The imageSize of a cube map that is not an array is the size of one face, not of the level.
    bool facesApart = false;
};

// Reads and checks the header, the key-value skip and every level's imageSize against the level's size and
// the bytes left; leaves the stream at the first level.
bool ktxReadHeader(io::IReadStream& stream, KtxInfo* out);
// Reads every level into the layout's sub-resources (level-major); a read that comes up short zeroes what
// could not be read and gives false.
bool ktxReadData(io::IReadStream& stream, const KtxInfo& info, const ImageLayout& layout);

} // namespace gfx
