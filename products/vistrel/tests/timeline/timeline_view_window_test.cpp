// The timeline view in the application's window on an X server of the test's own: taps, drags and held
// presses queued by the screen driver take the real event path, and the playback position follows the
// playhead.

#include "app/platform/application.h"
#include "app/platform/screen_control_server.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "support/xvfb_server.h"
#include "timeline/timeline_view.h"
#include "ui/text_context_provider.h"
#include "ui/view_manager_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace ui {
namespace {

constexpr int kTimelineWindowTimeoutMs = 60000;
constexpr uint64_t kTimelineWindowHour = 3600ULL * 90000;

testing_support::XvfbServer gTimelineWindowServer;

// Stands in for the replay: it moves to wherever the user puts the playhead.
struct TimelineWindowPlayer : UITimelineDelegate {
    Time64 position = 0;
    int seeks = 0;
    void onSeek(UITimeline&, Time64 time) override {
        position = time;
        ++seeks;
    }
};

class TimelineViewWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The GL driver is unloaded with the window's display; what it still holds would then look leaked.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        ASSERT_TRUE(gTimelineWindowServer.start("1024x768x24"));
    }
    static void TearDownTestSuite() { gTimelineWindowServer.stop(); }

    void SetUp() override {
        char pattern[] = "/tmp/kv-timeline-XXXXXX";
        home_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, home_.c_str(), 1);
        }
        app::ApplicationDescription description;
        description.fontFolder = KV_FONT_DIR;
        description.shaderFolder = KV_RENDER_SHADER_DIR;
        std::string error;
        application_ = app::LinuxApp::create(description, &error);
        ASSERT_NE(application_, nullptr) << error;
        UIWindowSDL* window = application_->getWindow();
        content_ = window->getViewManager().getContentViewShared();
        driver_ = std::make_unique<app::ScreenDriver>(*window, [this] { onePass(); });
    }
    void TearDown() override {
        driver_.reset();
        if (timeline_ != nullptr) {
            timeline_->removeFromParent(true);
            timeline_.reset();
        }
        content_.reset();
        application_.reset();
        std::filesystem::remove_all(home_);
    }

    void onePass() {
        const bool once = true;
        application_->run(&once);
    }

    // The window point of a point of the timeline (view units).
    math::vec2 onTimeline(float x, float y) const {
        const std::vector<float> frame = app::ScreenDriver::frameOf(*timeline_);
        return {frame[0] + x, frame[1] + y};
    }

    std::string home_;
    std::unique_ptr<app::LinuxApp> application_;
    std::shared_ptr<UIView> content_;
    std::unique_ptr<app::ScreenDriver> driver_;
    std::shared_ptr<UITimelineView> timeline_;
};

TEST_F(TimelineViewWindowTest, TapsAndPlayheadDragsMoveThePlaybackPositionAndPansDoNot) {
    timeline_ = UITimelineView::create({20, 100}, {800, 200}, getUITextContext());
    timeline_->setIdentifier("tlwin-1#UITimelineView");
    TimelineWindowPlayer player;
    timeline_->setDelegate(&player);
    content_->addChild(timeline_);
    ASSERT_TRUE(driver_->waitFor("tlwin-1#UITimelineView", true, kTimelineWindowTimeoutMs));
    UITimelineModel& model = timeline_->getModel();
    const Time64 start = model.visibleStart();
    const double pixel = static_cast<double>(kTimelineWindowHour) / 800.0;

    // A tap on the time scale a quarter of the way along puts the playback there.
    driver_->drag(onTimeline(200, 20), onTimeline(200, 20), 0);
    ASSERT_TRUE(driver_->waitUntil([&] { return player.seeks == 1; }, kTimelineWindowTimeoutMs));
    EXPECT_NEAR(static_cast<double>(player.position - start), kTimelineWindowHour / 4.0, 2 * pixel);
    EXPECT_EQ(timeline_->getPlayheadTime(), player.position);

    // Dragging the playhead to three quarters takes the playback along.
    driver_->drag(onTimeline(200, 20), onTimeline(600, 20), 8);
    ASSERT_TRUE(driver_->waitUntil(
        [&] {
            return timeline_->gesture() == UITimelineView::Gesture::None &&
                   std::fabs(static_cast<double>(player.position - start) - kTimelineWindowHour * 0.75) <=
                       2 * pixel;
        },
        kTimelineWindowTimeoutMs))
        << "position " << static_cast<double>(player.position - start) / pixel << " px";
    EXPECT_GE(player.seeks, 3) << "the playback follows while the playhead moves";
    EXPECT_EQ(timeline_->getPlayheadTime(), player.position);

    // A drag elsewhere on the time scale pans: earlier times come into view, the playback stays.
    const int seeks = player.seeks;
    const Time64 position = player.position;
    driver_->drag(onTimeline(300, 20), onTimeline(380, 20), 4);
    ASSERT_TRUE(driver_->waitUntil([&] { return model.visibleStart() < start; }, kTimelineWindowTimeoutMs));
    ASSERT_TRUE(driver_->waitUntil([&] { return timeline_->gesture() == UITimelineView::Gesture::None; },
                                   kTimelineWindowTimeoutMs));
    EXPECT_EQ(player.seeks, seeks);
    EXPECT_EQ(player.position, position);
    timeline_->setDelegate(nullptr);
}

