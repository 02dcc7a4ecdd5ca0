// Live video as a client sees it: each payload format's packets carry sound RTP headers, reassemble into
// exactly the access units the encoder made, and decode with libavcodec into the moving test pattern.
#include "camsim/h264_packetizer.h"
#include "camsim/h265_packetizer.h"
#include "camsim/jpeg_packetizer.h"
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"
#include "support/av_decoder.h"
#include "support/rtp_reassembler.h"
#include "video/video_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace camsim {
namespace {

using test::AvDecoder;
using test::Reassembler;
using test::RtpPacketView;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kMaxPayload = 600;

std::unique_ptr<RtpPacketizer> packetizerFor(VideoCodec codec, uint32_t ssrc) {
    switch (codec) {
    case VideoCodec::H264:
        return std::make_unique<H264Packetizer>(kPayloadTypeH264, ssrc, kMaxPayload);
    case VideoCodec::H265:
        return std::make_unique<H265Packetizer>(kPayloadTypeH265, ssrc, kMaxPayload);
    case VideoCodec::Jpeg:
        return std::make_unique<JpegPacketizer>(kPayloadTypeJpeg, ssrc, kMaxPayload);
    }
    return nullptr;
}

// Mean luma of the moving box's centre in a decoded picture.
int boxCentreLuma(const test::DecodedPicture& picture, const TestPattern& pattern, int64_t frame) {
    const int top = std::max(0, pattern.height() * 3 / 8 - TestPattern::kBoxSize / 2);
    const int x = pattern.boxLeft(frame) + TestPattern::kBoxSize / 2;
    const int y = top + TestPattern::kBoxSize / 2;
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            sum += picture.luma[static_cast<size_t>(y + dy) * picture.width + x + dx];
        }
    }
    return sum / 25;
}

struct FormatCase {
    VideoCodec codec;
    uint8_t payloadType;
    bool expectsAggregation; // parameter sets travel together
};

class RtpFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RtpFormatTest, PacketsReassembleIntoTheEncodedUnitsAndDecode) {
    const FormatCase c = GetParam();
    std::string error;
    auto encoder = VideoEncoder::create(c.codec, kWidth, kHeight, 10, &error);
    ASSERT_TRUE(encoder) << error;
    auto packetizer = packetizerFor(c.codec, 0x11223344);
    TestPattern pattern(kWidth, kHeight, 1);
    AvDecoder direct(c.codec);
    AvDecoder viaRtp(c.codec);
    ASSERT_TRUE(direct.ok() && viaRtp.ok());
    Reassembler reassembler(c.codec);

