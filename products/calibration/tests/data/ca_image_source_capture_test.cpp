#include "data/ca_image_source_capture.h"
#include "data/ca_image_source_capture_player.h"

#include "camsim/h264_packetizer.h"
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"
#include "video/deencap/encoded_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kCaTestFrameTicks = 3600; // 25 frames per second on the 90 kHz clock

// The camera's H.264 stream as RTP packets, one group per picture; key frames where `isKey` says.
struct CaTestStream {
    std::vector<std::vector<Bytes>> frames;
    std::string error;
};

CaTestStream caTestStream(int frameCount, const std::function<bool(int)>& isKey,
                          uint32_t firstTimestamp = 1000) {
    CaTestStream stream;
    auto encoder = camsim::VideoEncoder::create(camsim::VideoCodec::H264, 160, 96, 25, &stream.error);
    if (!encoder) {
        return stream;
    }
    camsim::H264Packetizer packetizer(35, 0x5eed);
    camsim::TestPattern pattern(160, 96);
    camsim::YuvFrame picture;
    for (int i = 0; i < frameCount; ++i) {
        pattern.render(i, picture);
        const Bytes unit = encoder->encode(picture, isKey(i));
        std::vector<Bytes> packets;
        const bool ok =
            packetizer.packetize(unit.data(), unit.size(), firstTimestamp + i * kCaTestFrameTicks,
                                 [&](const uint8_t* p, size_t n) { packets.emplace_back(p, p + n); });
        if (!ok || unit.empty()) {
            stream.error = "the camera's encoder gave no picture";
            return stream;
        }
        stream.frames.push_back(std::move(packets));
    }
    return stream;
}

class CaTestFile {
public:
    explicit CaTestFile(const char* name)
        : path_((std::filesystem::temp_directory_path() /
                 (std::string("kv_capture_") + std::to_string(::getpid()) + "_" + name + ".ccap"))
                    .string()) {}
    ~CaTestFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }
    Bytes read() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void write(const Bytes& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string path_;
};

struct CaCaptureDeleter {
    void operator()(CaImageSourceCapture* c) const { CaImageSourceCapture::destroy(c); }
    void operator()(CaImageSourceCapturePlayer* p) const { CaImageSourceCapturePlayer::destroy(p); }
};
using CaCapturePtr = std::unique_ptr<CaImageSourceCapture, CaCaptureDeleter>;
using CaPlayerPtr = std::unique_ptr<CaImageSourceCapturePlayer, CaCaptureDeleter>;

// Records what the player hands to the decoder.
class CaRecordingSink : public CaCaptureFrameSink {
public:
    void reset() override {
        ++resets;
        decoded.clear();
    }
    void decode(const video::EncodedFrameDescriptor& frame) override {
        decoded.push_back({static_cast<uint32_t>(frame.info.rtpTimestamp),
                           (frame.info.flags & video::EncodedFrameInfo::FlagKey) != 0});
    }
    struct Frame {
        uint32_t rtpTime;
        bool key;
    };
    std::vector<Frame> decoded;
    int resets = 0;
};

struct CaFakeClock {
    uint64_t ticks = 1000000;
    sys::TickClock clock() {
        return {[](void* self) { return static_cast<CaFakeClock*>(self)->ticks; }, this};
    }
    void advanceFrames(uint32_t frames) {
        ticks += sys::clock90kHzToTicks(uint64_t{frames} * kCaTestFrameTicks);
    }
};

