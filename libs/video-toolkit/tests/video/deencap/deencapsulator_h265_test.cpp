#include "support/codec_fixture.h"
#include "support/deencap_checks.h"
#include "support/rtp_capture.h"
#include "support/rtp_packets.h"
#include "video/deencap/deencapsulator_h265.h"
#include "video/deencap/encoded_frame_pool.h"
#include "video/deencap/h265_parser.h"
#include "video/deencap/rtp_packet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace video {
namespace {

using test::Bytes;
using test::Codec;

TEST(DeencapsulatorH265, CameraStreamsDecodeToTheSendersPictures) {
    const struct { int width, height; } sizes[] = {{320, 240}, {640, 360}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        const test::RtpCapture capture = test::captureFromCamera(Codec::H265, size.width, size.height, 20);
        test::checkAgainstSender(Codec::H265, capture);
        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, capture.packets, Codec::H265);
        ASSERT_FALSE(frames.empty());
        const EncodedFrameDescriptor& d = frames.front().descriptor;
        EXPECT_EQ(d.info.codec, EncodedFrameInfo::CodecH265);
        EXPECT_EQ(d.info.displayWidth, uint32_t(size.width));
        EXPECT_EQ(d.info.displayHeight, uint32_t(size.height));
        EXPECT_NE(d.info.flags & EncodedFrameInfo::FlagKey, 0u);
        EXPECT_NE(d.parameterSets[EncodedFrameDescriptor::SlotVps].size, 0u);
        ASSERT_GT(frames.front().codecConfig.size(), 38u);
        EXPECT_EQ(frames.front().codecConfig[22], 3); // numOfArrays
    }
}

const char* kX265 =
    "x265enc speed-preset=ultrafast key-int-max=12 option-string=bframes=2:slices=2 ! "
    "video/x-h265,profile=main ! h265parse ! video/x-h265,stream-format=byte-stream,alignment=au";

TEST(DeencapsulatorH265, GstreamerBFramesDecodeToTheSendersPictures) {
    if (!test::haveGstreamerElement("x265enc") || !test::haveGstreamerElement("rtph265pay")) {
        GTEST_SKIP() << "GStreamer's x265enc or rtph265pay is missing";
    }
    const test::RtpCapture capture = test::captureFromGstreamer(
        "videotestsrc num-buffers=36 pattern=ball ! "
        "video/x-raw,format=I420,width=640,height=360,framerate=25/1",
        kX265, "rtph265pay mtu=700 config-interval=-1 aggregate-mode=zero-latency", 102);
    test::checkAgainstSender(Codec::H265, capture);
    test::FrontPtr front = test::makeFront();
    const auto frames = test::runFront(*front, capture.packets, Codec::H265);
    bool sawB = false;
    for (const auto& frame : frames) {
        sawB = sawB || (frame.flags & EncodedFrameInfo::FlagB) != 0;
    }
    EXPECT_TRUE(sawB);
    // A Main-profile progressive stream: hvcC bytes 1 to 6.
    const Bytes& record = frames.front().codecConfig;
    ASSERT_GT(record.size(), 7u);
    EXPECT_EQ(Bytes(record.begin() + 1, record.begin() + 7), (Bytes{0x01, 0x60, 0x00, 0x00, 0x00, 0x90}));
}

