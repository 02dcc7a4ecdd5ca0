#include "support/view_fakes.h"
#include "video/view/video_view_roi_state.h"

#include <gtest/gtest.h>

namespace video {
namespace {

using testing_support::RecordingCanvas;
using testing_support::ScriptedVideo;
using testing_support::touchEvent;
using testing_support::wheelEvent;

struct RoiStateTest : ::testing::Test {
    void SetUp() override {
        roi =
            static_cast<VideoViewROIState*>(set.createInstance({kViewInstanceRegionOfInterest, 0, 0, 1, 1}));
        roi->setDrawStyle(&indicatorStyle);
        roi->zoom().setAlignmentFromSigns(0, 0, false);
        control.setViewInstances(&set);
        control.setVideo(&video);
        control.setViewSize({1200, 600});
        video.setFrame(1920, 1080);
        style.canvas = &canvas;
        params.size = {1920, 1080};
        control.update(0.016f);
    }
    // Runs updates of `seconds` each for `total` seconds (an injected clock: no waiting).
    void advance(float total, float seconds = 0.05f) {
        for (float t = 0; t < total - 1e-4f; t += seconds) {
            control.update(seconds);
        }
    }

    ScriptedVideo video;
    ViewInstanceSet set;
    VideoViewROIState* roi = nullptr;
    VideoViewControl control;
    VideoViewROIStateDrawStyleDefault indicatorStyle;
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    VideoViewDrawParams params;
};

TEST_F(RoiStateTest, FrameIsLetterboxedAndTheOverviewFollowsTheWheel) {
    EXPECT_EQ(control.draw(&style, params), 0); // no overview yet
    const ViewRect picture = roi->getPictureRect();
    EXPECT_NEAR(picture.left, 66.67f, 0.01f); // 1066.67 x 600 centred in 1200
    EXPECT_NEAR(picture.right, 1133.33f, 0.01f);

    // A wheel zoom-out at the fit scale changes nothing but shows the overview for 1.5 s.
    VideoViewEvent wheel = wheelEvent(600, 300, -1.0f / 3);
    control.dispatchEvent(wheel, 10);
    EXPECT_EQ(control.activeInstance(), roi);
    EXPECT_FLOAT_EQ(roi->indicatorTime(), 1.5f);
    canvas.calls.clear();
    EXPECT_EQ(control.draw(&style, params), 1);
    // The overview for a 16:9 frame in 1200 x 600: margin 198, (418.67, 198)-(781.33, 402).
    const auto overview = std::find_if(canvas.calls.begin(), canvas.calls.end(),
                                       [](const auto& c) { return c.op == "strokeRect"; });
    ASSERT_NE(overview, canvas.calls.end());
    EXPECT_NEAR(overview->rect.x0, 418.67f, 0.01f);
    EXPECT_NEAR(overview->rect.y0, 198.0f, 0.01f);
    EXPECT_NEAR(overview->rect.x1, 781.33f, 0.01f);
    EXPECT_NEAR(overview->rect.y1, 402.0f, 0.01f);

    advance(0.5f);
    canvas.calls.clear();
    control.draw(&style, params);
    ASSERT_GE(canvas.count("strokeRect"), 1u);
    EXPECT_FLOAT_EQ(canvas.calls.back().stroke.a, 1.0f); // still fully visible after 0.5 s
    advance(1.1f);
    EXPECT_EQ(control.activeInstance(), nullptr); // gone after 1.5 s: the instance is no longer active
    canvas.calls.clear();
    EXPECT_EQ(control.draw(&style, params), 0);
    EXPECT_EQ(canvas.count("strokeRect"), 0u);
}

TEST_F(RoiStateTest, ZoomReportsTheRegionAndAStreamModeSwitchResets) {
    video.regions.clear();
    roi->zoomTo(0.25f, 0.25f, 0.5f, 0.5f);
    control.update(0.016f);
    ASSERT_FALSE(video.regions.empty());
    EXPECT_NEAR(video.regions.back().values[0], 0.5f, 0.02f);
    EXPECT_LT(video.regions.back().values[2], 1.0f);
    math::vec2 centre{0.5f, 0.5f};
    math::vec2 mapped;
    roi->fromSource(&centre, 1, &mapped);
    EXPECT_NEAR(mapped.x, 0.5f, 0.02f);
    const size_t sent = video.regions.size();
    control.update(0.016f);
    EXPECT_EQ(video.regions.size(), sent); // an unchanged region is not sent again

    video.mode = 2; // recorded video
    control.update(0.016f);
    EXPECT_TRUE(roi->zoom().isAtRest());
    EXPECT_NEAR(video.regions.back().values[2], 1.0f, 1e-5);
}

TEST_F(RoiStateTest, DragPansTheZoomedPicture) {
    roi->zoomTo(0.25f, 0.25f, 0.5f, 0.5f);
    control.update(0.016f);
    const float before = roi->transform()[4];
    VideoViewEvent begin = touchEvent(kViewEventTouchBegin, 600, 300);
    control.dispatchEvent(begin, 10);
    EXPECT_EQ(control.activeInstance(), roi);
    control.update(0.016f);
    VideoViewEvent move = touchEvent(kViewEventTouchMove, 660, 300);
    control.dispatchEvent(move, 10);
    control.update(0.016f);
    EXPECT_NEAR(roi->transform()[4] - before, 60.0f / 1200, 1e-3);
    VideoViewEvent end = touchEvent(kViewEventTouchEnd, 660, 300);
    control.dispatchEvent(end, 10);
    advance(3.0f);
    EXPECT_TRUE(std::isfinite(roi->transform()[4]));
}

} // namespace
} // namespace video
