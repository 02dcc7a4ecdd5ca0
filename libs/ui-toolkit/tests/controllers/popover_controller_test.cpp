// The popover controller presented through the real view manager: placement next to its anchor, appearance
// forwarded to the content, dismissal by Escape, cancel and taps in the arrow band through the event
// dispatch, modal popovers, and an anchor view that goes away while the popover is shown.

#include "support/event_fixtures.h"
#include "support/view_manager_fixture.h"
#include "ui/popover_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;
using testing_support::mouseEvent;

class PopoverControllerTest : public testing_support::ViewManagerFixture {
protected:
    std::shared_ptr<UIPopoverController_Deprecated> makePopover(const std::shared_ptr<UIView>& anchor,
                                                                bool modal) {
        content = std::make_shared<UIViewController>();
        content->getView()->setSize({300, 200});
        UIPopoverOptions options;
        options.anchorView = anchor;
        options.modal = modal;
        auto popover = std::make_shared<UIPopoverController_Deprecated>();
        popover->setContentViewController(content, &options);
        popover->onDismiss = [this](std::uint32_t reason) { reasons.push_back(reason); };
        popover->onDidDisappear = [this] { ++disappeared; };
        return popover;
    }
    // As the window sends a key: a second dispatch when no view took the first.
    void pressKey(UIKeyCode code) {
        if (!key(UET_KeyDown, code)) {
            key(UET_KeyDownUnhandled, code);
        }
    }
    std::shared_ptr<UIView> makeAnchor(float x, float y) {
        auto anchor = makeSharedUIView("popcot9-1#UIView", {x, y}, {40, 40});
        manager->getContentViewShared()->addChild(anchor);
        root->updateLayout(false);
        return anchor;
    }

    std::shared_ptr<UIViewController> content;
    std::vector<std::uint32_t> reasons;
    int disappeared = 0;
};

TEST_F(PopoverControllerTest, ItAppearsBelowItsAnchorAndEscapeDismissesIt) {
    auto popover = makePopover(makeAnchor(100, 100), false);
    ASSERT_TRUE(popover->present(true));
    settleAnimations();
    EXPECT_EQ(content->getCurrentState(), AS_DidAppear);
    const UIPopoverOptions& o = popover->getOptions();
    EXPECT_EQ(o.arrow, Arrow::Up);
    EXPECT_FLOAT_EQ(popover->getBaseView()->getPosition().y, 135);
    EXPECT_FLOAT_EQ(popover->getBaseView()->getSize().height, 210);
    EXPECT_FLOAT_EQ(popover->getBaseView()->getPresentationAlpha(), 1);
    EXPECT_EQ(content->getView()->getPosition().y, 10) << "the content sits below the arrow band";

    pressKey(UIKeyCode::Escape);
    EXPECT_EQ(reasons, (std::vector<std::uint32_t>{1}));
    EXPECT_FALSE(popover->isPresented());
    settleAnimations();
    EXPECT_EQ(content->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(disappeared, 1);
    EXPECT_FALSE(manager->hasModalViewController());
}

TEST_F(PopoverControllerTest, ATapInTheArrowBandDismissesAndATapOnThePopoverDoesNot) {
    auto popover = makePopover(makeAnchor(100, 100), false);
    popover->present(true);
    settleAnimations();
    const math::vec2 base = popover->getBaseView()->getPosition();
    press(static_cast<int16_t>(base.x + 150), static_cast<int16_t>(base.y + 100));
    release(static_cast<int16_t>(base.x + 150), static_cast<int16_t>(base.y + 100));
    EXPECT_TRUE(reasons.empty());
    // The band above the content, beside the arrow.
    press(static_cast<int16_t>(base.x + 20), static_cast<int16_t>(base.y + 4));
    EXPECT_EQ(reasons, (std::vector<std::uint32_t>{0}));
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
}

TEST_F(PopoverControllerTest, AModalPopoverIgnoresEscapeCancelAndTheBand) {
    auto popover = makePopover(makeAnchor(100, 100), true);
    popover->present(true);
    settleAnimations();
    pressKey(UIKeyCode::Escape);
    UIEvent cancel = UIEvent::makeKey(UET_KeyDown, UIKeyCode::Escape, 0);
    cancel.type = static_cast<EventType>(UIPopoverController_Deprecated::kCancelEvent);
    popover->getBaseView()->onEvent(cancel);
    const math::vec2 base = popover->getBaseView()->getPosition();
    press(static_cast<int16_t>(base.x + 20), static_cast<int16_t>(base.y + 4));
    EXPECT_TRUE(reasons.empty());
    EXPECT_TRUE(popover->isPresented());
    popover->dismiss(1);
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
}

TEST_F(PopoverControllerTest, AnAnchorRemovedWhileShownLeavesNoDanglingReference) {
    std::shared_ptr<UIView> anchor = makeAnchor(900, 700);
    auto popover = makePopover(anchor, false);
    popover->present(true);
    settleAnimations();
    const UIRect before = popover->getOptions().anchorRect;
    anchor->removeFromParent(true);
    anchor.reset();
    // A resize places the popover again: the last anchor rectangle stands, and the popover stays inside.
    root->setSize({600, 500});
    settleAnimations();
    EXPECT_FLOAT_EQ(popover->getOptions().anchorRect.left, before.left);
    const UIPopoverOptions& o = popover->getOptions();
    EXPECT_LE(o.position.x + o.baseSize.width, 600);
    EXPECT_LE(o.position.y + o.baseSize.height, 500);
    pressKey(UIKeyCode::Escape);
    popover.reset(); // the owner lets go while the disappearance runs
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_EQ(disappeared, 1);
}

TEST_F(PopoverControllerTest, APlainContentViewReplacesAnEarlierContentController) {
    auto popover = makePopover(makeAnchor(100, 100), false);
    const std::int32_t before = content->getCurrentState();
    auto panel = makeSharedUIView("popcot9-2#UIView", {0, 0}, {120, 80});
    UIPopoverOptions options;
    popover->setContentView(panel, &options);
    EXPECT_EQ(popover->getContentViewController(), nullptr);
    ASSERT_TRUE(popover->present(true));
    settleAnimations();
    EXPECT_EQ(content->getCurrentState(), before) << "the replaced controller hears no appearance";
    EXPECT_TRUE(panel->isDescendantOf(popover->getBaseView().get()));
    popover->dismiss(0);
    settleAnimations();
    EXPECT_EQ(content->getCurrentState(), before);
}

TEST_F(PopoverControllerTest, TheFrameCarriesTheArrowOnTheSideFacingTheAnchor) {
    auto popover = makePopover(makeAnchor(600, 600), false);
    popover->getView();
    const auto& shape = *popover->getShapeView();
    math::vec2 points[7];
    ASSERT_EQ(popover->getOptions().arrow, Arrow::Down);
    ASSERT_EQ(shape.buildPolygon(points), 7);
    EXPECT_FLOAT_EQ(points[4].y, 210) << "the tip, below the content";
    EXPECT_FLOAT_EQ(shape.getRectRegion().bottom, 200);
    // Without any arrow: the four corners.
    UIPopoverOptions plain;
    plain.contentSize = {300, 200};
    plain.permittedArrows = Arrow::None;
    auto centred = std::make_shared<UIPopoverController_Deprecated>();
    centred->setContentViewController(std::make_shared<UIViewController>(), &plain);
    centred->getView();
    EXPECT_EQ(centred->getShapeView()->buildPolygon(points), 4);
    EXPECT_FLOAT_EQ(centred->getBaseView()->getPosition().x, 350);
}

} // namespace
