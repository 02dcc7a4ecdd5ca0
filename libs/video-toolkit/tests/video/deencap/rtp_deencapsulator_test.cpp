#include "support/deencap_checks.h"
#include "support/rtp_capture.h"
#include "support/rtp_packets.h"
#include "video/deencap/bit_reader.h"
#include "video/deencap/encoded_frame_pool.h"
#include "video/deencap/rtp_deencapsulator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace video {
namespace {

using test::Bytes;

// A front fed with hand-made packets, counting what it hands out.
class Front : public ::testing::Test {
protected:
    bool feed(uint8_t payloadType, const Bytes& payload, bool marker, uint32_t timestamp,
              bool* gap = nullptr) {
        test::PacketFields fields;
        fields.payloadType = payloadType;
        fields.sequence = sequence++;
        fields.timestamp = timestamp;
        fields.marker = marker;
        const Bytes bytes = test::rtpPacket(fields, payload);
        bool gapDetected = false;
        const bool accepted = front->processRTPPacket(bytes.data(), bytes.size(), gapDetected);
        if (gap != nullptr) {
            *gap = gapDetected;
        }
        return accepted;
    }
    std::vector<EncodedFrameDescriptor*> takeAll(uint32_t mask = PictureType::All) {
        std::vector<EncodedFrameDescriptor*> out;
        bool corrupt = true;
        while (EncodedFrameDescriptor* d = front->getNextFrame(corrupt, mask)) {
            EXPECT_FALSE(corrupt);
            out.push_back(d);
        }
        return out;
    }
    void release(const std::vector<EncodedFrameDescriptor*>& frames) {
        for (EncodedFrameDescriptor* d : frames) {
            front->releaseFrame(d);
        }
    }
    test::FrontPtr front = test::makeFront();
    uint16_t sequence = 1;
};

const Bytes kIdr = {0x65, 0x88, 0x80};
const Bytes kP = {0x41, 0xC0, 0, 0, 0};

TEST_F(Front, RoutesByPayloadTypeAndDropsTheOldCodecsFrameInProgress) {
    EXPECT_FALSE(feed(96, kIdr, true, 10)); // no codec for 96
    EXPECT_TRUE(feed(35, kIdr, true, 20));  // completed, stays pending
    EXPECT_TRUE(feed(35, kIdr, false, 30)); // in progress
    EXPECT_EQ(front->getPendingFrameCount(), 1u);
    // The first H.265 packet releases the unfinished H.264 frame; the completed one is no longer reachable.
    EXPECT_TRUE(feed(102, {0x46, 0x01, 0x50}, false, 40));
    EXPECT_EQ(front->getPendingFrameCount(), 0u);
    EXPECT_TRUE(takeAll().empty());
    EncodedFrameDescriptor peek;
    front->peekCurrentFrame(peek);
    EXPECT_EQ(peek.size, 7u);                                // the AUD unit in progress
    EXPECT_EQ(peek.info.codec, EncodedFrameInfo::CodecH264); // a blank descriptor
}

TEST_F(Front, PictureTypeMaskFilterAndDiscard) {
    EXPECT_TRUE(feed(35, {0x09, 0xF0}, true, 10)); // an access unit delimiter alone: no picture type
    EXPECT_TRUE(feed(35, kIdr, true, 20));
    EXPECT_TRUE(feed(35, kP, true, 30));
    auto keys = takeAll(PictureType::Key);
    ASSERT_EQ(keys.size(), 1u); // the unit without picture type and the P frame before the mask's match go
    EXPECT_EQ(keys[0]->info.flags & EncodedFrameInfo::FlagKey, EncodedFrameInfo::FlagKey);
    EXPECT_EQ(keys[0]->info.rtpTimestamp, 20u);
    release(keys);

    front->setFrameFilter([](void*, const EncodedFrameDescriptor*) { return false; }, nullptr);
    EXPECT_TRUE(feed(35, kIdr, true, 40));
    EXPECT_EQ(front->getPendingFrameCount(), 0u);
    front->setFrameFilter(nullptr, nullptr);

    EXPECT_TRUE(feed(35, kIdr, true, 50));
    EXPECT_TRUE(feed(35, kIdr, true, 60));
    EXPECT_EQ(front->discardPendingFrames(0), 0u);
    EXPECT_EQ(front->getPendingFrameCount(), 2u);
    front->discardPendingFrames(1);
    EXPECT_EQ(front->getPendingFrameCount(), 0u);

    front->waitForKeyFrame();
    EXPECT_TRUE(feed(35, kP, true, 70));
    EXPECT_TRUE(feed(35, kIdr, true, 80));
    EXPECT_TRUE(feed(35, kP, true, 90));
    auto afterWait = takeAll();
    ASSERT_EQ(afterWait.size(), 2u);
    EXPECT_EQ(afterWait[0]->info.rtpTimestamp, 80u);
    release(afterWait);
}

TEST_F(Front, TimestampJumpRestartsTheMapping) {
    EXPECT_TRUE(feed(35, kIdr, true, 1000));
    EXPECT_TRUE(feed(35, kIdr, true, 1000 + 90000));         // one second later: extrapolated
    EXPECT_TRUE(feed(35, kIdr, true, 1000 + 90000 + 90001)); // beyond one second: anchored anew
    auto frames = takeAll();
    ASSERT_EQ(frames.size(), 3u);
    const int64_t second = int64_t(sys::ticksFrequency());
    EXPECT_EQ(frames[1]->info.presentationTime - frames[0]->info.presentationTime, second);
    // Anchored at its own completion, not one second and a tick after the previous frame.
    EXPECT_GE(frames[2]->info.presentationTime, frames[2]->info.completionTime);
    EXPECT_LT(frames[2]->info.presentationTime - frames[2]->info.completionTime, second / 2);
    release(frames);
}

// Metadata SEI: user data unregistered with the camera's identifier, carrying one item of tag 136.
Bytes metadataSei(uint8_t value) {
    Bytes sei = {0x06, 0x05, 16 + 12, 0x40, 0xF7, 0x16, 0x6B, 0xB9, 0x5D, 0x47, 0x46,
                 0xAC, 0xDC, 0x01,    0x32, 0xAD, 0x67, 0x85, 0xE2, 0,    136,  0,
                 8,    0,    value,   0,    0,    0,    0,    0,    0,    0x80};
    return sei;
}
Bytes panTiltSei() {
    return {0x06, 0x05, 16 + 8, 0x40, 0xF7, 0x16, 0x6B, 0xB9, 0x5D, 0x47, 0x46, 0xAC, 0xDC, 0x01,
            0x32, 0xAD, 0x67,   0x85, 0xE2, 0,    129,  0,    4,    0,    1,    0,    2,    0x80};
}

TEST_F(Front, MetadataIsTrackedSinceTheLastDiscontinuity) {
    EXPECT_TRUE(feed(35, metadataSei(7), false, 10));
    EXPECT_TRUE(feed(35, kIdr, true, 10));
    EXPECT_TRUE(feed(35, panTiltSei(), false, 20));
    EXPECT_TRUE(feed(35, kP, true, 20));
    auto frames = takeAll();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->info.metadata.header.flags, FrameMetadataHeader::Flag136);
    EXPECT_EQ(frames[0]->info.metadata.header.values136[0], 7);
    EXPECT_EQ(frames[1]->info.metadata.header.flags,
              FrameMetadataHeader::Flag136 | FrameMetadataHeader::FlagPanTilt);
    release(frames);