uint32_t caRead32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void caPut32(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void caFeed(CaImageSourceCapture& capture, const CaTestStream& stream, int from, int to) {
    for (int i = from; i < to; ++i) {
        for (const Bytes& packet : stream.frames[static_cast<size_t>(i)]) {
            capture.writePacket(packet.data(), packet.size());
        }
    }
}

// A recording of 40 pictures with key frames every 10, started at picture 3 so that it begins mid-group.
class CaCaptureRecording : public ::testing::Test {
protected:
    void SetUp() override {
        stream = caTestStream(40, [](int i) { return i % 10 == 0; });
        if (!stream.error.empty()) {
            GTEST_SKIP() << stream.error;
        }
    }
    CaTestStream stream;
};

TEST_F(CaCaptureRecording, LiveStreamIsStoredFromTheFirstKeyFrameWithItsIndex) {
    CaTestFile file("live");
    CaCapturePtr capture(CaImageSourceCapture::create(nullptr, file.path().c_str(), kCaCaptureSizeLimit));
    ASSERT_TRUE(capture->start());
    EXPECT_TRUE(capture->isRecording());
    EXPECT_EQ(capture->getStatus().framesSinceKeyFrame, -1);
    const uint8_t audio[16] = {0x80, 0x08}; // payload type 8: never stored
    capture->writePacket(audio, sizeof(audio));
    caFeed(*capture, stream, 3, 40);
    const CaCaptureRecorderStatus recording = capture->getStatus();
    EXPECT_EQ(recording.recording, 1);
    capture->finish();
    EXPECT_FALSE(capture->isRecording());

    const Bytes bytes = file.read();
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ccap");
    EXPECT_EQ(caRead32(bytes, 4), 1u);
    EXPECT_EQ(caRead32(bytes, 8), 24u);
    const uint32_t dataSize = caRead32(bytes, 12);
    EXPECT_EQ(dataSize, recording.bytesWritten);
    EXPECT_EQ(caRead32(bytes, 16), 24 + dataSize);
    const uint32_t count = caRead32(bytes, 24 + dataSize);
    EXPECT_EQ(caRead32(bytes, 20), 4 + 24 * count);
    EXPECT_EQ(bytes.size(), 24 + dataSize + 4 + 24 * count);

    CaRecordingSink sink;
    CaFakeClock clock;
    CaPlayerPtr player(
        CaImageSourceCapturePlayer::create(nullptr, file.path().c_str(), &sink, clock.clock()));
    ASSERT_TRUE(player->open());
    const std::vector<CaCaptureEntry>& index = player->index();
    ASSERT_GE(index.size(), 29u) << "pictures 10 to 39, the last may still wait for its end";
    EXPECT_EQ(index[0].rtpTime, 1000 + 10 * kCaTestFrameTicks)
        << "pictures before the first key frame are dropped";
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ((index[i].flags & CaCaptureEntry::FLAG_KEY) != 0, i % 10 == 0) << i;
        EXPECT_EQ(index[i].rtpTime, index[0].rtpTime + i * kCaTestFrameTicks);
        if (i > 0) {
            EXPECT_EQ(index[i].frameOffset, index[i - 1].frameOffset + index[i - 1].frameLength);
        }
    }
    EXPECT_EQ(recording.duration, (index.size() - 1) * kCaTestFrameTicks);
    EXPECT_EQ(recording.framesSinceKeyFrame, static_cast<int32_t>((index.size() - 1) % 10));
    ASSERT_EQ(sink.decoded.size(), 1u) << "opening shows the first key frame";
    EXPECT_TRUE(sink.decoded[0].key);
}

TEST_F(CaCaptureRecording, SizeLimitFinishesTheFileBeforeTheFrameThatWouldReachIt) {
    CaTestFile whole("whole");
    CaCapturePtr reference(CaImageSourceCapture::create(nullptr, whole.path().c_str(), kCaCaptureSizeLimit));
    ASSERT_TRUE(reference->start());
    caFeed(*reference, stream, 0, 40);
    reference->finish();
    CaPlayerPtr all(CaImageSourceCapturePlayer::create(nullptr, whole.path().c_str(), nullptr));
    ASSERT_TRUE(all->open());
    const std::vector<CaCaptureEntry> index = all->index();
    ASSERT_GT(index.size(), 12u);

    // A limit exactly at the end of frame 12: frame 12 would reach it, so frames 0 to 11 stay.
    const uint64_t limit = uint64_t{index[12].frameOffset} + index[12].frameLength;
    CaTestFile limited("limited");
    CaCapturePtr capture(CaImageSourceCapture::create(nullptr, limited.path().c_str(), limit));
    ASSERT_TRUE(capture->start());
    caFeed(*capture, stream, 0, 40);
    EXPECT_FALSE(capture->isRecording()) << "the limit finished the file";
    EXPECT_EQ(capture->getStatus().bytesWritten, index[12].frameOffset);
    CaPlayerPtr player(CaImageSourceCapturePlayer::create(nullptr, limited.path().c_str(), nullptr));
    ASSERT_TRUE(player->open());
    EXPECT_EQ(player->index().size(), 12u);

    const Bytes before = limited.read();
    caFeed(*capture, stream, 0, 20);
    EXPECT_EQ(limited.read(), before) << "nothing is written after the file was finished";
    capture->stop();
    EXPECT_EQ(capture->getStatus().bytesWritten, 0u);
    EXPECT_EQ(capture->getStatus().framesSinceKeyFrame, -1);
}

