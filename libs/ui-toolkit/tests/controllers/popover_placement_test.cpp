// Where the popover placement puts a popover: the rules for each side, centring, sheets and small windows,
// and a sweep of anchors, window sizes, scales and permitted arrows in which the popover always stays inside
// the window.

#include "ui/popover_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

UIPopoverPlacementRoot placementRoot(float width, float height) {
    UIPopoverPlacementRoot root;
    root.size = {width, height};
    return root;
}

// Anchor rectangles are {top, left, bottom, right}.
UIRect anchorAt(float x, float y, float width, float height) {
    return UIRect{y, x, y + height, x + width};
}

struct PlacementCase {
    const char* name;
    UIRect anchor;
    int permitted;
    int layoutMode;
    UISize window;
    // expected
    int arrow;
    math::vec2 position;
    UISize size;
    math::vec2 contentOffset;
    float arrowOffsetX;
};

TEST(PopoverPlacementTest, SidesCentringSheetsAndSmallWindows) {
    // Content 300 x 200 throughout.
    const PlacementCase cases[] = {
        {"upper left: below the anchor, 5 into it",
         anchorAt(100, 100, 40, 40),
         Arrow::All,
         0,
         {1024, 768},
         Arrow::Up,
         {5, 135},
         {300, 200},
         {0, 10},
         35},
        {"upper right near the edge: shifted left, the arrow follows",
         anchorAt(980, 100, 40, 40),
         Arrow::All,
         0,
         {1024, 768},
         Arrow::Up,
         {719, 135},
         {300, 200},
         {0, 10},
         -131},
        {"lower right: above the anchor",
         anchorAt(600, 600, 40, 40),
         Arrow::All,
         0,
         {1024, 768},
         Arrow::Down,
         {470, 395},
         {300, 200},
         {0, 0},
         0},
        {"only right of the anchor",
         anchorAt(100, 300, 40, 40),
         Arrow::Left,
         0,
         {1024, 768},
         Arrow::Left,
         {135, 220},
         {300, 200},
         {10, 0},
         0},
        {"only left of the anchor",
         anchorAt(600, 300, 40, 40),
         Arrow::Right,
         0,
         {1024, 768},
         Arrow::Right,
         {295, 220},
         {300, 200},
         {0, 0},
         0},
        {"arrows 1: centred, the anchor ignored",
         anchorAt(100, 100, 40, 40),
         Arrow::None,
         0,
         {1024, 768},
         -1,
         {362, 284},
         {300, 200},
         {0, 0},
         0},
        {"no anchor: centred",
         UIRect{0, 0, 0, 0},
         Arrow::All,
         0,
         {1024, 768},
         -1,
         {362, 284},
         {300, 200},
         {0, 0},
         0},
        {"window too narrow: clamped, 20 from the top",
         anchorAt(100, 100, 40, 40),
         Arrow::All,
         0,
         {300, 230},
         -1,
         {5, 20},
         {290, 190},
         {0, 0},
         0},
        {"sheet below 480 covers the root",
         UIRect{0, 0, 0, 0},
         Arrow::None,
         1,
         {479, 600},
         -1,
         {0, 0},
         {479, 600},
         {0, 0},
         0},
        {"sheet from 480 is centred between margins",
         UIRect{0, 0, 0, 0},
         Arrow::None,
         1,
         {480, 600},
         -1,
         {90, 200},
         {300, 200},
         {0, 0},
         0},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        UIPopoverOptions options;
        UIPopoverOptions best;
        options.contentSize = {300, 200};
        options.anchorRect = c.anchor;
        options.permittedArrows = c.permitted;
        options.layoutMode = c.layoutMode;
        placePopover(options, best, placementRoot(c.window.width, c.window.height));
        EXPECT_EQ(options.arrow, c.arrow);
        EXPECT_FLOAT_EQ(options.position.x, c.position.x);
        EXPECT_FLOAT_EQ(options.position.y, c.position.y);
        EXPECT_FLOAT_EQ(options.size.width, c.size.width);
        EXPECT_FLOAT_EQ(options.size.height, c.size.height);
        EXPECT_FLOAT_EQ(options.contentOffset.x, c.contentOffset.x);
        EXPECT_FLOAT_EQ(options.contentOffset.y, c.contentOffset.y);
        EXPECT_FLOAT_EQ(options.arrowOffset.x, c.arrowOffsetX);
    }
}

