#include "gfx/rhi/rhi_format.h"

#include <array>

namespace gfx {
namespace {

struct FormatRow {
    RHIFormatInfo info;
    std::uint32_t byteSize;
};

using F = ERHIFormat;

constexpr std::array<FormatRow, kRHIFormatCount> kFormats = {{
    {{F::UNKNOWN, 0, 0, 0}, 0},
    {{F::R8_UNORM, 8, 1, 0}, 1},
    {{F::R8_SNORM, 8, 1, 1}, 1},
    {{F::R8_UINT, 8, 1, 0}, 1},
    {{F::R8_SINT, 8, 1, 1}, 1},
    {{F::RG8_UNORM, 16, 2, 0}, 2},
    {{F::RG8_SNORM, 16, 2, 1}, 2},
    {{F::RG8_UINT, 16, 2, 0}, 2},
    {{F::RG8_SINT, 16, 2, 1}, 2},
    {{F::RGBA8_UNORM, 32, 4, 0}, 4},
    {{F::RGBA8_SNORM, 32, 4, 1}, 4},
    {{F::RGBA8_UINT, 32, 4, 0}, 4},
    {{F::RGBA8_SINT, 32, 4, 1}, 4},
    {{F::BGRA8_UNORM, 32, 4, 0}, 4},
    {{F::R16_UNORM, 16, 1, 0}, 2},
    {{F::R16_SNORM, 16, 1, 1}, 2},
    {{F::R16_UINT, 16, 1, 0}, 2},
    {{F::R16_SINT, 16, 1, 1}, 2},
    {{F::R16_FLOAT, 16, 1, 1}, 2},
    {{F::RG16_UNORM, 32, 2, 0}, 4},
    {{F::RG16_SNORM, 32, 2, 1}, 4},
    {{F::RG16_UINT, 32, 2, 0}, 4},
    {{F::RG16_SINT, 32, 2, 1}, 4},
    {{F::RG16_FLOAT, 32, 2, 1}, 4},
    {{F::RGBA16_UNORM, 64, 4, 0}, 8},
    {{F::RGBA16_SNORM, 64, 4, 1}, 8},
    {{F::RGBA16_UINT, 64, 4, 0}, 8},
    {{F::RGBA16_SINT, 64, 4, 1}, 8},
    {{F::RGBA16_FLOAT, 64, 4, 1}, 8},
    {{F::R32_UINT, 32, 1, 0}, 4},
    {{F::R32_SINT, 32, 1, 1}, 4},
    {{F::R32_FLOAT, 32, 1, 1}, 4},
    {{F::RG32_UINT, 64, 2, 0}, 8},
    {{F::RG32_SINT, 64, 2, 1}, 8},
    {{F::RG32_FLOAT, 64, 2, 1}, 8},
    {{F::RGB32_FLOAT, 96, 3, 1}, 12},
    {{F::RGBA32_UINT, 128, 4, 0}, 16},
    {{F::RGBA32_SINT, 128, 4, 1}, 16},
    {{F::RGBA32_FLOAT, 128, 4, 1}, 16},
    {{F::D16_UNORM, 16, 1, 0}, 2},
    {{F::D24_UNORM_S8_UINT, 32, 2, 0}, 4},
    {{F::D32_FLOAT, 32, 1, 0}, 4},
    {{F::D32_FLOAT_S8X24_UINT, 64, 2, 0}, 8},
    {{F::NV12, 12, 3, 0}, 0},
    {{F::YUY2, 16, 3, 0}, 0},
}};

constexpr bool tableInValueOrder() {
    for (std::uint32_t i = 0; i < kRHIFormatCount; ++i) {
        if (static_cast<std::uint32_t>(kFormats[i].info.format) != i) {
            return false;
        }
    }
    return true;
}
static_assert(tableInValueOrder());

const FormatRow& row(ERHIFormat format) {
    const auto index = static_cast<std::uint32_t>(format);
    return index < kRHIFormatCount ? kFormats[index] : kFormats[0];
}

} // namespace

std::uint32_t rhiFormatByteSize(ERHIFormat format) {
    return row(format).byteSize;
}

const RHIFormatInfo& rhiFormatInfo(ERHIFormat format) {
    return row(format).info;
}

} // namespace gfx
