#include "rendering/vector-renderer/premultiplied_pixels.h"

#include <algorithm>

namespace app {

std::vector<std::uint8_t> premultipliedPixels(const std::uint8_t* pixels, std::size_t count) {
    std::vector<std::uint8_t> out(pixels, pixels + count * 4);
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const std::uint32_t a = out[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            out[i + c] = static_cast<std::uint8_t>((out[i + c] * a + 127) / 255);
        }
    }
    return out;
}

std::vector<std::uint8_t> unpremultipliedPixels(const std::uint8_t* pixels, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t rowPitch) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * rowPitch;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width * 4; x += 4) {
            const std::uint32_t a = in[x + 3];
            for (std::uint32_t c = 0; c < 3; ++c) {
                row[x + c] = a == 0 ? 0
                                    : static_cast<std::uint8_t>(
                                          std::min<std::uint32_t>(255, (in[x + c] * 255 + a / 2) / a));
            }
            row[x + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

} // namespace app