TEST(PopoverPlacementTest, AFailedRoomCheckForcesTheSlideFromBelowAndAFrameIsTakenAsItStands) {
    UIPopoverOptions options;
    UIPopoverOptions best;
    options.contentSize = {300, 200};
    placePopover(options, best, placementRoot(305, 600));
    EXPECT_EQ(options.appearAnimation, 2);

    UIPopoverOptions framed;
    framed.contentSize = {300, 200};
    framed.frame = UIRect{50, 60, 250, 460};
    placePopover(framed, best, placementRoot(1024, 768));
    EXPECT_EQ(framed.arrow, -1);
    EXPECT_FLOAT_EQ(framed.position.x, 60);
    EXPECT_FLOAT_EQ(framed.position.y, 50);
    EXPECT_FLOAT_EQ(framed.size.width, 400);
    EXPECT_FLOAT_EQ(framed.baseSize.height, 200);
}

TEST(PopoverPlacementTest, ATallPopoverGoesBesideTheAnchor) {
    UIPopoverOptions options;
    UIPopoverOptions best;
    options.contentSize = {200, 500};
    options.anchorRect = anchorAt(100, 200, 40, 40); // upper left of 1024 x 560
    placePopover(options, best, placementRoot(1024, 560));
    // Neither below nor above has room; right of the anchor fits, at least 20 from the top, and the arrow
    // offset records how far the popover moved from being centred on the anchor.
    EXPECT_EQ(options.arrow, Arrow::Left);
    EXPECT_FLOAT_EQ(options.position.x, 135);
    EXPECT_FLOAT_EQ(options.position.y, 20);
    EXPECT_FLOAT_EQ(options.arrowOffset.y, 20 - (220 - 250));
}

// Every anchor, window, scale and arrow set keeps the base rectangle inside the root.
TEST(PopoverPlacementTest, ThePopoverStaysInsideTheWindowEverywhere) {
    const UISize windows[] = {{768, 560}, {1024, 768}, {1920, 1080}};
    const float scales[] = {1, 2};
    const int arrowSets[] = {Arrow::None, Arrow::Up, Arrow::Down, Arrow::Left, Arrow::Right, Arrow::All, 22};
    const UISize contents[] = {{300, 200}, {360, 250}, {600, 500}};
    for (const UISize& window : windows) {
        for (float scale : scales) {
            const float W = window.width / scale;
            const float H = window.height / scale;
            const UIRect anchors[] = {
                anchorAt(10, 10, 40, 40),         anchorAt(W - 50, 10, 40, 40),
                anchorAt(10, H - 50, 40, 40),     anchorAt(W - 50, H - 50, 40, 40),
                anchorAt(W / 2, H / 2, 1, 1),     anchorAt(-200, -200, 40, 40),
                anchorAt(W + 100, H / 2, 40, 40), anchorAt(W / 2, H + 300, 40, 40),
                anchorAt(W / 3, H / 3, 0, 0),     UIRect{0, 0, 0, 0},
            };
            for (const UIRect& anchor : anchors) {
                for (int arrows : arrowSets) {
                    for (const UISize& content : contents) {
                        for (int mode = 0; mode < 2; ++mode) {
                            UIPopoverOptions options;
                            UIPopoverOptions best;
                            options.contentSize = content;
                            options.anchorRect = anchor;
                            options.permittedArrows = arrows;
                            options.layoutMode = mode;
                            placePopover(options, best, placementRoot(W, H));
                            SCOPED_TRACE(testing::Message()
                                         << "window " << W << "x" << H << " anchor " << anchor.left << ","
                                         << anchor.top << " arrows " << arrows << " content " << content.width
                                         << "x" << content.height << " mode " << mode);
                            EXPECT_GE(options.position.x, 0);
                            EXPECT_GE(options.position.y, 0);
                            EXPECT_LE(options.position.x + options.baseSize.width, W + 1e-3f);
                            EXPECT_LE(options.position.y + options.baseSize.height, H + 1e-3f);
                            EXPECT_GE(options.size.width, 0);
                            EXPECT_GE(options.size.height, 0);
                            EXPECT_TRUE(options.arrow == -1 || (options.arrow & arrows) != 0);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace ui
