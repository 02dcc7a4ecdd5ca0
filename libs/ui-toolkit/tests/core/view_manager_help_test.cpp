// The help button, the help overlay, the tooltip and the notification banners as the view manager runs
// them, and how they are taken down.

#include "support/help_fixture.h"
#include "ui/button.h"
#include "ui/help_layout_pane.h"
#include "ui/help_overlay.h"
#include "ui/label.h"
#include "ui/layout_aware_view.h"
#include "ui/navigation_controller.h"
#include "ui/notification_center.h"
#include "ui/table_view.h"
#include "ui/tool_tip.h"
#include "ui/view_controller.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

class ViewManagerHelpTest : public testing_support::HelpFixture {
protected:
    void tap(UIView& view) {
        const UIRect frame = view.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        press(x, y);
        release(x, y);
    }
};

TEST_F(ViewManagerHelpTest, AttachBuildsTheLayersServices) {
    UIView* tooltip = manager->getToolTip();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_STREQ(tooltip->getIdentifier(), "viewma0-4#UIToolTip");
    EXPECT_EQ(tooltip->getParent(), root.get());
    EXPECT_TRUE(tooltip->isHidden());

    auto* navigation = manager->getRootNavigationController();
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(manager->getRootViewController(), navigation);
    EXPECT_EQ(navigation->getNavigationBarComponents(), UINavigationBar::Components::None);
    EXPECT_TRUE(navigation->isNavigationBarHidden()) << "screens fill the window";
    EXPECT_EQ(navigation->getCurrentState(), AS_DidAppear);
    EXPECT_EQ(navigation->getView()->getParent(), content.get());

    UITableView* banners = manager->getNotificationCenter()->getTableView();
    ASSERT_NE(banners, nullptr);
    EXPECT_EQ(banners->getParent(), manager->getOverlayLayer());
    // Attaching a second time (the window does, once its graphics exist) builds nothing twice.
    EXPECT_EQ(manager->getToolTip(), tooltip);
    EXPECT_EQ(manager->getRootNavigationController(), navigation);
    EXPECT_EQ(manager->getOverlayLayer()->liveChildCount(), 1u);
}

TEST_F(ViewManagerHelpTest, TheHelpButtonTogglesTheOverlay) {
    auto hinted = addHinted(*content, 100, 100, 80, 40, {u"Start recording"});
    manager->setHelpButtonVisible(true, nullptr);
    UIButton* button = manager->getHelpButton();
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(button->getIdentifier(), "button0-1#UIButton");
    EXPECT_EQ(button->getSize().width, 46);
    EXPECT_EQ(button->getPosition().x, 1000 - 46 - 2);
    root->updateLayout(false);

    UIHelpOverlay& overlay = *manager->getHelpOverlay();
    tap(*button);
    settleAnimations();
    EXPECT_TRUE(overlay.isShown());
    EXPECT_TRUE(manager->isTopModalViewController(&overlay));
    EXPECT_EQ(overlay.getTargetView(), content.get()) << "without a view, the screen on top";
    EXPECT_FALSE(overlay.isOpenedForView());
    EXPECT_EQ(overlay.getView()->getPresentationAlpha(), 1) << "faded in";
    EXPECT_EQ(button->getAlpha(), 0) << "the button fades while a modal controller shows";
    ASSERT_EQ(overlay.getPane()->records().size(), 1u);
    EXPECT_EQ(std::u16string(overlay.getPane()->records()[0].annotation.title), u"Start recording");

    // The help button's own action (it lies under the modal layer now) toggles the overlay off.
    button->onClicked(button, UIEvent{});
    settleAnimations();
    EXPECT_FALSE(overlay.isShown());
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_EQ(button->getAlpha(), 1);

    // A tap on empty space of the overlay hides it too.
    manager->showHelp(hinted);
    settleAnimations();
    EXPECT_TRUE(overlay.isOpenedForView());
    tap(*overlay.getView());
    settleAnimations();
    EXPECT_FALSE(overlay.isShown());
    EXPECT_FALSE(manager->hasModalViewController());
}

