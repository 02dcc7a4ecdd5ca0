#include "camsim/test_pattern.h"

#include "camsim/fisheye_lens.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace camsim {

namespace {

struct Yuv {
    uint8_t y, u, v;
};

// Full-range BT.601 colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Yuv, 8> kBars = {{{235, 128, 128},
                                       {210, 16, 146},
                                       {170, 166, 16},
                                       {145, 54, 34},
                                       {106, 202, 222},
                                       {81, 90, 240},
                                       {41, 240, 110},
                                       {16, 128, 128}}};

} // namespace

void YuvFrame::allocate(int w, int h) {
    width = w;
    height = h;
    y.assign(static_cast<size_t>(w) * h, 0);
    u.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
    v.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
}

int TestPattern::boxLeft(int64_t frameIndex) const {
    const int travel = std::max(1, width_ - kBoxSize);
    return static_cast<int>((frameIndex * 4) % travel);
}

int TestPattern::viewShift(int panHundredths) const {
    return static_cast<int>(static_cast<int64_t>(panHundredths) * width_ / 9000 % width_);
}

void TestPattern::render(int64_t frameIndex, YuvFrame& out, int panHundredths) const {
    if (out.width != width_ || out.height != height_) {
        out.allocate(width_, height_);
    }
    const int barWidth = std::max(1, width_ / static_cast<int>(kBars.size()));
    const int bandTop = height_ * 3 / 4;
    const uint8_t tint = static_cast<uint8_t>(16 * (line_ % 8));
    const int shift = viewShift(panHundredths);
    const int scene = barWidth * static_cast<int>(kBars.size());
    auto barAt = [&](int col) -> const Yuv& {
        return kBars[static_cast<size_t>((col + shift) % scene / barWidth)];
    };
    // The bars are the same on every row above the band: one row is made, then copied.
    const uint8_t bandLuma = static_cast<uint8_t>((frameIndex * 8) % 220 + 16);
    const auto lumaWidth = static_cast<size_t>(width_);
    for (int col = 0; col < width_; ++col) {
        out.y[static_cast<size_t>(col)] = barAt(col).y;
    }
    for (int row = 0; row < height_; ++row) {
        uint8_t* luma = out.y.data() + static_cast<size_t>(row) * lumaWidth;
        if (row >= bandTop) {
            std::fill(luma, luma + lumaWidth, bandLuma);
        } else if (row > 0) {
            std::copy(out.y.begin(), out.y.begin() + static_cast<std::ptrdiff_t>(lumaWidth), luma);
        }
    }
    const auto chromaWidth = static_cast<size_t>(width_ / 2);
    for (int col = 0; col < width_ / 2; ++col) {
        const Yuv& bar = barAt(col * 2);
        out.u[static_cast<size_t>(col)] = static_cast<uint8_t>(bar.u ^ tint);
        out.v[static_cast<size_t>(col)] = bar.v;
    }
    for (int row = 0; row < height_ / 2; ++row) {
        const size_t at = static_cast<size_t>(row) * chromaWidth;
        if (row * 2 >= bandTop) {
            std::fill(out.u.begin() + static_cast<std::ptrdiff_t>(at),
                      out.u.begin() + static_cast<std::ptrdiff_t>(at + chromaWidth), uint8_t{128});
            std::fill(out.v.begin() + static_cast<std::ptrdiff_t>(at),
                      out.v.begin() + static_cast<std::ptrdiff_t>(at + chromaWidth), uint8_t{128});
        } else if (row > 0) {
            std::copy(out.u.begin(), out.u.begin() + static_cast<std::ptrdiff_t>(chromaWidth),
                      out.u.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(out.v.begin(), out.v.begin() + static_cast<std::ptrdiff_t>(chromaWidth),
                      out.v.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    const int left = boxLeft(frameIndex);
    const int top = std::max(0, bandTop / 2 - kBoxSize / 2);
    for (int row = top; row < std::min(height_, top + kBoxSize); ++row) {
        for (int col = left; col < std::min(width_, left + kBoxSize); ++col) {
            out.y[static_cast<size_t>(row) * width_ + col] = 255;
        }
    }
    for (int row = top / 2; row < std::min(height_ / 2, (top + kBoxSize) / 2); ++row) {
        for (int col = left / 2; col < std::min(width_ / 2, (left + kBoxSize) / 2); ++col) {
            out.u[static_cast<size_t>(row) * (width_ / 2) + col] = 128;
            out.v[static_cast<size_t>(row) * (width_ / 2) + col] = 128;
        }
    }
    if (fisheye_) {
        maskLensCircle(out);
    }
}

void TestPattern::maskLensCircle(YuvFrame& out) const {
    const double radius = kFisheyeCircleRadius * height_;
    const double cx = width_ / 2.0;
    const double cy = height_ / 2.0;
    auto outside = [&](double x, double y) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius;
    };
    for (int row = 0; row < height_; ++row) {
        for (int col = 0; col < width_; ++col) {
            if (outside(col + 0.5, row + 0.5)) {
                out.y[static_cast<size_t>(row) * width_ + col] = 16;
            }
        }
    }
    for (int row = 0; row < height_ / 2; ++row) {
        for (int col = 0; col < width_ / 2; ++col) {
            if (outside(col * 2 + 1.0, row * 2 + 1.0)) {
                out.u[static_cast<size_t>(row) * (width_ / 2) + col] = 128;
                out.v[static_cast<size_t>(row) * (width_ / 2) + col] = 128;
            }
        }
    }
}

} // namespace camsim