    // A loss (a jump the reorder window does not wait for): the next frame starts afresh with its own items.
    // The first packet at the new place is a stray until the next one follows it.
    sequence += deencap::PacketReorderBuffer::kMaxDropout + 1;
    EXPECT_TRUE(feed(35, kP, true, 25));
    bool gap = false;
    feed(35, panTiltSei(), false, 30, &gap);
    EXPECT_TRUE(gap);
    EXPECT_TRUE(feed(35, kIdr, true, 30));
    frames = takeAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0]->info.flags & EncodedFrameInfo::FlagDiscontinuity, 0u);
    EXPECT_EQ(frames[0]->info.metadata.header.flags, FrameMetadataHeader::FlagPanTilt);
    release(frames);
}

uint32_t rtpTimestampOf(const Bytes& packet) {
    return uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
}

// GStreamer's H.264 stream with packets swapped, held back and repeated late: the reorder window puts them
// back in order, so every picture comes out and decodes to the sender's; reordered, duplicated and lost
// packets are counted apart.
TEST(FrontReorder, SwappedDelayedAndRepeatedPacketsCostNoPicture) {
    if (!test::haveGstreamerElement("x264enc") || !test::haveGstreamerElement("rtph264pay")) {
        GTEST_SKIP() << "GStreamer's x264enc or rtph264pay is missing";
    }
    const test::RtpCapture capture =
        test::captureFromGstreamer("videotestsrc num-buffers=30 pattern=ball ! "
                                   "video/x-raw,format=I420,width=640,height=360,framerate=25/1",
                                   "x264enc key-int-max=30 speed-preset=ultrafast ! h264parse ! "
                                   "video/x-h264,stream-format=byte-stream,alignment=au",
                                   "rtph264pay mtu=300 config-interval=-1", 35);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    const std::vector<Bytes>& sent = capture.packets;
    ASSERT_GT(sent.size(), 100u) << "too few packets to impair";
    std::vector<Bytes> impaired;
    size_t swaps = 0, delays = 0, repeats = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (i % 25 == 5 && i + 1 < sent.size()) { // an adjacent swap
            impaired.push_back(sent[i + 1]);
            impaired.push_back(sent[i]);
            ++i;
            ++swaps;
        } else if (i % 25 == 15 && i + 5 < sent.size()) { // five packets late
            for (size_t k = 1; k <= 5; ++k) {
                impaired.push_back(sent[i + k]);
            }
            impaired.push_back(sent[i]);
            i += 5;
            ++delays;
        } else {
            impaired.push_back(sent[i]);
        }
        if (i % 20 == 10 && i >= 3) { // a duplicate three packets late
            impaired.push_back(sent[i - 3]);
            ++repeats;
        }
    }
    test::FrontPtr front = test::makeFront();
    const auto frames = test::runFront(*front, impaired, test::Codec::H264);
    EXPECT_EQ(frames.size(), capture.accessUnits.size());
    std::string failure;
    EXPECT_EQ(test::compareWithReference(test::Codec::H264, capture, frames, failure),
              capture.accessUnits.size());
    EXPECT_TRUE(failure.empty()) << failure;
    const RtpPacketStatistics stats = front->getPacketStatistics();
    EXPECT_EQ(stats.received, impaired.size());
    EXPECT_EQ(stats.reordered, swaps + delays);
    EXPECT_EQ(stats.duplicated, repeats);
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(stats.late, 0u);
}

struct RandomDelayCase {
    const char* what;
    uint64_t maxDelayMs;    // each packet held U(0, maxDelayMs)
    uint64_t pausesEveryMs; // and every so often nothing arrives for pauseMs (0: no pauses)
    uint64_t pauseMs;
    double shownAtLeast; // of the pictures sent
};

// GStreamer's H.264 stream, 25 pictures a second sent in bursts, through a network that holds each packet
// for a random time (the same pseudo-random pattern every run) or stalls now and then, on an injected
// clock: the wait grows to what the packets need, so that nearly every picture comes out and each is the
// sender's. The first picture comes undisturbed (what arrives before the first packet is not waited for).
TEST(FrontReorder, PacketsHeldAtRandomAreWaitedFor) {
    if (!test::haveGstreamerElement("x264enc") || !test::haveGstreamerElement("rtph264pay")) {
        GTEST_SKIP() << "GStreamer's x264enc or rtph264pay is missing";
    }
    const test::RtpCapture capture =
        test::captureFromGstreamer("videotestsrc num-buffers=150 pattern=ball ! "
                                   "video/x-raw,format=I420,width=640,height=360,framerate=25/1",
                                   "x264enc key-int-max=30 bframes=0 speed-preset=ultrafast ! h264parse ! "
                                   "video/x-h264,stream-format=byte-stream,alignment=au",
                                   "rtph264pay mtu=600 config-interval=-1", 35);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    // Send times: each picture's packets within the first 10 ms of its 40 ms.
    const uint32_t firstTimestamp = rtpTimestampOf(capture.packets.front());
    std::vector<uint64_t> sentMs(capture.packets.size());
    for (size_t i = 0; i < capture.packets.size();) {
        size_t end = i;
        while (end < capture.packets.size() &&
               rtpTimestampOf(capture.packets[end]) == rtpTimestampOf(capture.packets[i])) {
            ++end;
        }
        const uint64_t pictureMs = uint64_t(rtpTimestampOf(capture.packets[i]) - firstTimestamp) / 90;
        for (size_t k = i; k < end; ++k) {
            sentMs[k] = pictureMs + (k - i) * 10 / (end - i);
        }
        i = end;
    }
    const RandomDelayCase cases[] = {
        {"each packet held up to 50 ms", 50, 0, 0, 0.95},
        {"each packet held up to 100 ms", 100, 0, 0, 0.9},
        {"nothing arrives for 80 ms each second", 0, 1000, 80, 1.0},
    };
    for (const RandomDelayCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t state = 0x2545F4914F6CDD1Dull;
        std::vector<std::pair<uint64_t, size_t>> arrivals;
        for (size_t i = 0; i < capture.packets.size(); ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The first picture arrives whole: what came before the first packet is not known to be missing.
            const bool firstPicture = rtpTimestampOf(capture.packets[i]) == firstTimestamp;
            uint64_t at = sentMs[i];
            if (!firstPicture && c.maxDelayMs != 0) {
                at += (state >> 33) % (c.maxDelayMs + 1);
            }
            if (c.pausesEveryMs != 0 && at % c.pausesEveryMs >= c.pausesEveryMs - c.pauseMs) {
                at += c.pausesEveryMs - at % c.pausesEveryMs; // delivered in a burst when the stall ends
            }
            arrivals.emplace_back(at, i);
        }
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Bytes> packets;
        for (const auto& arrival : arrivals) {
            packets.push_back(capture.packets[arrival.second]);
        }
        uint64_t nowMs = 0;
        test::FrontPtr front = test::makeFront();
        front->setWaitClock([](void* clock) { return *static_cast<uint64_t*>(clock); }, &nowMs);
        const auto frames = test::runFront(*front, packets, test::Codec::H264,
                                           [&](size_t index) { nowMs = 1000 + arrivals[index].first; });
        std::string failure;
        const size_t shown = test::compareWithReference(test::Codec::H264, capture, frames, failure);
        EXPECT_TRUE(failure.empty()) << failure;
        EXPECT_GE(double(shown), c.shownAtLeast * double(capture.accessUnits.size()))
            << shown << " of " << capture.accessUnits.size() << " shown; lost "
            << front->getPacketStatistics().lost << ", late " << front->getPacketStatistics().late;
    }
}

