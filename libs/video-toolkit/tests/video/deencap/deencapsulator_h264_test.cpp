#include "support/codec_fixture.h"
#include "support/deencap_checks.h"
#include "support/rtp_capture.h"
#include "support/rtp_packets.h"
#include "video/deencap/deencapsulator_h264.h"
#include "video/deencap/encoded_frame_pool.h"
#include "video/deencap/h264_parser.h"
#include "video/deencap/rtp_deencapsulator.h"
#include "video/deencap/rtp_packet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace video {
namespace {

using test::Bytes;
using test::Codec;

TEST(DeencapsulatorH264, CameraStreamsDecodeToTheSendersPictures) {
    const struct { int width, height; } sizes[] = {{320, 240}, {640, 360}, {1280, 720}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        const test::RtpCapture capture = test::captureFromCamera(Codec::H264, size.width, size.height, 30);
        test::checkAgainstSender(Codec::H264, capture);
        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, capture.packets, Codec::H264);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().descriptor.info.displayWidth, uint32_t(size.width));
        EXPECT_EQ(frames.front().descriptor.info.displayHeight, uint32_t(size.height));
        EXPECT_EQ(frames.front().descriptor.info.codedWidth, uint32_t((size.width + 15) / 16 * 16));
        EXPECT_NE(frames.front().flags & EncodedFrameInfo::FlagKey, 0u);
        EXPECT_GT(frames.front().codecConfig.size(), 11u);
        EXPECT_EQ(frames.front().codecConfig[0], 1);
    }
}

// A 1920x1080 High-profile SPS (crop bottom 4).
const Bytes kSps1080 = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0x84, 0x00,
                        0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xCA, 0x3C, 0x60, 0xC6, 0x58};

const char* kGstSource =
    "videotestsrc num-buffers=40 pattern=ball ! video/x-raw,format=I420,width=640,height=360,framerate=25/1";

TEST(DeencapsulatorH264, GstreamerSlicesAndBFramesDecodeToTheSendersPictures) {
    if (!test::haveGstreamerElement("x264enc") || !test::haveGstreamerElement("rtph264pay")) {
        GTEST_SKIP() << "GStreamer's x264enc or rtph264pay is missing";
    }
    const test::RtpCapture capture =
        test::captureFromGstreamer(kGstSource,
                                   "x264enc bframes=2 key-int-max=12 speed-preset=ultrafast "
                                   "option-string=slices=4 ! video/x-h264,profile=high ! h264parse ! "
                                   "video/x-h264,stream-format=byte-stream,alignment=au",
                                   "rtph264pay mtu=700 config-interval=-1 aggregate-mode=zero-latency", 35);
    test::checkAgainstSender(Codec::H264, capture);
    test::FrontPtr front = test::makeFront();
    const auto frames = test::runFront(*front, capture.packets, Codec::H264);
    bool sawB = false;
    for (const auto& frame : frames) {
        sawB = sawB || (frame.flags & EncodedFrameInfo::FlagB) != 0;
    }
    EXPECT_TRUE(sawB);
}

// The SPS read from the stream gives what ffprobe reports for the sender's elementary stream.
TEST(DeencapsulatorH264, SpsAgreesWithFfprobe) {
    if (!test::haveGstreamerElement("x264enc") || !test::haveFfprobe()) {
        GTEST_SKIP() << "x264enc or ffprobe is missing";
    }
    const test::RtpCapture capture = test::captureFromGstreamer(
        "videotestsrc num-buffers=5 ! video/x-raw,format=I420,width=720,height=404,framerate=30/1",
        "x264enc ! video/x-h264,profile=high ! h264parse ! "
        "video/x-h264,stream-format=byte-stream,alignment=au",
        "rtph264pay config-interval=-1", 35);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    const std::string probe = test::ffprobeSummary(capture.accessUnits[0]);

    test::FrontPtr front = test::makeFront();
    const auto frames = test::runFront(*front, capture.packets, Codec::H264);
    ASSERT_FALSE(frames.empty());
    const Bytes& sps = frames.front().parameterSets[EncodedFrameDescriptor::SlotSps];
    ASSERT_GT(sps.size(), 1u);
    H264SequenceParameterSet parsed;
    ASSERT_TRUE(parseH264SequenceParameterSet(sps.data() + 1, sps.size() - 1, parsed));
    uint32_t dw = 0, dh = 0, cw = 0, ch = 0;
    parsed.pictureSize(dw, dh, cw, ch);
    char expected[256];
    std::snprintf(expected, sizeof(expected), "profile=%s\nwidth=%u\nheight=%u\nr_frame_rate=%d/1\n",
                  parsed.profile_idc == 100 ? "High" : "?", dw, dh, int(parsed.frameRate() + 0.5));
    EXPECT_EQ(probe, expected);
}