TEST_F(CaCaptureRecording, RecordingWithoutAKeyFrameOpensEmpty) {
    CaTestFile file("nokey");
    CaCapturePtr capture(CaImageSourceCapture::create(nullptr, file.path().c_str(), kCaCaptureSizeLimit));
    ASSERT_TRUE(capture->start());
    caFeed(*capture, stream, 1, 9);
    EXPECT_TRUE(capture->stop());
    EXPECT_EQ(file.read().size(), 28u);

    CaRecordingSink sink;
    CaPlayerPtr player(CaImageSourceCapturePlayer::create(nullptr, file.path().c_str(), &sink));
    ASSERT_TRUE(player->open());
    EXPECT_EQ(player->getStatus().hasFrames, 0);
    EXPECT_FALSE(player->update());
    player->control({CaCapturePlayerCommand::Seek, 90000});
    EXPECT_TRUE(sink.decoded.empty());
}

TEST(CaCaptureWriter, UncreatablePathLeavesTheWriterIdle) {
    CaCapturePtr capture(
        CaImageSourceCapture::create(nullptr, "/nonexistent-dir/x.ccap", kCaCaptureSizeLimit));
    EXPECT_FALSE(capture->start());
    EXPECT_FALSE(capture->isRecording());
    const uint8_t packet[16] = {0x80, 35};
    capture->writePacket(packet, sizeof(packet));
    EXPECT_EQ(capture->getStatus().bytesWritten, 0u);
}

// Playback of 60 pictures, key frames at 0, 20 and 40.
class CaCapturePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        const CaTestStream stream = caTestStream(
            60, [](int i) { return i % 20 == 0; }, 0xFFFF0000u);
        if (!stream.error.empty()) {
            GTEST_SKIP() << stream.error;
        }
        CaCapturePtr capture(CaImageSourceCapture::create(nullptr, file.path().c_str(), kCaCaptureSizeLimit));
        ASSERT_TRUE(capture->start());
        caFeed(*capture, stream, 0, 60);
        capture->stop();
        player.reset(CaImageSourceCapturePlayer::create(nullptr, file.path().c_str(), &sink, clock.clock()));
        ASSERT_TRUE(player->open());
        ASSERT_GE(player->index().size(), 59u);
    }
    uint32_t lastDecodedOffset() const {
        return static_cast<uint32_t>(sink.decoded.back().rtpTime - player->index()[0].rtpTime) /
               kCaTestFrameTicks;
    }

    CaTestFile file{"playback"};
    CaRecordingSink sink;
    CaFakeClock clock;
    CaPlayerPtr player;
};

TEST_F(CaCapturePlayback, PlaysInTimeAcrossTheRtpWrapPausesAndLoops) {
    clock.advanceFrames(5);
    EXPECT_TRUE(player->update());
    EXPECT_EQ(player->currentEntry(), 6) << "frames up to the position, and the next one for the decoder";
    EXPECT_EQ(player->getStatus().position, 5u * kCaTestFrameTicks);
    EXPECT_EQ(player->getStatus().speed, 100);

    player->control({CaCapturePlayerCommand::Pause});
    clock.advanceFrames(30);
    player->update();
    EXPECT_EQ(player->getStatus().position, 5u * kCaTestFrameTicks) << "paused: the position stays";
    EXPECT_EQ(player->getStatus().speed, 0);
    player->control({CaCapturePlayerCommand::Play});
    clock.advanceFrames(1);
    player->update();
    EXPECT_EQ(player->getStatus().position, 6u * kCaTestFrameTicks) << "resumes without a jump";

    const size_t count = player->index().size();
    clock.advanceFrames(static_cast<uint32_t>(count));
    const int resets = sink.resets;
    player->update();
    EXPECT_EQ(sink.resets, resets + 1) << "passing the end restarts at the first frame";
    EXPECT_EQ(player->getStatus().position, 0u);
    EXPECT_LE(player->currentEntry(), 1);
    EXPECT_TRUE(sink.decoded.front().key);
}

TEST_F(CaCapturePlayback, SeekShowsTheKeyFrameAtOrBeforeTheChosenTime) {
    const struct {
        uint32_t frame;
        int32_t entry;
    } cases[] = {{0, 0}, {7, 0}, {20, 20}, {33, 20}, {45, 40}, {58, 40}, {5000, 40}};
    for (const auto& c : cases) {
        player->control({CaCapturePlayerCommand::Seek, uint64_t{c.frame} * kCaTestFrameTicks});
        EXPECT_EQ(player->currentEntry(), c.entry) << c.frame;
        ASSERT_FALSE(sink.decoded.empty());
        EXPECT_TRUE(sink.decoded.front().key) << "decoding restarts at a key frame";
        EXPECT_EQ(lastDecodedOffset(), static_cast<uint32_t>(c.entry));
        EXPECT_EQ(player->getStatus().position, uint64_t(c.entry) * kCaTestFrameTicks);
    }
    clock.advanceFrames(3);
    player->update();
    EXPECT_EQ(player->getStatus().position, (40u + 3u) * kCaTestFrameTicks)
        << "playback goes on from the seek";
}

