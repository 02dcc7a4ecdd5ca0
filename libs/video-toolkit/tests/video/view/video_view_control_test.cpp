#include "support/view_fakes.h"
#include "video/view/video_view_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace video {
namespace {

using testing_support::RecordingCanvas;
using testing_support::ScriptedVideo;
using testing_support::touchEvent;

// Records what it is offered; takes events when `takes` is set.
class LogLayer : public VideoViewLayer {
public:
    LogLayer(std::string name, std::vector<std::string>& log, bool takes = false)
        : name_(std::move(name)), log_(log), takes_(takes) {}
    bool handleEvent(VideoViewEvent&, ViewInstanceSet*) override {
        log_.push_back("event " + name_);
        return takes_;
    }
    int draw(gfx::ICanvas*, const VideoViewDrawInfo&) override {
        log_.push_back("draw " + name_);
        return 0;
    }
    void attach(ViewInstanceSet* set) override { attached = set; }

    ViewInstanceSet* attached = nullptr;

private:
    std::string name_;
    std::vector<std::string>& log_;
    bool takes_;
};

// Shows the frame magnified by `zoom` about the source centre; takes gestures when `takes` is set and
// records the points it was given.
class ZoomInstance : public ViewInstance {
public:
    ZoomInstance(const ViewInstanceDescriptor& d, float zoom, bool takes, uint64_t caps)
        : ViewInstance(d), zoom_(zoom), takes_(takes), caps_(caps) {}
    uint64_t capabilities() const override { return caps_; }
    void toSource(const math::vec2* p, size_t n, math::vec2* out) const override {
        for (size_t i = 0; i < n; ++i) {
            out[i] = {(p[i].x - 0.5f) / zoom_ + 0.5f, (p[i].y - 0.5f) / zoom_ + 0.5f};
        }
    }
    size_t fromSource(const math::vec2* p, size_t n, math::vec2* out) const override {
        for (size_t i = 0; i < n; ++i) {
            out[i] = {(p[i].x - 0.5f) * zoom_ + 0.5f, (p[i].y - 0.5f) * zoom_ + 0.5f};
        }
        return n;
    }
    bool handleEvent(VideoViewEvent&, math::vec2 point, ViewInstance* source) override {
        points.push_back(point);
        sources.push_back(source);
        return takes_;
    }
    int draw(VideoViewDrawStyle*, const VideoViewDrawParams&) override { return 0; }

