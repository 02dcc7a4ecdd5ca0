// View trees drawn headless through the vector drawing context and compared with goldens: decorations,
// opacity, clipping, hidden subtrees, nested origins, text and the window scale. Each golden is backed by a
// few pixel checks of what it must show, so that a golden rewritten from a faulty drawing is caught too.

#include "support/view_golden_fixture.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace ui {
namespace {

using testing_support::Pixels;

constexpr UIColor kGoldenRed{1, 0, 0, 1};
constexpr UIColor kGoldenGreen{0, 0.6f, 0, 1};
constexpr UIColor kGoldenBlue{0, 0, 1, 1};
constexpr UIColor kGoldenWhite{1, 1, 1, 1};
constexpr UIColor kGoldenBlack{0, 0, 0, 1};

// A content view with a filled rounded rectangle over its whole content area.
class GoldenRoundedView : public UIView {
public:
    GoldenRoundedView(math::vec2 position, UISize size, const UIColor& fill, const float radii[4])
        : UIView(position, size), fill_(fill) {
        for (int i = 0; i < 4; ++i) {
            radii_[i] = radii[i];
        }
    }
    void onDraw(UIDrawContext& context) override {
        const UISize size = context.getCurrentSize();
        context.setPaint(UIPaint::makeSolidColor(fill_, 1.0f));
        context.fillRoundedRectVarying(UIRect{0, 0, size.height, size.width}, radii_);
    }

private:
    UIColor fill_;
    float radii_[4] = {};
};

// A content view that draws one line of text, vertically centred, in font style 1.
class GoldenTextView : public UIView {
public:
    GoldenTextView(math::vec2 position, UISize size, std::u16string text)
        : UIView(position, size), text_(std::move(text)) {}
    void onDraw(UIDrawContext& context) override {
        const UISize size = context.getCurrentSize();
        context.drawText(text_.data(), static_cast<std::uint32_t>(text_.size()),
                         UIRect{0, 0, size.height, size.width}, 1, kGoldenBlack, 0, 2,
                         TextLayoutFlags::SingleLine);
    }

private:
    std::u16string text_;
};

std::shared_ptr<UIView> goldenBox(UIView& parent, math::vec2 position, UISize size,
                                  const UIColor& background) {
    auto view = makeSharedUIView("viewgo0-1#UIView", position, size);
    view->setBackgroundColor(background);
    parent.addChild(view);
    return view;
}

class ViewGoldensTest : public testing_support::ViewGoldenTest {
protected:
    // The colour of point (x, y) of an image `width` device pixels wide, at the scale.
    static void expectColor(const Pixels& pixels, std::uint32_t width, int x, int y, int r, int g, int b,
                            const char* what, int tolerance = 3) {
        const std::uint8_t* p = pixelAt(pixels, width, x, y);
        EXPECT_NEAR(p[0], r, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(p[1], g, tolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(p[2], b, tolerance) << what << " at " << x << "," << y;
    }
};

TEST_F(ViewGoldensTest, BackgroundsBordersOutlinesShadowsAndCorners) {
    auto root = makeSharedUIView("viewgo0-2#UIView", {0, 0}, {160, 124});
    root->setBackgroundColor({0.9f, 0.9f, 0.9f, 1});
    goldenBox(*root, {10, 10}, {40, 30}, kGoldenRed);
    // Device-pixel border on the left and bottom edges.
    goldenBox(*root, {60, 10}, {40, 30}, kGoldenWhite)->setBorder(kGoldenBlue, 1 | 8, 2);
    // Border widths in points inset the background: a 3-point black frame around green.
    goldenBox(*root, {110, 10}, {40, 30}, kGoldenGreen)->setBorderWidths(UIRect{3, 3, 3, 3}, kGoldenBlack);
    const float radii[4] = {2, 8, 14, 0};
    root->addChild(std::make_shared<GoldenRoundedView>(math::vec2{10, 52}, UISize{40, 30},
                                                       UIColor{1, 0.5f, 0, 1}, radii));
    goldenBox(*root, {60, 52}, {40, 30}, kGoldenWhite)->setShadow({0, 2}, 4, 1, {0, 0, 0, 0.5f});
    auto outlined = goldenBox(*root, {110, 52}, {40, 30}, {1, 1, 0, 1});
    outlined->setOutline(UIRect{-3, -3, -3, -3}, kGoldenBlue);
    goldenBox(*root, {10, 92}, {140, 24}, kGoldenWhite)->setShadow({0, 0}, -4, 0, {0, 0, 0, 0.6f});

    const Pixels pixels = expectViewGolden(*root, {160, 124}, 1, "view_tree_decorations");
    expectColor(pixels, 160, 30, 25, 255, 0, 0, "plain background");
    expectColor(pixels, 160, 60, 25, 0, 0, 255, "left border");
    expectColor(pixels, 160, 80, 39, 0, 0, 255, "bottom border");
    expectColor(pixels, 160, 99, 25, 255, 255, 255, "no right border");
    expectColor(pixels, 160, 111, 25, 0, 0, 0, "frame in points");
    expectColor(pixels, 160, 130, 25, 0, 153, 0, "background inside the frame");
    expectColor(pixels, 160, 11, 53, 255, 127, 0, "small top-left corner filled", 40);
    expectColor(pixels, 160, 48, 80, 230, 230, 230, "large bottom-right corner left out");
    expectColor(pixels, 160, 108, 67, 0, 0, 255, "outer outline outside the frame", 200);
    expectColor(pixels, 160, 80, 104, 255, 255, 255, "inner shadow leaves the middle clear", 10);
    const std::uint8_t* shadowBelow = pixelAt(pixels, 160, 80, 84);
    EXPECT_LT(shadowBelow[0], 215) << "the drop shadow darkens below the view";
    const std::uint8_t* innerEdge = pixelAt(pixels, 160, 80, 93);
    EXPECT_LT(innerEdge[0], 200) << "the inner shadow darkens the inside of the edge";
}

TEST_F(ViewGoldensTest, OpacityClippingAndHiddenSubtrees) {
    auto root = makeSharedUIView("viewgo0-3#UIView", {0, 0}, {200, 100});
    root->setBackgroundColor(kGoldenWhite);
    // Opacity multiplies down the tree: a half-transparent child of a half-transparent parent.
    auto faded = goldenBox(*root, {10, 10}, {60, 60}, kGoldenBlue);
    faded->setAlpha(0.5f);
    goldenBox(*faded, {20, 20}, {20, 20}, kGoldenRed)->setAlpha(0.5f);
    // A clipping parent cuts its child at its bounds; a plain one lets it reach out.
    auto clipping = goldenBox(*root, {80, 10}, {30, 30}, kGoldenGreen);
    clipping->setClipsToBounds(true);
    goldenBox(*clipping, {15, 15}, {30, 30}, kGoldenRed);
    auto plain = goldenBox(*root, {80, 55}, {30, 30}, kGoldenGreen);
    goldenBox(*plain, {15, 15}, {30, 30}, kGoldenRed);
    // Hidden or fully transparent parents draw none of their children.
    auto hidden = goldenBox(*root, {130, 10}, {30, 30}, kGoldenBlue);
    goldenBox(*hidden, {5, 5}, {10, 10}, kGoldenRed);
    hidden->setHidden(true);
    auto transparent = goldenBox(*root, {165, 10}, {30, 30}, kGoldenBlue);
    goldenBox(*transparent, {5, 5}, {10, 10}, kGoldenRed);
    transparent->setAlpha(0);
    // A disabled view draws at half its alpha.
    goldenBox(*root, {130, 55}, {30, 30}, kGoldenRed)->setEnabled(false);

    const Pixels pixels = expectViewGolden(*root, {200, 100}, 1, "view_tree_opacity_clipping");
    // Opacity is checked on the channels where the colour adds nothing: white shows through in proportion.
    const std::uint8_t* halfBlue = pixelAt(pixels, 200, 15, 15);
    EXPECT_NEAR(halfBlue[0], 127, 3) << "half-transparent blue";
    EXPECT_NEAR(halfBlue[1], 127, 3) << "half-transparent blue";
    EXPECT_GT(halfBlue[2], 180) << "half-transparent blue";
    const std::uint8_t* quarterRed = pixelAt(pixels, 200, 35, 35);
    EXPECT_NEAR(quarterRed[1], 95, 3) << "a quarter of red over half-transparent blue";
    EXPECT_LT(quarterRed[2], halfBlue[2]) << "a quarter of red over half-transparent blue";
    expectColor(pixels, 200, 105, 35, 255, 0, 0, "child inside the clip");
    expectColor(pixels, 200, 115, 35, 255, 255, 255, "child cut at the clip");
    expectColor(pixels, 200, 115, 80, 255, 0, 0, "child outside a plain parent");
    expectColor(pixels, 200, 140, 20, 255, 255, 255, "hidden subtree");
    expectColor(pixels, 200, 175, 20, 255, 255, 255, "transparent subtree");
    const std::uint8_t* disabled = pixelAt(pixels, 200, 145, 70);
    EXPECT_NEAR(disabled[1], 127, 3) << "disabled at half alpha";
    EXPECT_NEAR(disabled[2], 127, 3) << "disabled at half alpha";
}

// Nested origins add up at the window scale, text draws inside its view, and views moved off the window are
// left out.
TEST_F(ViewGoldensTest, NestedOriginsAndTextAtTwiceTheScale) {
    auto root = makeSharedUIView("viewgo0-4#UIView", {0, 0}, {120, 80});
    root->setBackgroundColor(kGoldenWhite);
    auto outer = goldenBox(*root, {10, 10}, {100, 60}, {0.8f, 0.9f, 1, 1});
    auto middle = goldenBox(*outer, {10, 8}, {80, 44}, kGoldenWhite);
    middle->setBorder(kGoldenBlue, 15, 1);
    auto inner = goldenBox(*middle, {4, 4}, {8, 8}, kGoldenRed);
    middle->addChild(std::make_shared<GoldenTextView>(math::vec2{4, 14}, UISize{72, 26}, u"Cam 01"));
    goldenBox(*root, {130, 10}, {20, 20}, kGoldenRed); // outside the window

    const Pixels pixels = expectViewGolden(*root, {120, 80}, 2, "view_tree_nested_text_scale2");
    // The red square's window frame is (24, 22) to (32, 30) in points: pixels 48..63 and 44..59.
    expectColor(pixels, 240, 49, 45, 255, 0, 0, "nested square");
    expectColor(pixels, 240, 62, 58, 255, 0, 0, "nested square");
    expectColor(pixels, 240, 65, 45, 255, 255, 255, "right of the nested square");
    expectColor(pixels, 240, 44, 36, 0, 0, 255, "one device pixel border", 0);
    expectColor(pixels, 240, 44, 37, 255, 255, 255, "inside the border");
    // Dark (text) pixels all lie in the text view's window frame, (24, 32) to (96, 58) in points.
    const auto ink = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = pixelAt(pixels, 240, x, y);
                n += p[0] < 100 && p[1] < 100 && p[2] < 100;
            }
        }
        return n;
    };
    EXPECT_GT(ink(48, 64, 192, 116), 200) << "the text is drawn in its view";
    EXPECT_EQ(ink(0, 0, 240, 160), ink(48, 64, 192, 116)) << "and nowhere else";
}

} // namespace
} // namespace ui
