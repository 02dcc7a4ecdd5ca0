#pragma once

// Small images for the bitmap tests: pixels with a known layout and their PNG encoding.

#include "app/rendering/vector-renderer/bitmap_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

// Opaque RGBA: red in the left half, blue in the right half.
inline std::vector<std::uint8_t> twoColourPixels(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    }
    return pixels;
}

inline std::vector<std::uint8_t> pngBytes(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                          std::uint32_t height) {
    std::vector<std::uint8_t> png;
    EXPECT_TRUE(
        app::encodePng(pixels.data(), width, height, width * 4, [&](const void* data, std::size_t size) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            png.insert(png.end(), bytes, bytes + size);
            return true;
        }));
    return png;
}

} // namespace testing_support
