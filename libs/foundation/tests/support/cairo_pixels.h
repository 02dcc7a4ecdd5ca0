#pragma once

// The pixels of an opaque Cairo image surface as tightly packed RGBA8 rows, for comparing another
// rasteriser's drawing with the vector context's.

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_support {

inline std::vector<std::uint8_t> cairoPixels(cairo_surface_t* surface, std::uint32_t width,
                                             std::uint32_t height) {
    cairo_surface_flush(surface);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, data + y * stride + x * 4, 4); // opaque: premultiplied equals straight
            std::uint8_t* o = out.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            o[0] = (argb >> 16) & 0xff;
            o[1] = (argb >> 8) & 0xff;
            o[2] = argb & 0xff;
            o[3] = 255;
        }
    }
    return out;
}

} // namespace testing_support