// The first slice of an H.264 access unit (Annex B): whether other pictures may refer to it (nal_ref_idc),
// or -1 when it has no slice or is a key picture.
int h264Reference(const Bytes& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            const uint8_t header = unit[i + 3];
            const uint32_t type = header & 0x1F;
            if (type == 5) {
                return -1;
            }
            if (type == 1) {
                return (header & 0x60) != 0 ? 1 : 0;
            }
        }
    }
    return -1;
}

struct LostPictureCase {
    const char* what;
    // nal_ref_idc of the picture whose packets are all lost: 0 none refers to it, 1 others may.
    int reference;
    bool onlyItselfLost;
};

// A B-frame stream (a pyramid: some B-frames are referred to, the others not) loses every packet of one
// picture. When no picture refers to it, only that picture is missing and every other one is shown as the
// sender's; when others refer to it, the pictures wait for the next key frame.
TEST(FrontLoss, APictureNoneRefersToCostsOnlyItself) {
    const test::RtpCapture capture = test::captureFromCamera(test::Codec::H264, 320, 240, 60, 3);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    const LostPictureCase cases[] = {
        {"a B-frame none refers to", 0, true},
        {"a picture others refer to", 1, false},
    };
    for (const LostPictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        size_t lost = 0;
        for (size_t i = 5; i < capture.accessUnits.size() && lost == 0; ++i) {
            lost = h264Reference(capture.accessUnits[i]) == c.reference ? i : 0;
        }
        ASSERT_NE(lost, 0u);
        std::vector<Bytes> packets;
        for (const Bytes& packet : capture.packets) {
            const uint32_t timestamp =
                uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
            if (capture.unitOfTimestamp.at(timestamp) != lost) {
                packets.push_back(packet);
            }
        }
        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, packets, test::Codec::H264);
        if (c.onlyItselfLost) {
            EXPECT_EQ(frames.size(), capture.accessUnits.size() - 1);
        } else {
            EXPECT_LT(frames.size(), capture.accessUnits.size() - 2);
        }
        // Every picture shown is the sender's; the decoder that starts afresh at the key frame after the
        // loss leaves out that key frame's leading pictures (up to the three B-frames).
        std::string failure;
        EXPECT_GE(test::compareWithReference(test::Codec::H264, capture, frames, failure), frames.size() - 3);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

// The first slice's NAL unit type of an H.265 access unit (Annex B), or -1 when it has none.
int h265SliceType(const Bytes& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            const int type = (unit[i + 3] >> 1) & 0x3F;
            if (type < 32) {
                return type;
            }
        }
    }
    return -1;
}

enum class H265Loss { Unreferenced, ReferencedB, ReferencedP };

struct H265LostPictureCase {
    const char* what;
    H265Loss loss;
};

