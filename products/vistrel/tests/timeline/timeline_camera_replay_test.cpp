// The timeline fed by a simulated camera's replay: the recorded files and alarms become the timeline's rows,
// an event activated on the timeline moves the replay to it, and so does a tap on the time scale through the
// delegate that the replay's owner gives the timeline.

#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "support/session_fixture.h"
#include "timeline/recording_playback_data.h"
#include "timeline/timeline_view.h"
#include "video/session/recording_information.h"
#include "video/session/video_session.h"
#include "video/video_frame.h"

#include "support/event_fixtures.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;

// Whether the replay shows a picture recorded within `tolerance` seconds after `seconds` (since 2000).
bool timelineReplayNear(video::IVideo* video, uint32_t seconds, uint32_t tolerance) {
    video::VideoFrame frame;
    if (!video->copyCurrentFrame(frame)) {
        return false;
    }
    // RTP time stamps are the recorded time in 90 kHz units, modulo 2^32.
    const uint32_t offset = frame.rtpTimestamp - uint32_t(uint64_t(seconds - tolerance) * 90000);
    return offset < 2 * tolerance * 90000;
}

// A simulated camera recording `hours` of one file an hour, each with a motion alarm, connected; null when
// it did not become ready.
video::IVideo* timelineReplayCamera(SessionFixture& f, int host, int hours) {
    video::Device* device =
        f.addCamera(host, {smallLine(VideoCodec::H264)}, 1, [hours](camsim::CameraOptions& o) {
            o.recordingHours = hours;
            o.recordingCapabilities = video::kRecordingExtendedEvents | video::kRecordingEventBounds;
        });
    return device != nullptr ? f.connect(device) : nullptr;
}

TEST(TimelineCameraReplayTest, RowsComeFromTheRecordingAndAnActivatedEventMovesTheReplay) {
    SessionFixture f;
    video::IVideo* video = timelineReplayCamera(f, 85, 3);
    ASSERT_NE(video, nullptr);
    video::IPlaybackController* playback = video::getVideoSession(video)->getPlaybackController();
    UIRecordingPlaybackData data(playback->getRecordingInformationProvider(), playback);
    video->selectStream(1, video::StreamSelection{});

    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    std::shared_ptr<UITimelineView> timeline = UITimelineView::create({0, 0}, {800, 300}, &text);
    timeline->getEventVisualizer().addProvider(&data);

    // Three recorded hours, a motion alarm ten minutes into each.
    ASSERT_TRUE(f.runUntil([&] {
        return data.getRecordingSlices()->leafCount() == 3 && data.getEventNodes()->leafCount() == 3;
    })) << data.getRecordingSlices()->leafCount()
        << " slices, " << data.getEventNodes()->leafCount() << " events";
    const UIEventNode* first = data.getEventNodes()->head();
    ASSERT_NE(first, nullptr);
    const uint32_t alarm = static_cast<uint32_t>(first->start / 90000);
    const UIEventNode* slice = data.getRecordingSlices()->head();
    EXPECT_EQ(first->start - slice->start, 600u * 90000) << "the alarm ten minutes into the oldest file";
    EXPECT_EQ(first->endTime() - first->start, 60u * 90000);

    // Replay starts near the end of the newest recording; the oldest alarm, activated on the timeline,
    // takes it there.
    ASSERT_TRUE(f.runUntil([&] {
        video::VideoFrame frame;
        return video->copyCurrentFrame(frame);
    }));
    ASSERT_FALSE(timelineReplayNear(video, alarm, 20));
    timeline->showRange(first->start - 1800ULL * 90000, first->start + 1800ULL * 90000);
    timeline->onDraw(context);
    timeline->getEventVisualizer().eventsRow().setSelectedEvent(first, 0);
    timeline->onDraw(context);
    ASSERT_TRUE(f.runUntil([&] { return timelineReplayNear(video, alarm, 20); }));
    timeline->getEventVisualizer().removeAllProviders();
}

// The replay's owner: a time the user puts the playhead at is where the replay goes.
struct TimelineReplaySeeker final : UITimelineDelegate {
    explicit TimelineReplaySeeker(video::IPlaybackController* p) : playback(p) {}
    void onSeek(UITimeline&, Time64 time) override { playback->seek(time, nullptr); }
    video::IPlaybackController* playback;
};

TEST(TimelineCameraReplayTest, ATapOnTheTimeScaleMovesTheReplayThere) {
    SessionFixture f;
    video::IVideo* video = timelineReplayCamera(f, 86, 2);
    ASSERT_NE(video, nullptr);
    video::IPlaybackController* playback = video::getVideoSession(video)->getPlaybackController();
    UIRecordingPlaybackData data(playback->getRecordingInformationProvider(), playback);
    video->selectStream(1, video::StreamSelection{});
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    std::shared_ptr<UITimelineView> timeline = UITimelineView::create({0, 0}, {800, 300}, &text);
    timeline->getEventVisualizer().addProvider(&data);
    TimelineReplaySeeker seeker(playback);
    timeline->setDelegate(&seeker);
    ASSERT_TRUE(f.runUntil([&] { return data.getRecordingSlices()->leafCount() == 2; }));
    ASSERT_TRUE(f.runUntil([&] {
        video::VideoFrame frame;
        return video->copyCurrentFrame(frame);
    }));

    // The older recorded hour fills the timeline; a tap a quarter across its time scale seeks 15 minutes in.
    const UIEventNode* older = data.getRecordingSlices()->head();
    ASSERT_NE(older, nullptr);
    timeline->getModel().setFollowPlayhead(false);
    timeline->showRange(older->start, older->start + 3600ULL * 90000);
    for (int frame = 0; frame < 12; ++frame) {
        context.prepareFrame(3.0f, 800, 300, 1);
        timeline->onDraw(context); // the range settles
    }
    const uint32_t quarter = static_cast<uint32_t>(older->start / 90000) + 900;
    ASSERT_FALSE(timelineReplayNear(video, quarter, 20));
    timeline->onPointerDown(testing_support::mouseEvent(UIPointerPhase::Down, 200, 20, 200, 20, 10));
    timeline->onPointerUp(testing_support::mouseEvent(UIPointerPhase::Up, 200, 20, 200, 20, 30));
    EXPECT_NEAR(static_cast<double>(timeline->getPlayheadTime()) / 90000, quarter, 5);
    EXPECT_TRUE(f.runUntil([&] { return timelineReplayNear(video, quarter, 20); }));
    timeline->setDelegate(nullptr);
    timeline->getEventVisualizer().removeAllProviders();
}

} // namespace
} // namespace ui