    uint16_t expectedSequence = packetizer->nextSequence();
    int decodedFrames = 0;
    YuvFrame frame;
    for (int64_t n = 0; n < 12; ++n) {
        pattern.render(n, frame);
        const Bytes unit = encoder->encode(frame, n == 6);
        ASSERT_FALSE(unit.empty()) << "frame " << n;
        std::vector<Bytes> packets;
        ASSERT_TRUE(
            packetizer->packetize(unit.data(), unit.size(), static_cast<uint32_t>(9000 * n),
                                  [&](const uint8_t* p, size_t s) { packets.emplace_back(p, p + s); }));
        ASSERT_FALSE(packets.empty());
        for (size_t i = 0; i < packets.size(); ++i) {
            RtpPacketView view;
            ASSERT_TRUE(test::parseRtp(packets[i], view));
            EXPECT_LE(view.payloadSize, kMaxPayload);
            EXPECT_EQ(view.payloadType, c.payloadType);
            EXPECT_EQ(view.ssrc, 0x11223344u);
            EXPECT_EQ(view.timestamp, static_cast<uint32_t>(9000 * n));
            EXPECT_EQ(view.sequence, expectedSequence++) << "sequence numbers run on across frames";
            EXPECT_EQ(view.marker, i + 1 == packets.size()) << "only the last packet of a frame is marked";
            ASSERT_TRUE(reassembler.add(view)) << reassembler.error();
        }
        const Bytes rebuilt = reassembler.take();
        const auto expected = direct.decode(unit);
        const auto actual = viaRtp.decode(rebuilt);
        ASSERT_EQ(actual.size(), expected.size()) << "frame " << n;
        for (size_t k = 0; k < actual.size(); ++k) {
            ASSERT_EQ(actual[k].width, kWidth);
            ASSERT_EQ(actual[k].height, kHeight);
            EXPECT_EQ(actual[k].luma, expected[k].luma)
                << "frame " << n << " differs after the trip over RTP";
            EXPECT_GT(boxCentreLuma(actual[k], pattern, n), 200)
                << "the box is not where frame " << n << " has it";
            ++decodedFrames;
        }
    }
    EXPECT_GE(decodedFrames, 10);
    EXPECT_GT(reassembler.fragments, 0) << "key frames are larger than one packet";
    if (c.expectsAggregation) {
        EXPECT_GT(reassembler.aggregates, 0) << "parameter sets should share a packet";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RtpFormatTest,
                         ::testing::Values(FormatCase{VideoCodec::H264, 35, true},
                                           FormatCase{VideoCodec::H265, 102, true},
                                           FormatCase{VideoCodec::Jpeg, 26, false}),
                         [](const auto& info) {
                             return std::string(info.param.codec == VideoCodec::H264   ? "H264"
                                                : info.param.codec == VideoCodec::H265 ? "H265"
                                                                                       : "Jpeg");
                         });

Bytes encodedJpeg(int width, int height) {
    auto encoder = VideoEncoder::create(VideoCodec::Jpeg, width, height, 10);
    YuvFrame frame;
    TestPattern(width, height).render(0, frame);
    return encoder->encode(frame, true);
}

// Replaces the first occurrence of a two-byte marker.
Bytes withMarker(Bytes jpeg, uint8_t from, uint8_t to) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == from) {
            jpeg[i + 1] = to;
            break;
        }
    }
    return jpeg;
}

TEST(RtpPacketizers, SequenceNumbersStartAtRandom) {
    std::set<uint16_t> starts;
    for (int i = 0; i < 8; ++i) {
        starts.insert(H264Packetizer(kPayloadTypeH264, 1).nextSequence());
    }
    EXPECT_GT(starts.size(), 1u) << "every packetizer started at " << *starts.begin();
}

TEST(RtpPacketizers, RefuseUnitsTheirFormatCannotCarry) {
    const Bytes jpeg = encodedJpeg(kWidth, kHeight);
    ASSERT_FALSE(jpeg.empty());
    Bytes sixteenBitTables = jpeg;
    for (size_t i = 0; i + 4 < sixteenBitTables.size(); ++i) {
        if (sixteenBitTables[i] == 0xFF && sixteenBitTables[i + 1] == 0xDB) {
            sixteenBitTables[i + 4] |= 0x10;
            break;
        }
    }
    Bytes restartInterval = {0xFF, 0xD8, 0xFF, 0xDD, 0x00, 0x04, 0x00, 0x08};
    restartInterval.insert(restartInterval.end(), jpeg.begin() + 2, jpeg.end());

    struct Case {
        const char* what;
        VideoCodec codec;
        Bytes unit;
    };
    const Case cases[] = {
        {"H.264 without start code", VideoCodec::H264, {0x65, 0x88, 0x84, 0x00}},
        {"H.265 unit shorter than its header", VideoCodec::H265, {0, 0, 1, 0x40}},
        {"not a JPEG", VideoCodec::Jpeg, {0x00, 0x01, 0x02, 0x03, 0x04}},
        {"progressive JPEG", VideoCodec::Jpeg, withMarker(jpeg, 0xC0, 0xC2)},
        {"JPEG size not in blocks of 8", VideoCodec::Jpeg, encodedJpeg(324, 240)},
        {"JPEG with 16-bit tables", VideoCodec::Jpeg, sixteenBitTables},
        {"JPEG with restart interval", VideoCodec::Jpeg, restartInterval},
        {"JPEG cut inside its headers", VideoCodec::Jpeg, Bytes(jpeg.begin(), jpeg.begin() + 100)},
    };
    for (const Case& c : cases) {
        auto packetizer = packetizerFor(c.codec, 1);
        int packets = 0;
        EXPECT_FALSE(packetizer->packetize(c.unit.data(), c.unit.size(), 0, [&](const uint8_t*, size_t) {
            ++packets;
        })) << c.what;
        EXPECT_EQ(packets, 0) << c.what;
    }
}

