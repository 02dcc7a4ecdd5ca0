#include "graphics/vector-renderer/vg/glyph_blur.h"

#include <cmath>

namespace vg {
namespace {

constexpr int kAlphaShift = 16;
constexpr int kPrecisionShift = 7;

// One line of n pixels, `step` bytes apart, filtered forward then backward; both ends become 0.
void blurLine(std::uint8_t* p, int n, int step, int alpha) {
    int z = 0;
    for (int i = 1; i < n; ++i) {
        z += (((static_cast<int>(p[i * step]) << kPrecisionShift) - z) * alpha) >> kAlphaShift;
        p[i * step] = static_cast<std::uint8_t>(z >> kPrecisionShift);
    }
    p[(n - 1) * step] = 0;
    z = 0;
    for (int i = n - 2; i >= 0; --i) {
        z += (((static_cast<int>(p[i * step]) << kPrecisionShift) - z) * alpha) >> kAlphaShift;
        p[i * step] = static_cast<std::uint8_t>(z >> kPrecisionShift);
    }
    p[0] = 0;
}

void blurColumns(std::uint8_t* pixels, int width, int height, int stride, int alpha) {
    for (int x = 0; x < width; ++x) {
        blurLine(pixels + x, height, stride, alpha);
    }
}

void blurRows(std::uint8_t* pixels, int width, int height, int stride, int alpha) {
    for (int y = 0; y < height; ++y) {
        blurLine(pixels + y * stride, width, 1, alpha);
    }
}

} // namespace

void blurGlyph(std::uint8_t* pixels, int width, int height, int stride, int radius) {
    if (radius < 1 || width < 1 || height < 1) {
        return;
    }
    const float sigma = static_cast<float>(radius) * 0.57735f;
    const int alpha = static_cast<int>((1.0f - std::exp(-2.3f / (sigma + 1.0f))) * 65536.0f);
    blurColumns(pixels, width, height, stride, alpha);
    blurRows(pixels, width, height, stride, alpha);
    blurColumns(pixels, width, height, stride, alpha);
    blurRows(pixels, width, height, stride, alpha);
}

} // namespace vg
