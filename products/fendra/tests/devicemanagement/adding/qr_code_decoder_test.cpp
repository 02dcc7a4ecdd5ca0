// Label codes made in the test with zxing-cpp's writer, drawn into still pictures (turned, blurred, small,
// inverted) and read by the decoder's own thread, with results arriving on the main task queue.

#include "devicemanagement/adding/qr_code_decoder.h"

#include "sys/task_queue.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace devicemanagement {
namespace {

using namespace std::chrono_literals;

struct QrTestPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The code's modules drawn `scale` pixels each on a white ground with a quiet zone of four modules.
QrTestPicture qrTestLabel(ZXing::BarcodeFormat format, const std::wstring& text, int scale) {
    ZXing::MultiFormatWriter writer(format);
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    writer.setMargin(0);
    const ZXing::BitMatrix modules = writer.encode(text, 0, 0);
    const int quiet = 4;
    QrTestPicture picture;
    picture.width = static_cast<std::uint32_t>((modules.width() + 2 * quiet) * scale);
    picture.height = static_cast<std::uint32_t>((modules.height() + 2 * quiet) * scale);
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 255);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const int mx = static_cast<int>(x) / scale - quiet;
            const int my = static_cast<int>(y) / scale - quiet;
            if (mx >= 0 && my >= 0 && mx < modules.width() && my < modules.height() && modules.get(mx, my)) {
                picture.pixels[y * picture.width + x] = 0;
            }
        }
    }
    return picture;
}

// Turned about the centre by `degrees` into a square of the diagonal's size, white outside.
QrTestPicture qrTestRotated(const QrTestPicture& in, double degrees) {
    const double angle = degrees * 3.14159265358979 / 180.0;
    const auto size = static_cast<std::uint32_t>(std::ceil(std::hypot(in.width, in.height)));
    QrTestPicture out{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size, 255)};
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const double dx = x - size / 2.0;
            const double dy = y - size / 2.0;
            const double sx = c * dx + s * dy + in.width / 2.0;
            const double sy = -s * dx + c * dy + in.height / 2.0;
            if (sx >= 0 && sy >= 0 && sx < in.width && sy < in.height) {
                out.pixels[y * size + x] =
                    in.pixels[static_cast<std::size_t>(sy) * in.width + static_cast<std::size_t>(sx)];
            }
        }
    }
    return out;
}

QrTestPicture qrTestBlurred(const QrTestPicture& in, int radius) {
    QrTestPicture out = in;
    for (std::uint32_t y = 0; y < in.height; ++y) {
        for (std::uint32_t x = 0; x < in.width; ++x) {
            int sum = 0;
            int count = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int px = static_cast<int>(x) + dx;
                    const int py = static_cast<int>(y) + dy;
                    if (px >= 0 && py >= 0 && px < static_cast<int>(in.width) &&
                        py < static_cast<int>(in.height)) {
                        sum +=
                            in.pixels[static_cast<std::size_t>(py) * in.width + static_cast<std::size_t>(px)];
                        ++count;
                    }
                }
            }
            out.pixels[y * in.width + x] = static_cast<std::uint8_t>(sum / count);
        }
    }
    return out;
}

QrTestPicture qrTestInverted(QrTestPicture picture) {
    for (std::uint8_t& value : picture.pixels) {
        value = static_cast<std::uint8_t>(255 - value);
    }
    return picture;
}

class QrCodeDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 512, nullptr);
        sys::setMainTaskQueue(queue_);
        decoder_ = createQrCodeDecoder(nullptr, queue_);
        ASSERT_TRUE(decoder_->subscribe(&QrCodeDecoderTest::record, this));
    }
    void TearDown() override {
        destroyQrCodeDecoder(decoder_);
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }
    static void record(void* context, const QrCodeResult& result) {
        static_cast<QrCodeDecoderTest*>(context)->results_.push_back(result);
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            queue_->execute(-1);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Offers the picture until the decoder takes it (it refuses while busy) and waits for its result.
    QrCodeResult decode(const QrTestPicture& picture) {
        std::uint8_t* buffer = nullptr;
        EXPECT_TRUE(pumpUntil(
            [&] { return (buffer = decoder_->acquireInputBuffer(picture.width, picture.height)); }));
        if (buffer == nullptr) {
            return {};
        }
        std::copy(picture.pixels.begin(), picture.pixels.end(), buffer);
        const std::size_t before = results_.size();
        decoder_->submitInputBuffer();
        EXPECT_TRUE(pumpUntil([&] { return results_.size() > before; }));
        return results_.empty() ? QrCodeResult{} : results_.back();
    }

    sys::TaskQueueManaged* queue_ = nullptr;
    QrCodeDecoder* decoder_ = nullptr;
    std::vector<QrCodeResult> results_;
};

