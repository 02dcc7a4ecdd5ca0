#pragma once

#include "gfx/gfx_fwd.h"
#include "gfx/render_types.h"

#include <cstdint>

// Decoding of one map tile picture (PNG when it starts with the PNG signature, else JPEG) into RGBA pixels in
// a caller's block, which also serves the decoders as their scratch memory (any thread), and its upload into
// one layer of the tile texture.

namespace map {

struct TileImage {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowPitch = 0;
};

// False for data that are no picture or a picture of another size than tileSize x tileSize.
bool decodeTileImage(const std::uint8_t* data, std::uint64_t size, std::uint8_t* block,
                     std::uint64_t blockBytes, std::uint32_t tileSize, TileImage* out);

} // namespace map

namespace map {

// Copies the pixels into the context, to be written into layer `layer` of the tile texture when the context
// executes.
void uploadTileImage(gfx::ResourceContext* context, gfx::ResourceHandle texture, std::uint32_t layer,
                     const TileImage& image);

} // namespace map
