// A moving test picture: colour bars, a box that travels across the picture and a band whose brightness
// encodes the frame number, so that a decoded picture shows which frame it was and that it moves.
#pragma once

#include <cstdint>
#include <vector>

namespace camsim {

// A picture in planar YUV 4:2:0 (full-range values, as the JPEG encoder expects them).
struct YuvFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;

    void allocate(int w, int h);
};

class TestPattern {
public:
    // `line` tints the picture so that the video lines of one camera can be told apart.
    TestPattern(int width, int height, int line = 1) : width_(width), height_(height), line_(line) {}

    // `panHundredths` turns the view: the colour bars move left by a picture width every 90 degrees of pan
    // (so the view at pan p shows at column x what pan 0 shows at x + shift), the box and band stay.
    void render(int64_t frameIndex, YuvFrame& out, int panHundredths = 0) const;
    // The view's shift in pixels for a pan in hundredths of a degree.
    int viewShift(int panHundredths) const;

    // Left edge of the moving box in a given frame; tests compare it with a decoded picture.
    int boxLeft(int64_t frameIndex) const;
    static constexpr int kBoxSize = 32;

    // Blacks out everything outside the centred lens circle of a fisheye picture.
    void setFisheye(bool on) { fisheye_ = on; }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    void maskLensCircle(YuvFrame& out) const;

    int width_;
    int height_;
    int line_;
    bool fisheye_ = false;
};

} // namespace camsim