// An H.265 B-frame stream (a pyramid in open groups of pictures) loses every packet of one picture. A picture
// none refers to costs only itself; one that others refer to costs them too (with this encoder every later
// picture of the group lists it as used). Every picture shown is the sender's.
TEST(FrontLoss, AnH265PictureCostsOnlyThePicturesThatReferToIt) {
    const test::RtpCapture capture = test::captureFromCamera(test::Codec::H265, 320, 240, 60, 3);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    // Presentation order from the timestamps (one picture each 3600 ticks) and the key units.
    std::vector<int64_t> pictureOfUnit(capture.accessUnits.size());
    for (const auto& [timestamp, unit] : capture.unitOfTimestamp) {
        pictureOfUnit[unit] = int64_t(uint32_t(timestamp - capture.unitOfTimestamp.begin()->first)) / 3600;
    }
    const H265LostPictureCase cases[] = {
        {"a picture none refers to", H265Loss::Unreferenced},
        {"a B-frame others refer to", H265Loss::ReferencedB},
        {"a P picture the rest of its group depends on", H265Loss::ReferencedP},
    };
    for (const H265LostPictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        size_t lost = 0;
        int64_t latest = pictureOfUnit[0];
        for (size_t i = 1; i < capture.accessUnits.size() && lost == 0; ++i) {
            const int type = h265SliceType(capture.accessUnits[i]);
            const bool behind = pictureOfUnit[i] < latest;
            latest = std::max(latest, pictureOfUnit[i]);
            if (i < 5 || type >= 16) {
                continue;
            }
            const bool referenced = type % 2 == 1;
            const bool match = c.loss == H265Loss::Unreferenced  ? !referenced
                               : c.loss == H265Loss::ReferencedB ? referenced && behind
                                                                 : referenced && !behind;
            lost = match ? i : 0;
        }
        ASSERT_NE(lost, 0u);
        std::vector<Bytes> packets;
        for (const Bytes& packet : capture.packets) {
            const uint32_t timestamp =
                uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
            if (capture.unitOfTimestamp.at(timestamp) != lost) {
                packets.push_back(packet);
            }
        }
        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, packets, test::Codec::H265);
        switch (c.loss) {
        case H265Loss::Unreferenced:
            EXPECT_EQ(frames.size(), capture.accessUnits.size() - 1);
            break;
        case H265Loss::ReferencedB:
        case H265Loss::ReferencedP:
            EXPECT_LT(frames.size(), capture.accessUnits.size() - 1);
            break;
        }
        std::string failure;
        EXPECT_GE(test::compareWithReference(test::Codec::H265, capture, frames, failure), frames.size() - 3);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

bool holdsH264Idr(const Bytes& annexBUnit) {
    for (size_t i = 0; i + 3 < annexBUnit.size(); ++i) {
        if (annexBUnit[i] == 0 && annexBUnit[i + 1] == 0 && annexBUnit[i + 2] == 1 &&
            (annexBUnit[i + 3] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

struct LostIdrCase {
    const char* what;
    bool wholePicture; // every packet of the IDR picture, or one fragment from its middle
    // The next picture's delimiter goes too, and the sequence numbers close up to two packets lost: as
    // though the IDR picture had been one packet.
    bool asOnePacket;
};

// GStreamer's x264 with groups of 17 pictures and a 4-bit frame_num: the last picture before each IDR
// picture has frame_num 0, so the P picture after a lost IDR picture (frame_num 1) follows it by the
// numbers. It must not be decoded against the old group: the pictures wait for the next key frame, and
// every picture shown is the sender's. So too when the next picture's delimiter went with a one-packet IDR
// picture: of the two packets lost only one was that picture's own.
TEST(FrontLoss, ALostIdrPictureIsALostReferenceWhateverTheFrameNumbersSay) {
    if (!test::haveGstreamerElement("x264enc") || !test::haveGstreamerElement("rtph264pay")) {
        GTEST_SKIP() << "GStreamer's x264enc or rtph264pay is missing";
    }
    const test::RtpCapture capture =
        test::captureFromGstreamer("videotestsrc num-buffers=60 pattern=ball ! "
                                   "video/x-raw,format=I420,width=320,height=240,framerate=25/1",
                                   "x264enc key-int-max=17 bframes=0 speed-preset=ultrafast ! h264parse ! "
                                   "video/x-h264,stream-format=byte-stream,alignment=au",
                                   "rtph264pay mtu=300 config-interval=-1", 35);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    std::vector<size_t> idrUnits;
    for (size_t i = 0; i < capture.accessUnits.size(); ++i) {
        if (holdsH264Idr(capture.accessUnits[i])) {
            idrUnits.push_back(i);
        }
    }
    ASSERT_GE(idrUnits.size(), 3u);
    const size_t lostUnit = idrUnits[1];
    const size_t nextKey = idrUnits[2];
    const LostIdrCase cases[] = {
        {"one fragment of the IDR picture", false, false},
        {"every packet of the IDR picture", true, false},
        {"a one-packet IDR picture and the next picture's delimiter", true, true},
    };
    for (const LostIdrCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> idrPackets;
        for (size_t i = 0; i < capture.packets.size(); ++i) {
            if (capture.unitOfTimestamp.at(rtpTimestampOf(capture.packets[i])) == lostUnit) {
                idrPackets.push_back(i);
            }
        }
        ASSERT_GE(idrPackets.size(), 3u);
        const size_t nextDelimiter = idrPackets.back() + 1;
        constexpr uint8_t kDelimiter = 9;
        ASSERT_EQ(capture.packets[nextDelimiter][12] & 0x1F, kDelimiter);
        const auto closedUp = static_cast<uint16_t>(idrPackets.size() + 1 - 2);
        std::vector<Bytes> packets;
        for (size_t i = 0; i < capture.packets.size(); ++i) {
            const bool isIdrPacket = std::find(idrPackets.begin(), idrPackets.end(), i) != idrPackets.end();
            const bool lost = (c.wholePicture ? isIdrPacket : i == idrPackets[idrPackets.size() / 2]) ||
                              (c.asOnePacket && i == nextDelimiter);
            if (lost) {
                continue;
            }
            Bytes packet = capture.packets[i];
            if (c.asOnePacket && i > nextDelimiter) {
                const auto sequence = static_cast<uint16_t>((packet[2] << 8 | packet[3]) - closedUp);
                packet[2] = static_cast<uint8_t>(sequence >> 8);
                packet[3] = static_cast<uint8_t>(sequence);
            }
            packets.push_back(packet);
        }
        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, packets, test::Codec::H264);
        EXPECT_EQ(frames.size(), capture.accessUnits.size() - (nextKey - lostUnit));
        std::string failure;
        EXPECT_EQ(test::compareWithReference(test::Codec::H264, capture, frames, failure), frames.size());
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

// An Annex B access unit with the second half of each slice's data overwritten (0x55 makes no start code).
Bytes spoiltSlices(const Bytes& unit, bool h264) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    Bytes out = unit;
    constexpr size_t kHeaderRoom = 24;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t begin = starts[n];
        const size_t end = n + 1 < starts.size() ? starts[n + 1] - 4 : unit.size();
        const uint32_t type = h264 ? unit[begin] & 0x1Fu : (unit[begin] >> 1) & 0x3Fu;
        const bool slice = h264 ? type == 1 || type == 5 : type < 32;
        if (!slice || end <= begin + 2 * kHeaderRoom) {
            continue;
        }
        std::fill(out.begin() + ptrdiff_t(begin + (end - begin) / 2), out.begin() + ptrdiff_t(end),
                  uint8_t(0x55));
    }
    return out;
}

// Whether an RTP packet carries slice data (a slice, a fragment of one, or an aggregate holding one), not
// only parameter sets or SEI.
bool carriesSlice(const Bytes& packet, bool h264) {
    size_t at = 12 + size_t(packet[0] & 0x0F) * 4;
    if ((packet[0] & 0x10) != 0 && packet.size() >= at + 4) {
        at += 4 + 4 * (size_t(packet[at + 2]) << 8 | packet[at + 3]);
    }
    const size_t header = h264 ? 1 : 2;
    if (packet.size() < at + header + 1) {
        return false;
    }
    const auto typeAt = [&](size_t i) { return h264 ? packet[i] & 0x1Fu : (packet[i] >> 1) & 0x3Fu; };
    const auto isSlice = [&](uint32_t type) { return h264 ? type == 1 || type == 5 : type < 32; };
    const uint32_t type = typeAt(at);
    const uint32_t aggregate = h264 ? 24 : 48;
    const uint32_t fragment = h264 ? 28 : 49;
    if (type == fragment) {
        return isSlice(h264 ? packet[at + 1] & 0x1Fu : packet[at + 2] & 0x3Fu);
    }
    if (type != aggregate) {
        return isSlice(type);
    }
    for (size_t i = at + header; i + 2 < packet.size();) {
        const size_t size = size_t(packet[i]) << 8 | packet[i + 1];
        if (size != 0 && i + 2 < packet.size() && isSlice(typeAt(i + 2))) {
            return true;
        }
        i += 2 + size;
    }
    return false;
}

// What a decoder makes of the stream when the pictures lost are spoilt (their slice data overwritten, their
// headers kept, so that it holds the same pictures for reference): the pictures still equal to the sender's
// are those whose references arrived.
size_t picturesWhoseReferencesArrived(test::Codec codec, const test::RtpCapture& capture,
                                      const std::vector<bool>& unitWhole) {
    const bool h264 = codec == test::Codec::H264;
    const std::map<int64_t, test::Picture> reference = test::decodeReference(codec, capture.accessUnits);
    test::PictureDecoder decoder(codec);
    std::vector<test::Picture> pictures;
    for (size_t i = 0; i < capture.accessUnits.size(); ++i) {
        const Bytes unit = unitWhole[i] ? capture.accessUnits[i] : spoiltSlices(capture.accessUnits[i], h264);
        for (const test::Picture& p : decoder.decode(unit, int64_t(i))) {
            pictures.push_back(p);
        }
    }
    for (const test::Picture& p : decoder.flush()) {
        pictures.push_back(p);
    }
    size_t decodable = 0;
    for (const test::Picture& p : pictures) {
        const auto expected = reference.find(p.pts);
        decodable += expected != reference.end() && expected->second.checksum == p.checksum ? 1 : 0;
    }
    return decodable;
}

// Whether an Annex B access unit's first slice is a B slice that others may refer to (nal_ref_idc not 0).
bool holdsH264ReferenceB(const Bytes& unit) {
    for (size_t i = 0; i + 4 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1 || (unit[i + 3] & 0x1F) != 1) {
            continue;
        }
        BitReader r(unit.data() + i + 4, unit.size() - i - 4);
        r.readUE(); // first_mb_in_slice
        const uint32_t sliceType = r.readUE();
        return (unit[i + 3] & 0x60) != 0 && sliceType % 5 == 1;
    }
    return false;
}

// x264's B-pyramid: a reference B picture loses one packet from its middle, or all of them (its header never
// arrives: the decoder fills its frame_num, and what the sender holds is settled again by the frames the P
// picture after it names). Only the pictures whose active reference lists hold it are left out (the P
// pictures after it refer to P pictures only); the old judgements waited for the next key frame. Every
// picture shown is the sender's.
TEST(FrontLoss, ALostReferenceBPictureCostsOnlyThePicturesThatUseIt) {
    if (!test::haveGstreamerElement("x264enc") || !test::haveGstreamerElement("rtph264pay")) {
        GTEST_SKIP() << "GStreamer's x264enc or rtph264pay is missing";
    }
    const test::RtpCapture capture = test::captureFromGstreamer(
        "videotestsrc num-buffers=90 pattern=ball ! "
        "video/x-raw,format=I420,width=640,height=360,framerate=25/1",
        "x264enc key-int-max=60 bframes=3 b-pyramid=true ! video/x-h264,profile=main ! "
        "h264parse ! video/x-h264,stream-format=byte-stream,alignment=au",
        "rtph264pay mtu=200 config-interval=-1", 35);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "all its packets lost" : "one packet lost from its middle");
        // The first reference B pictures of more than two packets, well before the second key frame.
        std::vector<size_t> lostUnits;
        for (size_t unit = 1; unit < capture.accessUnits.size() && lostUnits.size() < 2; ++unit) {
            std::vector<size_t> packets;
            for (size_t i = 0; i < capture.packets.size(); ++i) {
                if (capture.unitOfTimestamp.at(rtpTimestampOf(capture.packets[i])) == unit) {
                    packets.push_back(i);
                }
            }
            if (!holdsH264ReferenceB(capture.accessUnits[unit]) || packets.size() <= 2) {
                continue;
            }
            lostUnits.push_back(unit);
            std::vector<Bytes> kept;
            for (size_t i = 0; i < capture.packets.size(); ++i) {
                const bool lost = whole ? std::find(packets.begin(), packets.end(), i) != packets.end()
                                        : i == packets[packets.size() / 2];
                if (!lost) {
                    kept.push_back(capture.packets[i]);
                }
            }
            SCOPED_TRACE("access unit " + std::to_string(unit));
            std::vector<bool> unitWhole(capture.accessUnits.size(), true);
            unitWhole[unit] = false;
            const size_t decodable = picturesWhoseReferencesArrived(test::Codec::H264, capture, unitWhole);
            test::FrontPtr front = test::makeFront();
            const auto frames = test::runFront(*front, kept, test::Codec::H264);
            std::string failure;
            const size_t shown = test::compareWithReference(test::Codec::H264, capture, frames, failure);
            EXPECT_TRUE(failure.empty()) << failure;
            // The lost picture and the few B pictures around it that refer to it.
            EXPECT_GE(shown, capture.accessUnits.size() - 4)
                << shown << " shown of " << decodable << " whose references arrived";
            EXPECT_GE(double(shown), 0.95 * double(decodable));
        }
        EXPECT_EQ(lostUnits.size(), 2u);
    }
}

struct LossRateCase {
    const char* what;
    test::Codec codec;
    const char* encoder;
    const char* payloader;
    uint32_t payloadType;
    uint32_t lossPerMille10; // packets lost per 10,000
    uint64_t pattern;        // the seed of the pseudo-random loss pattern
    double shownAtLeast;     // of the pictures whose references arrived
};

// Recorded streams (H.264 with reference B pictures, H.265 with B-frames that others refer to, H.264 of P
// pictures whose frame_num wraps within a group) lose packets at random (fixed pseudo-random patterns). The
// pictures whose references all arrived are those ffmpeg's decoder gives as the sender's from the access
// units that arrived whole; nearly all of them are shown, and every picture shown is the sender's. The first
// picture, which carries the parameter sets, arrives whole, and so do the last ones: a live stream's later
// packets give up a hole, which the end of a recording cannot.
TEST(FrontLoss, PicturesWhoseReferencesArrivedAreShownAtRandomLoss) {
    constexpr const char* kX264POnly = "x264enc key-int-max=60 speed-preset=ultrafast ! h264parse ! "
                                       "video/x-h264,stream-format=byte-stream,alignment=au";
    // Without a profile in the caps the payloader's branch settles on Constrained Baseline: no B pictures.
    constexpr const char* kX264Pyramid = "x264enc key-int-max=60 bframes=3 b-pyramid=true ! "
                                         "video/x-h264,profile=main ! h264parse ! "
                                         "video/x-h264,stream-format=byte-stream,alignment=au";
    // The same on three threads (what x264 takes on two cores): another stream.
    constexpr const char* kX264PyramidThreads3 =
        "x264enc threads=3 key-int-max=60 bframes=3 b-pyramid=true ! "
        "video/x-h264,profile=main ! h264parse ! "
        "video/x-h264,stream-format=byte-stream,alignment=au";
    constexpr const char* kX265Pyramid =
        "x265enc key-int-max=60 speed-preset=ultrafast option-string=bframes=3:b-pyramid=1 ! h265parse ! "
        "video/x-h265,stream-format=byte-stream,alignment=au";
    constexpr const char* kPay264Small = "rtph264pay mtu=200 config-interval=-1";
    constexpr const char* kPay264 = "rtph264pay mtu=400 config-interval=-1";
    constexpr const char* kPay265 = "rtph265pay mtu=400 config-interval=-1";
    constexpr uint64_t kPatternA = 0x9E3779B97F4A7C15ull;
    constexpr uint64_t kPatternB = 0x9E3779B98864A74Dull;
    constexpr uint64_t kPatternC = 0x9E3779B98BCE7782ull;
    constexpr uint64_t kPatternD = 0x9E3779BAA71CF93Dull;
    const LossRateCase cases[] = {
        // Reference B pictures: one lost costs only the pictures whose reference lists hold it. In pattern
        // B a reference B picture is lost before its header arrived: the P picture after it names the frames
        // it uses, which settles what the sender holds (the judgement used to end there: 220 of 238).
        {"H.264 with reference B pictures at 0.1 %, pattern A", test::Codec::H264, kX264Pyramid, kPay264Small,
         35, 10, kPatternA, 0.95},
        {"H.264 with reference B pictures at 0.1 %, pattern B", test::Codec::H264, kX264Pyramid, kPay264Small,
         35, 10, kPatternB, 0.95},
        // The delimiter of the picture after the first key frame is lost, and only that packet: nothing yet
        // tells the time between pictures, but the stream delimits every access unit, so the lost packet
        // was this picture's and no one-packet IDR picture went with it (the group used to wait for the
        // next key frame: 117 of 176, and 92 of 150 on three threads).
        {"H.264 with reference B pictures at 1 %, pattern A", test::Codec::H264, kX264Pyramid, kPay264Small,
         35, 100, kPatternA, 0.95},
        {"H.264 with reference B pictures on three threads at 1 %, pattern A", test::Codec::H264,
         kX264PyramidThreads3, kPay264Small, 35, 100, kPatternA, 0.95},
        {"H.264 with reference B pictures at 1 %, pattern B", test::Codec::H264, kX264Pyramid, kPay264Small,
         35, 100, kPatternB, 0.95},
        // A reference B picture lost with its header (the judgement used to end there: 131 of 178).
        {"H.264 with reference B pictures at 1 %, pattern C", test::Codec::H264, kX264Pyramid, kPay264Small,
         35, 100, kPatternC, 0.95},
        // The delimiter in front of a reference B picture with frame_num 1 is lost: a one-packet IDR picture
        // could have gone with it, were the B picture not shown before the P picture already handed out (the
        // group used to wait for the next key frame: 207 of 238).
        {"H.264 with reference B pictures at 1 %, pattern D", test::Codec::H264, kX264Pyramid, kPay264Small,
         35, 100, kPatternD, 0.95},
        // frame_num wraps within its groups: a picture with frame_num 0 after a loss starts no new period.
        {"H.264 with P pictures only at 1 %", test::Codec::H264, kX264POnly, kPay264, 35, 100, kPatternA,
         0.95},
        {"H.265 at 0.1 %", test::Codec::H265, kX265Pyramid, kPay265, 102, 10, kPatternA, 0.95},
        {"H.265 at 1 %", test::Codec::H265, kX265Pyramid, kPay265, 102, 100, kPatternA, 0.95},
    };
    constexpr size_t kWholeAtTheEnd = 12; // pictures
    std::map<std::string, test::RtpCapture> captures;
    for (const LossRateCase& c : cases) {
        SCOPED_TRACE(c.what);
        const bool h264 = c.codec == test::Codec::H264;
        if (!test::haveGstreamerElement(h264 ? "x264enc" : "x265enc") ||
            !test::haveGstreamerElement(h264 ? "rtph264pay" : "rtph265pay")) {
            GTEST_SKIP() << "GStreamer's encoder or payloader is missing";
        }
        const std::string recording = std::string(c.encoder) + c.payloader;
        if (captures.count(recording) == 0) {
            captures[recording] =
                test::captureFromGstreamer("videotestsrc num-buffers=240 pattern=ball ! "
                                           "video/x-raw,format=I420,width=640,height=360,framerate=25/1",
                                           c.encoder, c.payloader, uint8_t(c.payloadType));
        }
        const test::RtpCapture& capture = captures[recording];
        ASSERT_TRUE(capture.error.empty()) << capture.error;
        uint64_t state = c.pattern;
        std::vector<Bytes> packets;
        std::vector<bool> unitWhole(capture.accessUnits.size(), true);
        for (size_t i = 0; i < capture.packets.size(); ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const size_t unit = capture.unitOfTimestamp.at(rtpTimestampOf(capture.packets[i]));
            const bool lost = unit != 0 && unit + kWholeAtTheEnd < capture.accessUnits.size() &&
                              (state >> 33) % 10000 < c.lossPerMille10;
            if (lost) {
                // The parameter sets sent again in front of a key frame are only repeats.
                unitWhole[unit] = unitWhole[unit] && !carriesSlice(capture.packets[i], h264);
            } else {
                packets.push_back(capture.packets[i]);
            }
        }
        const size_t decodable = picturesWhoseReferencesArrived(c.codec, capture, unitWhole);
        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, packets, c.codec);
        std::string failure;
        const size_t shown = test::compareWithReference(c.codec, capture, frames, failure);
        EXPECT_TRUE(failure.empty()) << failure;
        EXPECT_GE(double(shown), c.shownAtLeast * double(decodable))
            << shown << " shown of " << decodable << " whose references arrived, "
            << std::count(unitWhole.begin(), unitWhole.end(), true) << " of " << unitWhole.size()
            << " arrived whole";
    }
}

