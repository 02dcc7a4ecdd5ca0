#include "support/view_fakes.h"
#include "video/view/vca_display.h"
#include "video/view/video_view_ptz_states.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace video {
namespace {

using testing_support::PtzCommand;
using testing_support::RecordingCanvas;
using testing_support::ScriptedVideo;
using testing_support::touchEvent;
using testing_support::wheelEvent;

struct PtzStatesTest : ::testing::Test {
    void SetUp() override {
        set.createInstance({7, 0, 0, 1, 1});
        control.setViewInstances(&set);
        control.setVideo(&video);
        control.setViewSize({800, 600});
        control.addLayer(&display, 0);
        control.addLayer(&joystick, 1);
        control.addLayer(&ptz, 2);
        joystick.setDrawStyle(&joystickStyle);
        ptz.setEnabled(true);
        video.setFrame(800, 600, true, 1.0f, 0.0f, 1.0f);
    }
    void send(VideoViewEvent event) { control.dispatchEvent(event, 10); }
    // The commands of one kind sent since the last call.
    std::vector<PtzCommand> take(const std::string& name) {
        std::vector<PtzCommand> out;
        for (const PtzCommand& c : video.commands) {
            if (c.name == name) {
                out.push_back(c);
            }
        }
        video.commands.clear();
        return out;
    }

    ScriptedVideo video;
    ViewInstanceSet set;
    VideoViewControl control;
    VCADisplay display;
    VideoViewRelativePTZControlState joystick;
    VideoViewRelativePTZControlStateDrawStyleDefault joystickStyle;
    VideoViewPTZState ptz{&display};
};

TEST_F(PtzStatesTest, JoystickSpeedsFollowTheFingerAndStopOnRelease) {
    send(touchEvent(kViewEventTouchBegin, 400, 300));
    control.update(0.016f);
    send(touchEvent(kViewEventTouchEnd, 400, 300));
    control.update(0.016f);
    for (const PtzCommand& c : take("speed")) {
        EXPECT_EQ(c.values[0], 0.0f);
        EXPECT_EQ(c.values[1], 0.0f);
        EXPECT_EQ(c.values[2], 0.0f);
    }

    send(touchEvent(kViewEventTouchBegin, 400, 300));
    send(touchEvent(kViewEventTouchMove, 480, 220));
    control.update(0.016f);
    std::vector<PtzCommand> speeds = take("speed");
    ASSERT_FALSE(speeds.empty());
    EXPECT_FLOAT_EQ(speeds.back().values[0], 0.5f); // 80 pixels right / 160
    EXPECT_FLOAT_EQ(speeds.back().values[1], 0.5f); // 80 pixels up
    EXPECT_TRUE(speeds.back().skipRepeat);
    EXPECT_FLOAT_EQ(joystick.knobRadius(), 30.0f);

    // Switching the joystick off while it moves the camera sends a stop at once, without repeat skipping.
    joystick.setEnabled(false);
    speeds = take("speed");
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].values[0], 0.0f);
    EXPECT_FALSE(speeds[0].skipRepeat);
}

TEST_F(PtzStatesTest, ZoomBarAndWheel) {
    // A finger holds the joystick; a second one goes down on the zoom bar (760..800 x 20..580) and is
    // dragged to its top: zoom speed +1. Dragged to the bottom: -1.
    send(touchEvent(kViewEventTouchBegin, 300, 300, 1));
    send(touchEvent(kViewEventTouchBegin, 780, 300, 2));
    VideoViewEvent top = touchEvent(kViewEventTouchMove, 780, 20, 2);
    send(top);
    control.update(0.016f);
    EXPECT_FLOAT_EQ(take("speed").back().values[2], 1.0f);
    send(touchEvent(kViewEventTouchMove, 780, 590, 2));
    control.update(0.016f);
    EXPECT_FLOAT_EQ(take("speed").back().values[2], -1.0f);
    send(touchEvent(kViewEventTouchEnd, 780, 590, 2));
    control.update(0.016f);
    EXPECT_FLOAT_EQ(take("speed").back().values[2], 0.0f);

    // A new finger elsewhere takes the joystick over: its point is the new home.
    send(touchEvent(kViewEventTouchBegin, 100, 100, 3));
    send(touchEvent(kViewEventTouchMove, 116, 100, 3));
    control.update(0.016f);
    EXPECT_FLOAT_EQ(take("speed").back().values[0], 0.1f);
    send(touchEvent(kViewEventTouchEnd, 116, 100, 3));

    // The wheel gives a zoom step of 10 x its amount and leaves the continuous zoom at 0.
    send(wheelEvent(400, 300, 1.0f / 3));
    const std::vector<PtzCommand> steps = take("step");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FLOAT_EQ(steps[0].values[2], 10.0f / 3);
    control.update(0.016f);
    EXPECT_FLOAT_EQ(take("speed").back().values[2], 0.0f);
}

