#include "support/codec_fixture.h"
#include "support/deencap_checks.h"
#include "support/rtp_capture.h"
#include "support/rtp_packets.h"
#include "video/deencap/deencapsulator_jpeg.h"
#include "video/deencap/encoded_frame_pool.h"
#include "video/deencap/rtp_packet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace video {
namespace {

using test::Bytes;
using test::Codec;

TEST(DeencapsulatorJpeg, CameraStreamsDecodeToTheSendersPictures) {
    const struct { int width, height; } sizes[] = {{320, 240}, {640, 360}, {1280, 720}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        const test::RtpCapture capture = test::captureFromCamera(Codec::Jpeg, size.width, size.height, 8);
        test::checkAgainstSender(Codec::Jpeg, capture);
    }
}

// GStreamer's rtpjpegpay sends Q 255 with the tables of its JPEG encoder; libjpeg's quality 50 tables are the
// ones RFC 2435 derives for Q = 50. The same stream with the tables left out and Q = 50 (as a sender that
// uses the RFC's tables may send it) must give the same pictures.
TEST(DeencapsulatorJpeg, GstreamerInBandAndQualityFactorTablesGiveTheSendersPictures) {
    if (!test::haveGstreamerElement("jpegenc") || !test::haveGstreamerElement("rtpjpegpay")) {
        GTEST_SKIP() << "GStreamer's jpegenc or rtpjpegpay is missing";
    }
    const test::RtpCapture inBand = test::captureFromGstreamer(
        "videotestsrc num-buffers=6 pattern=ball ! video/x-raw,format=I420,width=640,height=480",
        "jpegenc quality=50", "rtpjpegpay mtu=1200", 26);
    test::checkAgainstSender(Codec::Jpeg, inBand);

    constexpr size_t kTablesAt = 12 + 8 + 4; // RTP header, main header, table header
    uint8_t q50[deencap::DeencapsulatorJpeg::kTableBytes];
    deencap::DeencapsulatorJpeg::makeQuantTables(50, q50);
    test::RtpCapture quality = inBand;
    size_t firstPackets = 0;
    for (Bytes& packet : quality.packets) {
        ASSERT_GT(packet.size(), 20u);
        const bool first = packet[13] == 0 && packet[14] == 0 && packet[15] == 0;
        if (!first) {
            continue;
        }
        ++firstPackets;
        ASSERT_EQ(packet[17], 255); // Q
        ASSERT_GE(packet.size(), kTablesAt + sizeof(q50));
        EXPECT_EQ(std::memcmp(packet.data() + kTablesAt, q50, sizeof(q50)), 0);
        packet[17] = 50;
        packet.erase(packet.begin() + kTablesAt - 4, packet.begin() + kTablesAt + sizeof(q50));
    }
    EXPECT_EQ(firstPackets, quality.accessUnits.size());
    test::checkAgainstSender(Codec::Jpeg, quality);
}

// FFmpeg's RTP/JPEG sender sends a single 64-byte table with Q 255 when the luminance and chrominance tables
// are equal (its encoder's default): that table serves both components.
TEST(DeencapsulatorJpeg, FfmpegSingleInBandTableGivesTheSendersPictures) {
    const test::RtpCapture capture = test::captureFromFfmpeg(
        "testsrc=size=320x240:rate=10", "-pix_fmt yuvj420p -c:v mjpeg -huffman default -q:v 4", 4, "jpg");
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    ASSERT_FALSE(capture.packets.empty());
    const Bytes& first = capture.packets.front();
    ASSERT_GT(first.size(), 12u + 8u + 4u);
    EXPECT_EQ(first[12 + 5], 255);                                  // Q
    EXPECT_EQ((size_t(first[12 + 10]) << 8) | first[12 + 11], 64u); // one table
    test::checkAgainstSender(Codec::Jpeg, capture);
}

// An independent encoder's picture with restart markers (libjpeg-turbo's cjpeg, quality 50, a restart
// interval of one MCU row), sent as type 65 with Q 50 and the restart header: the rebuilt image decodes to
// the same picture.
TEST(DeencapsulatorJpeg, RestartMarkersGiveTheEncodersPicture) {
    if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cjpeg is missing";
    }
    constexpr int kWidth = 320, kHeight = 240;
    char ppm[] = "/tmp/kv-restart-XXXXXX";
    const int fd = mkstemp(ppm);
    ASSERT_GE(fd, 0);
    std::string image = "P6\n320 240\n255\n";
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image += char(x * 255 / kWidth);
            image += char((x ^ y) & 0xFF);
            image += char(y * 255 / kHeight);
        }
    }
    ASSERT_EQ(write(fd, image.data(), image.size()), ssize_t(image.size()));
    close(fd);
    const std::string jpegPath = std::string(ppm) + ".jpg";
    const std::string command = std::string("cjpeg -quality 50 -restart 1 -outfile ") + jpegPath + " " + ppm;
    ASSERT_EQ(std::system(command.c_str()), 0);
    FILE* file = std::fopen(jpegPath.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Bytes jpeg;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        jpeg.push_back(uint8_t(c));
    }
    std::fclose(file);
    unlink(ppm);
    unlink(jpegPath.c_str());

    // The restart interval from DRI and the scan data after SOS.
    uint32_t interval = 0;
    size_t scanAt = 0;
    for (size_t at = 2; at + 4 <= jpeg.size() && scanAt == 0;) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (marker == 0xDD) {
            interval = (uint32_t(jpeg[at + 4]) << 8) | jpeg[at + 5];
        }
        if (marker == 0xDA) {
            scanAt = at + 2 + length;
        }
        at += 2 + length;
    }
    ASSERT_NE(interval, 0u);
    ASSERT_NE(scanAt, 0u);

    EncodedFramePool pool(utils::defaultHeap());
    EncodedFrameFactory factory(&pool);
    deencap::DeencapsulatorJpeg deencapsulator(&factory);
    constexpr size_t kChunk = 900;
    uint16_t sequence = 1;
    for (size_t at = scanAt; at < jpeg.size(); at += kChunk) {
        const size_t n = std::min(kChunk, jpeg.size() - at);
        const uint32_t offset = uint32_t(at - scanAt);
        Bytes payload = {
            0,          uint8_t(offset >> 16), uint8_t(offset >> 8),   uint8_t(offset),   65,   50,
            kWidth / 8, kHeight / 8,           uint8_t(interval >> 8), uint8_t(interval), 0xFF, 0xFF};
        payload.insert(payload.end(), jpeg.begin() + ptrdiff_t(at), jpeg.begin() + ptrdiff_t(at + n));
        test::PacketFields fields;
        fields.payloadType = 26;
        fields.sequence = sequence++;
        fields.timestamp = 3600;
        fields.marker = at + n == jpeg.size();
        const Bytes bytes = test::rtpPacket(fields, payload);
        deencap::RtpPacket packet;
        packet.Parse(bytes.data(), bytes.size());
        bool gap = false;
        ASSERT_TRUE(deencapsulator.ProcessPacket(packet, 0, gap));
    }
    deencap::EncodedFrame* frame = nullptr;
    ASSERT_TRUE(deencapsulator.PopCompletedFrame(frame));
    auto* dynamic = static_cast<DynamicEncodedFrame*>(frame);
    const Bytes rebuilt(dynamic->data(), dynamic->data() + dynamic->size);
    factory.releaseFrame(frame);
    test::PictureDecoder original(Codec::Jpeg);
    test::PictureDecoder ours(Codec::Jpeg);
    const auto expected = original.decode(jpeg, 0);
    const auto got = ours.decode(rebuilt, 0);
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].checksum, expected[0].checksum);
}