// Held on the timeline, the pointer brings in the zoom buttons; holding "+" then narrows the span until it is
// released, holding "-" widens it again, and neither moves the playback.
// Held still on the timeline, a press becomes a selection once the window's run loop has timed the long
// press; the press was not taken as a tap.
TEST_F(TimelineViewWindowTest, ALongPressStartsASelection) {
    UIGestureEnvironment gestures;
    gestures.runLoop = &application_->getWindow()->getRunLoop();
    timeline_ = UITimelineView::create({20, 100}, {800, 200}, getUITextContext(), std::move(gestures));
    timeline_->setIdentifier("tlwin-1#UITimelineView");
    TimelineWindowPlayer player;
    timeline_->setDelegate(&player);
    content_->addChild(timeline_);
    ASSERT_TRUE(driver_->waitFor("tlwin-1#UITimelineView", true, kTimelineWindowTimeoutMs));

    driver_->press(onTimeline(200, 20));
    ASSERT_TRUE(driver_->waitUntil([&] { return timeline_->gesture() == UITimelineView::Gesture::Selecting; },
                                   kTimelineWindowTimeoutMs));
    driver_->release(onTimeline(200, 20));
    ASSERT_TRUE(driver_->waitUntil([&] { return timeline_->gesture() == UITimelineView::Gesture::None; },
                                   kTimelineWindowTimeoutMs));
    EXPECT_EQ(player.seeks, 0) << "a long press is not a tap";
    timeline_->setDelegate(nullptr);
}