TEST_F(PtzStatesTest, DoubleTapCentresOrFollowsAndTwoFingersStop) {
    video.addObject(42, 0.1f, 0.1f, 0.2f, 0.2f); // (80, 60)-(160, 120) in the view
    send(touchEvent(kViewEventTouchBegin, 600, 300, 1, 2));
    std::vector<PtzCommand> moves = take("position");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(moves[0].values[0], 1.0f - std::atan2(200.0f, 800.0f), 1e-5);
    EXPECT_NEAR(moves[0].values[1], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(moves[0].values[2], 1.0f);
    EXPECT_EQ(moves[0].flags, 0x10000u); // zoom left unchanged
    send(touchEvent(kViewEventTouchEnd, 600, 300));

    send(touchEvent(kViewEventTouchBegin, 120, 90, 1, 2));
    const std::vector<PtzCommand> follow = take("follow");
    ASSERT_EQ(follow.size(), 1u);
    EXPECT_EQ(follow[0].values[0], 42.0f);
    EXPECT_EQ(display.selectedCount(), 1u);
    send(touchEvent(kViewEventTouchEnd, 120, 90));
    EXPECT_EQ(display.selectedCount(), 0u);

    VideoViewEvent two = touchEvent(kViewEventTouchMove, 300, 300);
    two.pointerCount = 2;
    two.pointers[1] = two.pointers[0];
    two.pointers[1].id = 2;
    send(two);
    const std::vector<PtzCommand> stops = take("angular");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].values[0], 0.0f);
    EXPECT_TRUE(stops[0].skipRepeat);

    // Without a PTZ position in the frame a double tap does nothing.
    video.setFrame(800, 600, false);
    send(touchEvent(kViewEventTouchBegin, 600, 300, 1, 2));
    EXPECT_TRUE(take("position").empty());
}

TEST_F(PtzStatesTest, PerspectiveCentringTurnsTowardTheTappedPoint) {
    video.frame.metadata.header.flags |= FrameMetadataHeader::Flag128 | FrameMetadataHeader::FlagPanTilt;
    video.frame.metadata.header.values128[0] = 36;
    video.frame.metadata.header.values128[1] = 24;
    video.frame.metadata.header.values128[2] = 12; // vertical field of view 2 atan(1) = 90 degrees
    video.frame.metadata.header.pan = 0;
    video.frame.metadata.header.tilt = 0;
    struct Case {
        float x, y;
    };
    for (const Case c : {Case{400, 300}, Case{400, 0}, Case{800, 300}, Case{100, 500}}) {
        send(touchEvent(kViewEventTouchBegin, c.x, c.y, 1, 2));
        send(touchEvent(kViewEventTouchEnd, c.x, c.y));
        const std::vector<PtzCommand> moves = take("position");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_TRUE(std::isfinite(moves[0].values[0]));
        EXPECT_GE(moves[0].values[0], 0.0f);
        EXPECT_LT(moves[0].values[0], 6.2832f);
        EXPECT_LE(std::fabs(moves[0].values[1]), 1.5708f);
        if (c.x == 400 && c.y == 300) {
            // The centre keeps the camera where it looks.
            EXPECT_NEAR(std::fmod(moves[0].values[0] + 3.14159f, 6.28318f) - 3.14159f, 0.0f, 1e-4);
            EXPECT_NEAR(moves[0].values[1], 0.0f, 1e-4);
        }
        if (c.y == 0) {
            EXPECT_NEAR(std::fabs(moves[0].values[1]), 0.7854f, 1e-3); // the top edge lies 45 degrees off
        }
    }
}

TEST_F(PtzStatesTest, JoystickDrawsWhereTheFingerWentDown) {
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    style.canvas = &canvas;
    send(touchEvent(kViewEventTouchBegin, 200, 200));
    send(touchEvent(kViewEventTouchMove, 260, 200));
    VideoViewDrawParams params;
    params.size = {800, 600};
    control.draw(&style, params);
    const auto ring = std::find_if(canvas.calls.begin(), canvas.calls.end(),
                                   [](const auto& c) { return c.op == "strokeEllipse"; });
    ASSERT_NE(ring, canvas.calls.end());
    // The default instance letterboxes nothing here, so the pad is the view: the ring of radius 70 lies
    // around the press point.
    EXPECT_FLOAT_EQ(ring->rect.x0, 130);
    EXPECT_FLOAT_EQ(ring->rect.y1, 270);
    // The right chevron turns red while the knob is right of home.
    size_t red = 0;
    for (const auto& c : canvas.calls) {
        red += (c.op == "polyline" && c.stroke.g < 0.5f && c.stroke.r > 0.9f) ? 1 : 0;
    }
    EXPECT_EQ(red, 1u);
}

} // namespace
} // namespace video