// Writes the fields of a hand-made SPS, most significant bit first.
class SpsWriter {
public:
    SpsWriter& bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bit((value >> i) & 1u);
        }
        return *this;
    }
    SpsWriter& ue(uint32_t value) {
        const uint64_t code = uint64_t(value) + 1;
        int length = 0;
        while ((code >> length) > 1) {
            ++length;
        }
        for (int i = 0; i < length; ++i) {
            bit(0);
        }
        for (int i = length; i >= 0; --i) {
            bit(uint32_t(code >> i) & 1u);
        }
        return *this;
    }
    Bytes finish() {
        bit(1); // rbsp_stop_one_bit
        while (used_ != 0) {
            bit(0);
        }
        return bytes_;
    }

private:
    void bit(uint32_t b) {
        if (used_ == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() = static_cast<uint8_t>(bytes_.back() | (b << (7 - used_)));
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    int used_ = 0;
};

struct SpsValues {
    uint32_t chromaFormat = 1;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t pocType = 0;
    uint32_t log2MaxPocLsbMinus4 = 2;
    uint32_t maxRefFrames = 1;
    uint32_t widthInMbsMinus1 = 19;
    uint32_t heightInMapUnitsMinus1 = 14;
    uint32_t constraintFlags = 0;
    uint32_t level = 40;
    // The VUI's max_num_reorder_frames in its bitstream restriction; -1: no VUI.
    int reorderFrames = -1;
};

// A High-profile SPS (payload after the NAL header) with the given values.
Bytes highProfileSps(const SpsValues& v) {
    SpsWriter w;
    w.bits(100, 8).bits(v.constraintFlags, 8).bits(v.level, 8).ue(0);
    w.ue(v.chromaFormat).ue(v.bitDepthLumaMinus8).ue(v.bitDepthChromaMinus8).bits(0, 1).bits(0, 1);
    w.ue(v.log2MaxFrameNumMinus4).ue(v.pocType);
    if (v.pocType == 0) {
        w.ue(v.log2MaxPocLsbMinus4);
    }
    w.ue(v.maxRefFrames).bits(0, 1).ue(v.widthInMbsMinus1).ue(v.heightInMapUnitsMinus1);
    w.bits(1, 1).bits(1, 1).bits(0, 1); // frame_mbs_only, direct_8x8, no crop
    w.bits(v.reorderFrames >= 0 ? 1 : 0, 1);
    if (v.reorderFrames >= 0) {
        // No aspect, overscan, signal type, chroma location, timing or HRD; no picture structure.
        w.bits(0, 8);
        w.bits(1, 1).bits(1, 1).ue(2).ue(1).ue(16).ue(16).ue(uint32_t(v.reorderFrames)).ue(4);
    }
    return w.finish();
}

// How many pictures the stream reorders by: its VUI's word, else none where output order is decoding
// order or the profile is intra only, else what the level's picture buffer holds at the picture's size.
TEST(H264SequenceParameterSetParser, ReorderDepthFromTheVuiOrTheLevel) {
    const struct {
        const char* name;
        SpsValues values;
        uint32_t depth;
    } cases[] = {
        {"the VUI's two", {.reorderFrames = 2}, 2},
        {"the VUI's none", {.reorderFrames = 0}, 0},
        {"order count type 2", {.pocType = 2}, 0},
        {"intra only (constraint_set3_flag)", {.constraintFlags = 0x10}, 0},
        {"level 4 at 1920x1088", {.widthInMbsMinus1 = 119, .heightInMapUnitsMinus1 = 67}, 4},
        {"level 3.1 at 1280x720", {.widthInMbsMinus1 = 79, .heightInMapUnitsMinus1 = 44, .level = 31}, 5},
        {"level 4 at 320x240: no more than 16", {}, 16},
        {"level 3 too small for 1920x1088",
         {.widthInMbsMinus1 = 119, .heightInMapUnitsMinus1 = 67, .level = 30},
         16},
        {"a level the table does not hold", {.level = 7}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes unit = highProfileSps(c.values);
        H264SequenceParameterSet sps;
        ASSERT_TRUE(parseH264SequenceParameterSet(unit.data(), unit.size(), sps));
        EXPECT_EQ(sps.reorderDepth(), c.depth);
    }
}

// Exp-Golomb values far outside the standard's ranges, including ones that turn negative as 32-bit signed
// numbers, are refused instead of wrapping into range.
TEST(H264SequenceParameterSetParser, RefusesOutOfRangeValues) {
    H264SequenceParameterSet sps;
    const Bytes valid = highProfileSps({});
    ASSERT_TRUE(parseH264SequenceParameterSet(valid.data(), valid.size(), sps));
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb, 6);
    EXPECT_EQ(sps.pic_width_in_mbs, 20);

    const struct {
        const char* name;
        SpsValues values;
    } cases[] = {
        {"chroma format 2^31", {.chromaFormat = 0x80000000u}},
        {"chroma format 4", {.chromaFormat = 4}},
        {"luma bit depth wraps to 0", {.bitDepthLumaMinus8 = 0xFFFFFFF8u}},
        {"luma bit depth overflows", {.bitDepthLumaMinus8 = 0x7FFFFFFFu}},
        {"chroma bit depth 15", {.bitDepthChromaMinus8 = 7}},
        {"frame number bits wrap", {.log2MaxFrameNumMinus4 = 0xFFFFFFFCu}},
        {"order count bits wrap to 0", {.log2MaxPocLsbMinus4 = 0xFFFFFFFCu}},
        {"order count bits overflow", {.log2MaxPocLsbMinus4 = 0x7FFFFFFEu}},
        {"order count bits 17", {.log2MaxPocLsbMinus4 = 13}},
        {"order count type 2^31", {.pocType = 0x80000000u}},
        {"reference frames turn negative", {.maxRefFrames = 0x80000000u}},
        {"width wraps to 0", {.widthInMbsMinus1 = 0xFFFFFFFEu}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes unit = highProfileSps(c.values);
        EXPECT_FALSE(parseH264SequenceParameterSet(unit.data(), unit.size(), sps));
    }
}

// Parameter sets longer than the old fixed slots (x264 with custom quantisation matrices sends a 173-byte
// PPS; scaling lists make SPSs of several hundred bytes) are kept and handed out with the whole AVCC record.
TEST(DeencapsulatorH264, LongParameterSetsGiveTheWholeAvccRecord) {
    for (size_t ppsSize : {size_t(65), size_t(173), size_t(4000)}) {
        SCOPED_TRACE(ppsSize);
        // nal_ref_idc 1: the header bytes as the de-encapsulator writes them.
        Bytes sps = kSps1080;
        sps.resize(600, 0x5A);
        sps[0] = 0x27;
        Bytes pps(ppsSize, 0xA5);
        pps[0] = 0x28;
        test::PacketFields fields;
        fields.sequence = 7;
        fields.timestamp = 3000;
        std::vector<Bytes> packets = {test::rtpPacket(fields, sps)};
        ++fields.sequence;
        packets.push_back(test::rtpPacket(fields, pps));
        ++fields.sequence;
        fields.marker = true;
        packets.push_back(test::rtpPacket(fields, {0x65, 0x88, 0x80}));

        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, packets, Codec::H264);
        ASSERT_EQ(frames.size(), 1u);
        const test::DeliveredFrame& frame = frames.front();
        EXPECT_EQ(frame.parameterSets[EncodedFrameDescriptor::SlotSps], sps);
        EXPECT_EQ(frame.parameterSets[EncodedFrameDescriptor::SlotPps], pps);
        Bytes expected(sps.size() + pps.size() + 11);
        ASSERT_EQ(writeAvccExtraData(sps.data(), sps.size(), pps.data(), pps.size(), expected.data(),
                                     expected.size()),
                  expected.size());
        EXPECT_EQ(frame.codecConfig, expected);
    }
}

// Hand-made packets for the payload structures' edge cases.
class H264Packets : public test::CodecFixture<deencap::DeencapsulatorH264> {
protected:
    bool feed(const Bytes& bytes, bool* gap = nullptr) { return feedPacket(bytes, gap); }
    test::PacketFields next(bool marker = false, uint32_t timestamp = 1000) {
        test::PacketFields fields;
        fields.sequence = sequence++;
        fields.timestamp = timestamp;
        fields.marker = marker;
        return fields;
    }
    // Units of the oldest completed frame (length-prefixed), popping it.
    Bytes pop(uint32_t* pictureType = nullptr, bool* discontinuity = nullptr) {
        const Popped popped = popFrame();
        if (pictureType != nullptr && popped.found) {
            *pictureType = popped.pictureType;
        }
        if (discontinuity != nullptr && popped.found) {
            *discontinuity = popped.discontinuity;
        }
        return popped.bytes;
    }

    deencap::DeencapsulatorH264& h264 = codec;
    uint16_t sequence = 100;
};

TEST_F(H264Packets, AggregationPackets) {
    const struct {
        const char* name;
        Bytes payload;
        bool accepted;
        Bytes units;
    } cases[] = {
        {"two units, two trailing bytes ignored",
         {24, 0, 2, 0x09, 0xF0, 0, 2, 0x06, 0x05, 0xAA, 0xBB},
         true,
         {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 2, 0x06, 0x05}},
        {"one trailing byte ignored", {24, 0, 2, 0x09, 0xF0, 0xAA}, true, {0, 0, 0, 2, 0x09, 0xF0}},
        {"unit of size 0", {24, 0, 0, 0x09, 0xF0}, false, {}},
        {"unit past the end", {24, 0, 5, 0x09, 0xF0}, false, {}},
        {"nested aggregation", {24, 0, 2, 24, 0xF0}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed(test::rtpPacket(next(true), c.payload)), c.accepted);
        EXPECT_EQ(pop(), c.units);
    }
}

TEST_F(H264Packets, FragmentsReassembleAndRefuseBrokenRuns) {
    // nal_ref_idc 3, IDR: start, middle, end.
    EXPECT_TRUE(feed(test::rtpPacket(next(), {0x7C, 0x85, 0x88, 0x80})));
    EXPECT_TRUE(feed(test::rtpPacket(next(), {0x7C, 0x05, 0x11})));
    EXPECT_TRUE(feed(test::rtpPacket(next(true), {0x7C, 0x45, 0x22})));
    uint32_t type = 0;
    EXPECT_EQ(pop(&type), (Bytes{0, 0, 0, 5, 0x25, 0x88, 0x80, 0x11, 0x22}));
    EXPECT_EQ(type, PictureType::Key);

    const struct {
        const char* name;
        std::vector<Bytes> payloads;
    } refused[] = {
        {"start and end bits together", {{0x7C, 0xC5, 0x88}}},
        {"middle without a start", {{0x7C, 0x05, 0x88}}},
        {"end of another unit type", {{0x7C, 0x85, 0x88}, {0x7C, 0x41, 0x22}}},
        {"a lone FU indicator", {{0x7C}}},
        {"STAP-B", {{25, 0, 0, 0, 2, 0x09, 0xF0}}},
        {"FU-B", {{29, 0x85, 0, 0, 0x88}}},
        {"data partition", {{0x42, 0x11}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        bool accepted = true;
        const uint32_t timestamp = 2000 + sequence;
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            accepted = feed(test::rtpPacket(next(i + 1 == c.payloads.size(), timestamp), c.payloads[i]));
        }
        EXPECT_FALSE(accepted);
        uint32_t pictureType = 1;
        bool discontinuity = false;
        pop(&pictureType, &discontinuity);
        EXPECT_EQ(pictureType, PictureType::None); // never handed out
        // The next frame start resynchronises and is marked.
        EXPECT_TRUE(feed(test::rtpPacket(next(true, 3000 + sequence), {0x65, 0x88, 0x80})));
        EXPECT_EQ(pop(&pictureType, &discontinuity), (Bytes{0, 0, 0, 3, 0x25, 0x88, 0x80}));
        EXPECT_TRUE(discontinuity);
    }
}

// A frame whose FU-A is cut short by a single NAL unit packet (or an STAP-A, or a new start fragment) ends
// empty: it is never handed out, least of all as a key frame, although a whole IDR slice came before.
TEST_F(H264Packets, AbandonedFragmentEndsTheFrameWithoutAPictureType) {
    const struct {
        const char* name;
        Bytes cutter;
    } cutters[] = {
        {"single NAL unit", {0x41, 0x9A, 0x00}},
        {"STAP-A", {24, 0, 3, 0x41, 0x9A, 0x00}},
        {"start fragment", {0x7C, 0x81, 0x9A, 0x00}},
    };
    for (const auto& c : cutters) {
        SCOPED_TRACE(c.name);
        const uint32_t timestamp = 4000 + sequence;
        EXPECT_TRUE(feed(test::rtpPacket(next(false, timestamp), {0x65, 0x88, 0x80})));       // IDR, mb 0
        EXPECT_TRUE(feed(test::rtpPacket(next(false, timestamp), {0x7C, 0x85, 0x40, 0x11}))); // IDR, mb 1
        feed(test::rtpPacket(next(false, timestamp), c.cutter));
        uint32_t type = PictureType::Key;
        bool discontinuity = false;
        EXPECT_TRUE(pop(&type, &discontinuity).empty());
        EXPECT_EQ(type, PictureType::None);
        EXPECT_TRUE(discontinuity);
        // The cutting unit begins the next frame, marked as following damage.
        if (std::string(c.name) == "start fragment") {
            feed(test::rtpPacket(next(true, timestamp), {0x7C, 0x41, 0x11}));
        } else {
            feed(test::rtpPacket(next(true, timestamp), {0x41, 0x9A, 0x01}));
        }
        pop(&type, &discontinuity);
        EXPECT_TRUE(discontinuity);
        pop();
    }
}

// An open GOP's I picture (not IDR) with a recovery-point SEI is a point to resume decoding from: it comes
// out as a key frame, and the B pictures right after it (its leading pictures) are marked as skippable.
TEST_F(H264Packets, RecoveryPointIPictureIsAKeyFrame) {
    const Bytes recoverySei = {0x06, 0x06, 0x01, 0x84, 0x80}; // recovery_frame_cnt 0
    const Bytes iSlice = {0x21, 0x88, 0x80, 0x00, 0x00};      // non-IDR, slice_type 7 (I)
    const Bytes pSlice = {0x21, 0x98, 0x80, 0x00, 0x00};      // slice_type 5 (P)
    const Bytes bSlice = {0x01, 0xA0, 0x00, 0x00, 0x00};      // slice_type 1 (B)
    struct Frame {
        std::vector<Bytes> units;
        uint32_t type;
        bool skippable;
    };
    const Frame frames[] = {
        {{recoverySei, iSlice}, PictureType::Key, false},
        {{bSlice}, PictureType::B, true},
        {{bSlice}, PictureType::B, true},
        {{pSlice}, PictureType::P, false},
        {{bSlice}, PictureType::B, false},
        {{iSlice}, PictureType::P, false},              // an I picture without a recovery point
        {{recoverySei, pSlice}, PictureType::P, false}, // a gradual refresh is no point to resume from
    };
    uint32_t timestamp = 9000;
    for (const Frame& f : frames) {
        for (size_t i = 0; i < f.units.size(); ++i) {
            EXPECT_TRUE(feed(test::rtpPacket(next(i + 1 == f.units.size(), timestamp), f.units[i])));
        }
        timestamp += 3600;
        const Popped popped = popFrame();
        ASSERT_TRUE(popped.found);
        EXPECT_EQ(popped.pictureType, f.type);
        EXPECT_EQ(popped.skippableLeading, f.skippable);
    }
}

TEST_F(H264Packets, MarkerInsideAFragmentDropsTheFrame) {
    EXPECT_TRUE(feed(test::rtpPacket(next(), {0x7C, 0x85, 0x88, 0x80})));
    EXPECT_FALSE(feed(test::rtpPacket(next(true), {0x7C, 0x05, 0x11})));
    uint32_t type = 1;
    EXPECT_TRUE(pop(&type).empty());
    EXPECT_EQ(type, PictureType::None);
}

TEST_F(H264Packets, SequenceGapsAcrossTheWrap) {
    sequence = 65535;
    EXPECT_TRUE(feed(test::rtpPacket(next(true, 10), {0x65, 0x88})));
    bool gap = true;
    EXPECT_TRUE(feed(test::rtpPacket(next(true, 20), {0x41, 0x9A}), &gap)); // 65535 -> 0
    EXPECT_FALSE(gap);
    ++sequence; // lose one
    feed(test::rtpPacket(next(true, 30), {0x41, 0x9A}), &gap);
    EXPECT_TRUE(gap);
}

TEST_F(H264Packets, EndOfSequenceIsDroppedAndSliceTypesSetThePicture) {
    // P slice (slice_type 0: ue "1"), then B slice (slice_type 1: ue "010"), then end of sequence.
    EXPECT_TRUE(feed(test::rtpPacket(next(), {0x41, 0xC0, 0x00, 0x00, 0x00})));
    EXPECT_TRUE(feed(test::rtpPacket(next(), {0x01, 0xA0, 0x00, 0x00, 0x00})));
    EXPECT_TRUE(feed(test::rtpPacket(next(true), {0x0A})));
    uint32_t type = 0;
    const Bytes units = pop(&type);
    EXPECT_EQ(type, PictureType::B);
    EXPECT_EQ(units.size(), 2u * 9u);
}

TEST_F(H264Packets, SpsCacheAndAvccRecord) {
    const Bytes& sps = kSps1080;
    Bytes padded = sps;
    padded.resize(129, 0x00); // longer than the 128 bytes a descriptor once had room for
    EXPECT_TRUE(feed(test::rtpPacket(next(true, 1), padded)));
    EXPECT_EQ(h264.spsSize(), 129u);
    uint32_t dw = 0, dh = 0, cw = 0, ch = 0;
    h264.sequenceParameterSet().pictureSize(dw, dh, cw, ch);
    EXPECT_EQ(dw, 1920u);
    EXPECT_EQ(dh, 1080u);
    EXPECT_EQ(ch, 1088u);
    EXPECT_EQ(pop().size(), 4u + 129u);

    uint8_t record[128];
    const Bytes pps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
    const size_t size =
        writeAvccExtraData(sps.data(), sps.size(), pps.data(), pps.size(), record, sizeof(record));
    ASSERT_EQ(size, sps.size() + pps.size() + 11);
    EXPECT_EQ(Bytes(record, record + 9),
              (Bytes{1, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0, uint8_t(sps.size()), 0x67}));
    EXPECT_EQ(record[8 + sps.size()], 1);
    EXPECT_EQ(record[11 + sps.size()], 0x68);
    Bytes bigSps(100, 0x64);
    Bytes bigPps(30, 0xEB);
    EXPECT_EQ(writeAvccExtraData(bigSps.data(), 100, bigPps.data(), 30, record, sizeof(record)),
              0u); // 141 > 128
    EXPECT_EQ(avccExtraDataSize(100, 30), 141u);
    EXPECT_EQ(avccExtraDataSize(0x10000, 30), 0u); // beyond a 16-bit length
    EXPECT_EQ(writeAvccExtraData(sps.data(), sps.size(), pps.data(), 0, record, sizeof(record)), 0u);
}

// A camera that sends its parameter sets once: a gap keeps them until new ones arrive.
TEST_F(H264Packets, AGapKeepsTheParameterSetsUntilNewOnesArrive) {
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF,
                       0xE5, 0x84, 0x00, 0x00, 0x03, 0x00, 0x04};
    EXPECT_TRUE(feed(test::rtpPacket(next(), sps)));
    EXPECT_TRUE(feed(test::rtpPacket(next(true), {0x68, 0xCE, 0x3C, 0x80})));
    ASSERT_EQ(h264.spsSize(), sps.size());
    ASSERT_EQ(h264.ppsSize(), 4u);
    ++sequence;
    bool gap = false;
    feed(test::rtpPacket(next(true, 5000), {0x65, 0x88}), &gap);
    EXPECT_TRUE(gap);
    EXPECT_EQ(h264.spsSize(), sps.size());
    EXPECT_EQ(h264.ppsSize(), 4u);
    EXPECT_TRUE(feed(test::rtpPacket(next(), kSps1080)));
    EXPECT_EQ(h264.spsSize(), kSps1080.size());
    uint32_t dw = 0, dh = 0, cw = 0, ch = 0;
    h264.sequenceParameterSet().pictureSize(dw, dh, cw, ch);
    EXPECT_EQ(dh, 1080u);
}

// A sender that never sets the marker bit: each new timestamp ends the previous frame.
TEST_F(H264Packets, MissingMarkerEndsTheFrameAtTheNextTimestamp) {
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(feed(test::rtpPacket(next(false, 1000 + 3600 * i), {0x65, 0x88, uint8_t(i)})));
    }
    for (uint8_t i = 0; i < 3; ++i) {
        uint32_t type = 0;
        EXPECT_EQ(pop(&type), (Bytes{0, 0, 0, 3, 0x25, 0x88, i}));
        EXPECT_EQ(type, PictureType::Key);
    }
    EXPECT_TRUE(pop().empty()); // the last one is still open
}

TEST_F(H264Packets, FramesComeFromThePoolAndGrowPastTwoMebibytes) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(feed(test::rtpPacket(next(true, 10 + round), {0x65, 0x88})));
        pop();
    }
    EXPECT_EQ(pool.createdFrames(), 1u); // each frame goes back before the next begins
    Bytes chunk(1400, 0x55);
    chunk[0] = 0x7C;
    chunk[1] = 0x05;
    EXPECT_TRUE(feed(test::rtpPacket(next(false, 99), {0x7C, 0x85, 0x88})));
    const size_t chunks = (2u << 20) / 1398 + 2;
    for (size_t i = 0; i < chunks; ++i) {
        ASSERT_TRUE(feed(test::rtpPacket(next(false, 99), chunk)));
    }
    chunk[1] = 0x45;
    EXPECT_TRUE(feed(test::rtpPacket(next(true, 99), chunk)));
    const Bytes big = pop();
    EXPECT_EQ(big.size(), 4u + 2u + 1398u * (chunks + 1));
    EXPECT_EQ(big[4 + 2 + 1398 * chunks], 0x55);
}

} // namespace
} // namespace video
