// Replay of the simulated camera's recording through a video: the recording connect with its salvo, the
// recording availability, seeking (pictures of the sought time), speed changes confirmed by the camera,
// and stepping.
#include "support/session_fixture.h"
#include "video/session/tarsel_video_session.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;
using namespace std::chrono_literals;

// Seconds since 2000-01-01 now; the camera's recording is made to end then, so that the test knows where it
// starts however long the camera takes to come up.
uint32_t playbackSecondsNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now).count() - 946684800);
}

// The 90 kHz time of the current picture lies within [from, from + span) seconds of recorded time.
bool pictureWithin(IVideo* video, uint32_t fromSeconds, uint32_t spanSeconds) {
    VideoFrame frame;
    if (!video->copyCurrentFrame(frame)) {
        return false;
    }
    const uint32_t offset = frame.rtpTimestamp - uint32_t(uint64_t(fromSeconds) * 90000);
    return offset < spanSeconds * 90000u;
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        began = std::chrono::steady_clock::now();
        const uint32_t end = playbackSecondsNow();
        device = f.addCamera(80, {smallLine(VideoCodec::H264)}, 1,
                             [end](camsim::CameraOptions& o) { o.recordingEnd = end; });
        ASSERT_NE(device, nullptr);
        start = end - uint32_t(f.camera().options().recordingHours) * 3600;
        video = f.connect(device);
        video->selectStream(1, StreamSelection{});
        ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) == 1; }))
            << ::testing::PrintToString(f.log(video).kinds());
    }

    SessionFixture f;
    Device* device = nullptr;
    IVideo* video = nullptr;
    uint32_t start = 0;
    std::chrono::steady_clock::time_point began;

    // The picture lies at `from` or after, but no further in than the time since `since` at the replay's
    // `speed` (times the clock's), however long a loaded machine took meanwhile.
    bool pictureSince(uint32_t from, std::chrono::steady_clock::time_point since, uint32_t speed = 1) {
        const auto elapsed =
            std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - since);
        return pictureWithin(video, from, speed * uint32_t(elapsed.count()) + 2);
    }
    // The replay shows the start of the recording: the camera replays from it since it was made.
    bool pictureFromTheStart() { return pictureSince(start, began); }
};

TEST_F(PlaybackTest, ReplayShowsTheRecordingAndReportsIt) {
    const VideoStatusEvent* connected = nullptr;
    for (const VideoStatusEvent& e : f.log(video).events) {
        connected = e.kind == VS_Connected ? &e : connected;
    }
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->info0, 1u) << "replay";
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_RecordingAvailability) == 1; }));
    for (const VideoStatusEvent& e : f.log(video).events) {
        if (e.kind == VS_RecordingAvailability) {
            EXPECT_EQ(e.info0 & 0xFF, 1u);
        }
    }
    // The camera starts at the beginning of its recording.
    ASSERT_TRUE(f.runUntil([&] { return pictureFromTheStart(); }, 60s));
    EXPECT_EQ(video->getMode(nullptr), 1u);
}

TEST_F(PlaybackTest, SeekShowsPicturesOfTheSoughtTime) {
    ASSERT_TRUE(f.runUntil([&] { return pictureFromTheStart(); }, 60s));
    for (uint32_t target : {start + 1800, start + 600}) {
        const auto sought = std::chrono::steady_clock::now();
        video->seekReplay(uint64_t(target) * 90000 + 45000, nullptr);
        ASSERT_TRUE(f.runUntil([&] { return pictureSince(target, sought); }, 60s)) << target - start;
    }
    auto* session = static_cast<TarselVideoSession*>(getVideoSession(video));
    ASSERT_NE(session->getPlaybackController(), nullptr);
    EXPECT_EQ(session->getPlaybackController()->getPosition(), uint64_t(start + 600) * 90000 + 45000);
    // The camera's position messages reach the protocol layer.
    EXPECT_TRUE(f.runUntil([&] {
        const uint64_t position = session->protocol().getReplayPosition() / 90000;
        return position >= start + 600 && position < start + 700;
    }));
}

TEST_F(PlaybackTest, SpeedChangesAreConfirmedByTheCamera) {
    ASSERT_TRUE(f.runUntil([&] { return pictureFromTheStart(); }, 60s));
    auto speedStatuses = [&](uint32_t speed) {
        int n = 0;
        for (const VideoStatusEvent& e : f.log(video).events) {
            n += e.kind == VS_ReplaySpeed && e.info0 == speed ? 1 : 0;
        }
        return n;
    };
    video->setReplaySpeed(400);
    ASSERT_TRUE(f.runUntil([&] { return speedStatuses(400) >= 1; }))
        << ::testing::PrintToString(f.log(video).kinds());
    EXPECT_EQ(video->getReplaySpeed(), 400);
    EXPECT_TRUE(video->isAdvancing());
    // Pictures keep coming at the new speed.
    VideoFrame before;
    ASSERT_TRUE(video->copyCurrentFrame(before));
    ASSERT_TRUE(f.runUntil([&] {
        VideoFrame now;
        return video->copyCurrentFrame(now) && now.rtpTimestamp - before.rtpTimestamp > 90000;
    }));

    video->setReplaySpeed(0);
    ASSERT_TRUE(f.runUntil([&] { return speedStatuses(0) >= 1; }));
    EXPECT_EQ(video->getReplaySpeed(), 0);
    EXPECT_FALSE(video->isAdvancing()) << "a paused replay holds its picture";
}

