#include "support/webcam_test_frames.h"

#include "io/jpeg.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <linux/videodev2.h>

#include <algorithm>

namespace testing_support {

namespace {

constexpr std::uint8_t kWebcamTestGround = 190;
constexpr std::uint8_t kWebcamTestInk = 30;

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
