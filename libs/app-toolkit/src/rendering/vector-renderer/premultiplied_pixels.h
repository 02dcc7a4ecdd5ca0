#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The vector renderer blends premultiplied colours: images it draws hold each colour channel already
// multiplied by alpha. Decoders and encoders speak straight alpha; these convert between the two.

namespace app {

// count packed RGBA8 pixels (straight alpha) with each colour channel times alpha, rounded to nearest.
std::vector<std::uint8_t> premultipliedPixels(const std::uint8_t* pixels, std::size_t count);

// Rows of premultiplied RGBA8 pixels as packed rows of straight-alpha pixels (fully transparent pixels
// become 0, 0, 0, 0).
std::vector<std::uint8_t> unpremultipliedPixels(const std::uint8_t* pixels, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t rowPitch);

} // namespace app
