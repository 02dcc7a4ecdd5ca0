#include "support/view_fakes.h"
#include "video/view/vca_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace video {
namespace {

using testing_support::RecordingCanvas;
using testing_support::ScriptedVideo;
using testing_support::touchEvent;

// Shows the frame from `offset` on, magnified twice.
class VcaZoomInstance : public ViewInstance {
public:
    VcaZoomInstance(math::vec2 offset) : ViewInstance({7, 0, 0, 1, 1}), offset_(offset) {}
    void toSource(const math::vec2* p, size_t n, math::vec2* out) const override {
        for (size_t i = 0; i < n; ++i) {
            out[i] = {p[i].x / 2 + offset_.x, p[i].y / 2 + offset_.y};
        }
    }
    size_t fromSource(const math::vec2* p, size_t n, math::vec2* out) const override {
        for (size_t i = 0; i < n; ++i) {
            out[i] = {(p[i].x - offset_.x) * 2, (p[i].y - offset_.y) * 2};
        }
        return n;
    }
    bool handleEvent(VideoViewEvent&, math::vec2, ViewInstance*) override { return false; }
    int draw(VideoViewDrawStyle*, const VideoViewDrawParams&) override { return 0; }

private:
    math::vec2 offset_;
};

class VcaZoomFactory : public ViewInstanceFactory {
public:
    ViewInstance* create(const ViewInstanceDescriptor&, const ViewInstanceData*) override {
        return new VcaZoomInstance({0.5f, 0.5f});
    }
    void destroy(ViewInstance* instance) override { delete instance; }
};

struct VcaDisplayTest : ::testing::Test {
    void SetUp() override {
        set.createInstance({7, 0, 0, 1, 1});
        control.setViewInstances(&set);
        control.setVideo(&video);
        control.setViewSize({400, 400});
        control.addLayer(&display, 0);
        style.canvas = &canvas;
        display.selectionCallback = [this](uint8_t rule) { reported.push_back(rule); };
    }
    // Draws once and returns the stroke colours of the polygons drawn, in order.
    std::vector<uint32_t> drawnStrokes() {
        canvas.calls.clear();
        VideoViewDrawParams params;
        params.size = {400, 400};
        control.draw(&style, params);
        std::vector<uint32_t> out;
        for (const auto& c : canvas.calls) {
            if (c.op == "strokePolygon" || c.op == "drawPolygon") {
                out.push_back(uint32_t(c.stroke.a * 255 + 0.5f) << 24 |
                              uint32_t(c.stroke.r * 255 + 0.5f) << 16 |
                              uint32_t(c.stroke.g * 255 + 0.5f) << 8 | uint32_t(c.stroke.b * 255 + 0.5f));
            }
        }
        return out;
    }
    void tap(float x0, float y0, float x1, float y1) {
        VideoViewEvent begin = touchEvent(kViewEventTouchBegin, x0, y0);
        control.dispatchEvent(begin, 10);
        VideoViewEvent end = touchEvent(kViewEventTouchEnd, x1, y1);
        control.dispatchEvent(end, 10);
    }

    ScriptedVideo video;
    ViewInstanceSet set;
    VideoViewControl control;
    VCADisplay display;
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    std::vector<uint8_t> reported;
};

TEST_F(VcaDisplayTest, OutlineColoursFollowRulesAndSelection) {
    video.setFrame(400, 400);
    video.addObject(11, 0.1f, 0.1f, 0.2f, 0.2f);
    video.addObject(12, 0.3f, 0.3f, 0.4f, 0.4f);
    video.addObject(13, 0.5f, 0.5f, 0.6f, 0.6f, 7);
    EXPECT_EQ(drawnStrokes(), (std::vector<uint32_t>{0xFF045D8C, 0xFF045D8C, 0xFFE20015}));
    const uint32_t picked[] = {12, 13};
    display.selectObjects(picked, 2);
    EXPECT_EQ(drawnStrokes(), (std::vector<uint32_t>{0x66FFFFFF, 0xFF045D8C, 0xFFE20015}));
    display.clearSelection();
    display.setEnabled(false);
    EXPECT_TRUE(drawnStrokes().empty());

    std::vector<uint32_t> twenty(20);
    for (uint32_t i = 0; i < 20; ++i) {
        twenty[i] = 100 + i;
    }
    display.selectObjects(twenty.data(), 20);
    EXPECT_EQ(display.selectedCount(), 16u);
    EXPECT_TRUE(display.isSelected(115));
    EXPECT_FALSE(display.isSelected(116));
}

TEST_F(VcaDisplayTest, CameraIndexesOutsideThePointPoolDrawNoOutline) {
    video.setFrame(400, 400);
    video.addObject(11, 0.1f, 0.1f, 0.2f, 0.2f);
    video.analytics.objects[0].firstPoint = VcaFrame::kMaxPoints * 2 - 2;
    video.analytics.objects[0].outlinePoints = 4; // runs past the pool
    video.addObject(12, 0.3f, 0.3f, 0.4f, 0.4f);
    video.analytics.objects[1].firstPoint = 3; // between two pairs
    video.analytics.objectCount = 200;         // more than the record holds
    EXPECT_TRUE(drawnStrokes().empty());
    tap(60, 60, 60, 60);
    EXPECT_TRUE(reported.empty());
}

TEST_F(VcaDisplayTest, ObjectsOutsideAnInstanceGetAnArrowAtItsEdge) {
    VcaZoomFactory factory;
    ViewInstanceSet zoomed(&factory);
    zoomed.createInstance({7, 0, 0, 1, 1});
    control.setViewInstances(&zoomed);
    video.setFrame(400, 400);
    video.addObject(11, 0.05f, 0.05f, 0.1f, 0.1f); // the instance shows (0.5, 0.5)-(1, 1)
    const std::vector<uint32_t> strokes = drawnStrokes();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0], 0xFF045D8C);
    const auto arrow = std::find_if(canvas.calls.begin(), canvas.calls.end(),
                                    [](const auto& c) { return c.op == "drawPolygon"; });
    ASSERT_NE(arrow, canvas.calls.end());
    ASSERT_EQ(arrow->points.size(), 6u);
    EXPECT_NEAR(arrow->fill.a, 170 / 255.0, 1e-3);
    // The object lies up and to the left: the arrow's tip sits near the top-left corner of the view.
    EXPECT_LT(arrow->points[0].x, 40);
    EXPECT_LT(arrow->points[0].y, 40);
    EXPECT_GE(arrow->points[0].x, 0);
}

TEST_F(VcaDisplayTest, TapsReportTheRuleNumberOfTheObjectUnderTheFinger) {
    video.setFrame(400, 400);
    video.addObject(11, 0.1f, 0.1f, 0.3f, 0.3f, 9); // (40, 40)-(120, 120) in the view
    video.addObject(12, 0.5f, 0.5f, 0.7f, 0.7f);    // no rule; the device's default rule is 0

    struct Case {
        float x0, y0, x1, y1;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {80, 80, 82, 80, {9}},    // squared distance 4: a tap
        {80, 80, 82, 81, {}},     // squared distance 5: no tap
        {240, 240, 240, 240, {}}, // an object without a rule, default rule 0
        {200, 20, 200, 20, {}},   // no object
    };
    for (const Case& c : cases) {
        reported.clear();
        tap(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(reported, c.expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
    video.hasAnalytics = false;
    reported.clear();
    tap(80, 80, 80, 80);
    EXPECT_TRUE(reported.empty());
}

} // namespace
} // namespace video