// Every damage the player must refuse rather than read past the data or the file.
TEST_F(CaCapturePlayback, DamagedAndTruncatedFilesAreRefused) {
    const Bytes good = file.read();
    const uint32_t dataSize = caRead32(good, 12);
    const size_t indexAt = 24 + dataSize;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"wrong magic", [](Bytes& b) { b[0] = 'x'; }},
        {"shorter than a header", [](Bytes& b) { b.resize(20); }},
        {"index cut short", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"never finished", [](Bytes& b) { std::fill(b.begin() + 4, b.begin() + 24, 0); }},
        {"data offset moved", [](Bytes& b) { caPut32(b, 8, 28); }},
        {"data size beyond the index", [](Bytes& b) { caPut32(b, 12, caRead32(b, 12) + 24); }},
        {"entry count too large", [&](Bytes& b) { caPut32(b, indexAt, 0x0AAAAAAB); }},
        {"index size disagrees with the count", [](Bytes& b) { caPut32(b, 20, caRead32(b, 20) + 24); }},
        {"frame beyond the data", [&](Bytes& b) { caPut32(b, indexAt + 4 + 24 * 3 + 4, dataSize); }},
    };
    for (const auto& c : cases) {
        Bytes damaged = good;
        c.damage(damaged);
        file.write(damaged);
        EXPECT_FALSE(player->open()) << c.what;
        EXPECT_FALSE(player->isOpen()) << c.what;
        EXPECT_EQ(player->getStatus().hasFrames, 0) << c.what;
    }
}

TEST_F(CaCapturePlayback, OversizedPacketLengthEndsItsFrameOnly) {
    Bytes damaged = file.read();
    // The first packet of frame 20 (a key frame) claims more than is left of its frame's run.
    const CaCaptureEntry entry = player->index()[20];
    caPut32(damaged, 24 + entry.frameOffset, entry.frameLength);
    file.write(damaged);
    ASSERT_TRUE(player->open());
    player->control({CaCapturePlayerCommand::Seek, 25u * kCaTestFrameTicks});
    EXPECT_EQ(player->currentEntry(), 20);
    EXPECT_TRUE(sink.decoded.empty()) << "the damaged frame gives nothing";
    player->control({CaCapturePlayerCommand::Seek, 45u * kCaTestFrameTicks});
    EXPECT_EQ(player->currentEntry(), 40);
    ASSERT_FALSE(sink.decoded.empty());
    EXPECT_EQ(lastDecodedOffset(), 40u);
}

// A frame whose run holds one packet larger than the player's packet buffer.
TEST(CaCapturePlayer, PacketLargerThanItsBufferIsNotRead) {
    const uint32_t packetLength = 3 * CaImageSourceCapturePlayer::kPacketBufferSize;
    Bytes bytes(24, 0);
    bytes.resize(24 + 4 + packetLength, 0x41);
    caPut32(bytes, 24, packetLength);
    bytes[28] = 0x80;
    bytes[29] = 35;
    const uint32_t dataSize = 4 + packetLength;
    const Bytes index = {1, 0, 0, 0};
    bytes.insert(bytes.end(), index.begin(), index.end());
    Bytes entry(24, 0);
    caPut32(entry, 4, dataSize);
    caPut32(entry, 12, CaCaptureEntry::FLAG_KEY);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    std::copy(kCaCaptureMagic, kCaCaptureMagic + 4, bytes.begin());
    caPut32(bytes, 4, 1);
    caPut32(bytes, 8, 24);
    caPut32(bytes, 12, dataSize);
    caPut32(bytes, 16, 24 + dataSize);
    caPut32(bytes, 20, 28);
    CaTestFile file("bigpacket");
    file.write(bytes);

    CaRecordingSink sink;
    CaPlayerPtr player(CaImageSourceCapturePlayer::create(nullptr, file.path().c_str(), &sink));
    ASSERT_TRUE(player->open()) << "the index is sound; the packet is checked when it is read";
    EXPECT_EQ(player->currentEntry(), 0);
    EXPECT_TRUE(sink.decoded.empty());
}

} // namespace