// The parameter sets give what ffprobe reports for the sender's elementary stream.
TEST(DeencapsulatorH265, ParameterSetsAgreeWithFfprobe) {
    if (!test::haveGstreamerElement("x265enc") || !test::haveFfprobe()) {
        GTEST_SKIP() << "x265enc or ffprobe is missing";
    }
    const test::RtpCapture capture = test::captureFromGstreamer(
        "videotestsrc num-buffers=3 ! video/x-raw,format=I420,width=720,height=404,framerate=30/1", kX265,
        "rtph265pay config-interval=-1", 102);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    const std::string probe = test::ffprobeSummary(capture.accessUnits[0]);

    H265StreamParser parser;
    H265ParameterSetInfo info;
    const Bytes& unit = capture.accessUnits[0];
    // Annex B -> one parse per unit.
    size_t at = 0;
    std::vector<size_t> starts;
    while (at + 3 < unit.size()) {
        if (unit[at] == 0 && unit[at + 1] == 0 && unit[at + 2] == 1) {
            starts.push_back(at + 3);
            at += 3;
        } else {
            ++at;
        }
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] - 3 : unit.size();
        while (end > starts[i] && unit[end - 1] == 0) {
            --end;
        }
        ASSERT_TRUE(parser.parseNalUnit(unit.data() + starts[i], end - starts[i]));
    }
    const H265SequenceParameterSet* sps = parser.sequenceParameterSet(0);
    ASSERT_NE(sps, nullptr);
    H265PictureGeometry geometry;
    ASSERT_TRUE(parser.pictureGeometry(geometry));
    char expected[256];
    std::snprintf(expected, sizeof(expected), "profile=%s\nwidth=%u\nheight=%u\nr_frame_rate=%d/1\n",
                  sps->profileTierLevel.general_profile_idc == 1 ? "Main" : "?", geometry.width,
                  geometry.height, int(parser.frameRate(0) + 0.5));
    EXPECT_EQ(probe, expected);
}

class H265Packets : public test::CodecFixture<deencap::DeencapsulatorH265> {
protected:
    bool feed(const Bytes& payload, bool marker, uint32_t timestamp = 1000) {
        test::PacketFields fields;
        fields.payloadType = 102;
        fields.sequence = sequence++;
        fields.timestamp = timestamp;
        fields.marker = marker;
        return feedPacket(test::rtpPacket(fields, payload));
    }
    Bytes pop() { return popFrame().bytes; }

    deencap::DeencapsulatorH265& h265 = codec;
    uint16_t sequence = 7;
};

TEST_F(H265Packets, AggregationAndFragmentationEdges) {
    // AUD (type 35) units are accepted without a parameter set; TID field 0 counts as TemporalId 0.
    const struct {
        const char* name;
        Bytes payload;
        bool accepted;
        Bytes units;
    } cases[] = {
        {"aggregation with 7 bytes", {0x60, 0x01, 0, 3, 0x46, 0x01, 0x50, 0, 0}, false, {}},
        {"aggregation unit of size 1", {0x60, 0x01, 0, 1, 0x46, 0, 3, 0x46, 0x01, 0x50}, false, {}},
        {"one trailing byte",
         {0x60, 0x01, 0, 3, 0x46, 0x01, 0x50, 0, 3, 0x46, 0x01, 0x50, 0xEE},
         true,
         {0, 0, 0, 3, 0x46, 0x01, 0x50, 0, 0, 0, 3, 0x46, 0x01, 0x50}},
        {"end of sequence dropped", {0x48, 0x01, 0x00}, true, {}},
        {"TID field 0", {0x46, 0x00, 0x50}, true, {0, 0, 0, 3, 0x46, 0x01, 0x50}},
        {"fragment with S and E", {0x62, 0x01, 0xE3, 0x11}, false, {}},
        {"fragment without an FU payload", {0x62, 0x01, 0x83}, false, {}},
        {"end fragment without a start", {0x62, 0x01, 0x43, 0x11}, false, {}},
    };
    uint32_t timestamp = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        timestamp += 3000;
        EXPECT_EQ(feed(c.payload, true, timestamp), c.accepted);
        EXPECT_EQ(pop(), c.units);
    }
}

TEST_F(H265Packets, FragmentReassemblyAndMarkerInsideAFragment) {
    EXPECT_TRUE(feed({0x62, 0x01, 0x80 | 35, 0x50}, false));
    EXPECT_TRUE(feed({0x62, 0x01, 0x40 | 35, 0x51}, true));
    EXPECT_EQ(pop(), (Bytes{0, 0, 0, 4, 0x46, 0x01, 0x50, 0x51}));

    EXPECT_TRUE(feed({0x62, 0x01, 0x80 | 35, 0x50}, false, 2000));
    EXPECT_FALSE(feed({0x62, 0x01, 35, 0x51}, true, 2000)); // marker inside the unit
    deencap::EncodedFrame* frame = nullptr;
    ASSERT_TRUE(h265.PopCompletedFrame(frame));
    EXPECT_EQ(frame->pictureType, PictureType::None);
    factory.releaseFrame(frame);
}

