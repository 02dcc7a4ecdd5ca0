// The replay timeline against a simulated camera: the recorded files and their alarms reach the screen's
// report callback on the main thread, replay starts near the end of the newest recording, the timeline
// travels in the saved connection state, and a new replay connection keeps the replay position.
#include "support/session_fixture.h"
#include "video/session/recording_information.h"
#include "video/session/recording_information_provider.h"
#include "video/session/tarsel_video_session.h"
#include "video/session/voq_recording_information_provider.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;
using namespace std::chrono_literals;

struct TimelineLog {
    static bool onReport(void* user, IVideoEventInfoProvider*, const ReplayInfoRecord* records,
                         uint32_t count, uint32_t) {
        auto* self = static_cast<TimelineLog*>(user);
        for (uint32_t i = 0; i < count; ++i) {
            ((records[i].flags & 0xF000) != 0 ? self->events : self->slices).push_back(records[i]);
        }
        return true;
    }
    std::vector<ReplayInfoRecord> slices;
    std::vector<ReplayInfoRecord> events;
};

bool pictureNear(IVideo* video, uint32_t seconds, uint32_t tolerance) {
    VideoFrame frame;
    if (!video->copyCurrentFrame(frame)) {
        return false;
    }
    // RTP time stamps are the recorded time in 90 kHz units, modulo 2^32.
    const uint32_t offset = frame.rtpTimestamp - uint32_t(uint64_t(seconds - tolerance) * 90000);
    return offset < 2 * tolerance * 90000;
}

class ReplayTimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = f.addCamera(84, {smallLine(VideoCodec::H264)}, 1, [](camsim::CameraOptions& o) {
            o.recordingHours = 3;
            o.recordingCapabilities = kRecordingExtendedEvents | kRecordingEventBounds;
        });
        ASSERT_NE(device, nullptr);
        video = f.connect(device);
        session = static_cast<TarselVideoSession*>(getVideoSession(video));
        info = static_cast<VoqRecordingInformationProvider*>(
            session->getPlaybackController()->getRecordingInformationProvider());
        ASSERT_NE(info, nullptr);
        info->setCallbacks(TimelineLog::onReport, nullptr, &log);
        video->selectStream(1, StreamSelection{});
    }

    // Seconds since 2000-01-01 at which the camera's newest recorded file ends.
    uint32_t newestEnd() const {
        uint32_t end = 0;
        for (const ReplayInfoRecord& r : log.slices) {
            end = std::max(end, r.end);
        }
        return end;
    }

    SessionFixture f;
    Device* device = nullptr;
    IVideo* video = nullptr;
    TarselVideoSession* session = nullptr;
    VoqRecordingInformationProvider* info = nullptr;
    TimelineLog log;
};

TEST_F(ReplayTimelineTest, RecordedFilesAndAlarmsReachTheScreenAndReplayStartsNearTheNewestEnd) {
    ASSERT_TRUE(f.runUntil([&] { return log.slices.size() == 3 && log.events.size() == 3; }))
        << log.slices.size() << " slices, " << log.events.size() << " events";
    for (const ReplayInfoRecord& s : log.slices) {
        EXPECT_EQ(s.flags & kReplayInfoFirst, kReplayInfoFirst);
        EXPECT_EQ(s.end - s.start, 3600u);
    }
    for (const ReplayInfoRecord& e : log.events) {
        EXPECT_EQ(e.flags, 1u << 12) << "motion alarm";
        EXPECT_EQ(e.end - e.start, 60u);
        EXPECT_EQ((e.start - log.slices[0].start) % 3600, 600u);
        EXPECT_EQ(e.extra2, 0x5Au) << "extended entries";
    }
    ASSERT_TRUE(f.runUntil([&] { return pictureNear(video, newestEnd() - 30, 20); }));
}

TEST_F(ReplayTimelineTest, TheTimelineTravelsInTheSavedStateAndANewReplayConnectionKeepsThePosition) {
    ASSERT_TRUE(
        f.runUntil([&] { return log.slices.size() == 3 && pictureNear(video, newestEnd() - 30, 20); }));
    auto* provider = static_cast<RecordingInformationProvider*>(info->provider());
    ASSERT_TRUE(provider->isActive());

    IVideoConnectionState* state = createVideoConnectionState(nullptr);
    ASSERT_TRUE(session->saveConnectionState(state));
    EXPECT_FALSE(provider->isActive()) << "saving stops the timeline";
    ASSERT_TRUE(session->restoreConnectionState(state, false));
    EXPECT_TRUE(provider->isActive()) << "the timeline's records came back";
    EXPECT_EQ(provider->snapshot().backward.minStart, log.slices.empty() ? 0 : log.slices[0].start);
    destroyVideoConnectionState(state);

    // Somewhere else in the recording (not a start position), then a new replay connection: it carries on
    // from there, not from where replay started.
    const uint32_t target = newestEnd() - 5400;
    SeekOptions exact;
    exact.flags = 1;
    video->seekReplay(uint64_t(target) * 90000, &exact);
    ASSERT_TRUE(f.runUntil([&] { return pictureNear(video, target, 10); }));
    const int connects = f.log(video).count(VS_Connected);
    video->selectStream(1, StreamSelection{kSelectionRtp, 0, 1.0f, 0});
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) > connects; }));
    ASSERT_TRUE(f.runUntil([&] { return pictureNear(video, target, 60); }, 30s));
}

} // namespace
} // namespace video