TEST_F(TimelineViewWindowTest, HoldingAZoomButtonZoomsUntilItIsReleased) {
    timeline_ = UITimelineView::create({20, 100}, {800, 200}, getUITextContext());
    timeline_->setIdentifier("tlwin-2#UITimelineView");
    TimelineWindowPlayer player;
    timeline_->setDelegate(&player);
    content_->addChild(timeline_);
    ASSERT_TRUE(driver_->waitFor("tlwin-2#UITimelineView", true, kTimelineWindowTimeoutMs));
    UITimelineModel& model = timeline_->getModel();
    model.setFollowPlayhead(false);
    const auto span = [&] { return model.visibleEnd() - model.visibleStart(); };
    const auto middle = [&](const UIRect& r) {
        return onTimeline((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };

    driver_->press(onTimeline(200, 20));
    ASSERT_TRUE(
        driver_->waitUntil([&] { return timeline_->zoomButtonVisibility() > 1; }, kTimelineWindowTimeoutMs));
    driver_->release(onTimeline(200, 20));
    // Released without moving, the press was a tap on the time scale.
    ASSERT_TRUE(driver_->waitUntil([&] { return player.seeks == 1; }, kTimelineWindowTimeoutMs));

    const uint64_t hour = span();
    driver_->press(middle(timeline_->zoomButton(1).rect));
    ASSERT_TRUE(driver_->waitUntil([&] { return span() < hour / 4; }, kTimelineWindowTimeoutMs));
    EXPECT_EQ(timeline_->gesture(), UITimelineView::Gesture::ZoomingIn);
    driver_->release(middle(timeline_->zoomButton(1).rect));
    ASSERT_TRUE(driver_->waitUntil([&] { return timeline_->gesture() == UITimelineView::Gesture::None; },
                                   kTimelineWindowTimeoutMs));
    // Released, the range settles and stays.
    uint64_t settled = span();
    ASSERT_TRUE(driver_->waitUntil(
        [&] {
            const uint64_t now = span();
            const bool still = now == settled;
            settled = now;
            return still;
        },
        kTimelineWindowTimeoutMs));

    driver_->press(middle(timeline_->zoomButton(0).rect));
    ASSERT_TRUE(driver_->waitUntil([&] { return span() > settled * 2; }, kTimelineWindowTimeoutMs));
    driver_->release(middle(timeline_->zoomButton(0).rect));
    ASSERT_TRUE(driver_->waitUntil([&] { return timeline_->gesture() == UITimelineView::Gesture::None; },
                                   kTimelineWindowTimeoutMs));
    EXPECT_EQ(player.seeks, 1);
    timeline_->setDelegate(nullptr);
}

// The wheel over the timeline, turned through the test-control command as a person turns it: notches away
// from the user narrow the span about the pointer (each notch to about 0.37 of the span it finds, animated,
// so that quick notches overlap), notches towards the user widen it again.
TEST_F(TimelineViewWindowTest, TheControlSocketsWheelZoomsTheTimelineAsARealWheelDoes) {
    timeline_ = UITimelineView::create({20, 100}, {800, 200}, getUITextContext());
    timeline_->setIdentifier("tlwin-4#UITimelineView");
    content_->addChild(timeline_);
    ASSERT_TRUE(driver_->waitFor("tlwin-4#UITimelineView", true, kTimelineWindowTimeoutMs));
    UITimelineModel& model = timeline_->getModel();
    model.setFollowPlayhead(false);
    const Time64 start = model.visibleStart();
    const Time64 end = model.visibleEnd();
    const auto span = [&] { return model.visibleEnd() - model.visibleStart(); };
    app::ScreenControlServer control(*application_, "");
    // The timeline's place in the window once it is laid out, as the control socket's "find" answers it.
    const std::vector<float> frame = driver_->placeOf("tlwin-4#UITimelineView");
    ASSERT_EQ(frame.size(), 4u);
    const math::vec2 at{frame[0] + 400, frame[1] + 20};
    const std::string wheel = "wheel " + std::to_string(at.x) + " " + std::to_string(at.y);

    ASSERT_EQ(control.execute(wheel + " 3"), "ok");
    ASSERT_TRUE(driver_->waitUntil([&] { return span() < (end - start) / 2; }, kTimelineWindowTimeoutMs))
        << "span " << span() << " of " << end - start;
    EXPECT_GT(model.visibleStart(), start) << "narrowed about the pointer, not at an edge";
    EXPECT_LT(model.visibleEnd(), end);
    // The zoom settles before the turn back.
    uint64_t settled = span();
    ASSERT_TRUE(driver_->waitUntil(
        [&] {
            const uint64_t now = span();
            const bool still = now == settled;
            settled = now;
            return still;
        },
        kTimelineWindowTimeoutMs));

    ASSERT_EQ(control.execute(wheel + " -3"), "ok");
    ASSERT_TRUE(driver_->waitUntil([&] { return span() > settled * 3 / 2; }, kTimelineWindowTimeoutMs))
        << "span " << span() << " after " << settled;
}

// The time axis down a narrow timeline (layout kind 0, the rows from the right): a tap on the time scale a
// quarter of the way down and a drag of the playhead down to three quarters move the playback there.
TEST_F(TimelineViewWindowTest, DownAVerticalAxisTapsAndPlayheadDragsFollowTheTime) {
    timeline_ = UITimelineView::create({20, 60}, {200, 600}, getUITextContext());
    timeline_->setIdentifier("tlwin-3#UITimelineView");
    timeline_->setLayoutKind(0);
    TimelineWindowPlayer player;
    timeline_->setDelegate(&player);
    content_->addChild(timeline_);
    ASSERT_TRUE(driver_->waitFor("tlwin-3#UITimelineView", true, kTimelineWindowTimeoutMs));
    UITimelineModel& model = timeline_->getModel();
    ASSERT_EQ(model.orientation(), 2);
    const Time64 start = model.visibleStart();
    const double span = static_cast<double>(model.visibleEnd() - start);
    const double pixel = span / 600.0;

    driver_->drag(onTimeline(180, 150), onTimeline(180, 150), 0);
    ASSERT_TRUE(driver_->waitUntil([&] { return player.seeks == 1; }, kTimelineWindowTimeoutMs));
    EXPECT_NEAR(static_cast<double>(player.position - start), span / 4, 2 * pixel);

    driver_->drag(onTimeline(180, 150), onTimeline(180, 450), 8);
    ASSERT_TRUE(driver_->waitUntil(
        [&] {
            return timeline_->gesture() == UITimelineView::Gesture::None &&
                   std::fabs(static_cast<double>(player.position - start) - span * 0.75) <= 2 * pixel;
        },
        kTimelineWindowTimeoutMs))
        << static_cast<double>(player.position - start) / span;
    EXPECT_EQ(model.visibleStart(), start) << "a playhead drag does not pan";
    timeline_->setDelegate(nullptr);
}

} // namespace
} // namespace ui