// A line given access units encoded beforehand sends them in turn, from the first again after the last,
// instead of encoding its pictures: a viewer decodes exactly those pictures.
TEST(VideoHub, ALineWithEncodedUnitsPlaysThemInTurn) {
    std::string error;
    auto encoder = VideoEncoder::create(VideoCodec::H264, kWidth, kHeight, 25, &error);
    ASSERT_TRUE(encoder) << error;
    const TestPattern pattern(kWidth, kHeight, 1);
    auto units = std::make_shared<std::vector<Bytes>>();
    YuvFrame frame;
    for (int64_t n = 0; n < 3; ++n) {
        pattern.render(n * 7, frame);
        units->push_back(encoder->encode(frame, n == 0));
        ASSERT_FALSE(units->back().empty());
    }
    VideoLine line{VideoCodec::H264, kWidth, kHeight, 25};
    line.encodedUnits = units;
    VideoHub hub({line});
    std::mutex mutex;
    std::vector<Bytes> packets;
    auto viewer = hub.subscribe(1, [&](const uint8_t* p, size_t n) {
        std::lock_guard lock(mutex);
        packets.emplace_back(p, p + n);
    });
    ASSERT_TRUE(viewer);
    Reassembler reassembler(VideoCodec::H264);
    std::vector<Bytes> received;
    size_t used = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::vector<Bytes> fresh;
        {
            std::lock_guard lock(mutex);
            fresh.assign(packets.begin() + static_cast<ptrdiff_t>(used), packets.end());
            used = packets.size();
        }
        for (const Bytes& packet : fresh) {
            RtpPacketView view;
            ASSERT_TRUE(test::parseRtp(packet, view));
            ASSERT_TRUE(reassembler.add(view)) << reassembler.error();
            if (view.marker && received.size() < 4) {
                received.push_back(reassembler.take());
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hub.unsubscribe(viewer->id);
    ASSERT_EQ(received.size(), 4u);
    AvDecoder direct(VideoCodec::H264);
    AvDecoder viaRtp(VideoCodec::H264);
    for (size_t i = 0; i < received.size(); ++i) {
        const auto expected = direct.decode((*units)[i % units->size()]);
        const auto actual = viaRtp.decode(received[i]);
        ASSERT_EQ(actual.size(), expected.size()) << i;
        for (size_t k = 0; k < actual.size(); ++k) {
            EXPECT_EQ(actual[k].luma, expected[k].luma) << "picture " << i;
        }
    }
}

struct BFrameLineCase {
    const char* name;
    VideoCodec codec;
    int bFrames;
};

class VideoHubBFrameTest : public ::testing::TestWithParam<BFrameLineCase> {};

// A line with B-frames sends its pictures in decoding order, each with the RTP timestamp of its own
// presentation time: some picture follows one shown later, every timestamp is a picture's (whole frame
// intervals from the first), none repeats, and the viewer's stream decodes.
TEST_P(VideoHubBFrameTest, PicturesGoOutInDecodingOrderWithTheirOwnTimestamps) {
    const BFrameLineCase& c = GetParam();
    VideoLine line{c.codec, kWidth, kHeight, 25};
    line.bFrames = c.bFrames;
    VideoHub hub({line});
    std::mutex mutex;
    std::vector<Bytes> packets;
    std::atomic<int> units{0};
    auto viewer = hub.subscribe(1, [&](const uint8_t* p, size_t n) {
        std::lock_guard lock(mutex);
        packets.emplace_back(p, p + n);
        units += (p[1] & 0x80) != 0 ? 1 : 0;
    });
    ASSERT_TRUE(viewer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (units < 40 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hub.unsubscribe(viewer->id);
    ASSERT_GE(units.load(), 40);

    AvDecoder decoder(c.codec);
    Reassembler reassembler(c.codec);
    std::vector<uint32_t> timestamps;
    int pictures = 0;
    for (const Bytes& packet : packets) {
        RtpPacketView view;
        ASSERT_TRUE(test::parseRtp(packet, view));
        ASSERT_TRUE(reassembler.add(view)) << reassembler.error();
        if (view.marker) {
            const auto decoded = decoder.decode(reassembler.take());
            pictures += static_cast<int>(decoded.size());
            timestamps.push_back(view.timestamp);
        }
    }
    EXPECT_GT(pictures, 0);
    bool outOfOrder = false;
    std::set<uint32_t> seen;
    for (size_t i = 0; i < timestamps.size(); ++i) {
        const uint32_t sinceFirst = timestamps[i] - timestamps[0];
        EXPECT_EQ(sinceFirst % 3600, 0u) << i;
        EXPECT_TRUE(seen.insert(timestamps[i]).second) << "repeated timestamp at unit " << i;
        outOfOrder = outOfOrder || (i > 0 && int32_t(timestamps[i] - timestamps[i - 1]) < 0);
    }
    EXPECT_EQ(outOfOrder, c.bFrames > 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, VideoHubBFrameTest,
                         ::testing::Values(BFrameLineCase{"H264", VideoCodec::H264, 0},
                                           BFrameLineCase{"H264ThreeBFrames", VideoCodec::H264, 3},
                                           BFrameLineCase{"H265FourBFrames", VideoCodec::H265, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoHub, ViewersStartOnAKeyFrameAndStopOnUnsubscribe) {
    VideoHub hub(
        {VideoLine{VideoCodec::H264, kWidth, kHeight, 25}, VideoLine{VideoCodec::Jpeg, kWidth, kHeight, 25}});
    EXPECT_FALSE(hub.subscribe(0, [](const uint8_t*, size_t) {}));
    EXPECT_FALSE(hub.subscribe(3, [](const uint8_t*, size_t) {}));

    // A second viewer joins a line that is already running and must still be able to decode at once.
    std::atomic<int> firstCount{0};
    auto first = hub.subscribe(1, [&](const uint8_t*, size_t) { ++firstCount; });
    ASSERT_TRUE(first);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (firstCount < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::mutex mutex;
    std::vector<Bytes> packets;
    auto second = hub.subscribe(1, [&](const uint8_t* p, size_t n) {
        std::lock_guard lock(mutex);
        packets.emplace_back(p, p + n);
    });
    ASSERT_TRUE(second);
    EXPECT_NE(first->ssrc, second->ssrc);
    EXPECT_EQ(second->payloadType, kPayloadTypeH264);

    AvDecoder decoder(VideoCodec::H264);
    Reassembler reassembler(VideoCodec::H264);
    int pictures = 0;
    size_t used = 0;
    while (pictures == 0 && std::chrono::steady_clock::now() < deadline) {
        std::vector<Bytes> fresh;
        {
            std::lock_guard lock(mutex);
            fresh.assign(packets.begin() + static_cast<ptrdiff_t>(used), packets.end());
            used = packets.size();
        }
        for (const Bytes& packet : fresh) {
            RtpPacketView view;
            ASSERT_TRUE(test::parseRtp(packet, view));
            ASSERT_TRUE(reassembler.add(view)) << reassembler.error();
            if (view.marker) {
                const auto decoded = decoder.decode(reassembler.take());
                // The very first access unit must decode: it is the key frame forced for the new viewer.
                ASSERT_FALSE(pictures == 0 && decoded.empty())
                    << "the new viewer did not start on a key frame";
                pictures += static_cast<int>(decoded.size());
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(pictures, 0);

    hub.unsubscribe(first->id);
    hub.unsubscribe(second->id);
    const int after = firstCount;
    size_t secondAfter;
    {
        std::lock_guard lock(mutex);
        secondAfter = packets.size();
    }
    // A fence: packets reach the viewers of a line one after another, so once a viewer that joined after the
    // two left has had packets, none of them is on its way to the two.
    std::atomic<int> fenceCount{0};
    auto fence = hub.subscribe(1, [&](const uint8_t*, size_t) { ++fenceCount; });
    ASSERT_TRUE(fence);
    const auto fenceDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fenceCount < 3 && std::chrono::steady_clock::now() < fenceDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fenceCount, 3);
    hub.unsubscribe(fence->id);
    EXPECT_EQ(firstCount, after);
    std::lock_guard lock(mutex);
    EXPECT_EQ(packets.size(), secondAfter);
}

} // namespace
} // namespace camsim
