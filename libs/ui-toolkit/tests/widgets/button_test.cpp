#include "support/widget_fixture.h"
#include "ui/button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

using testing_support::clickAt;
using testing_support::keyEvent;
using testing_support::pointerEvent;
using testing_support::WidgetTest;

// A button at (10, 10), 100 x 40, that writes down its callbacks in order.
class ButtonTest : public WidgetTest {
protected:
    std::shared_ptr<UIButton> makeButton(UIButton::Behavior behavior = UIButton::Behavior::Push) {
        auto button = attach(
            makeSharedView<UIButton>("buttont0-1#UIButton", math::vec2{10, 10}, UISize{100, 40}, u"OK"));
        button->setBehavior(behavior);
        button->onPressed = [this](UIButton*, const UIEvent&) { log.push_back("pressed"); };
        button->onClicked = [this](UIButton*, const UIEvent& e) {
            log.push_back("clicked");
            clickEvent = e;
        };
        button->onReleased = [this](UIButton*, const UIEvent&) { log.push_back("released"); };
        button->onSelectionChanged = [this](UIButton* b) {
            log.push_back(b->isSelected() ? "selected" : "deselected");
        };
        return button;
    }

    std::vector<std::string> log;
    UIEvent clickEvent;
};

using Log = std::vector<std::string>;

TEST_F(ButtonTest, MouseClickEndsHoveredTouchClickEndsNormal) {
    auto button = makeButton();
    button->onPointerDown(pointerEvent(UET_PointerDown, 50, 30));
    EXPECT_EQ(button->getState(), kButtonStatePressed);
    button->onPointerUp(pointerEvent(UET_PointerUp, 50, 30));
    EXPECT_EQ(log, (Log{"pressed", "clicked"}));
    EXPECT_EQ(button->getState(), kButtonStateHover);

    clickAt(*button, 50, 30, UIPointerDevice::Touch);
    EXPECT_EQ(button->getState(), kButtonStateNormal);
}

TEST_F(ButtonTest, PressInsideMoveOutsideReleaseIsAReleaseNotAClick) {
    auto button = makeButton();
    button->onPointerDown(pointerEvent(UET_PointerDown, 50, 30));
    button->onPointerMove(pointerEvent(UET_PointerMove, 300, 30));
    EXPECT_EQ(button->getState(), kButtonStateNormal);
    button->onPointerMove(pointerEvent(UET_PointerMove, 60, 30));
    EXPECT_EQ(button->getState(), kButtonStatePressed); // still pressed when it comes back
    button->onPointerMove(pointerEvent(UET_PointerMove, 300, 30));
    button->onPointerUp(pointerEvent(UET_PointerUp, 300, 30));
    EXPECT_EQ(log, (Log{"pressed", "released"}));
    EXPECT_EQ(button->getState(), kButtonStateNormal);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(ButtonTest, ToggleClickSelectsBeforeTheClickAndShowsSelectedOnceThePointerLeaves) {
    auto button = makeButton(UIButton::Behavior::ToggleSelectedState);
    clickAt(*button, 50, 30);
    EXPECT_EQ(log, (Log{"pressed", "selected", "clicked"}));
    EXPECT_EQ(button->getState(), kButtonStateHover);
    button->onPointerHover(pointerEvent(UET_PointerHover, 500, 500));
    EXPECT_EQ(button->getState(), kButtonStateSelected);
    clickAt(*button, 50, 30);
    EXPECT_FALSE(button->isSelected());
}

TEST_F(ButtonTest, KeepSelectedStaysSelectedUntilCodeDeselects) {
    auto button = makeButton(UIButton::Behavior::KeepSelectedState);
    clickAt(*button, 50, 30);
    clickAt(*button, 50, 30);
    EXPECT_EQ(log, (Log{"pressed", "selected", "clicked", "pressed", "clicked"}));
    EXPECT_TRUE(button->isSelected());
    log.clear();
    button->setSelected(true, true);
    EXPECT_TRUE(log.empty());
    button->setSelected(false, true);
    EXPECT_EQ(log, (Log{"deselected"}));
    EXPECT_EQ(button->getState(), kButtonStateNormal);
}

TEST_F(ButtonTest, KeyActivation) {
    struct Case {
        UIButton::Behavior behavior;
        UIEvent event;
        bool handled;
        Log log;
        bool selected;
        bool pressedBySpace = true;
    };
    const Case cases[] = {
        {UIButton::Behavior::ToggleSelectedState, keyEvent(UIKeyCode::Space), true, {"clicked"}, true},
        {UIButton::Behavior::Push, keyEvent(UIKeyCode::Enter), true, {"clicked"}, false},
        {UIButton::Behavior::KeepSelectedState, keyEvent(UIKeyCode::Enter), true, {"clicked"}, true},
        // The space character is swallowed without effect; other keys pass on.
        {UIButton::Behavior::Push, testing_support::characterEvent(u' '), true, {}, false},
        {UIButton::Behavior::Push, keyEvent(UIKeyCode::Left), false, {}, false},
        // A button that leaves its screen: Space is taken and does nothing, Enter presses it.
        {UIButton::Behavior::Push, keyEvent(UIKeyCode::Space), true, {}, false, false},
        {UIButton::Behavior::Push, keyEvent(UIKeyCode::Enter), true, {"clicked"}, false, false},
    };
    for (const Case& c : cases) {
        auto button = makeButton(c.behavior);
        button->setPressedBySpace(c.pressedBySpace);
        manager.root->updateLayout(false);
        log.clear();
        EXPECT_EQ(button->onKeyDown(c.event), c.handled);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(button->isSelected(), c.selected);
        EXPECT_EQ(button->getState(), c.selected ? kButtonStateSelected : kButtonStateNormal);
    }
    // The synthesized click is a touch at the centre of the button's window frame.
    EXPECT_EQ(clickEvent.pointer.deviceKind, UIPointerDevice::Touch);
    EXPECT_EQ(clickEvent.pointer.pointers[0].x, 60);
    EXPECT_EQ(clickEvent.pointer.pointers[0].y, 30);
}

TEST_F(ButtonTest, DisabledIgnoresPressesUnlessItsModeAllowsAndEnablingRestoresTheState) {
    auto button = makeButton(UIButton::Behavior::ToggleSelectedState);
    button->setSelected(true, false);
    button->setEnabled(false);
    EXPECT_EQ(button->getState(), kButtonStateDisabled);
    clickAt(*button, 50, 30);
    EXPECT_EQ(log, (Log{"released"}));
    EXPECT_TRUE(button->isSelected());
    button->setEnabled(true);
    EXPECT_EQ(button->getState(), kButtonStateSelected);

    button->setEnabled(false);
    button->setUserInteractionMode(UIM_UserInteractionEnabled | UIM_EvenWhenDisabled);
    log.clear();
    clickAt(*button, 50, 30);
    EXPECT_EQ(log, (Log{"pressed", "deselected", "clicked"}));
}

TEST_F(ButtonTest, ColoursOfOtherStatesWaitUntilThoseStatesAreEntered) {
    auto button = makeButton();
    const UIColor red{1, 0, 0, 1};
    const UIColor green{0, 1, 0, 1};
    button->setBackgroundColor(red, kButtonStatePressed);
    button->setTextColor(green, kButtonStatePressed);
    EXPECT_FALSE(button->getBackgroundColor(false).r == 1 && button->getBackgroundColor(false).g == 0);
    button->onPointerDown(pointerEvent(UET_PointerDown, 50, 30));
    EXPECT_EQ(button->getBackgroundColor(false).r, 1);
    draw();
    ASSERT_EQ(text.drawingsOf(u"OK").size(), 1u);
    EXPECT_EQ(text.drawingsOf(u"OK")[0].color[1], 1);
}

TEST_F(ButtonTest, TitleIsCentredAndALongTitleIsCutToTheContentBox) {
    auto button = makeButton();
    button->setContentInsets({0, 10, 0, 10});
    draw();
    auto drawn = text.drawingsOf(u"OK");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].x, 10 + (80 - 16) * 0.5f);

    button->setText(u"a title much longer than eighty units");
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_EQ(text.drawings[0].text, u"a title m\u2026"); // ten units fit 80, the last the ellipsis
    EXPECT_FLOAT_EQ(text.drawings[0].x, 10);
}

