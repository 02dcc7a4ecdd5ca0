#include "map/tile_decode.h"

#include "gfx/resource_context.h"
#include "io/jpeg.h"
#include "io/png.h"

namespace map {

namespace {

// The JPEG decoder fills a stream that ends early with grey and reports success: a tile must be a whole
// stream from its start-of-image to its end-of-image marker.
bool tileDecodeWholeJpeg(const std::uint8_t* data, std::uint64_t size) {
    return size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[size - 2] == 0xFF &&
           data[size - 1] == 0xD9;
}

} // namespace

bool decodeTileImage(const std::uint8_t* data, std::uint64_t size, std::uint8_t* block,
                     std::uint64_t blockBytes, std::uint32_t tileSize, TileImage* out) {
    *out = {};
    if (io::isPNGData(data, size)) {
        const io::PNGImage image = io::decodePNGInto(data, size, block, blockBytes);
        *out = {image.pixels, image.width, image.height, image.stride};
    } else if (tileDecodeWholeJpeg(data, size)) {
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
