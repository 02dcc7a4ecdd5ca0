#include "map/tile_decode.h"

#include "gfx/resource_context.h"
#include "io/jpeg.h"
#include "io/png.h"

namespace map {

bool decodeTileImage(const std::uint8_t* data, std::uint64_t size, std::uint8_t* block,
                     std::uint64_t blockBytes, std::uint32_t tileSize, TileImage* out) {
    *out = {};
    if (io::isPNGData(data, size)) {
        const io::PNGImage image = io::decodePNGInto(data, size, block, blockBytes);
        *out = {image.pixels, image.width, image.height, image.stride};
    } else {
        const io::JPEGImage image = io::decodeJPEGInto(data, size, block, blockBytes, io::kJPEGPixelRGBA, 0);
        if (image.kind != 0) {
            *out = {image.pixels, image.width, image.height, image.stride};
        }
    }
    return out->pixels != nullptr && out->width == tileSize && out->height == tileSize;
}

void uploadTileImage(gfx::ResourceContext* context, gfx::ResourceHandle texture, std::uint32_t layer,
                     const TileImage& image) {
    gfx::RHITextureRegion region;
    region.layer = layer;
    region.width = image.width;
    region.height = image.height;
    gfx::rsUpdateImageData(context, texture, region, image.pixels,
                           std::uint64_t{image.rowPitch} * image.height, image.rowPitch,
                           image.rowPitch * image.height);
}

} // namespace map