// How a codec's RTP payload names its units: where the unit type sits, which types are parameter sets,
// aggregation packets and key pictures, and the slots the de-encapsulator hands the sets in.
struct ParameterSetCodec {
    const char* what;
    test::Codec codec;
    size_t headerSize; // of a unit's NAL header
    int (*typeOf)(uint8_t header);
    std::pair<int, int> slices, parameterSets, keys; // unit types, first and last
    int aggregation;
    std::vector<uint32_t> slots;
};

int h264UnitType(uint8_t header) {
    return header & 0x1F;
}

int h265UnitType(uint8_t header) {
    return (header >> 1) & 0x3F;
}

bool unitTypeIn(int type, std::pair<int, int> range) {
    return type >= range.first && type <= range.second;
}

const ParameterSetCodec kParameterSetCodecs[] = {
    {.what = "H.264",
     .codec = test::Codec::H264,
     .headerSize = 1,
     .typeOf = h264UnitType,
     .slices = {1, 5},
     .parameterSets = {7, 8},
     .keys = {5, 5},
     .aggregation = 24,
     .slots = {EncodedFrameDescriptor::SlotSps, EncodedFrameDescriptor::SlotPps}},
    {.what = "H.265",
     .codec = test::Codec::H265,
     .headerSize = 2,
     .typeOf = h265UnitType,
     .slices = {0, 31},
     .parameterSets = {32, 34},
     .keys = {16, 23},
     .aggregation = 48,
     .slots = {EncodedFrameDescriptor::SlotVps, EncodedFrameDescriptor::SlotSps,
               EncodedFrameDescriptor::SlotPps}},
};

