// The source control view against a simulated camera with recordings: live video first, the recordings
// tab replays and fills the timeline with the recorded hours, a tap on the timeline moves the replay there,
// and the live tab brings live video back.

#include "ui/ca_source_control_view.h"

#include "app/settings/settings_dictionary.h"
#include "data/ca_image_source_camera.h"
#include "data/ca_image_source_capture.h"
#include "data/ca_image_source_capture_player.h"
#include "data/ca_source_control.h"
#include "project/ca_project.h"
#include "ui/ca_image_source_control_player.h"

#include "support/ca_camera_world.h"
#include "support/ca_find_view.h"
#include "support/event_fixtures.h"
#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "video/session/recording_information.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The camera's recording ends here (seconds since 2000), so that the test's times are fixed.
constexpr uint32_t kScvcRecordingEnd = 850000000;

class SourceControlViewCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_.setUp("kv-ca-scv");
        camsim::CameraOptions options = testing_support::CaCameraWorld::smallCameraOptions(47);
        options.recordingHours = 2;
        options.recordingEnd = kScvcRecordingEnd;
        options.recordingCapabilities = video::kRecordingExtendedEvents | video::kRecordingEventBounds;
        camera_ = testing_support::voq::startCamera(options);
        ASSERT_TRUE(camera_);

        capturePath_ = (std::filesystem::temp_directory_path() /
                        ("kv_scv_capture_" + std::to_string(::getpid()) + ".capture"))
                           .string();
        source_ = new ImageSourceCamera(nullptr, CaCameraServices{world_.devices, world_.videos},
                                        capturePath_.c_str());
        CaCameraConnectParams params;
        std::snprintf(params.address, sizeof params.address, "http://service:service-pw@%s:%u",
                      camera_->address().c_str(), unsigned{camera_->httpPort()});
        const camsim::Mac mac = camera_->mac();
        std::copy(mac.begin(), mac.end(), params.mac);
        ASSERT_TRUE(source_->configure(params));
        ASSERT_TRUE(source_->connect(0));
        project_.image_source = source_;

        control_ = CaSourceControl::create(nullptr, CaSourceControlServices{});
        // The live capture's notice was seen before.
        sys::uuid_t noticeKey;
        sys::parseUUID(&noticeKey, CaImageSourceControlModeLive::kNoticeKey);
        settings_.set(noticeKey, "");
        CaSourceControlViewContext context;
        context.settings = &settings_;
        view_ = getSourceControlView(control_, context);
        view_->setSize({800, CaSourceControlView::kHeight});
        control_->setProject(&project_);
    }

    void TearDown() override {
        view_.reset();
        CaSourceControl::destroy(control_);
        project_.image_source = nullptr;
        delete source_;
        world_.tearDown();
        std::filesystem::remove(capturePath_);
    }

    // Runs the main loop's work and the calibration's update pass until `done` holds.
    bool runUntil(const std::function<bool()>& done) {
        return world_.runUntil(done, 90000ms, [this] {
            source_->getFrame(&frame_);
            control_->onProjectStateChanged();
        });
    }

    // Whether the newest picture was recorded within `tolerance` seconds after `second`.
    bool replayNear(uint32_t second, uint32_t tolerance) const {
        const auto stamp = static_cast<uint32_t>(getImageSourceFrameTime(source_));
        const uint32_t offset = stamp - static_cast<uint32_t>(uint64_t(second - tolerance) * 90000);
        return stamp != 0 && offset < 2 * tolerance * 90000;
    }

    CaImageSourceControlPlayerView& player() { return *view_->playbackController()->view(); }

    void click(ui::UIView& view) {
        view_->updateLayout(false);
        const UIRect frame = view.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        view.onPointerDown(testing_support::mouseEvent(ui::UIPointerPhase::Down, x, y, x, y, 10));
        view.onPointerUp(testing_support::mouseEvent(ui::UIPointerPhase::Up, x, y, x, y, 30));
    }

    CaCapturePlayerStatus capturePlayer() const {
        CaCapturePlayerStatus status;
        CaImageSourceCommand command(CaImageSourceCommand::GetCaptureStatus);
        command.pointers.pointerB = &status;
        sendImageSourceCommand(source_, command);
        return status;
    }

    testing_support::MonoTextContext text_;
    app::SettingsDictionary settings_;
    std::string capturePath_;
    testing_support::CaCameraWorld world_;
    std::unique_ptr<camsim::Camera> camera_;
    ImageSourceCamera* source_ = nullptr;
    CaProject project_;
    CaFrame frame_;
    CaSourceControl* control_ = nullptr;
    std::shared_ptr<CaSourceControlView> view_;
};

