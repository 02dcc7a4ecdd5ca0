#include "support/sized_bitmaps.h"
#include "support/widget_fixture.h"
#include "ui/image_view.h"
#include "ui/style_targets.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using testing_support::WidgetTest;

class ImageViewTest : public WidgetTest {
protected:
    // The views go before the bitmaps' context does.
    void TearDown() override {
        manager.root->removeAllChildren(true);
        manager.root->compactChildren(true);
    }
    testing_support::SizedBitmaps bitmaps;
};

void expectRect(const UIRect& actual, const UIRect& expected, int mode) {
    EXPECT_FLOAT_EQ(actual.top, expected.top) << "mode " << mode;
    EXPECT_FLOAT_EQ(actual.left, expected.left) << "mode " << mode;
    EXPECT_FLOAT_EQ(actual.bottom, expected.bottom) << "mode " << mode;
    EXPECT_FLOAT_EQ(actual.right, expected.right) << "mode " << mode;
}

// A 200 x 100 view with a 50 x 100 pixel image.
TEST_F(ImageViewTest, ContentModesPlaceTheImage) {
    struct Case {
        int32_t mode;
        UIRect rect;
    };
    const Case cases[] = {
        {0, {0, 0, 100, 50}},   {1, {0, 0, 100, 200}},    {2, {-150, 0, 250, 200}}, {3, {0, 75, 100, 125}},
        {4, {0, 75, 100, 125}}, {5, {-300, 0, 100, 200}}, {6, {-150, 0, 250, 200}}, {99, {0, 0, 100, 50}},
    };
    auto view = attach(makeSharedView<UIImageView>("imagev0-1#UIImageView", bitmaps.image(50, 100),
                                                   math::vec2{0, 0}, UISize{200, 100}));
    for (const Case& c : cases) {
        view->setContentMode(c.mode);
        manager.root->updateLayout(false);
        expectRect(view->getImageRect(), c.rect, c.mode);
    }
    // A border of 10 insets the box on every side: mode 1 takes the box.
    view->setBorder({0, 0, 0, 1}, kEdgeAll, 10);
    view->setContentMode(1);
    manager.root->updateLayout(false);
    expectRect(view->getImageRect(), {10, 10, 90, 190}, 1);
}

TEST_F(ImageViewTest, AFailedOrMissingImageDrawsAndPlacesNothing) {
    UIImage failed;
    EXPECT_FALSE(failed.loadFromFile("/nonexistent/picture.png", 0));
    auto view = attach(
        makeSharedView<UIImageView>("imagev0-2#UIImageView", failed, math::vec2{0, 0}, UISize{40, 30}));
    view->setContentMode(3);
    view->setBackgroundColor({1, 1, 1, 1});
    draw();
    expectRect(view->getImageRect(), {}, 3);
    expectRect(view->getContentBounds(), {0, 0, 30, 40}, 3);
    ASSERT_EQ(context.calls.size(), 1u); // the background only
    EXPECT_EQ(context.calls[0].paint, UIPaint::SolidColor);
    // An image of zero pixels and a view of zero size divide by nothing.
    view->setImage(bitmaps.image(0, 0));
    view->setSize({0, 0});
    draw();
    expectRect(view->getImageRect(), {}, 3);
}

TEST_F(ImageViewTest, DrawsTheImageAsAPatternAndAChangedImageIsPlacedAtTheNextLayout) {
    auto view =
        attach(makeSharedView<UIImageView>("imagev0-3#UIImageView", math::vec2{0, 0}, UISize{200, 100}));
    view->setContentMode(4);
    view->setImage(bitmaps.image(20, 10));
    draw();
    ASSERT_EQ(context.calls.size(), 1u);
    EXPECT_EQ(context.calls[0].paint, UIPaint::ImagePattern);
    expectRect(context.calls[0].rect, {45, 90, 55, 110}, 4);
    view->setImage(bitmaps.image(40, 40));
    draw();
    expectRect(view->getImageRect(), {30, 80, 70, 120}, 4);
    view->clearImage();
    draw();
    EXPECT_TRUE(context.calls.empty());
}

TEST_F(ImageViewTest, MaskDrawsAndHitsOnlyWithThreePointsOrMore) {
    auto view = attach(
        makeSharedView<UIMaskedImageView>("imagev0-4#UIMaskedImageView", math::vec2{0, 0}, UISize{20, 20}));
    view->setImage(bitmaps.image(20, 20));
    view->setBackgroundColor({0, 0, 1, 1});
    view->setBorder({1, 0, 0, 1}, kEdgeAll, 2);
    const math::vec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    view->setMaskPoints(square, 4);
    draw();
    std::vector<std::string> names;
    for (const auto& call : context.calls) {
        names.push_back(call.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"fillPolygon", "fillPolygon", "strokePolygon"}));
    EXPECT_TRUE(view->pointInside({0, 5}, nullptr, 0));
    EXPECT_TRUE(view->pointInside({5, 0}, nullptr, 0));
    EXPECT_FALSE(view->pointInside({10, 5}, nullptr, 0));
    EXPECT_FALSE(view->pointInside({5, 10}, nullptr, 0));
    // The polygon is built once and kept.
    draw();
    EXPECT_EQ(context.livePolygons(), 1);

    view->setMaskPoints(square, 2);
    draw();
    EXPECT_EQ(context.livePolygons(), 0);
    EXPECT_TRUE(context.calls.empty());
    EXPECT_FALSE(view->pointInside({5, 5}, nullptr, 0));
}

TEST(ImageViewGeometryTest, CirclePointsStartAtTheTopAndRunClockwise) {
    math::vec2 points[4];
    EXPECT_EQ(makeCirclePoints({50, 50}, 10, points, 4), 4);
    const math::vec2 expected[] = {{50, 40}, {60, 50}, {50, 60}, {40, 50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-4) << i;
        EXPECT_NEAR(points[i].y, expected[i].y, 1e-4) << i;
    }
    // Swapped components: the same square read as {y, x}.
    const float square[] = {0, 0, 0, 10, 10, 10, 10, 0};
    EXPECT_TRUE(pointInPolygon(square, 4, {0, 5}, 1, 0));
    EXPECT_FALSE(pointInPolygon(square, 0, {0, 5}, 0, 1));
}

} // namespace
} // namespace ui
