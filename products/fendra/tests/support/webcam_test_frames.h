#pragma once
// Recorded webcam pictures for the tests: a camera label code (QR Code or Data Matrix, written by zxing-cpp)
// in the middle of a grey picture, in the byte layout of a V4L2 pixel format (YUYV, NV12, or MJPEG through
// the foundation's JPEG encoder).

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct WebcamTestLabel {
    std::string text;
    bool dataMatrix = false;
    int pixelsPerModule = 4;
    // Turned about the picture's centre, then blurred with a box of (2 x radius + 1) pixels.
    double degrees = 0;
    int blurRadius = 0;
};

// Luminance rows (width bytes each) with the label's modules dark on a light ground, or only the ground
// when the text is empty.
std::vector<std::uint8_t> webcamTestLuma(std::uint32_t width, std::uint32_t height,
                                         const WebcamTestLabel& label);
// The picture in the pixel format's layout (no row padding), colourless.
std::vector<std::uint8_t> webcamTestFrame(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                                          const WebcamTestLabel& label);

} // namespace testing_support
