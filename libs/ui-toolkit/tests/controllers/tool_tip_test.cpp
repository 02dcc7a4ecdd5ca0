// Which view's tooltip shows, what it says, and where the box goes.

#include "support/help_fixture.h"
#include "ui/animation.h"
#include "ui/label.h"
#include "ui/tool_tip.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

class ToolTipTest : public testing_support::HelpFixture {
protected:
    UIToolTip& tooltip() { return *manager->getToolTip(); }
};

TEST_F(ToolTipTest, TheTopmostViewWithAProviderGivesTheText) {
    auto panel = addHinted(*content, 100, 100, 300, 200, {u"Panel"});
    addHinted(*panel, 10, 10, 100, 50, {u"Lower", u"second annotation"});
    addHinted(*panel, 50, 30, 100, 50, {u"Upper"});
    UIHelpAnnotation bodyOnly;
    bodyOnly.body = u"Body text";
    addAnnotated(*panel, 200, 10, 50, 50, {bodyOnly});
    UIHelpAnnotation noToolTip;
    noToolTip.title = u"Overlay only";
    noToolTip.flags = UIHelpAnnotation::kNoToolTip;
    addAnnotated(*panel, 200, 100, 50, 50, {noToolTip});
    auto swallowing = makeSharedUIView("toolti9-1#UIView", {0, 150}, {100, 50});
    swallowing->setUserInteractionMode(UIM_UserInteractionBlocking);
    panel->addChild(swallowing);
    root->updateLayout(false);
    const struct {
        math::vec2 point;
        const char16_t* text; // null: no tooltip
    } cases[] = {
        {{170, 145}, u"Upper"},     // where both children overlap, the one added last is on top
        {{115, 115}, u"Lower"},     // only the first annotation
        {{320, 120}, u"Body text"}, // no title: the body
        {{320, 220}, nullptr},      // flagged: no tooltip
        {{380, 280}, u"Panel"},     // no child there
        {{120, 270}, nullptr},      // a view that swallows input hides the panel beneath it
        {{50, 50}, nullptr},        // the content view itself has none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        const bool shown = manager->updateToolTip(c.point);
        EXPECT_EQ(shown, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(testing_support::labelText(*tooltip().getLabel()), c.text);
            EXPECT_FALSE(tooltip().isHidden());
        }
    }
    panel->setHidden(true);
    EXPECT_FALSE(manager->updateToolTip({170, 145})) << "hidden views have no tooltips";
}

TEST_F(ToolTipTest, TheBoxPadsItsTextAndKeepsFivePointsInsideTheWindow) {
    addHinted(*content, 0, 0, 1000, 800, {u"Tilt"});
    root->updateLayout(false);
    const UISize area = tooltip().getParent()->getSize();
    ASSERT_TRUE(manager->updateToolTip({100, 100}));
    // Four monospaced units of 8 x 16 and 5 x 3 points of padding, 14 points from the pointer at scale 1.
    EXPECT_EQ(tooltip().getSize().width, 4 * 8 + 10);
    EXPECT_EQ(tooltip().getSize().height, 16 + 6);
    EXPECT_EQ(tooltip().getLabel()->getPosition().x, 5);
    EXPECT_EQ(tooltip().getLabel()->getPosition().y, 3);
    EXPECT_EQ(tooltip().getPosition().x, 114);
    EXPECT_EQ(tooltip().getPosition().y, 114);

    ASSERT_TRUE(manager->updateToolTip({area.width - 2, area.height - 2}));
    EXPECT_EQ(tooltip().getFrame().right, area.width - 5);
    EXPECT_EQ(tooltip().getFrame().bottom, area.height - 5);
}

TEST_F(ToolTipTest, ALongTextWrapsAt240Points) {
    const std::u16string text(60, u'w'); // 480 units in one word: wrapped anywhere
    addHinted(*content, 0, 0, 500, 500, {text.c_str()});
    root->updateLayout(false);
    ASSERT_TRUE(manager->updateToolTip({10, 10}));
    EXPECT_EQ(tooltip().getSize().width, 240 + 10);
    EXPECT_EQ(tooltip().getSize().height, 2 * 16 + 6);
}

TEST_F(ToolTipTest, AFadeInTakingOverAFadeOutLeavesTheTooltipShown) {
    addHinted(*content, 0, 0, 200, 200, {u"Pan"});
    root->updateLayout(false);
    ASSERT_TRUE(manager->updateToolTip({10, 10}));
    settleAnimations();
    EXPECT_EQ(tooltip().getPresentationAlpha(), 1);
    manager->hideToolTip();
    UIAnimation::manager().advance(0.1f);
    ASSERT_TRUE(manager->updateToolTip({20, 20}));
    settleAnimations();
    EXPECT_FALSE(tooltip().isHidden());
    EXPECT_EQ(tooltip().getPresentationAlpha(), 1);

    manager->hideToolTip();
    settleAnimations();
    EXPECT_TRUE(tooltip().isHidden());
}

} // namespace
