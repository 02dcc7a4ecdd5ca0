#include "timeline/recording_canvas.h"
#include "ui/date_format.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {
namespace {

using test::RecordingTimelineCanvas;

// An item whose drawing is a test's lambda.
class CanvasLambdaItem : public UITimelineItem {
public:
    explicit CanvasLambdaItem(std::function<void(UITimelineCanvas&)> body) : body_(std::move(body)) {}
    float getHeight() const override { return 20; }
    void draw(UITimelineCanvas& canvas) override { body_(canvas); }

private:
    std::function<void(UITimelineCanvas&)> body_;
};

TEST(TimelineCanvasTest, ColourSettersAgreeAndSkipRepeats) {
    RecordingTimelineCanvas canvas;
    // Records are alpha, red, green, blue.
    EXPECT_TRUE(canvas.setColor({1, 0.5f, 0.25f, 0}));
    EXPECT_EQ(canvas.colour(), 0xFF7F3F00u);
    EXPECT_EQ(timelinePackColour({1, 0.5f, 0.25f, 0}), 0xFF7F3F00u);
    EXPECT_EQ(canvas.setColorCalls, 1);
    EXPECT_FALSE(canvas.setColorARGB(0xFF7F3F00u));
    EXPECT_EQ(canvas.setColorCalls, 1) << "an unchanged colour does not reach setColor";
    EXPECT_TRUE(canvas.setColorARGB(0x80FF0000u));
    EXPECT_EQ(canvas.setColorCalls, 2);
    EXPECT_EQ(canvas.colour(), 0x80FF0000u);
    EXPECT_TRUE(canvas.setColorScaled({1, 0, 0, 1}, 0.5f));
    EXPECT_EQ(canvas.colour(), 0x7F0000FFu);
    EXPECT_EQ(timelinePackColour({2, -1, 0, 0}), 0xFF000000u) << "components are clamped";
}

TEST(TimelineCanvasTest, PixelPositions) {
    EXPECT_EQ(UITimelineCanvas::pixelToPosition(-5), 0xFFFFFFFF80000005ULL);
    EXPECT_EQ(UITimelineCanvas::pixelToPosition(7.9f), 7u);
    RecordingTimelineCanvas canvas;
    canvas.setPixelMode(true);
    EXPECT_EQ(canvas.positionToPixel(UITimelineCanvas::pixelToPosition(-12)), -12);
    EXPECT_EQ(canvas.positionToPixel(30), 30);
    canvas.drawItem(0, 1, nullptr);
    EXPECT_EQ(canvas.pixelBias(), 0u) << "drawItem leaves pixel mode";
}

TEST(TimelineCanvasTest, OrientationTransforms) {
    struct Case {
        int orientation;
        bool vertical;
        UITimelineTransform expected;
    };
    const Case cases[] = {
        {0, false, {1, 0, 0, 1, 0, 0}},    {0x10, false, {-1, 0, 0, 1, 40, 0}},
        {3, false, {1, 0, 0, -1, 0, 600}}, {0x13, false, {-1, 0, 0, -1, 40, 600}},
        {1, true, {0, 1, 1, 0, 0, 0}},     {0x11, true, {0, -1, 1, 0, 0, 600}},
        {2, true, {0, 1, -1, 0, 40, 0}},   {0x12, true, {0, -1, -1, 0, 40, 600}},
    };
    for (const Case& c : cases) {
        RecordingTimelineCanvas canvas;
        const UITimelineTransform inverse = canvas.setOrientationTransform(c.orientation, 40, 600);
        const UITimelineTransform& t = canvas.transform();
        EXPECT_EQ(canvas.vertical(), c.vertical) << c.orientation;
        EXPECT_EQ(std::vector<float>({t.a, t.b, t.c, t.d, t.tx, t.ty}),
                  std::vector<float>(
                      {c.expected.a, c.expected.b, c.expected.c, c.expected.d, c.expected.tx, c.expected.ty}))
            << c.orientation;
        float x;
        float y;
        float back;
        float backY;
        t.apply(13, 250, x, y);
        inverse.apply(x, y, back, backY);
        EXPECT_FLOAT_EQ(back, 13) << c.orientation;
        EXPECT_FLOAT_EQ(backY, 250) << c.orientation;
    }
    // Anchoring follows the orientation: right-aligned in the plain layout moves left by the width.
    RecordingTimelineCanvas canvas;
    float ax;
    float ay;
    canvas.anchorOffset({100, 20}, kTimelineAnchorRight | kTimelineAnchorBottom, ax, ay);
    EXPECT_FLOAT_EQ(ax, -100);
    EXPECT_FLOAT_EQ(ay, -20);
    canvas.anchorOffset({100, 20}, kTimelineAnchorCentreX, ax, ay);
    EXPECT_FLOAT_EQ(ax, -50);
    EXPECT_FLOAT_EQ(ay, 0);
}

// The batching canvas replays a row kind by kind, each primitive with the colour and pixel mode it was
// recorded with, and turns vertical lines into ticks.
TEST(TimelineCanvasTest, BatchesReplayByKindWithTheirState) {
    RecordingTimelineCanvas inner;
    UIBatchingTimelineCanvas batching(inner);
    UITimelineModel model(0x7FFFFFFFFFFFFFFFULL, 60);
    model.attachCanvas(&batching);
    UITimelineTextLayout* layout = inner.createTextLayout(u"label", 5, 0);
    CanvasLambdaItem item([&](UITimelineCanvas& canvas) {
        canvas.setColor({1, 1, 0, 0});
        canvas.drawText(u"hello", 5, 10, 0, 2, 0, 0);
        canvas.drawLine(5, 1, 5, 9);
        canvas.setPixelMode(true);
        canvas.drawLine(UITimelineCanvas::pixelToPosition(-3), 1, 7, 1);
        canvas.setColor({1, 0, 0, 1});
        canvas.drawTextLayout(layout, 3, 0, 4, 0);
        canvas.releaseTextLayout(layout);
        canvas.drawRect(1, 2, 3, 4, true);
        canvas.drawIcon(1, 50, 0, 1, 5, 0);
        canvas.drawBitmap(7, 60, 0, 1, 5, 0);
        canvas.unregisterBitmap(7);
    });
    batching.beginFrame();
    batching.drawItem(10, 1, &item);
    batching.endFrame();
    EXPECT_EQ(inner.calls, (std::vector<std::string>{
                               "rect 1 2 3 4 filled @FF0000FF px",
                               "line -3 1 7 1 @FFFF0000 px",
                               "tick 5 1 8 @FFFF0000",
                               "bitmap 7 60 0 1 5 @FF0000FF px",
                               "unregister 7 @FF0000FF px",
                               "icon 1 50 0 1 5 @FF0000FF px",
                               "text hello 10 0 2 0 @FFFF0000",
                               "text label 3 0 4 0 @FF0000FF px",
                               "release label @FF0000FF px",
                           }));
    EXPECT_EQ(inner.rowOffset(), 10);
}

TEST(TimelineCanvasTest, FullBatchesFlushEarly) {
    struct Case {
        const char* kind;
        size_t capacity;
        std::function<void(UITimelineCanvas&, int)> record;
    };
    const Case cases[] = {
        {"rect", UIBatchingTimelineCanvas::kRectCapacity,
         [](UITimelineCanvas& c, int i) { c.drawRect(static_cast<uint64_t>(i), 1, 0, 1, true); }},
        {"text", UIBatchingTimelineCanvas::kTextCapacity,
         [](UITimelineCanvas& c, int i) { c.drawText(u"t", 1, static_cast<uint64_t>(i), 0, 0, 0, 0); }},
    };
    for (const Case& c : cases) {
        RecordingTimelineCanvas inner;
        UIBatchingTimelineCanvas batching(inner);
        CanvasLambdaItem item([&](UITimelineCanvas& canvas) {
            for (size_t i = 0; i <= c.capacity; ++i) {
                c.record(canvas, static_cast<int>(i));
                if (i + 1 == c.capacity) {
                    EXPECT_TRUE(inner.only(c.kind).empty()) << c.kind << ": nothing before the batch is full";
                }
            }
            EXPECT_EQ(inner.only(c.kind).size(), c.capacity) << c.kind << ": the full batch went first";
        });
        batching.drawItem(0, 1, &item);
        EXPECT_EQ(inner.only(c.kind).size(), c.capacity + 1) << c.kind;
    }
    // Text longer than 63 units is cut.
    RecordingTimelineCanvas inner;
    UIBatchingTimelineCanvas batching(inner);
    const std::u16string longText(80, u'x');
    batching.drawText(longText.data(), longText.size(), 1, 0, 0, 0, 0);
    batching.flush();
    EXPECT_EQ(inner.only("text").front(), "text " + std::string(63, 'x') + " 1 0 0 0 @00000000");
}

TEST(TimelineCanvasTest, TimeLabelsAreCachedAndSwept) {
    RecordingTimelineCanvas canvas;
    const char16_t* pattern = acquireLocalizedDatePattern(u"HH:mm:ss");
    const Time64 t = 90000ULL * 3600 * 24 * 365;
    // Two times 10 ticks apart within one millisecond share one entry.
    canvas.advanceFrame(1);
    canvas.drawTimeLabel(t, pattern, false, 0, 0, 0, 0, 0);
    canvas.drawTimeLabel(t + 10, pattern, false, 0, 0, 0, 0, 0);
    EXPECT_EQ(canvas.labelCount(), 1u);
    EXPECT_EQ(canvas.layoutsCreated, 1);
    EXPECT_EQ(canvas.only("text").size(), 2u);
    // With milliseconds they differ, and the text carries them.
    canvas.drawTimeLabel(t + 45, pattern, true, 0, 0, 0, 0, 0);
    EXPECT_EQ(canvas.labelCount(), 2u);
    EXPECT_NE(canvas.only("text").back().find(".000"), std::string::npos) << canvas.only("text").back();

    // A label drawn after the middle of the 900-frame cycle survives its end; one not drawn since is
    // released.
    for (int frame = 2; frame <= 460; ++frame) {
        canvas.advanceFrame(1);
    }
    canvas.drawTimeLabel(t, pattern, false, 0, 0, 0, 0, 0);
    for (int frame = 461; frame <= 905; ++frame) {
        canvas.advanceFrame(1);
    }
    EXPECT_EQ(canvas.labelCount(), 1u);
    EXPECT_EQ(canvas.layoutsReleased, 1);

    // A frame time that does not advance the clock releases everything.
    canvas.advanceFrame(0);
    EXPECT_EQ(canvas.labelCount(), 0u);
    EXPECT_EQ(canvas.layoutsReleased, 2);

    // A full cache draws further labels uncached.
    for (int i = 0; i < 130; ++i) {
        canvas.drawTimeLabel(t + static_cast<Time64>(i) * 90000, pattern, false, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(canvas.labelCount(), 128u);
    EXPECT_EQ(canvas.layoutsCreated, 2 + 128);
    canvas.purgeLabels();
    EXPECT_EQ(canvas.labelCount(), 0u);
    releaseLocalizedDatePattern(pattern);
}

} // namespace
} // namespace ui