TEST(DeencapsulatorJpeg, QualityFactorTables) {
    uint8_t tables[128];
    deencap::DeencapsulatorJpeg::makeQuantTables(50,
                                                 tables); // scale 100: Tables K.1 and K.2 in zig-zag order
    EXPECT_EQ(Bytes(tables, tables + 8), (Bytes{16, 11, 12, 14, 12, 10, 16, 14}));
    EXPECT_EQ(tables[63], 99);
    EXPECT_EQ(Bytes(tables + 64, tables + 68), (Bytes{17, 18, 18, 24}));
    deencap::DeencapsulatorJpeg::makeQuantTables(100, tables);
    EXPECT_EQ(tables[0], 1); // (2 x 16 + 50) / 100 = 0, raised to 1
    deencap::DeencapsulatorJpeg::makeQuantTables(1, tables);
    EXPECT_EQ(tables[0], 255); // 5000 x 16 / 100, limited
}

class JpegPackets : public test::CodecFixture<deencap::DeencapsulatorJpeg> {
protected:
    void feed(const Bytes& bytes) { EXPECT_TRUE(feedPacket(bytes)); }
    Bytes packet(const Bytes& payload, bool marker = true, const Bytes& extension = {}) {
        test::PacketFields fields;
        fields.payloadType = 26;
        fields.sequence = sequence++;
        fields.timestamp = 9000u * sequence;
        fields.marker = marker;
        Bytes bytes = test::rtpPacket(fields, {});
        if (!extension.empty()) {
            bytes[0] |= 0x10;
            bytes.insert(bytes.end(), extension.begin(), extension.end());
        }
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }
    // The completed image, or empty when none (or one without picture type) came out.
    Bytes pop() {
        const Popped popped = popFrame();
        return popped.pictureType != PictureType::None ? popped.bytes : Bytes{};
    }
    static bool contains(const Bytes& image, const Bytes& wanted) {
        return std::search(image.begin(), image.end(), wanted.begin(), wanted.end()) != image.end();
    }
    deencap::DeencapsulatorJpeg& jpeg = codec;
    uint16_t sequence = 1;
};