// Restoring a saved position and speed on a connected replay seeks there and asks the camera for the speed.
TEST_F(PlaybackTest, RestoreSeeksToThePositionAndSetsTheSpeed) {
    ASSERT_TRUE(f.runUntil([&] { return pictureFromTheStart(); }, 60s));
    auto* session = static_cast<TarselVideoSession*>(getVideoSession(video));
    IPlaybackController* controller = session->getPlaybackController();
    ASSERT_NE(controller, nullptr);
    const uint32_t target = start + 1200;
    const auto restored = std::chrono::steady_clock::now();
    controller->restore(uint64_t(target) * 90000, 200);
    EXPECT_EQ(controller->getPosition(), uint64_t(target) * 90000);
    ASSERT_TRUE(f.runUntil([&] { return pictureSince(target, restored, 2); }, 60s));
    ASSERT_TRUE(f.runUntil([&] {
        for (const VideoStatusEvent& e : f.log(video).events) {
            if (e.kind == VS_ReplaySpeed && e.info0 == 200) {
                return true;
            }
        }
        return false;
    })) << ::testing::PrintToString(f.log(video).kinds());
    EXPECT_EQ(video->getReplaySpeed(), 200);
}

TEST_F(PlaybackTest, StepSendsTheKeyFrameRequestWithItsDirection) {
    f.camera().clearWrites();
    video->stepReplay(-3);
    video->stepReplay(2);
    ASSERT_TRUE(f.runUntil([&] { return f.camera().requestCount(0x09070431) == 2; }));
    std::vector<camsim::Bytes> payloads;
    for (const camsim::WriteRecord& w : f.camera().writes()) {
        if (w.code == 0x09070431) {
            payloads.push_back(w.payload);
        }
    }
    EXPECT_EQ(payloads, (std::vector<camsim::Bytes>{{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 1}}));
}

// A paused replay's stream carries nothing: the camera sends one picture for each seek and nothing after it.
// The pause outlasts the stream time-out three times over, and the stream stays: each seek, backwards and
// forwards, near and far, brings the picture of its time.
TEST(PausedPlaybackTest, APausedReplayShowsThePictureOfEachSeekAfterLongSilences) {
    VideoSessionTimings timings;
    timings.streamTimeoutMs = 2000;
    SessionFixture f(nullptr, timings);
    const uint32_t end = playbackSecondsNow();
    Device* device = f.addCamera(81, {smallLine(VideoCodec::H264)}, 1,
                                 [end](camsim::CameraOptions& o) { o.recordingEnd = end; });
    ASSERT_NE(device, nullptr);
    const uint32_t start = end - uint32_t(f.camera().options().recordingHours) * 3600;
    IVideo* video = f.connect(device);
    video->selectStream(1, StreamSelection{});
    ASSERT_TRUE(f.runUntil([&] { return pictureWithin(video, start, 3600); }, 60s));
    video->setReplaySpeed(0);
    ASSERT_TRUE(f.runUntil([&] {
        for (const VideoStatusEvent& e : f.log(video).events) {
            if (e.kind == VS_ReplaySpeed && e.info0 == 0) {
                return true;
            }
        }
        return false;
    }));
    // Silence for three stream time-outs: the paused stream must not be taken for lost.
    const auto silence =
        std::chrono::steady_clock::now() + 3 * std::chrono::milliseconds(timings.streamTimeoutMs);
    (void)f.runUntil([&] { return std::chrono::steady_clock::now() >= silence; }, 60s);
    for (uint32_t target : {start + 1800, start + 600, start + 601, start + 3000}) {
        video->seekReplay(uint64_t(target) * 90000 + 45000, nullptr);
        // The one picture of the sought time, at 10 pictures a second: the one half a second in.
        EXPECT_TRUE(f.runUntil(
            [&] {
                VideoFrame frame;
                return video->copyCurrentFrame(frame) &&
                       frame.rtpTimestamp == uint32_t(uint64_t(target) * 90000 + 45000);
            },
            60s))
            << target - start;
    }
    // Playing again, the stream time-out holds once more, counted from the resumption: pictures keep coming.
    video->setReplaySpeed(100);
    VideoFrame before;
    ASSERT_TRUE(video->copyCurrentFrame(before));
    EXPECT_TRUE(f.runUntil(
        [&] {
            VideoFrame now;
            return video->copyCurrentFrame(now) && now.rtpTimestamp - before.rtpTimestamp > 90000;
        },
        60s));
}

} // namespace
} // namespace video
