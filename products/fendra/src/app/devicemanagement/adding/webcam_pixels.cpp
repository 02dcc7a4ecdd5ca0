#include "devicemanagement/adding/webcam_pixels.h"

#include <algorithm>

namespace devicemanagement {

namespace {

std::uint8_t webcamClampByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// BT.601 limited range in 8.8 fixed point.
void webcamYuvPixel(int y, int u, int v, std::uint8_t* out) {
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    out[0] = webcamClampByte((c + 409 * e + 128) >> 8);
    out[1] = webcamClampByte((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = webcamClampByte((c + 516 * d + 128) >> 8);
    out[3] = 255;
}

} // namespace

void webcamYuyvToRgba(const std::uint8_t* yuyv, std::uint32_t pitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* rgba) {
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in = yuyv + static_cast<std::size_t>(row) * pitch;
        std::uint8_t* out = rgba + static_cast<std::size_t>(row) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pair = in + (x & ~1u) * 2;
            webcamYuvPixel(in[x * 2], pair[1], pair[3], out + x * 4);
        }
    }
}

void webcamNv12ToRgba(const std::uint8_t* nv12, std::uint32_t pitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* rgba) {
    const std::uint8_t* chroma = nv12 + static_cast<std::size_t>(pitch) * height;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* luma = nv12 + static_cast<std::size_t>(row) * pitch;
        const std::uint8_t* uv = chroma + static_cast<std::size_t>(row / 2) * pitch;
        std::uint8_t* out = rgba + static_cast<std::size_t>(row) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pair = uv + (x & ~1u);
            webcamYuvPixel(luma[x], pair[0], pair[1], out + x * 4);
        }
    }
}

void webcamRgbaToLuma(const std::uint8_t* rgba, std::uint32_t pitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* luma) {
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in = rgba + static_cast<std::size_t>(row) * pitch;
        std::uint8_t* out = luma + static_cast<std::size_t>(row) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = in + x * 4;
            out[x] = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
        }
    }
}

} // namespace devicemanagement