// Caption buttons 140 x 32 in the top-right corner whose band starts at y 4 and is centred at 16.
class CaptionButtons final : public ILayoutAwareView {
public:
    CaptionButtons() : ILayoutAwareView({860, 0}, {140, 32}) {}
    float getLayoutTop() const override { return 4; }
    float getBandCentre() const override { return 16; }
};

TEST_F(ViewManagerHelpTest, TheHelpButtonSitsBesideTheCaptionButtons) {
    auto caption = std::make_shared<CaptionButtons>();
    root->addChild(caption);
    root->updateLayout(false);
    const math::vec2 anchor{500, 20};
    const struct {
        bool withCaption;
        bool captionHidden;
        const math::vec2* anchor;
        math::vec2 expected;
    } cases[] = {
        {false, false, nullptr, {1000 - 46 - 2, 2}}, // at the right edge under the content's top
        {false, false, &anchor, {500 - 46, 20 - 16}},
        {true, false, nullptr, {860 - 46 - 2, 0}}, // left of the caption buttons, centred on their band
        {true, false, &anchor, {860 - 46 - 2, 0}},
        {true, true, nullptr, {1000 - 46 - 2, 2}},
    };
    manager->setHelpButtonVisible(true, nullptr);
    UIButton& button = *manager->getHelpButton();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.withCaption << c.captionHidden << (c.anchor != nullptr));
        caption->setHidden(c.captionHidden);
        manager->setCaptionView(c.withCaption ? caption : nullptr);
        manager->setHelpButtonVisible(false, nullptr);
        EXPECT_TRUE(button.isHidden());
        manager->setHelpButtonVisible(true, c.anchor);
        EXPECT_FALSE(button.isHidden());
        EXPECT_EQ(button.getPosition().x, c.expected.x);
        EXPECT_EQ(button.getPosition().y, c.expected.y);
    }
    // Setting a caption view places the button again.
    caption->setHidden(false);
    manager->setCaptionView(nullptr);
    manager->layoutHelpButton();
    EXPECT_EQ(button.getPosition().x, 1000 - 46 - 2);
    manager->setCaptionView(caption);
    EXPECT_EQ(button.getPosition().x, 860 - 46 - 2);
    EXPECT_EQ(button.getAutoresizingMask(), 6);
}

TEST_F(ViewManagerHelpTest, TheOverlayTakesAtMostFourAnnotationsPerVisibleView) {
    addHinted(*content, 900, 700, 80, 30, {u"1", u"2", u"3", u"4", u"5"});
    auto hidden = addHinted(*content, 10, 10, 20, 20, {u"hidden"});
    hidden->setHidden(true);
    root->updateLayout(false);

    manager->showHelp(nullptr);
    settleAnimations();
    const auto& records = manager->getHelpOverlay()->getPane()->records();
    ASSERT_EQ(records.size(), 4u) << "hidden views give none";
    EXPECT_EQ(std::u16string(records[3].annotation.title), u"4");
    manager->hideHelp();
    settleAnimations();
    EXPECT_FALSE(manager->getHelpOverlay()->isShown());
    manager->hideHelp(); // not shown: nothing
}

TEST_F(ViewManagerHelpTest, AnotherModalControllerOnTopKeepsTheOverlay) {
    manager->showHelp(nullptr);
    settleAnimations();
    auto dialog = std::make_shared<UIViewController>();
    manager->presentModalViewController(dialog, nullptr, UIViewManagerImpl::MK_Plain, nullptr);
    manager->hideHelp();
    EXPECT_TRUE(manager->getHelpOverlay()->isShown()) << "only the top modal controller hides";
    manager->dismissModalViewController(false);
    manager->hideHelp();
    settleAnimations();
    EXPECT_FALSE(manager->getHelpOverlay()->isShown());
}