// The first slice's unit type of an access unit (Annex B), or -1 when it has none.
int firstSliceType(const ParameterSetCodec& c, const Bytes& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            const int type = c.typeOf(unit[i + 3]);
            if (unitTypeIn(type, c.slices)) {
                return type;
            }
        }
    }
    return -1;
}

// The packet without its parameter sets: a single unit of one goes, an aggregation packet keeps its other
// units (one left is sent alone). Empty when nothing is left.
Bytes withoutParameterSets(const ParameterSetCodec& c, const Bytes& packet) {
    constexpr size_t kRtpHeader = 12;
    const auto isParameterSet = [&](uint8_t header) { return unitTypeIn(c.typeOf(header), c.parameterSets); };
    if (c.typeOf(packet[kRtpHeader]) != c.aggregation) {
        return isParameterSet(packet[kRtpHeader]) ? Bytes{} : packet;
    }
    std::vector<Bytes> kept;
    for (size_t at = kRtpHeader + c.headerSize; at + 2 <= packet.size();) {
        const size_t size = size_t(packet[at]) << 8 | packet[at + 1];
        const Bytes unit(packet.begin() + long(at + 2),
                         packet.begin() + long(std::min(at + 2 + size, packet.size())));
        if (!unit.empty() && !isParameterSet(unit[0])) {
            kept.push_back(unit);
        }
        at += 2 + size;
    }
    Bytes out(packet.begin(), packet.begin() + long(kRtpHeader));
    if (kept.size() == 1) {
        out.insert(out.end(), kept[0].begin(), kept[0].end());
    } else if (kept.size() > 1) {
        out.insert(out.end(), packet.begin() + long(kRtpHeader),
                   packet.begin() + long(kRtpHeader + c.headerSize));
        for (const Bytes& unit : kept) {
            out.push_back(uint8_t(unit.size() >> 8));
            out.push_back(uint8_t(unit.size()));
            out.insert(out.end(), unit.begin(), unit.end());
        }
    }
    return kept.empty() ? Bytes{} : out;
}

