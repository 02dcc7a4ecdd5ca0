#include "ui/canvas_adaptor.h"

#include "support/recording_draw_context.h"
#include "ui/graphics_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::RecordingDrawContext;
using ui::CanvasAdaptor;

// Records the render images it is asked to draw.
class RenderImageRecorder final : public UIGraphicsContext {
public:
    void releaseBitmap(UIBitmapHandle) override {}
    void getBitmapPixelSize(UIBitmapHandle, std::uint32_t* width, std::uint32_t* height) const override {
        *width = 0;
        *height = 0;
    }
    UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle) override { return nullptr; }
    void drawRenderImage(int image, std::uint32_t, std::uint32_t, const UIRect& source, float alpha,
                         const UIRect& destination, std::uint32_t flags, UIDrawContext*) override {
        draws.push_back({image, source, alpha, destination, flags});
    }

    struct Draw {
        int image;
        UIRect source;
        float alpha;
        UIRect destination;
        std::uint32_t flags;
    };
    std::vector<Draw> draws;
};

class CanvasAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.bindGraphicsContext(&graphics);
        context.prepareFrame(0, 800, 600, 2.0f);
    }

    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const auto& call : context.calls) {
            names.push_back(call.name);
        }
        return names;
    }

    RenderImageRecorder graphics;
    RecordingDrawContext context;
    CanvasAdaptor canvas{&context};
    const gfx::CanvasColor red{1, 0, 0, 1};
    const gfx::CanvasColor blue{0, 0, 1, 1};
};

using Names = std::vector<std::string>;

TEST_F(CanvasAdaptorTest, OriginOffsetsAreRelativeToTheViewBetweenBeginAndEnd) {
    context.setOrigin({100, 50});
    canvas.beginDraw();
    canvas.setOrigin({10, 5});
    EXPECT_EQ(context.getOrigin().x, 110.0f);
    EXPECT_EQ(context.getOrigin().y, 55.0f);
    canvas.endDraw();
    canvas.setOrigin({10, 5});
    EXPECT_EQ(context.getOrigin().x, 10.0f);
    EXPECT_EQ(context.getOrigin().y, 5.0f);
}

TEST_F(CanvasAdaptorTest, RectanglesAndSizes) {
    canvas.fillRect({10, 20, 30, 40}, red);
    ASSERT_EQ(context.calls.size(), 1u);
    const UIRect& rect = context.calls[0].rect;
    EXPECT_EQ(rect.left, 10.0f);
    EXPECT_EQ(rect.top, 20.0f);
    EXPECT_EQ(rect.right, 30.0f);
    EXPECT_EQ(rect.bottom, 40.0f);

    EXPECT_TRUE(canvas.resize(640, 360));
    EXPECT_EQ(canvas.getWidth(), 640);
    EXPECT_EQ(canvas.getHeight(), 360);
    EXPECT_EQ(canvas.getScale(), 2.0f);
}

TEST_F(CanvasAdaptorTest, ShapesMapOntoTheDrawContextPrimitives) {
    struct Case {
        const char* what;
        void (*draw)(CanvasAdaptor&, const gfx::CanvasColor&, const gfx::CanvasColor&);
        Names expected;
    };
    const math::vec2 kPoints[] = {{0, 0}, {10, 0}, {10, 10}};
    static const math::vec2* points = kPoints;
    const Case cases[] = {
        {"polyline of three points: two separate lines",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor&) {
             c.drawPolyline(points, 3, 2, a);
         },
         {"drawLine", "drawLine"}},
        {"polyline of one point: nothing",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor&) {
             c.drawPolyline(points, 1, 2, a);
         },
         {}},
        {"rect with two colours",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor& b) {
             c.drawRect({0, 0, 5, 5}, a, b, 1);
         },
         {"fillRect", "strokeRect"}},
        {"rect with one colour",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor&) {
             c.drawRect({0, 0, 5, 5}, a, a, 1);
         },
         {"fillRect"}},
        {"ellipse with two colours",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor& b) {
             c.drawEllipse({0, 0, 5, 5}, a, b, 1);
         },
         {"fillEllipse", "strokeEllipse"}},
        {"stroked ellipse",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor&) {
             c.strokeEllipse({0, 0, 5, 5}, a, 1);
         },
         {"strokeEllipse"}},
        {"stroked polygon",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor&) {
             c.strokePolygon(points, 3, a, 2);
         },
         {"strokePolygon"}},
        {"filled polygon",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor&) {
             c.fillPolygon(points, 3, a);
         },
         {"fillPolygon"}},
        {"polygon of one point: nothing",
         [](CanvasAdaptor& c, const gfx::CanvasColor& a, const gfx::CanvasColor& b) {
             c.drawPolygon(points, 1, a, b, 1);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.calls.clear();
        const int releasedBefore = context.releasedPolygons;
        c.draw(canvas, red, blue);
        EXPECT_EQ(callNames(), c.expected);
        // Polygons live for one call only.
        EXPECT_EQ(context.livePolygons(), 0);
        const bool builtPolygon =
            c.expected.size() == 1 && c.expected[0].find("Polygon") != std::string::npos;
        EXPECT_EQ(context.releasedPolygons - releasedBefore, builtPolygon ? 1 : 0);
    }
}

TEST_F(CanvasAdaptorTest, ImagesGoToTheGraphicsContextAsRenderImages) {
    context.setAlpha(0.5f);
    // 200 x 100 pixels at scale 2 are exactly 100 x 50 points: drawn pixel exact.
    canvas.drawImage(7, 200, 100, {10, 20, 110, 70}, {0, 0, 1, 1}, 0.8f, 0);
    // Any other size is filtered; an inset of 2 device pixels shrinks by 1 point on every side.
    canvas.drawImage(8, 640, 480, {0, 0, 100, 50}, {0.25f, 0, 0.75f, 1}, 1.0f, 2);
    ASSERT_EQ(graphics.draws.size(), 2u);
    EXPECT_EQ(graphics.draws[0].image, 7);
    EXPECT_EQ(graphics.draws[0].flags, UIGraphicsContext::kDrawPixelExact);
    EXPECT_FLOAT_EQ(graphics.draws[0].alpha, 0.4f);
    EXPECT_EQ(graphics.draws[0].destination.right, 110.0f);
    EXPECT_EQ(graphics.draws[1].flags, 0u);
    EXPECT_EQ(graphics.draws[1].source.left, 0.25f);
    EXPECT_EQ(graphics.draws[1].source.right, 0.75f);
    EXPECT_EQ(graphics.draws[1].destination.left, 1.0f);
    EXPECT_EQ(graphics.draws[1].destination.top, 1.0f);
    EXPECT_EQ(graphics.draws[1].destination.right, 99.0f);
    EXPECT_EQ(graphics.draws[1].destination.bottom, 49.0f);
}

} // namespace
