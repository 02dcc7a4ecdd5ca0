#include "support/recording_draw_context.h"

#include <gtest/gtest.h>

namespace {

using testing_support::RecordingDrawContext;

TEST(DrawContextTest, PixelSnappingFollowsTheScale) {
    RecordingDrawContext context;
    struct Case {
        float scale;
        float value;
        float snapped;
    };
    for (const Case& c :
         {Case{1, 2.7f, 2.0f}, Case{2, 2.7f, 2.5f}, Case{2, 2.8f, 3.0f}, Case{1, 5.0f, 5.0f}}) {
        context.prepareFrame(0, 800, 600, c.scale);
        EXPECT_FLOAT_EQ(context.snap(c.value), c.snapped) << c.scale << " " << c.value;
    }
    context.prepareFrame(1.5f, 800, 600, 2);
    EXPECT_FLOAT_EQ(context.getFrameTime(), 1.5f);
    EXPECT_FLOAT_EQ(context.getFrameSize().width, 400);
    EXPECT_FLOAT_EQ(context.getPixelSize(), 0.5f);
    const UIRect snapped = context.snapRect({1.3f, 2.7f, 10.9f, 12.2f});
    EXPECT_FLOAT_EQ(snapped.left, 2.5f);
    EXPECT_FLOAT_EQ(snapped.top, 1.5f);
    EXPECT_FLOAT_EQ(snapped.right, 2.5f + context.snap(12.2f - 2.7f));
    context.setPixelSnappingDisabled(true);
    EXPECT_FLOAT_EQ(context.snapRect({1.3f, 2.7f, 10.9f, 12.2f}).left, 2.7f);
}

TEST(DrawContextTest, BitmapTargetsSaveAndRestoreTheRenderState) {
    RecordingDrawContext context;
    context.prepareFrame(0, 100, 100, 1);
    context.setAlpha(0.5f);
    context.setPixelSnappingDisabled(true);
    context.setOrigin({3, 4});
    context.setPaint(UIPaint::makeSolidColor({1, 0, 0, 1}, 2));
    auto* surface = reinterpret_cast<UISurfaceHandle>(7);
    context.beginDrawToBitmapRenderTarget(surface, {});
    EXPECT_TRUE(context.isDrawingToBitmap());
    EXPECT_FLOAT_EQ(context.getAlpha(), 1.0f);
    EXPECT_FALSE(context.isPixelSnappingDisabled());
    context.setOrigin({0, 0});
    context.setAlpha(0.25f);
    // Nested: a null target keeps alpha and snapping as they are.
    context.beginDrawToBitmapRenderTarget(nullptr, {});
    EXPECT_FLOAT_EQ(context.getAlpha(), 0.25f);
    context.endDrawToBitmapRenderTarget();
    EXPECT_EQ(context.bitmapTarget(), surface);
    context.endDrawToBitmapRenderTarget();
    EXPECT_FALSE(context.isDrawingToBitmap());
    EXPECT_FLOAT_EQ(context.getAlpha(), 0.5f);
    EXPECT_TRUE(context.isPixelSnappingDisabled());
    EXPECT_FLOAT_EQ(context.getOrigin().x, 3);
    EXPECT_FLOAT_EQ(context.getPaint().color0.r, 1);
    EXPECT_EQ(context.originResets, 4);   // two by the caller, one per end
    context.prepareFrame(0, 100, 100, 1); // the stack is empty again
}

TEST(DrawContextTest, ShadowIsNineFillsAroundTheBox) {
    RecordingDrawContext context;
    context.prepareFrame(0, 100, 100, 1);
    context.drawShadow({10, 20}, {30, 40}, 5, 3, {0, 0, 0, 0.5f}, {0, 0, 0, 0});
    ASSERT_EQ(context.calls.size(), 9u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(context.calls[static_cast<std::size_t>(i)].paint, UIPaint::LinearGradient);
        EXPECT_EQ(context.calls[static_cast<std::size_t>(i + 4)].paint, UIPaint::RadialGradient);
    }
    EXPECT_EQ(context.calls[8].paint, UIPaint::SolidColor);
    // Extent 8: outer box (12, 2) to (58, 48), inner box inset by the radius.
    const UIRect top = context.calls[0].rect;
    EXPECT_FLOAT_EQ(top.top, 12);
    EXPECT_FLOAT_EQ(top.left, 7);
    EXPECT_FLOAT_EQ(top.bottom, 17);
    EXPECT_FLOAT_EQ(top.right, 43);
    const UIRect inner = context.calls[8].rect;
    EXPECT_FLOAT_EQ(inner.top, 17);
    EXPECT_FLOAT_EQ(inner.bottom, 63);
    EXPECT_FALSE(context.isPixelSnappingDisabled());
    // No inner fill for a transparent inner colour.
    context.calls.clear();
    context.drawShadow({10, 20}, {30, 40}, 5, 3, {0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(context.calls.size(), 8u);
}

TEST(DrawContextTest, PolygonsAndBordersUseTheirPrimitives) {
    RecordingDrawContext context;
    context.prepareFrame(0, 100, 100, 1);
    context.drawPolygon(nullptr, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, {0, 0}, 1);
    ASSERT_EQ(context.calls.size(), 1u);
    EXPECT_EQ(context.calls[0].name, "fillPolygon");
    context.drawPolygon(nullptr, {1, 0, 0, 1}, {1, 1, 1, 1}, 1, {0, 0}, 1);
    EXPECT_EQ(context.calls.back().name, "strokePolygon");

    context.calls.clear();
    const float widths[4] = {1, 2, 3, 4};
    context.drawBorder({0, 0, 50, 100}, {0, 0, 0, 1}, widths, 1);
    ASSERT_EQ(context.calls.size(), 4u);
    EXPECT_FLOAT_EQ(context.calls[0].rect.bottom, 1); // top strip
    EXPECT_FLOAT_EQ(context.calls[1].rect.right, 2);  // left strip
    EXPECT_FLOAT_EQ(context.calls[2].rect.top, 47);   // bottom strip
    EXPECT_FLOAT_EQ(context.calls[3].rect.left, 96);  // right strip
    context.drawBorder({0, 0, 50, 100}, {0, 0, 0, 0}, widths, 1);
    EXPECT_EQ(context.calls.size(), 4u);
}

} // namespace
