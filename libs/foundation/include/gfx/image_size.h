#pragma once

// Sizes and layouts of image data, shared by the render system's image creation and image file readers.

#include "gfx/rhi/rhi_format.h"
#include "gfx/rhi/rhi_resources.h"

#include <cstdint>

namespace gfx {

struct ImageExtent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
};

// The sub-resources of an image, level-major: record level × layerCount + layer.
struct ImageLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t layerCount = 0;
    std::uint32_t mipCount = 0;
    std::uint32_t subresourceCount = 0;
    RHISubresourceData* subresources = nullptr;
};

// 1 plus the number of halvings of the width while it is above 5 (1024 gives 9).
std::uint32_t imageMipCount(std::uint32_t width);
ImageExtent imageMipSize(ImageExtent extent, std::uint32_t level);
// Bytes of one level of one layer; 0 for UNKNOWN or a width of 0. Heights and depths of 0 count as 1.
std::uint64_t imageSurfaceSize(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                               ERHIFormat format);
// Bytes of every level and layer (the levels that imageMipCount gives for a mip count of 0); 0 when the
// format is UNKNOWN, the width is 0 or the layer count is 0.
std::uint64_t imageSizeInBytes(const RHITextureDesc& desc);
// An all-zero record when (level, layer) lies outside the layout.
RHISubresourceData imageGetSubresourceData(const ImageLayout& image, std::uint32_t level,
                                           std::uint32_t layer);
const RHIFormatInfo& getFormatInfo(ERHIFormat format);

} // namespace gfx
