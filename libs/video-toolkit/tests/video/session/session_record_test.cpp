// The saved session record: its 1440-byte form, the connection state that holds it as a tagged archive,
// damaged states, and a video reconnecting from a state saved by another one, live or replaying.
#include "io/archiver.h"
#include "io/tagged_archiver.h"
#include "support/session_fixture.h"
#include "video/session/session_record.h"
#include "video/session/tarsel_video_session.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;
using namespace std::chrono_literals;

SavedSessionRecord sampleRecord() {
    SavedSessionRecord r;
    r.position = 0x0102030405060708ull;
    r.mode = 1;
    r.speed = -400;
    r.valid = 1;
    r.sessionTag = 0xA5;
    r.selection = {kSelectionTranscoded, 0, 0.5f, kSelectionReplayFallback};
    r.exportAccountCount = 3;
    r.accounts[0].type = kExportAccountServer;
    r.accounts[0].checkStatus = 0;
    r.accounts[0].number = 0;
    std::strcpy(r.accounts[0].text1, "local");
    std::strcpy(r.accounts[0].text5, "/exports");
    r.accounts[2].type = kExportAccountDropbox;
    r.accounts[2].checkStatus = 3;
    r.accounts[2].number = 2;
    std::memset(r.accounts[2].text2, 'x', sizeof r.accounts[2].text2 - 1);
    return r;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(SessionRecord, FieldsLieAtTheirOffsetsAndRoundTripByteForByte) {
    const SavedSessionRecord record = sampleRecord();
    uint8_t bytes[kSessionRecordSize];
    encodeSessionRecord(record, bytes);
    EXPECT_EQ(le32(bytes), 0x05060708u);
    EXPECT_EQ(le32(bytes + 4), 0x01020304u);
    EXPECT_EQ(le32(bytes + 8), 1u);
    EXPECT_EQ(int32_t(le32(bytes + 12)), -400);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[17], 0xA5);
    EXPECT_EQ(le32(bytes + 20) & 0xFFFF, kSelectionTranscoded);
    EXPECT_EQ(le32(bytes + 28), kSelectionReplayFallback);
    EXPECT_EQ(le32(bytes + 32), 3u);
    EXPECT_EQ(le32(bytes + 36), kExportAccountServer) << "the first account follows the count";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 36 + 12)), "local");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 36 + 12 + 34 + 66 + 34 + 66)), "/exports");
    EXPECT_EQ(le32(bytes + 36 + 2 * 280), kExportAccountDropbox);
    EXPECT_EQ(le32(bytes + 36 + 2 * 280 + 8), 2u);
    EXPECT_EQ(le32(bytes + 1436), 0u) << "reserved tail";

    SavedSessionRecord back;
    decodeSessionRecord(bytes, back);
    uint8_t again[kSessionRecordSize];
    encodeSessionRecord(back, again);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
    EXPECT_EQ(back.position, record.position);
    EXPECT_FLOAT_EQ(back.selection.value, 0.5f);
    EXPECT_EQ(std::string(back.accounts[2].text2), std::string(65, 'x'));
}

TEST(SessionRecord, StateHoldsOneTaggedRecordAndCopiesIt) {
    TarselVideoConnectionState state(nullptr);
    SavedSessionRecord read;
    EXPECT_EQ(state.read(read), SessionRecordRead::Missing) << "an empty state";
    ASSERT_TRUE(state.write(sampleRecord()));
    ASSERT_EQ(state.byteCount(), 9u + kSessionRecordSize) << "one record: 9-byte header and payload";
    EXPECT_EQ(le32(state.bytes()), utils::fourCC("sess"));
    EXPECT_EQ(le32(state.bytes() + 4), kSessionRecordSize);
    ASSERT_TRUE(state.write(sampleRecord())) << "writing again starts afresh";
    EXPECT_EQ(state.byteCount(), 9u + kSessionRecordSize);

    IVideoConnectionState* copy = copyVideoConnectionState(&state);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(static_cast<TarselVideoConnectionState*>(copy)->read(read), SessionRecordRead::Ok);
    EXPECT_EQ(read.sessionTag, 0xA5);
    EXPECT_EQ(read.accounts[0].text1, std::string("local"));
    destroyVideoConnectionState(copy);
}

// An archive holding one record of `size` bytes with `tag`.
std::vector<uint8_t> archiveWith(uint32_t tag, uint32_t size) {
    io::DynamicBufferRWStream stream(nullptr, 4096, 4096);
    io::TaggedArchiver archiver(&stream);
    std::vector<uint8_t> payload(size, 0x11);
    EXPECT_TRUE(archiver.writeData(tag, payload.data(), size, io::kArchiveRaw));
    return {stream.data(), stream.data() + stream.tell()};
}

struct DamageCase {
    const char* name;
    std::vector<uint8_t> bytes;
    SessionRecordRead expected;
};