// A camera that sends its parameter sets once, with its first key frame, loses a packet. The sets kept from
// before the loss still hold (no new ones came): the next key frame carries them, so that a decoder started
// afresh there (as after a break, or when it goes over to more threads) decodes it to the sender's picture.
TEST(FrontLoss, AfterALossAKeyFrameStillCarriesTheKeptParameterSets) {
    for (const ParameterSetCodec& c : kParameterSetCodecs) {
        SCOPED_TRACE(c.what);
        const test::RtpCapture capture = test::captureFromCamera(c.codec, 320, 240, 90, 0);
        ASSERT_TRUE(capture.error.empty()) << capture.error;
        const auto unitOf = [&](const Bytes& packet) {
            const uint32_t timestamp =
                uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 | uint32_t(packet[6]) << 8 | packet[7];
            return capture.unitOfTimestamp.at(timestamp);
        };
        // Parameter sets with the first unit only; the packets numbered again without the ones that went.
        std::vector<Bytes> packets;
        for (const Bytes& packet : capture.packets) {
            Bytes kept = unitOf(packet) == 0 ? packet : withoutParameterSets(c, packet);
            if (!kept.empty()) {
                kept[2] = uint8_t(packets.size() >> 8);
                kept[3] = uint8_t(packets.size());
                packets.push_back(std::move(kept));
            }
        }
        // One packet of a picture well before the second key frame is lost.
        size_t secondKey = 0;
        for (size_t i = 1; i < capture.accessUnits.size() && secondKey == 0; ++i) {
            secondKey = unitTypeIn(firstSliceType(c, capture.accessUnits[i]), c.keys) ? i : 0;
        }
        ASSERT_GT(secondKey, 10u) << "the camera's stream has a second key frame";
        const auto lost = std::find_if(packets.begin(), packets.end(),
                                       [&](const Bytes& packet) { return unitOf(packet) == secondKey - 5; });
        ASSERT_NE(lost, packets.end());
        packets.erase(lost);

        test::FrontPtr front = test::makeFront();
        const auto frames = test::runFront(*front, packets, c.codec);
        const auto first = std::find_if(frames.begin(), frames.end(), [&](const test::DeliveredFrame& f) {
            return capture.unitOfTimestamp.at(f.rtpTimestamp) == 0;
        });
        const auto key = std::find_if(frames.begin(), frames.end(), [&](const test::DeliveredFrame& f) {
            return capture.unitOfTimestamp.at(f.rtpTimestamp) == secondKey;
        });
        ASSERT_NE(first, frames.end());
        ASSERT_NE(key, frames.end());
        Bytes startingBytes;
        for (uint32_t slot : c.slots) {
            ASSERT_FALSE(first->parameterSets[slot].empty());
            EXPECT_EQ(key->parameterSets[slot], first->parameterSets[slot]) << "slot " << slot;
            startingBytes.insert(startingBytes.end(), {0, 0, 0, 1});
            startingBytes.insert(startingBytes.end(), key->parameterSets[slot].begin(),
                                 key->parameterSets[slot].end());
        }
        startingBytes.insert(startingBytes.end(), key->bytes.begin(), key->bytes.end());
        test::PictureDecoder fresh(c.codec);
        std::vector<test::Picture> pictures = fresh.decode(startingBytes, int64_t(secondKey));
        for (const test::Picture& p : fresh.flush()) {
            pictures.push_back(p);
        }
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0].checksum,
                  test::decodeReference(c.codec, capture.accessUnits).at(int64_t(secondKey)).checksum);
    }
}

// A lost packet is given up once the wait runs out; one that comes after that is late and dropped.
TEST_F(Front, LossIsDeclaredWhenTheWaitRunsOutAndLatePacketsAreDropped) {
    uint64_t nowMs = 1000;
    front->setWaitClock([](void* clock) { return *static_cast<uint64_t*>(clock); }, &nowMs);
    EXPECT_TRUE(feed(35, kIdr, true, 10));
    release(takeAll());
    const uint16_t missing = sequence++;
    bool gap = false;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(feed(35, kP, true, 20 + i, &gap));
        EXPECT_FALSE(gap); // waiting for the missing one
        EXPECT_TRUE(takeAll().empty());
    }
    nowMs += deencap::PacketReorderBuffer::kMinWaitMs;
    EXPECT_TRUE(feed(35, kIdr, true, 100, &gap)); // the wait ran out: the missing packet is lost
    EXPECT_TRUE(gap);
    auto frames = takeAll();
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frames.front()->info.flags & EncodedFrameInfo::FlagDiscontinuity, 0u);
    release(frames);

    test::PacketFields late;
    late.sequence = missing;
    late.timestamp = 15;
    late.marker = true;
    const Bytes packet = test::rtpPacket(late, kP);
    EXPECT_TRUE(front->processRTPPacket(packet.data(), packet.size(), gap));
    EXPECT_FALSE(gap);
    EXPECT_TRUE(takeAll().empty());
    const RtpPacketStatistics stats = front->getPacketStatistics();
    EXPECT_EQ(stats.lost, 1u);
    EXPECT_EQ(stats.late, 1u);
    EXPECT_EQ(stats.reordered, 0u);
}

// Arrival patterns of real streams, each packet with the time it arrives: what the window hands on, in
// order, and what it counts as lost or late.
struct ReorderArrival {
    uint32_t sequence; // from the stream's first packet
    uint64_t ms;
};
struct ReorderCase {
    const char* what;
    uint32_t packetsPerPicture;
    std::vector<ReorderArrival> arrivals;
    std::vector<uint32_t> handedOn;
    uint64_t lost;
    uint64_t late;
};

// Packets first .. first + count - 1 in order from startMs, perMs of them a millisecond.
std::vector<ReorderArrival> inOrder(uint32_t first, uint32_t count, uint64_t startMs = 0,
                                    uint32_t perMs = 1) {
    std::vector<ReorderArrival> out;
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back({first + i, startMs + i / perMs});
    }
    return out;
}
std::vector<uint32_t> sequences(uint32_t first, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(first + i);
    }
    return out;
}
template<class T>
std::vector<T> joined(std::initializer_list<std::vector<T>> chunks) {
    std::vector<T> out;
    for (const auto& chunk : chunks) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// One packet of every 50 held `delayMs`, on a stream of 25 pictures a second of 20 packets each.
std::vector<ReorderArrival> everyFiftiethHeld(uint64_t delayMs = 20) {
    std::vector<ReorderArrival> out;
    for (uint32_t i = 0; i < 500; ++i) {
        const uint64_t sent = uint64_t(i / 20) * 40 + i % 20;
        out.push_back({i, i % 50 == 7 ? sent + delayMs : sent});
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ms < b.ms; });
    return out;
}