TEST(H265Parser, HvccRecordSizes) {
    const Bytes vps(24, 0x40), sps(42, 0x42), pps(7, 0x44);
    H265ParameterSetInfo info;
    ASSERT_TRUE(info.vps.assign(vps.data(), vps.size()));
    ASSERT_TRUE(info.sps.assign(sps.data(), sps.size()));
    ASSERT_TRUE(info.pps.assign(pps.data(), pps.size()));
    uint8_t record[128];
    EXPECT_EQ(writeHvccExtraData(info, record, sizeof(record)), 111u);
    const Bytes longSps(60, 0x42);
    ASSERT_TRUE(info.sps.assign(longSps.data(), longSps.size()));
    EXPECT_EQ(writeHvccExtraData(info, record, sizeof(record)), 0u); // 129 bytes
    EXPECT_EQ(hvccExtraDataSize(info), 129u);

    // No partial record: a unit that is missing, or too long for the record's 16-bit length, gives none.
    const Bytes tooLong(0x10000, 0x42);
    EXPECT_FALSE(info.sps.assign(tooLong.data(), tooLong.size()));
    Bytes big(1024);
    EXPECT_EQ(writeHvccExtraData(info, big.data(), big.size()), 0u);
    info.sps.clear();
    EXPECT_EQ(hvccExtraDataSize(info), 0u);
}

// An SPS of several hundred bytes (explicit scaling lists give 515) is kept, and the hvcC record handed
// out carries it whole.
TEST(DeencapsulatorH265, LongParameterSetsGiveTheWholeHvccRecord) {
    if (!test::haveGstreamerElement("x265enc") || !test::haveGstreamerElement("rtph265pay")) {
        GTEST_SKIP() << "GStreamer's x265enc or rtph265pay is missing";
    }
    test::RtpCapture capture = test::captureFromGstreamer(
        "videotestsrc num-buffers=3 ! video/x-raw,format=I420,width=320,height=240,framerate=25/1", kX265,
        "rtph265pay config-interval=-1 aggregate-mode=none", 102);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    constexpr size_t kRtpHeader = 12;
    size_t padded = 0;
    for (Bytes& packet : capture.packets) {
        if (packet.size() > kRtpHeader && ((packet[kRtpHeader] >> 1) & 0x3F) == H265NalSps) {
            // Bytes after the fields the parser reads, as a long scaling list would leave them.
            packet.insert(packet.end(), 480, 0xA5);
            ++padded;
        }
    }
    ASSERT_GT(padded, 0u);
    test::FrontPtr front = test::makeFront();
    const auto frames = test::runFront(*front, capture.packets, Codec::H265);
    ASSERT_FALSE(frames.empty());
    const test::DeliveredFrame& frame = frames.front();
    const Bytes& vps = frame.parameterSets[EncodedFrameDescriptor::SlotVps];
    const Bytes& sps = frame.parameterSets[EncodedFrameDescriptor::SlotSps];
    const Bytes& pps = frame.parameterSets[EncodedFrameDescriptor::SlotPps];
    EXPECT_GT(sps.size(), 480u);
    ASSERT_EQ(frame.codecConfig.size(), 38u + vps.size() + sps.size() + pps.size());
    // The SPS array: after the VPS array, 5 bytes of array header, then the unit.
    const size_t spsAt = 23 + 5 + vps.size() + 5;
    EXPECT_EQ(Bytes(frame.codecConfig.begin() + spsAt, frame.codecConfig.begin() + spsAt + sps.size()), sps);
}

TEST(H265Parser, SliceWithUnknownPpsFails) {
    H265StreamParser parser;
    H265ParameterSetInfo info;
    // One TRAIL_R slice (type 1) naming PPS 0 that was never seen.
    const Bytes unit = {0, 0, 0, 4, 0x02, 0x01, 0xC0, 0x80};
    EXPECT_FALSE(parser.parseAccessUnit(unit.data(), unit.size(), info));
    const Bytes overrun = {0, 0, 0, 9, 0x02, 0x01};
    EXPECT_FALSE(parser.parseAccessUnit(overrun.data(), overrun.size(), info));
}

} // namespace
} // namespace video
