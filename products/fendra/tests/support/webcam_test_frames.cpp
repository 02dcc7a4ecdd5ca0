#include "support/webcam_test_frames.h"

#include "io/jpeg.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>

namespace testing_support {

namespace {

constexpr std::uint8_t kWebcamTestGround = 190;
constexpr std::uint8_t kWebcamTestInk = 30;

std::vector<std::uint8_t> webcamTestTurned(const std::vector<std::uint8_t>& in, std::uint32_t width,
                                           std::uint32_t height, double degrees) {
    std::vector<std::uint8_t> out(in.size(), kWebcamTestGround);
    const double angle = degrees * 3.14159265358979 / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double dx = x - width / 2.0;
            const double dy = y - height / 2.0;
            const double sx = c * dx + s * dy + width / 2.0;
            const double sy = -s * dx + c * dy + height / 2.0;
            if (sx >= 0 && sy >= 0 && sx < width && sy < height) {
                out[static_cast<std::size_t>(y) * width + x] =
                    in[static_cast<std::size_t>(sy) * width + static_cast<std::size_t>(sx)];
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> webcamTestBlurred(const std::vector<std::uint8_t>& in, std::uint32_t width,
                                            std::uint32_t height, int radius) {
    std::vector<std::uint8_t> out(in.size());
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            int count = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int px = std::clamp(x + dx, 0, w - 1);
                    const int py = std::clamp(y + dy, 0, h - 1);
                    sum += in[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)];
                    ++count;
                }
            }
            out[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(sum / count);
        }
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> webcamTestLuma(std::uint32_t width, std::uint32_t height,
                                         const WebcamTestLabel& label) {
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height, kWebcamTestGround);
    if (label.text.empty()) {
        return luma;
    }
    ZXing::MultiFormatWriter writer(label.dataMatrix ? ZXing::BarcodeFormat::DataMatrix
                                                     : ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    writer.setMargin(0);
    const ZXing::BitMatrix modules = writer.encode(label.text, 0, 0);
    const int scale = label.pixelsPerModule;
    const int left = (static_cast<int>(width) - modules.width() * scale) / 2;
    const int top = (static_cast<int>(height) - modules.height() * scale) / 2;
    for (int y = 0; y < modules.height() * scale; ++y) {
        for (int x = 0; x < modules.width() * scale; ++x) {
            const int px = left + x;
            const int py = top + y;
            if (px >= 0 && py >= 0 && px < static_cast<int>(width) && py < static_cast<int>(height) &&
                modules.get(x / scale, y / scale)) {
                luma[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)] = kWebcamTestInk;
            }
        }
    }
    if (label.degrees != 0) {
        luma = webcamTestTurned(luma, width, height, label.degrees);
    }
    if (label.blurRadius > 0) {
        luma = webcamTestBlurred(luma, width, height, label.blurRadius);
    }
    return luma;
}

std::vector<std::uint8_t> webcamTestFrame(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                                          const WebcamTestLabel& label) {
    const std::vector<std::uint8_t> luma = webcamTestLuma(width, height, label);
    std::vector<std::uint8_t> frame;
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        frame.assign(luma.size() * 2, 128);
        for (std::size_t i = 0; i < luma.size(); ++i) {
            frame[i * 2] = luma[i];
        }
    } else if (fourcc == V4L2_PIX_FMT_NV12) {
        frame.assign(static_cast<std::size_t>(width) * (height + (height + 1) / 2), 128);
        std::copy(luma.begin(), luma.end(), frame.begin());
    } else {
        // Luminance to studio range and back, so that all three formats show the same grey.
        std::vector<std::uint8_t> rgba(luma.size() * 4, 255);
        for (std::size_t i = 0; i < luma.size(); ++i) {
            const auto grey =
                static_cast<std::uint8_t>(std::clamp((298 * (luma[i] - 16) + 128) >> 8, 0, 255));
            std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, grey);
        }
        io::EncodedJPEG encoded =
            io::encodeJPEG(nullptr, rgba.data(), width, height, width * 4, io::kJPEGEncodeRGBA, 92);
        frame.assign(encoded.data, encoded.data + encoded.size);
        io::freeEncodedJPEG(&encoded);
    }
    return frame;
}

} // namespace testing_support