std::vector<ReorderCase> reorderCases() {
    constexpr uint64_t kWait = deencap::PacketReorderBuffer::kMinWaitMs;
    constexpr uint64_t kMaxWait = deencap::PacketReorderBuffer::kMaxWaitMs;
    return {
        {"a key frame's packet overtaken by the 200 after it, which come within 20 ms", 250,
         joined<ReorderArrival>({{{0, 0}}, inOrder(2, 200, 0, 10), {{1, 20}}, inOrder(202, 10, 21)}),
         sequences(0, 212), 0, 0},
        {"2 % of the packets held 20 ms", 20, everyFiftiethHeld(), sequences(0, 500), 0, 0},
        // The first comes after the hole was given up; the wait then grows to what the network needs.
        {"2 % of the packets held 80 ms", 20, everyFiftiethHeld(80),
         joined<uint32_t>({sequences(0, 7), sequences(8, 492)}), 1, 1},
        {"a hole inside a picture waits on past the wait while no later picture is complete", 100,
         joined<ReorderArrival>({{{0, 0}, {2, 0}, {3, 1}, {4, kWait}, {1, kWait + 20}}}), sequences(0, 5), 0,
         0},
        {"and is given up once the longest wait ran out",
         100,
         joined<ReorderArrival>({{{0, 0}, {2, 0}, {3, 1}, {4, kMaxWait}, {1, kMaxWait + 1}}}),
         {0, 2, 3, 4},
         1,
         1},
        {"a hole never filled is given up after the wait",
         1,
         joined<ReorderArrival>({{{0, 0}, {2, 0}, {3, 1}, {4, kWait}}}),
         {0, 2, 3, 4},
         1,
         0},
        {"a stray repeat 150 packets behind", 10,
         joined<ReorderArrival>({inOrder(0, 300), {{150, 300}}, inOrder(300, 10, 301)}), sequences(0, 310), 0,
         1},
        {"a single stray far ahead", 10,
         joined<ReorderArrival>({inOrder(0, 10), {{9000, 10}}, inOrder(10, 10, 11)}), sequences(0, 20), 0, 1},
        {"a sender that starts afresh far away: from the second of two packets in turn", 10,
         joined<ReorderArrival>({inOrder(0, 10), inOrder(5000, 3, 10)}),
         joined<uint32_t>({sequences(0, 10), {5001, 5002}}), 0, 1},
    };
}

TEST(PacketReorderBuffer, ArrivalPatterns) {
    using Buffer = deencap::PacketReorderBuffer;
    constexpr uint32_t kFirstSequence = 65000; // the numbers wrap within each pattern
    for (const ReorderCase& c : reorderCases()) {
        SCOPED_TRACE(c.what);
        Buffer buffer;
        std::vector<uint32_t> handedOn;
        const auto note = [&](const uint8_t* packet) {
            const auto sequence = uint16_t((packet[2] << 8) | packet[3]);
            handedOn.push_back(uint16_t(sequence - kFirstSequence));
        };
        for (const ReorderArrival& arrival : c.arrivals) {
            test::PacketFields fields;
            fields.sequence = uint16_t(kFirstSequence + arrival.sequence);
            fields.timestamp = arrival.sequence / c.packetsPerPicture * 3600;
            const Bytes packet = test::rtpPacket(fields, kP);
            if (buffer.push(packet.data(), packet.size(), 1000 + arrival.ms) == Buffer::Verdict::Pass) {
                note(packet.data());
            }
            const uint8_t* ready = nullptr;
            size_t size = 0;
            while (buffer.popReady(ready, size)) {
                note(ready);
            }
        }
        EXPECT_EQ(handedOn, c.handedOn);
        EXPECT_EQ(buffer.statistics().lost, c.lost);
        EXPECT_EQ(buffer.statistics().late, c.late);
    }
}

// The window's time bound on an injected clock: a hole is given up once the earliest waiting packet has
// waited 40 ms and a picture after it is complete, however few wait; a new SSRC starts afresh.
TEST(PacketReorderBuffer, GivesUpAHoleAfterTheWaitAndRestartsOnANewSsrc) {
    using Buffer = deencap::PacketReorderBuffer;
    Buffer buffer;
    auto push = [&](uint16_t sequence, uint64_t ms, uint32_t ssrc = 0x01020304) {
        test::PacketFields fields;
        fields.sequence = sequence;
        fields.timestamp = sequence * 3600u; // a picture each
        fields.ssrc = ssrc;
        const Bytes packet = test::rtpPacket(fields, kP);
        return buffer.push(packet.data(), packet.size(), ms);
    };
    auto ready = [&] {
        std::vector<uint16_t> out;
        const uint8_t* packet = nullptr;
        size_t size = 0;
        while (buffer.popReady(packet, size)) {
            out.push_back(uint16_t((packet[2] << 8) | packet[3]));
        }
        return out;
    };
    EXPECT_EQ(push(1, 0), Buffer::Verdict::Pass);
    EXPECT_EQ(push(3, 0), Buffer::Verdict::Held); // 2 is missing
    EXPECT_EQ(push(4, 39), Buffer::Verdict::Held);
    EXPECT_TRUE(ready().empty());
    EXPECT_EQ(push(5, Buffer::kMinWaitMs), Buffer::Verdict::Held); // 3 has waited 40 ms: 2 is lost
    EXPECT_EQ(ready(), (std::vector<uint16_t>{3, 4, 5}));
    EXPECT_EQ(buffer.statistics().lost, 1u);
    EXPECT_EQ(push(2, 41), Buffer::Verdict::Dropped);
    EXPECT_EQ(buffer.statistics().late, 1u);
    EXPECT_EQ(push(4, 42), Buffer::Verdict::Dropped);
    EXPECT_EQ(buffer.statistics().duplicated, 1u);

    EXPECT_EQ(push(9000, 50, 0x0A0B0C0D), Buffer::Verdict::Pass); // another sender
    EXPECT_EQ(push(9001, 50, 0x0A0B0C0D), Buffer::Verdict::Pass);
    EXPECT_EQ(buffer.statistics().lost, 1u);
}

TEST(FrontPool, SharedPoolRecyclesFramesAcrossFronts) {
    EncodedFramePool pool(utils::defaultHeap());
    for (int round = 0; round < 3; ++round) {
        test::FrontPtr front(createRTPDeencapsultor(utils::defaultHeap(), 1, &pool));
        const Bytes packet = test::rtpPacket(test::PacketFields{35, 1, 10, true}, kIdr);
        bool gap = false;
        ASSERT_TRUE(front->processRTPPacket(packet.data(), packet.size(), gap));
        bool corrupt = false;
        EncodedFrameDescriptor* d = front->getNextFrame(corrupt, PictureType::All);
        ASSERT_NE(d, nullptr);
        front->releaseFrame(d);
    }
    EXPECT_EQ(pool.createdFrames(), 1u);
    EXPECT_EQ(pool.numActiveFrames(), 0u);
}

} // namespace
} // namespace video
