#include "camsim/test_pattern.h"

#include "camsim/fisheye_lens.h"

#include <algorithm>
#include <array>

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
    for (int row = 0; row < height_; ++row) {
        uint8_t* luma = out.y.data() + static_cast<size_t>(row) * width_;
        for (int col = 0; col < width_; ++col) {
            const Yuv& bar = barAt(col);
            luma[col] = row < bandTop ? bar.y : static_cast<uint8_t>((frameIndex * 8) % 220 + 16);
        }
    }
    for (int row = 0; row < height_ / 2; ++row) {
        for (int col = 0; col < width_ / 2; ++col) {
            const Yuv& bar = barAt(col * 2);
            const size_t at = static_cast<size_t>(row) * (width_ / 2) + col;
            const bool inBand = row * 2 >= bandTop;
            out.u[at] = inBand ? 128 : static_cast<uint8_t>(bar.u ^ tint);
            out.v[at] = inBand ? 128 : bar.v;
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