TEST_F(QrCodeDecoderTest, LabelsReadTurnedBlurredSmallAndInverted) {
    const std::wstring label = L"MAC:00075FABCD01 SN:123456789012345678 WLAN:12345678901234567890";
    const QrTestPicture qr = qrTestLabel(ZXing::BarcodeFormat::QRCode, label, 4);
    struct Case {
        const char* what;
        QrTestPicture picture;
    };
    const Case cases[] = {
        {"plain", qr},
        {"a quarter turn", qrTestRotated(qr, 90)},
        {"turned 30 degrees", qrTestRotated(qr, 30)},
        {"blurred", qrTestBlurred(qr, 1)},
        {"small (2 pixels a module)", qrTestLabel(ZXing::BarcodeFormat::QRCode, label, 2)},
        {"light modules on a dark ground", qrTestInverted(qr)},
        {"Data Matrix", qrTestLabel(ZXing::BarcodeFormat::DataMatrix, label, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QrCodeResult result = decode(c.picture);
        EXPECT_EQ(result.status, QrCodeStatus::Read);
        EXPECT_STREQ(result.text, "MAC:00075FABCD01 SN:123456789012345678 WLAN:12345678901234567890");
    }
}

TEST_F(QrCodeDecoderTest, NonAsciiLongTextsAndPicturesWithoutCode) {
    const QrCodeResult umlaut = decode(qrTestLabel(ZXing::BarcodeFormat::QRCode, L"Gr\u00fc\u00dfe", 4));
    EXPECT_EQ(umlaut.status, QrCodeStatus::Read);
    EXPECT_STREQ(umlaut.text, "Gr??e");

    const QrCodeResult longText =
        decode(qrTestLabel(ZXing::BarcodeFormat::QRCode, std::wstring(300, L'A'), 3));
    EXPECT_EQ(longText.status, QrCodeStatus::Read);
    EXPECT_EQ(std::string(longText.text), std::string(255, 'A'));

    // A blank picture reads nothing; the text of the last read stays.
    QrTestPicture blank{200, 200, std::vector<std::uint8_t>(200 * 200, 200)};
    const QrCodeResult none = decode(blank);
    EXPECT_EQ(none.status, QrCodeStatus::NotFound);
    EXPECT_EQ(std::string(none.text), std::string(255, 'A'));
}

struct QrTestSubscriber {
    QrCodeDecoder* decoder = nullptr;
    int calls = 0;
    bool leaveOnCall = false;
    static void callback(void* context, const QrCodeResult&) {
        auto* self = static_cast<QrTestSubscriber*>(context);
        ++self->calls;
        if (self->leaveOnCall) {
            self->decoder->unsubscribe(&QrTestSubscriber::callback, self);
        }
    }
};

TEST_F(QrCodeDecoderTest, UnsubscribingInsideACallbackAndStoppingWithAResultQueued) {
    QrTestSubscriber leaving{decoder_, 0, true};
    QrTestSubscriber staying{decoder_, 0, false};
    ASSERT_TRUE(decoder_->subscribe(&QrTestSubscriber::callback, &leaving));
    ASSERT_TRUE(decoder_->subscribe(&QrTestSubscriber::callback, &staying));
    const QrTestPicture qr = qrTestLabel(ZXing::BarcodeFormat::QRCode, L"x", 4);
    decode(qr);
    decode(qr);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(staying.calls, 2);

    // A result that is queued when the decoder stops is never delivered.
    std::uint8_t* buffer = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (buffer = decoder_->acquireInputBuffer(qr.width, qr.height)); }));
    std::copy(qr.pixels.begin(), qr.pixels.end(), buffer);
    const std::size_t before = results_.size();
    decoder_->submitInputBuffer();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (queue_->usedBytes() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    destroyQrCodeDecoder(decoder_);
    decoder_ = createQrCodeDecoder(nullptr, queue_);
    queue_->execute(-1);
    EXPECT_EQ(results_.size(), before);
    EXPECT_EQ(staying.calls, 2);
}

} // namespace
} // namespace devicemanagement
