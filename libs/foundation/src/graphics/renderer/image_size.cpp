#include "gfx/image_size.h"

namespace gfx {

std::uint32_t imageMipCount(std::uint32_t width) {
    std::uint32_t count = 1;
    while (width > 5) {
        width >>= 1;
        ++count;
    }
    return count;
}

ImageExtent imageMipSize(ImageExtent extent, std::uint32_t level) {
    const std::uint32_t shift = level % 32;
    auto atLeastOne = [](std::uint32_t v) { return v > 1 ? v : 1u; };
    return {atLeastOne(extent.width >> shift), atLeastOne(extent.height >> shift),
            atLeastOne(extent.depth >> shift)};
}

std::uint64_t imageSurfaceSize(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                               ERHIFormat format) {
    const std::uint64_t bits = getFormatInfo(format).bitsPerPixel;
    const std::uint64_t h = height > 0 ? height : 1;
    const std::uint64_t d = depth > 0 ? depth : 1;
    return std::uint64_t(width) * h * d * bits / 8;
}

std::uint64_t imageSizeInBytes(const RHITextureDesc& desc) {
    if (desc.format == ERHIFormat::UNKNOWN || desc.width == 0 || desc.layerCount == 0) {
        return 0;
    }
    const std::uint32_t mips = desc.mipCount != 0 ? desc.mipCount : imageMipCount(desc.width);
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level < mips; ++level) {
        const ImageExtent e = imageMipSize({desc.width, desc.height, desc.depth}, level);
        total += imageSurfaceSize(e.width, e.height, e.depth, desc.format);
    }
    return total * desc.layerCount;
}

RHISubresourceData imageGetSubresourceData(const ImageLayout& image, std::uint32_t level,
                                           std::uint32_t layer) {
    const std::uint64_t index = std::uint64_t(level) * image.layerCount + layer;
    if (image.subresources == nullptr || layer >= image.layerCount || index >= image.subresourceCount) {
        return {};
    }
    return image.subresources[index];
}

const RHIFormatInfo& getFormatInfo(ERHIFormat format) {
    return rhiFormatInfo(format);
}

} // namespace gfx