TEST_F(SourceControlViewCameraTest, LiveThenReplayOnTheTimelineThenLiveAgain) {
    // Live video from the connected camera: the tabs are usable, live is current.
    ASSERT_TRUE(runUntil([&] { return player().tab(1)->isEnabled() && frame_.frameId != 0; }))
        << getImageSourceConnectionStatus(source_).state << " " << frame_.frameId << " "
        << getImageSourceState(source_).displayMode;
    EXPECT_EQ(player().currentMode(), &player().liveMode());
    EXPECT_TRUE(player().tab(0)->isSelected());

    // The recordings tab replays; the two recorded hours (and their alarms) reach the timeline.
    click(*player().tab(1));
    const ui::UIEventNodeList* recordings = view_->playbackController()->getRecordingSlices();
    ASSERT_TRUE(runUntil([&] { return recordings->leafCount() >= 2; })) << recordings->leafCount();
    EXPECT_EQ(player().currentMode(), &player().recordingMode());
    EXPECT_TRUE(player().tab(1)->isSelected());
    EXPECT_EQ(recordings->head()->start, uint64_t(kScvcRecordingEnd - 7200) * 90000);

    // The older hour fills the timeline; a tap a quarter across it moves the replay 15 minutes in.
    ui::UITimeline& timeline = *player().recordingMode().timeline();
    testing_support::RecordingDrawContext context{&text_};
    context.prepareFrame(3.0f, 800, 40, 1);
    timeline.onDraw(context);
    timeline.getModel().setFollowPlayhead(false);
    const uint32_t older = kScvcRecordingEnd - 7200;
    timeline.showRange(uint64_t(older) * 90000, uint64_t(older + 3600) * 90000);
    for (int frame = 0; frame < 12; ++frame) {
        context.prepareFrame(3.0f, 800, 40, 1);
        timeline.onDraw(context); // the range settles
    }
    view_->updateLayout(false);
    const UIRect frame = timeline.getWindowFrame();
    const auto x = static_cast<int16_t>(frame.left + (frame.right - frame.left) / 4);
    const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
    const uint32_t quarter = older + 900;
    ASSERT_FALSE(replayNear(quarter, 20));
    timeline.onPointerDown(testing_support::mouseEvent(ui::UIPointerPhase::Down, x, y, x, y, 10));
    timeline.onPointerUp(testing_support::mouseEvent(ui::UIPointerPhase::Up, x, y, x, y, 30));
    EXPECT_NEAR(static_cast<double>(timeline.getPlayheadTime()) / 90000, quarter, 5);
    EXPECT_TRUE(runUntil([&] { return replayNear(quarter, 20); }));

    // Back to live: the timeline strip leaves the player and the camera streams live again.
    click(*player().tab(0));
    EXPECT_EQ(player().currentMode(), &player().liveMode());
    EXPECT_EQ(player().recordingMode().rootView()->getParent(), nullptr);
    ASSERT_TRUE(runUntil(
        [&] { return getImageSourceState(source_).displayMode == CaImageSourceState::DisplayLive; }));
    EXPECT_TRUE(player().tab(0)->isSelected());
}

// The capture tab stays off until a live capture was recorded; the record button records the camera's
// stream, stopping shows the capture in its tab with the recorded pictures, and discarding goes live again.
TEST_F(SourceControlViewCameraTest, ARecordedLiveCaptureIsPlayedInTheCaptureTab) {
    ASSERT_TRUE(runUntil([&] { return player().tab(0)->isEnabled() && frame_.frameId != 0; }));
    EXPECT_FALSE(player().tab(2)->isEnabled()) << "nothing recorded yet";

    ui::UIView* record = testing_support::caFindView(*player().liveMode().rootView(),
                                                     "image_1-3#CaImageSourceControlModeCaptureRecButton");
    ASSERT_NE(record, nullptr);
    click(*record);
    ASSERT_TRUE(runUntil([&] { return getImageSourceState(source_).recording == 1; }));
    EXPECT_FALSE(player().liveMode().progressView()->isHidden());
    uint32_t recordedFrom = 0;
    ASSERT_TRUE(runUntil([&] {
        CaCaptureRecorderStatus status;
        CaImageSourceCommand command(CaImageSourceCommand::GetCaptureStatus);
        command.pointers.pointerA = &status;
        sendImageSourceCommand(source_, command);
        if (recordedFrom == 0 && status.bytesWritten != 0) {
            recordedFrom = static_cast<uint32_t>(getImageSourceFrameTime(source_));
        }
        return status.duration >= 2 * 90000;
    }));
    const auto recordedTo = static_cast<uint32_t>(getImageSourceFrameTime(source_));

    // Stopping shows the capture: its tab is on and chosen, and the pictures are the recorded ones.
    click(*record);
    ASSERT_TRUE(runUntil([&] { return player().currentMode() == &player().captureMode(); }));
    EXPECT_TRUE(player().tab(2)->isEnabled());
    EXPECT_TRUE(player().tab(2)->isSelected());
    EXPECT_EQ(getImageSourceState(source_).displayMode, CaImageSourceState::DisplayCapture);
    EXPECT_EQ(capturePlayer().hasFrames, 1);
    const uint64_t before = frame_.frameId;
    EXPECT_TRUE(runUntil([&] {
        const auto stamp = static_cast<uint32_t>(getImageSourceFrameTime(source_));
        return frame_.frameId > before + 3 && stamp - recordedFrom <= recordedTo - recordedFrom + 90000;
    })) << getImageSourceFrameTime(source_)
        << " recorded " << recordedFrom << ".." << recordedTo;

    // Discarding closes the capture and goes live; the tab goes off again.
    click(*testing_support::caFindView(*player().captureMode().rootView(), "image_1-E#UIButton"));
    ASSERT_TRUE(runUntil([&] { return player().currentMode() == &player().liveMode(); }));
    EXPECT_FALSE(player().tab(2)->isEnabled());
    EXPECT_EQ(capturePlayer().hasFrames, 0);
}

} // namespace