TEST(SessionRecord, DamagedStatesRestoreNothing) {
    std::vector<uint8_t> cut = archiveWith(kSessionRecordTag, kSessionRecordSize);
    cut.resize(700);
    std::vector<uint8_t> garbage(64, 0xEE);
    const DamageCase cases[] = {
        {"a record one byte short", archiveWith(kSessionRecordTag, kSessionRecordSize - 1),
         SessionRecordRead::WrongSize},
        {"a longer record", archiveWith(kSessionRecordTag, kSessionRecordSize + 8),
         SessionRecordRead::WrongSize},
        {"cut in the middle", cut, SessionRecordRead::Missing},
        {"another record only", archiveWith(utils::fourCC("recI"), 32), SessionRecordRead::Missing},
        {"bytes that are no archive", garbage, SessionRecordRead::Missing},
    };
    for (const DamageCase& c : cases) {
        TarselVideoConnectionState state(nullptr);
        ASSERT_TRUE(state.assign(c.bytes.data(), c.bytes.size()));
        SavedSessionRecord record;
        record.mode = 7;
        EXPECT_EQ(state.read(record), c.expected) << c.name;
        EXPECT_EQ(record.mode, 7u) << c.name << ": nothing taken from it";
    }
}

TEST(SessionRecord, AnotherVideoReconnectsFromASavedState) {
    SessionFixture f;
    Device* device = f.addCamera(95, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* first = f.connect(device);
    const RouteConnectRecord& route = static_cast<TarselVideoSession*>(getVideoSession(first))->routeRecord();
    EXPECT_EQ(std::string(route.host), f.camera().address()) << "the route device reaches the camera here";
    EXPECT_NE(route.webPort, 0u);
    EXPECT_EQ(route.secureWebPort, 0u) << "plain HTTP access";
    EXPECT_EQ(route.replay, 1u);
    first->setSessionTag(9);
    first->selectStream(0, StreamSelection{});
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(f.waitForPicture(first, w, h));
    IVideoConnectionState* state = createVideoConnectionState(nullptr);
    ASSERT_TRUE(first->saveConnectionState(state));
    SavedSessionRecord saved;
    ASSERT_EQ(static_cast<TarselVideoConnectionState*>(state)->read(saved), SessionRecordRead::Ok);
    EXPECT_EQ(saved.mode, 0u);
    EXPECT_EQ(saved.valid, 1);
    EXPECT_EQ(saved.sessionTag, 9);
    EXPECT_EQ(saved.selection.kind, kSelectionRtp);
    f.disconnect(first);

    IVideo* second = f.connect(device);
    EXPECT_EQ(second->getMode(nullptr), 2u);
    EXPECT_TRUE(second->restoreConnectionState(state));
    ASSERT_TRUE(f.waitForPicture(second, w, h));
    EXPECT_EQ(second->getMode(nullptr), 0u);

    TarselVideoConnectionState damaged(nullptr);
    const std::vector<uint8_t> shortRecord = archiveWith(kSessionRecordTag, 100);
    ASSERT_TRUE(damaged.assign(shortRecord.data(), shortRecord.size()));
    EXPECT_FALSE(second->restoreConnectionState(&damaged));
    EXPECT_EQ(second->getMode(nullptr), 0u) << "a damaged state leaves the session as it is";
    destroyVideoConnectionState(state);
}

// The camera's recording ends here (seconds since 2000), so that the replay positions are fixed.
constexpr uint32_t kRecordEnd = 850000000;

// Whether the video's picture was recorded from `from` up to `span` seconds later (RTP time stamps are the
// recorded time in 90 kHz units, modulo 2^32).
bool recordedWithin(IVideo* video, uint32_t from, uint32_t span) {
    VideoFrame frame;
    if (!video->copyCurrentFrame(frame)) {
        return false;
    }
    return frame.rtpTimestamp - uint32_t(uint64_t(from) * 90000) < uint32_t(uint64_t(span) * 90000);
}

// A video replaying somewhere in the middle of the recordings is saved and closed; a new video of the same
// camera given the state replays from there, not from the start of the recordings as a new replay does.
TEST(SessionRecord, AnotherVideoReplaysFromTheSavedPosition) {
    SessionFixture f;
    Device* device = f.addCamera(97, {smallLine(VideoCodec::H264)}, 1, [](camsim::CameraOptions& o) {
        o.recordingHours = 3;
        o.recordingEnd = kRecordEnd;
    });
    ASSERT_NE(device, nullptr);
    IVideo* first = f.connect(device);
    first->selectStream(1, StreamSelection{});
    const uint32_t target = kRecordEnd - 5400;
    // Without a timeline asked for, replay begins where the recordings begin.
    const uint32_t start = kRecordEnd - 3 * 3600;
    ASSERT_TRUE(f.runUntil([&] { return recordedWithin(first, start, 60); }, 60s));
    SeekOptions exact;
    exact.flags = 1;
    first->seekReplay(uint64_t(target) * 90000, &exact);
    ASSERT_TRUE(f.runUntil([&] { return recordedWithin(first, target - 10, 20); }, 60s));

    IVideoConnectionState* state = createVideoConnectionState(nullptr);
    ASSERT_TRUE(first->saveConnectionState(state));
    SavedSessionRecord saved;
    ASSERT_EQ(static_cast<TarselVideoConnectionState*>(state)->read(saved), SessionRecordRead::Ok);
    EXPECT_EQ(saved.mode, 1u);
    EXPECT_EQ(saved.speed, 100);
    EXPECT_LT(saved.position / 90000 - (target - 10), 20u) << "the position of the picture shown";
    f.disconnect(first);

    IVideo* second = f.connect(device);
    EXPECT_TRUE(second->restoreConnectionState(state));
    EXPECT_EQ(second->getMode(nullptr), 1u);
    destroyVideoConnectionState(state);
    ASSERT_TRUE(f.runUntil([&] { return recordedWithin(second, target - 10, 600); }, 60s));
}

} // namespace
} // namespace video