TEST_F(JpegPackets, HeadersAndTables) {
    const Bytes scan = {0x12, 0x34, 0xFF, 0xD9};
    auto payload = [&](Bytes head) {
        head.insert(head.end(), scan.begin(), scan.end());
        return head;
    };
    Bytes tables128 = {0, 0, 0, 128};
    tables128.resize(4 + 128, 7);
    const struct {
        const char* name;
        Bytes payload;
        bool image;
        Bytes mustContain;
    } cases[] = {
        {"Q 50, type 1",
         payload({0, 0, 0, 0, 1, 50, 80, 60}),
         true,
         {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x01, 0x22}},
        {"type 2 fails", payload({0, 0, 0, 0, 2, 50, 80, 60}), false, {}},
        {"type 65 with restart interval 64",
         payload({0, 0, 0, 0, 65, 50, 80, 60, 0, 64, 0xFF, 0xFF}),
         true,
         {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x40}},
        {"type 65 without its restart header", {0, 0, 0, 0, 65, 50, 80, 60, 0, 64}, false, {}},
        {"Q 128 before its tables", payload({0, 0, 0, 0, 0, 128, 80, 60, 0, 0, 0, 0}), false, {}},
        {"Q 128 tables arrive",
         payload([&] {
             Bytes h = {0, 0, 0, 0, 0, 128, 80, 60};
             h.insert(h.end(), tables128.begin(), tables128.end());
             return h;
         }()),
         true,
         {0xFF, 0xDB, 0x00, 0x43, 0x00, 7, 7, 7}},
        {"Q 128 reuses them",
         payload({0, 0, 0, 0, 0, 128, 80, 60, 0, 0, 0, 0}),
         true,
         {0xFF, 0xDB, 0x00, 0x43, 0x01, 7}},
        {"table length 192 fails", payload({0, 0, 0, 0, 0, 255, 80, 60, 0, 0, 0, 192}), false, {}},
        {"table precision bit fails", payload({0, 0, 0, 0, 0, 200, 80, 60, 0, 1, 0, 0}), false, {}},
        {"Q 254 tables are kept too",
         payload([&] {
             Bytes h = {0, 0, 0, 0, 0, 254, 80, 60};
             h.insert(h.end(), tables128.begin(), tables128.end());
             return h;
         }()),
         true,
         {0xFF, 0xDB}},
        {"no size and no saved SOF0", payload({0, 0, 0, 0, 0, 50, 0, 0}), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feed(packet(c.payload));
        const Bytes image = pop();
        EXPECT_EQ(!image.empty(), c.image);
        if (c.image) {
            EXPECT_EQ(Bytes(image.begin(), image.begin() + 2), (Bytes{0xFF, 0xD8}));
            EXPECT_TRUE(contains(image, c.mustContain));
            EXPECT_EQ(Bytes(image.end() - 4, image.end()), scan);
        }
    }
}

TEST_F(JpegPackets, HeaderExtensionSegments) {
    // A camera extension with DQT, SOF0 (1920x1080 sampling 0x22) and one DHT: no generated SOF0 or DHT.
    const Bytes sof0 = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x04, 0x38, 0x07, 0x80, 0x03,
                        0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    Bytes block = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    block.resize(block.size() + 64, 3);
    block.insert(block.end(), sof0.begin(), sof0.end());
    block.insert(block.end(), {0xFF, 0xC4, 0x00, 0x05, 0x00, 0x00, 0x00});
    while (block.size() % 4 != 0) {
        block.push_back(0xFF); // fill bytes
    }
    // The extension header itself reads FF D8 and the length.
    Bytes extension = {0xFF, 0xD8, uint8_t((block.size() / 4) >> 8), uint8_t(block.size() / 4)};
    extension.insert(extension.end(), block.begin(), block.end());
    feed(packet({0, 0, 0, 0, 1, 50, 0, 0, 0xAB, 0xFF, 0xD9}, true, extension));
    const Bytes image = pop();
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(contains(image, sof0));
    EXPECT_TRUE(contains(image, {0xFF, 0xDA, 0x00, 0x0C})); // generated SOS
    size_t sof0Count = 0;
    size_t dhtCount = 0;
    for (size_t i = 0; i + 1 < image.size(); ++i) {
        sof0Count += image[i] == 0xFF && image[i + 1] == 0xC0;
        dhtCount += image[i] == 0xFF && image[i + 1] == 0xC4;
    }
    EXPECT_EQ(sof0Count, 1u);
    EXPECT_EQ(dhtCount, 1u);

    // The same behind a 0xABAC block; one that is too short gives no segments (and no size here).
    Bytes abac = {0xAB, 0xAC, uint8_t((block.size() / 4 + 4) >> 8), uint8_t(block.size() / 4 + 4)};
    abac.resize(16, 0);
    abac.insert(abac.end(), {0xFF, 0xD8, 0x00, 0x00});
    abac.insert(abac.end(), block.begin(), block.end());
    feed(packet({0, 0, 0, 0, 1, 50, 0, 0, 0xAB, 0xFF, 0xD9}, true, abac));
    EXPECT_TRUE(contains(pop(), sof0));
    // An image without size of its own reuses the camera's last SOF0.
    feed(packet({0, 0, 0, 0, 1, 50, 0, 0, 0xAB, 0xFF, 0xD9}));
    EXPECT_TRUE(contains(pop(), sof0));
    // A 0xABAC extension of 17 bytes (shorter than its 16-byte block and an SOI) gives no segments.
    Bytes shortAbac = {0xAB, 0xAC, 0x00, 0x03};
    shortAbac.resize(16, 0);
    feed(packet({0, 0, 0, 0, 1, 50, 10, 10, 0xAB, 0xFF, 0xD9}, true, shortAbac));
    EXPECT_FALSE(contains(pop(), {0xFF, 0xDB, 0x00, 0x43, 0x00, 3}));
}

TEST_F(JpegPackets, FragmentsLossAndMissingMarker) {
    feed(packet({0, 0, 0, 0, 1, 50, 10, 10, 0x11, 0x22}, false));
    feed(packet({0, 0, 0, 2, 1, 50, 10, 10, 0x33, 0xFF, 0xD9}, true));
    const Bytes image = pop();
    EXPECT_EQ(Bytes(image.end() - 5, image.end()), (Bytes{0x11, 0x22, 0x33, 0xFF, 0xD9}));

    // A fragment whose offset does not continue the image drops it.
    feed(packet({0, 0, 0, 0, 1, 50, 10, 10, 0x11, 0x22}, false));
    feed(packet({0, 0, 0, 7, 1, 50, 10, 10, 0x33}, true));
    EXPECT_TRUE(pop().empty());

    // A lost packet drops the image; the next one comes out marked.
    feed(packet({0, 0, 0, 0, 1, 50, 10, 10, 0x11, 0x22}, false));
    ++sequence;
    feed(packet({0, 0, 0, 4, 1, 50, 10, 10, 0x55}, true));
    EXPECT_TRUE(pop().empty());
    feed(packet({0, 0, 0, 0, 1, 50, 10, 10, 0x66}, true));
    deencap::EncodedFrame* frame = nullptr;
    ASSERT_TRUE(jpeg.PopCompletedFrame(frame));
    EXPECT_TRUE(frame->discontinuity);
    EXPECT_EQ(frame->pictureType, PictureType::Key);
    factory.releaseFrame(frame);

    // A sender that never sets the marker: the next image start ends the previous one, with an EOI added.
    feed(packet({0, 0, 0, 0, 1, 50, 10, 10, 0x77}, false));
    feed(packet({0, 0, 0, 0, 1, 50, 10, 10, 0x88}, false));
    const Bytes unmarked = pop();
    EXPECT_EQ(Bytes(unmarked.end() - 3, unmarked.end()), (Bytes{0x77, 0xFF, 0xD9}));
}

} // namespace
} // namespace video