TEST_F(ViewManagerHelpTest, TheHelpButtonReturnsAfterTheLastModalControllerLeaves) {
    manager->setHelpButtonVisible(true, nullptr);
    UIButton& button = *manager->getHelpButton();
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        manager->presentModalViewController(std::make_shared<UIViewController>(), nullptr,
                                            UIViewManagerImpl::MK_Dimmed, nullptr);
        settleAnimations();
        EXPECT_EQ(button.getPresentationAlpha(), 0);
        manager->dismissModalViewController(animated);
        settleAnimations();
        EXPECT_EQ(button.getPresentationAlpha(), 1);
    }
}

TEST_F(ViewManagerHelpTest, WindowClosingHidesTheOverlay) {
    manager->showHelp(nullptr);
    settleAnimations();
    ASSERT_TRUE(manager->getHelpOverlay()->isShown());
    UIEvent closing;
    closing.type = UET_WindowClosing;
    manager->broadcastEvent(closing);
    settleAnimations();
    EXPECT_FALSE(manager->getHelpOverlay()->isShown());
}

TEST_F(ViewManagerHelpTest, NoTooltipWhileTheHelpOverlayShows) {
    addHinted(*content, 100, 100, 80, 40, {u"Zoom in"});
    root->updateLayout(false);
    manager->showHelp(nullptr);
    settleAnimations();
    EXPECT_FALSE(manager->updateToolTip({120, 110}));
    EXPECT_TRUE(manager->getToolTip()->isHidden());
    manager->hideHelp();
    settleAnimations();
    EXPECT_TRUE(manager->updateToolTip({120, 110}));
    EXPECT_FALSE(manager->getToolTip()->isHidden());
    EXPECT_EQ(testing_support::labelText(*manager->getToolTip()->getLabel()), u"Zoom in");
}

TEST_F(ViewManagerHelpTest, HidingTheTooltipFadesItOnTheAnimationClock) {
    addHinted(*content, 100, 100, 80, 40, {u"Zoom in"});
    root->updateLayout(false);
    ASSERT_TRUE(manager->updateToolTip({120, 110}));
    UIToolTip& tooltip = *manager->getToolTip();
    manager->hideToolTip();
    EXPECT_FALSE(tooltip.isHidden());
    UIAnimation::manager().advance(0.1f);
    EXPECT_FALSE(tooltip.isHidden());
    EXPECT_GT(tooltip.getPresentationAlpha(), 0);
    EXPECT_LT(tooltip.getPresentationAlpha(), 1);
    for (int i = 0; i < 20 && UIAnimation::manager().needsUpdate(); ++i) {
        UIAnimation::manager().advance(0.05f);
    }
    EXPECT_TRUE(tooltip.isHidden());
    manager->hideToolTip(); // hidden: nothing to fade
    EXPECT_FALSE(UIAnimation::manager().needsUpdate());
}

TEST_F(ViewManagerHelpTest, ShutdownPopsTheRootStackAndTeardownTwiceIsHarmless) {
    UINavigationController& navigation = *manager->getRootNavigationController();
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    navigation.pushViewController(first, 0);
    navigation.pushViewController(second, 0);
    manager->showHelp(nullptr);
    manager->getNotificationCenter()->showNotification(u"Saved", 0, -1);
    manager->shutdown();
    EXPECT_EQ(navigation.getNavigationStack().getCount(), 0u);
    EXPECT_EQ(first->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(second->getNavigation(), nullptr);
    EXPECT_FALSE(manager->getHelpOverlay()->isShown());

    manager->teardown();
    EXPECT_EQ(manager->getToolTip(), nullptr);
    EXPECT_EQ(manager->getHelpOverlay(), nullptr);
    EXPECT_EQ(manager->getNotificationCenter(), nullptr);
    EXPECT_EQ(manager->getRootViewController(), nullptr);
    manager->teardown();
    // Everything that reached for a taken-down service answers neutrally.
    manager->showHelp(nullptr);
    manager->hideHelp();
    manager->setHelpButtonVisible(true, nullptr);
    EXPECT_FALSE(manager->updateToolTip({1, 1}));
    manager->hideToolTip();
    runFor(4000);
}

} // namespace
