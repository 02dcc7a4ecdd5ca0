// Which view's tooltip shows, and where the balloon goes.

#include "support/help_fixture.h"
#include "ui/label.h"
#include "ui/tool_tip.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

class ToolTipTest : public testing_support::HelpFixture {
protected:
    UIToolTip& tooltip() { return *manager->getToolTip(); }
};

TEST_F(ToolTipTest, TheTopmostViewWithATextWinsAndAncestorsStandIn) {
    auto panel = addHinted(*content, 100, 100, 300, 200, {u"Panel"});
    addHinted(*panel, 10, 10, 100, 50, {u"Lower", u"second hint"});
    addHinted(*panel, 50, 30, 100, 50, {u"Upper"});
    auto silent = addHinted(*panel, 200, 100, 50, 50, {});
    root->updateLayout(false);
    const struct {
        math::vec2 point;
        const char16_t* text; // null: no tooltip
    } cases[] = {
        {{170, 145}, u"Upper"}, // where both children overlap, the one added last is on top
        {{115, 115}, u"Lower"}, // only the first hint
        {{320, 220}, u"Panel"}, // a child without hints: its ancestor's
        {{380, 280}, u"Panel"}, {{50, 50}, nullptr}, // the content view itself has none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        const bool shown = manager->showToolTipAt(c.point);
        EXPECT_EQ(shown, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(testing_support::labelText(*tooltip().getLabel()), c.text);
            EXPECT_FALSE(tooltip().isHidden());
        }
    }
    silent->setHidden(true);
    panel->setHidden(true);
    EXPECT_FALSE(manager->showToolTipAt({170, 145})) << "hidden views have no tooltips";
}

TEST_F(ToolTipTest, TheBalloonPadsItsTextAndStaysInsideTheWindow) {
    addHinted(*content, 0, 0, 1000, 800, {u"Tilt"});
    root->updateLayout(false);
    ASSERT_TRUE(manager->showToolTipAt({100, 100}));
    // Four monospaced units of 8 x 16 and 5 x 3 points of padding.
    EXPECT_EQ(tooltip().getSize().width, 4 * 8 + 2 * UIToolTip::kHorizontalPadding);
    EXPECT_EQ(tooltip().getSize().height, 16 + 2 * UIToolTip::kVerticalPadding);
    EXPECT_EQ(tooltip().getLabel()->getPosition().x, UIToolTip::kHorizontalPadding);
    EXPECT_EQ(tooltip().getPosition().x, 100 + UIToolTip::kPointerOffsetX);
    EXPECT_EQ(tooltip().getPosition().y, 100 + UIToolTip::kPointerOffsetY);

    ASSERT_TRUE(manager->showToolTipAt({995, 795}));
    const UIRect frame = tooltip().getFrame();
    EXPECT_LE(frame.right, 995);
    EXPECT_LE(frame.bottom, 795);
    EXPECT_GE(frame.left, 0);
}

TEST_F(ToolTipTest, ShowingAgainStopsAFadeAndTheTooltipStays) {
    addHinted(*content, 0, 0, 200, 200, {u"Pan"});
    root->updateLayout(false);
    ASSERT_TRUE(manager->showToolTipAt({10, 10}));
    manager->hideToolTip();
    UIAnimation::manager().advance(0.1f);
    ASSERT_TRUE(manager->showToolTipAt({20, 20}));
    settleAnimations();
    EXPECT_FALSE(tooltip().isHidden());
    EXPECT_EQ(tooltip().getPresentationAlpha(), 1);
}

} // namespace
