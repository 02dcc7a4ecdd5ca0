#pragma once

#include "gfx/render_system.h"
#include "gfx/resource_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_support {

// The first `rows` rows of `rowBytes` bytes of an image's mip 0, tightly packed; executes the commit queue
// first. A failed mapping is a test failure and gives zeros.
inline std::vector<std::uint8_t> readImageRows(gfx::ResourceHandle image, std::uint32_t rowBytes,
                                               std::uint32_t rows) {
    gfx::ImageMapData data;
    gfx::ImageMapping* mapping = gfx::rsMapImage(image, &data);
    std::vector<std::uint8_t> out(std::size_t(rowBytes) * rows);
    if (mapping == nullptr) {
        ADD_FAILURE() << "image could not be mapped";
        return out;
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::memcpy(out.data() + std::size_t(y) * rowBytes,
                    static_cast<const std::uint8_t*>(data.data) + std::size_t(y) * data.rowPitch, rowBytes);
    }
    gfx::rsUnmapImage(mapping);
    return out;
}

} // namespace testing_support