TEST_F(ButtonTest, MeasureTextOfAZeroHeightButtonUsesHeight48) {
    auto button =
        attach(makeSharedView<UIButton>("buttont0-2#UIButton", math::vec2{0, 0}, UISize{0, 0}, u"Go"));
    button->setContentInsets({1, 2, 3, 4});
    text.requests.clear();
    const UIRect bounds = button->getContentBounds();
    ASSERT_FALSE(text.requests.empty());
    EXPECT_FLOAT_EQ(text.requests.back().maxHeight, 48);
    EXPECT_FLOAT_EQ(bounds.right, 16 + 6);
    EXPECT_FLOAT_EQ(bounds.bottom, 16 + 4);
}

TEST_F(ButtonTest, WindowClosingAndReleasingResourcesDropTheTitleLayout) {
    auto button = makeButton();
    draw();
    EXPECT_NE(button->getTextLayout(), nullptr);
    UIEvent closing;
    closing.type = UET_WindowClosing;
    EXPECT_FALSE(button->onEvent(closing));
    EXPECT_EQ(button->getTextLayout(), nullptr);
    EXPECT_EQ(text.liveLayouts(), 0u);
    draw();
    EXPECT_EQ(text.drawingsOf(u"OK").size(), 1u);
}

TEST_F(ButtonTest, EllipseShapeFillsTheInscribedEllipse) {
    auto button = makeButton();
    button->setBackgroundShape(1);
    button->setBackgroundColor({0, 0, 1, 1}, kButtonStateAll);
    draw();
    bool ellipse = false;
    for (const auto& call : context.calls) {
        ellipse = ellipse || (call.name == "fillEllipse" && call.rect.right == 100 && call.rect.bottom == 40);
    }
    EXPECT_TRUE(ellipse);
}

TEST(ButtonDeathTest, SelectingAPushButtonIsAFatalCheck) {
    testing_support::MonoTextContext text;
    auto button = makeSharedView<UIButton>("buttont0-3#UIButton", math::vec2{0, 0}, UISize{10, 10}, u"x");
    EXPECT_DEATH(button->setSelected(true, false), "Only valid for buttons with toggle behavior");
}

} // namespace
} // namespace ui