    std::vector<math::vec2> points;
    std::vector<ViewInstance*> sources;

private:
    float zoom_;
    bool takes_;
    uint64_t caps_;
};

class ZoomFactory : public ViewInstanceFactory {
public:
    ViewInstance* create(const ViewInstanceDescriptor& d, const ViewInstanceData*) override {
        const bool first = d.column == 0;
        return new ZoomInstance(d, first ? 1.0f : 2.0f, true, first ? 0 : 0);
    }
    void destroy(ViewInstance* instance) override { delete instance; }
};

// A set that outlives the statics made after its owner (as one held by a program's root, released at exit)
// still gives its instances back to the default factory.
TEST(VideoViewInstances, ASetReleasedAtExitGivesItsInstancesBackToTheDefaultFactory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::unique_ptr<ViewInstanceSet> held;
            held = std::make_unique<ViewInstanceSet>();
            if (held->createInstance({7, 0, 0, 1, 1}) == nullptr) {
                std::_Exit(2);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(VideoViewControl, LayersOfEqualOrderAndTheEventPass) {
    ScriptedVideo video;
    ViewInstanceSet set;
    set.createInstance({7, 0, 0, 1, 1});
    VideoViewControl control;
    control.setViewInstances(&set);
    control.setVideo(&video);
    std::vector<std::string> log;
    LogLayer first("first", log), second("second", log), top("top", log);
    control.addLayer(&first, 1);
    control.addLayer(&second, 1);
    control.addLayer(&top, 3);
    EXPECT_EQ(control.layerAt(0), &second); // added later, comes first
    EXPECT_EQ(first.attached, &set);

    VideoViewEvent event = touchEvent(kViewEventTouchBegin, 10, 10);
    control.dispatchEvent(event, 2); // "top" lies above the maximum order
    EXPECT_EQ(log, (std::vector<std::string>{"event first", "event second"}));
    EXPECT_TRUE(event.handled);
    EXPECT_EQ(control.activeInstance(), nullptr); // nothing took the gesture start

    log.clear();
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    style.canvas = &canvas;
    control.draw(&style, VideoViewDrawParams{});
    EXPECT_EQ(log, (std::vector<std::string>{"draw second", "draw first", "draw top"}));

    EXPECT_DEATH(control.addLayer(&first, 5), "it->layer != layer");
    first.removeFromControl();
    EXPECT_EQ(control.layerCount(), 2u);
    EXPECT_EQ(first.attached, nullptr);
    EXPECT_EQ(first.video(), nullptr);
}

TEST(VideoViewControl, GridLayoutLeavesOnePixelGaps) {
    ViewInstanceSet set;
    ViewInstance* a = set.createInstance({7, 0, 0, 1, 1});
    ViewInstance* b = set.createInstance({7, 1, 0, 1, 2});
    ViewInstance* c = set.createInstance({7, 0, 1, 1, 1});
    VideoViewControl control;
    control.setViewInstances(&set);
    control.setViewSize({801, 600});
    // Cells of 401 x 300 (800.5 / 2 rounds to 401).
    EXPECT_FLOAT_EQ(a->getBounds().right, 400);
    EXPECT_FLOAT_EQ(a->getBounds().bottom, 299);
    EXPECT_FLOAT_EQ(b->getBounds().left, 401);
    EXPECT_FLOAT_EQ(b->getBounds().bottom, 600); // reaches the last row
    EXPECT_FLOAT_EQ(c->getBounds().top, 300);
    EXPECT_FLOAT_EQ(c->getBounds().right, 400);
}

TEST(VideoViewControl, ShapeStoreFlushesOrRefusesWhenFull) {
    DefaultViewInstance instance({7, 0, 0, 1, 1});
    math::vec2 points[2] = {{0, 0}, {1, 1}};
    VideoViewShape shape;
    shape.kind = kShapeRectangle;
    shape.count = 2;
    shape.points = points;
    for (size_t i = 0; i < ViewInstance::SHAPE_SIZE; ++i) {
        ASSERT_TRUE(instance.addShape(nullptr, shape));
    }
    EXPECT_FALSE(instance.addShape(nullptr, shape));
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    style.canvas = &canvas;
    EXPECT_TRUE(instance.addShape(&style, shape));
    EXPECT_EQ(canvas.count("strokeRect"), ViewInstance::SHAPE_SIZE);
    EXPECT_EQ(instance.shapeCount(), 1u);

    // A point pool overflow flushes too: one polygon of 1374 points leaves no room for another point.
    std::vector<math::vec2> many(ViewInstance::VTX_SIZE - 2, math::vec2{0.5f, 0.5f});
    VideoViewShape big;
    big.kind = kShapePolyline;
    big.count = many.size();
    big.points = many.data();
    DefaultViewInstance other({7, 0, 0, 1, 1});
    ASSERT_TRUE(other.addShape(nullptr, big));
    EXPECT_FALSE(other.addShape(nullptr, shape));

    math::vec2 three[3] = {{0, 0}, {1, 1}, {2, 2}};
    VideoViewShape bad = shape;
    bad.count = 3;
    bad.points = three;
    EXPECT_DEATH(style.drawShapes(&bad, 1, 3), "n == 2");
}

TEST(VideoViewControl, FlushMapsShapesIntoTheBoundsAndClipsSourceShapes) {
    ScriptedVideo video;
    ViewInstanceSet set;
    ViewInstance* instance = set.createInstance({7, 0, 0, 1, 1});
    VideoViewControl control;
    control.setViewInstances(&set);
    control.setVideo(&video);
    control.setViewSize({400, 200});
    math::vec2 points[3] = {{0, 0}, {0.5f, 1}, {1, 0}};
    VideoViewShape free;
    free.kind = kShapePolyline;
    free.count = 3;
    free.points = points;
    free.strokeColour = 0xFF336699;
    VideoViewShape clipped = free;
    clipped.kind = kShapePolygon;
    clipped.clipToSource = true;
    ASSERT_TRUE(instance->addShape(nullptr, free));
    ASSERT_TRUE(instance->addShape(nullptr, clipped));
    RecordingCanvas canvas;
    VideoViewDrawStyleDefault style;
    style.canvas = &canvas;
    instance->flushShapes(&style);
    ASSERT_EQ(canvas.calls.size(), 4u);
    EXPECT_EQ(canvas.calls[0].op, "polyline");
    EXPECT_FLOAT_EQ(canvas.calls[0].points[1].x, 200);
    EXPECT_FLOAT_EQ(canvas.calls[0].points[1].y, 200);
    EXPECT_NEAR(canvas.calls[0].stroke.r, 0x33 / 255.0, 1e-6);
    EXPECT_NEAR(canvas.calls[0].stroke.b, 0x99 / 255.0, 1e-6);
    EXPECT_EQ(canvas.calls[1].op, "pushClip");
    EXPECT_FLOAT_EQ(canvas.calls[1].rect.x1, 400);
    EXPECT_EQ(canvas.calls[2].op, "strokePolygon");
    EXPECT_EQ(canvas.calls[3].op, "popClip");
    EXPECT_EQ(instance->shapeCount(), 0u);
}

TEST(VideoViewControl, SamplingAndLetterboxing) {
    math::vec2 line[5];
    ASSERT_EQ(sampleLine(line, 5, {0, 0}, {1, 0}), 5u);
    const float expected[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(line[i].x, expected[i]);
    }
    math::vec2 outline[VideoViewControl::VERTEX_NUM];
    ASSERT_EQ(sampleRectOutline(outline, VideoViewControl::VERTEX_NUM, {0, 0, 1, 1}), 42u);
    EXPECT_FLOAT_EQ(outline[41].x, outline[0].x);
    EXPECT_FLOAT_EQ(outline[41].y, outline[0].y);
    EXPECT_FLOAT_EQ(outline[20].x, 1.0f); // bottom-right corner starts the bottom edge
    EXPECT_FLOAT_EQ(outline[20].y, 1.0f);

    ViewInstanceSet set;
    ViewInstance* instance = set.createInstance({7, 0, 0, 1, 1});
    VideoViewControl control;
    control.setViewInstances(&set);
    control.setViewSize({400, 400});
    VideoViewDrawParams params;
    params.size = {1920, 1080};
    instance->draw(nullptr, params);
    const ViewRect picture = instance->getPictureRect();
    EXPECT_FLOAT_EQ(picture.left, 0);
    EXPECT_FLOAT_EQ(picture.top, 87.5f);
    EXPECT_FLOAT_EQ(picture.right, 400);
    EXPECT_FLOAT_EQ(picture.bottom, 312.5f);
}

TEST(VideoViewControl, CarriedOverGestureHoldsThePointInsideItsStartInstance) {
    ScriptedVideo video;
    // Left: the whole frame (zoom 1); right: the frame magnified twice. The left one may hand gestures to
    // an active instance of kind 4.
    class Factory : public ViewInstanceFactory {
    public:
        ViewInstance* create(const ViewInstanceDescriptor& d, const ViewInstanceData*) override {
            return d.column == 0 ? new ZoomInstance(d, 1.0f, false, 4) : new ZoomInstance(d, 2.0f, true, 0);
        }
        void destroy(ViewInstance* instance) override { delete instance; }
    } factory;
    ViewInstanceSet set(&factory);
    auto* whole = static_cast<ZoomInstance*>(set.createInstance({1, 0, 0, 1, 1}));
    auto* zoomed = static_cast<ZoomInstance*>(set.createInstance({4, 1, 0, 1, 1}));
    VideoViewControl control;
    control.setViewInstances(&set);
    control.setVideo(&video);
    control.setViewSize({400, 200}); // whole (0, 0, 199, 199), zoomed (200, 0, 400, 200)

    VideoViewEvent begin = touchEvent(kViewEventTouchBegin, 300, 100);
    control.dispatchEvent(begin, 100);
    ASSERT_EQ(control.activeInstance(), zoomed);

    // A gesture on the whole view is carried into the zoomed one: the source centre stays the centre.
    VideoViewEvent carried = touchEvent(kViewEventTouchBegin, 99.5f, 99.5f);
    control.dispatchEvent(carried, 100);
    ASSERT_EQ(control.activeInstance(), zoomed);
    ASSERT_EQ(zoomed->sources.back(), whole);
    EXPECT_NEAR(zoomed->points.back().x, 300, 2.0); // the view point is truncated to whole pixels

    // Moving out of the start instance keeps the last x that lay inside it.
    VideoViewEvent inside = touchEvent(kViewEventTouchMove, 120, 100);
    control.dispatchEvent(inside, 100);
    const math::vec2 lastInside = zoomed->points.back();
    VideoViewEvent outside = touchEvent(kViewEventTouchMove, 260, 100);
    control.dispatchEvent(outside, 100);
    EXPECT_FLOAT_EQ(zoomed->points.back().x, lastInside.x);
    EXPECT_EQ(zoomed->sources.back(), whole);

    // A touch end ends the carry-over: the next move is the active instance's own.
    VideoViewEvent end = touchEvent(kViewEventTouchEnd, 260, 100);
    control.dispatchEvent(end, 100);
    VideoViewEvent move = touchEvent(kViewEventTouchMove, 260, 100);
    control.dispatchEvent(move, 100);
    EXPECT_EQ(zoomed->sources.back(), nullptr);
    EXPECT_FLOAT_EQ(zoomed->points.back().x, 260);
}

} // namespace
} // namespace video
