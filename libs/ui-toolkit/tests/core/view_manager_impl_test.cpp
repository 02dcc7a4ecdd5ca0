// The window's view manager without a window: events built as the window builds them, routed through a
// small view tree; animations advanced by hand.

#include "support/event_fixtures.h"
#include "support/recording_draw_context.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/event_handler.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::HeadlessWindow;
using testing_support::mouseEvent;
using testing_support::pointerAt;
using testing_support::ProbeView;
using ViewManagerTest = testing_support::ViewManagerFixture;
using namespace ui;

TEST_F(ViewManagerTest, BuildsTheLayersInsideTheInsetsAndInstallsItself) {
    auto other = makeSharedUIView("viewma9-2#UIView", {0, 0}, {1000, 800});
    UIViewManagerImpl inset(other, UIRect{10, 20, 30, 40});
    EXPECT_EQ(getUIViewManager(), &inset);
    const auto& children = other->getChildren();
    ASSERT_EQ(other->liveChildCount(), 4u);
    EXPECT_STREQ(children[0].view->getIdentifier(), "viewma0-3#UIView");
    EXPECT_STREQ(children[1].view->getIdentifier(), "viewma0-1#UIView");
    EXPECT_STREQ(children[2].view->getIdentifier(), "viewma0-2#UIView");
    EXPECT_STREQ(children[3].view->getIdentifier(), "viewma0-5#UIFirstResponderPopupView");
    const UIRect frame = inset.getContentView()->getFrame();
    EXPECT_EQ(frame.left, 20);
    EXPECT_EQ(frame.top, 10);
    EXPECT_EQ(frame.right, 1000 - 40);
    EXPECT_EQ(frame.bottom, 800 - 30);
    EXPECT_TRUE(inset.getModalLayer()->isHidden());
    EXPECT_EQ(inset.getModalLayer()->getUserInteractionMode(), UIM_UserInteractionBlocking);
    EXPECT_EQ(inset.getOverlayLayer()->getUserInteractionMode(), UIM_UserInteractionDisabledForViewOnly);
    setUIViewManager(manager.get());
}

TEST_F(ViewManagerTest, PressMovesTheFirstResponderAndCapturesThePointer) {
    auto a = addProbe(*content, 10, 10, 100, 100, "a");
    auto b = addProbe(*content, 300, 10, 100, 100, "b");
    root->updateLayout(false);
    EXPECT_TRUE(press(20, 20));
    EXPECT_EQ(manager->getFirstResponder(), a.get());
    EXPECT_FALSE(manager->isCaptureOnly());
    log.clear();
    move(350, 50); // over b, still delivered to a
    release(350, 50);
    EXPECT_EQ((std::vector<std::string>{"a:move", "a:up"}), log);
    EXPECT_EQ(manager->getFirstResponder(), a.get()); // focused, not only captured

    log.clear();
    press(320, 20);
    // The old first responder is told after the slot was cleared; the new one while it holds it.
    EXPECT_EQ((std::vector<std::string>{"b:down", "a:resign(none)", "b:become(current)"}), log);
    // A change while the press is held cancels the old view's pointer first.
    log.clear();
    manager->setFirstResponder(a);
    EXPECT_EQ((std::vector<std::string>{"b:cancel", "b:resign(none)", "a:become(current)"}), log);
    manager->setFirstResponder(b);

    log.clear();
    press(20, 20 + 1);
    EXPECT_EQ(manager->getFirstResponder(), a.get());
    log.clear();
    press(20, 20); // the current first responder again: no change
    EXPECT_EQ((std::vector<std::string>{"a:down"}), log);

    EXPECT_FALSE(press(900, 700)); // nothing takes it: the focus goes
    EXPECT_EQ(manager->getFirstResponder(), nullptr);
    EXPECT_EQ(manager->getLastInputDeviceKind(), 3);
}

TEST_F(ViewManagerTest, CaptureOnlyEndsWhenEveryPointerIsUp) {
    auto a = addProbe(*content, 10, 10, 100, 100, "a");
    a->acceptsFocus = false;
    root->updateLayout(false);
    press(20, 20);
    EXPECT_EQ(manager->getFirstResponder(), a.get());
    EXPECT_TRUE(manager->isCaptureOnly());

    // Two fingers: the first lifting leaves the capture in place.
    UIPointerEntry two[2] = {pointerAt(UIPointerPhase::Up, 20, 20, 20, 20, 3),
                             pointerAt(UIPointerPhase::Unchanged, 40, 40, 40, 40, 3)};
    two[1].id = 2;
    send(UIEvent::makePointer(UET_PointerUp, UIPointerDevice::Touch, two, 2));
    EXPECT_EQ(manager->getFirstResponder(), a.get());
    two[1].phase = UIPointerPhase::Up;
    send(UIEvent::makePointer(UET_PointerUp, UIPointerDevice::Touch, two, 2));
    EXPECT_EQ(manager->getFirstResponder(), nullptr);
    EXPECT_EQ(manager->getLastInputDeviceKind(), 1);
}

TEST_F(ViewManagerTest, HoverCancelsTheViewItLeavesAndLeavingTheWindowForgetsIt) {
    auto a = addProbe(*content, 10, 10, 100, 100, "a");
    auto b = addProbe(*content, 300, 10, 100, 100, "b");
    root->updateLayout(false);
    hover(20, 20);
    EXPECT_EQ(manager->getHoveredView(), a.get());
    log.clear();
    hover(320, 20);
    EXPECT_EQ((std::vector<std::string>{"b:hover", "a:cancel"}), log);
    EXPECT_EQ(manager->getHoveredView(), b.get());
    log.clear();
    UIEvent leave = mouseEvent(UIPointerPhase::MovedWithoutContact, 0, 0, 0, 0, 0);
    leave.type = UET_PointerLeave;
    EXPECT_TRUE(send(leave));
    EXPECT_EQ((std::vector<std::string>{"b:cancel"}), log);
    EXPECT_EQ(manager->getHoveredView(), nullptr);

    hover(20, 20);
    log.clear();
    hover(900, 700); // onto nothing
    EXPECT_EQ((std::vector<std::string>{"a:cancel"}), log);
    EXPECT_EQ(manager->getHoveredView(), nullptr);
}

TEST_F(ViewManagerTest, TabFocusesChainHeadsInReadingOrderAndWraps) {
    auto first = addProbe(*content, 10, 100, 50, 20, "first");   // key 100 x 800 + 10
    auto second = addProbe(*content, 400, 50, 50, 20, "second"); // key 50 x 800 + 400: read first
    first->setSelfAsNextResponder();
    second->setSelfAsNextResponder();
    first->takesKeys = second->takesKeys = false;
    root->updateLayout(false);

    EXPECT_FALSE(key(UET_KeyDown, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), nullptr);
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), second.get());

    EXPECT_TRUE(key(UET_KeyDown, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), first.get());
    EXPECT_FALSE(key(UET_KeyDown, UIKeyCode::Tab)); // the last head
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), second.get());

    // A hidden head is skipped.
    second->setHidden(true);
    manager->resignFirstResponder(nullptr);
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), first.get());
}

// Shift+Tab walks the same heads backwards and wraps to the last one.
TEST_F(ViewManagerTest, ShiftTabFocusesChainHeadsBackwardsAndWraps) {
    auto first = addProbe(*content, 10, 50, 50, 20, "first");
    auto second = addProbe(*content, 10, 100, 50, 20, "second");
    auto third = addProbe(*content, 10, 150, 50, 20, "third");
    for (const auto& probe : {first, second, third}) {
        probe->setSelfAsNextResponder();
        probe->takesKeys = false;
    }
    root->updateLayout(false);
    const auto shiftTab = [&](EventType type) {
        return send(UIEvent::makeKey(type, UIKeyCode::Tab, kModifierShift));
    };
    EXPECT_TRUE(shiftTab(UET_KeyDownUnhandled));
    EXPECT_EQ(manager->getFirstResponder(), third.get()) << "from nothing to the last";
    EXPECT_TRUE(shiftTab(UET_KeyDown));
    EXPECT_EQ(manager->getFirstResponder(), second.get());
    EXPECT_TRUE(shiftTab(UET_KeyDown));
    EXPECT_EQ(manager->getFirstResponder(), first.get());
    EXPECT_FALSE(shiftTab(UET_KeyDown)) << "the first head";
    EXPECT_TRUE(shiftTab(UET_KeyDownUnhandled));
    EXPECT_EQ(manager->getFirstResponder(), third.get());
    // Tab still goes forwards.
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), first.get());
}

// Buttons and checkboxes take the keyboard focus from Tab while enabled, and show it with a ring.
TEST_F(ViewManagerTest, TabFocusesButtonsAndCheckboxesWhichShowARing) {
    auto button =
        makeSharedView<UIButton>("viewma9-3#UIButton", math::vec2{10, 50}, UISize{100, 30}, u"Connect");
    auto box =
        makeSharedView<UICheckbox>("viewma9-4#UICheckbox", math::vec2{10, 100}, UISize{100, 48}, u"Remember");
    auto disabled =
        makeSharedView<UIButton>("viewma9-5#UIButton", math::vec2{10, 10}, UISize{100, 30}, u"Off");
    disabled->setEnabled(false);
    for (const auto& v : {std::static_pointer_cast<UIView>(button), std::static_pointer_cast<UIView>(box),
                          std::static_pointer_cast<UIView>(disabled)}) {
        content->addChild(v);
    }
    root->updateLayout(false);

    auto ringDrawn = [](UIView& view) {
        testing_support::RecordingDrawContext context;
        context.setCurrentSize(view.getSize());
        view.onDrawOverlay(context, UIViewDrawAttributes{}, UIRect{});
        return std::any_of(context.calls.begin(), context.calls.end(),
                           [](const auto& call) { return call.name == std::string("strokeRoundedRect"); });
    };
    EXPECT_FALSE(ringDrawn(*button));
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), button.get()); // the disabled one above is passed over
    EXPECT_FALSE(manager->isCaptureOnly());
    EXPECT_TRUE(ringDrawn(*button));
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), box.get());
    EXPECT_FALSE(ringDrawn(*button));
    EXPECT_TRUE(ringDrawn(*box));
    for (const auto& v : {std::static_pointer_cast<UIView>(button), std::static_pointer_cast<UIView>(box),
                          std::static_pointer_cast<UIView>(disabled)}) {
        v->removeFromParent(true);
    }
    content->compactChildren(true);
}

// The focus ring reaches 3:1 against what is around the control and against the control itself: on a filled
// button in a colour near the ring's, a line inside the ring in white or black sets it off from the fill.
TEST_F(ViewManagerTest, FocusRingsStandOutFromFilledControlsAndTheirBackground) {
    auto button =
        makeSharedView<UIButton>("viewma9-6#UIButton", math::vec2{10, 50}, UISize{100, 30}, u"Connect");
    content->addChild(button);
    root->updateLayout(false);
    ASSERT_TRUE(manager->setFirstResponder(button));
    const UIColor white{1, 1, 1, 1};
    const struct Case {
        UIColor fill;
        int lines;
    } cases[] = {
        {colorFromRgb(0x005691), 2}, // the filled action button
        {white, 1},
        {UIColor{0, 0, 0, 0}, 1}, // no fill: the ring lies on the background
        {colorFromRgb(0x00223A), 1},
    };
    for (const Case& c : cases) {
        testing_support::RecordingDrawContext context;
        context.setCurrentSize(button->getSize());
        UIViewDrawAttributes attributes;
        attributes.background = c.fill;
        button->onDrawOverlay(context, attributes, UIRect{});
        std::vector<UIColor> lines;
        for (const auto& call : context.calls) {
            if (call.name == "strokeRoundedRect") {
                lines.push_back(call.color);
            }
        }
        ASSERT_EQ(static_cast<int>(lines.size()), c.lines) << c.fill.r << " " << c.fill.g << " " << c.fill.b;
        EXPECT_GE(contrastRatio(lines.front(), white), 3.0f);
        if (c.fill.a >= 1) {
            EXPECT_GE(contrastRatio(lines.back(), c.fill), 3.0f);
        }
    }
    manager->resignFirstResponder(nullptr);
    button->removeFromParent(true);
    content->compactChildren(true);
}

TEST_F(ViewManagerTest, TabFollowsAnExplicitChainBeforeTheReadingOrder) {
    auto a = addProbe(*content, 10, 10, 50, 20, "a");
    auto b = addProbe(*content, 10, 300, 50, 20, "b");
    auto c = addProbe(*content, 10, 200, 50, 20, "c");
    a->setNextFirstResponder(b); // a -> b, although c comes first in reading order
    a->takesKeys = b->takesKeys = false;
    root->updateLayout(false);
    ASSERT_TRUE(manager->setFirstResponder(a));
    EXPECT_TRUE(key(UET_KeyDown, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), b.get());
}

class StoppingHandler final : public UIEventHandler {
public:
    UIEventResult onPreviewEvent(UIEventDispatch&) override {
        ++previews;
        return stop ? UIEventResult{true, kEventResultCounts | kEventResultStop} : UIEventResult{};
    }
    bool stop = false;
    int previews = 0;
};

TEST_F(ViewManagerTest, KeysGoToTheFirstResponderAfterTheAncestorsPreview) {
    auto group = addProbe(*content, 0, 0, 500, 500, "group");
    auto field = addProbe(*group, 10, 10, 100, 30, "field");
    StoppingHandler handler;
    group->setEventHandler(&handler);
    root->updateLayout(false);
    ASSERT_TRUE(manager->setFirstResponder(field));
    log.clear();
    EXPECT_TRUE(send(UIEvent::makeCharacter(UET_Character, u'x')));
    EXPECT_EQ(handler.previews, 1);
    EXPECT_EQ((std::vector<std::string>{"field:char"}), log);

    // The field declines: the group itself is asked, its handler not again.
    log.clear();
    field->takesKeys = false;
    EXPECT_TRUE(key(UET_KeyDown, UIKeyCode::Enter));
    EXPECT_EQ((std::vector<std::string>{"field:key", "group:key"}), log);
    EXPECT_EQ(handler.previews, 2);
    EXPECT_EQ(group->getEventHandler(), &handler);

    // A stopping preview ends the route with its answer.
    log.clear();
    handler.stop = true;
    EXPECT_TRUE(key(UET_KeyDown, UIKeyCode::Enter));
    EXPECT_TRUE(log.empty());
    group->setEventHandler(nullptr);
}

TEST_F(ViewManagerTest, AViewLeavingTheTreeOrTheWindowLosingFocusResigns) {
    auto a = addProbe(*content, 10, 10, 100, 100, "a");
    root->updateLayout(false);
    ASSERT_TRUE(manager->setFirstResponder(a));
    a->removeFromParent(false);
    EXPECT_EQ(manager->getFirstResponder(), nullptr);

    auto b = addProbe(*content, 10, 10, 100, 100, "b");
    ASSERT_TRUE(manager->setFirstResponder(b));
    UIEvent focusLost;
    focusLost.type = UET_FocusLost;
    EXPECT_TRUE(send(focusLost));
    EXPECT_EQ(manager->getFirstResponder(), nullptr);

    // Held weakly: a view that goes away leaves no first responder behind.
    auto c = std::make_shared<ProbeView>(0, 0, 10, 10, nullptr, "c");
    ASSERT_TRUE(manager->setFirstResponder(c));
    c.reset();
    EXPECT_EQ(manager->getFirstResponder(), nullptr);
}

TEST_F(ViewManagerTest, BroadcastReachesEveryDescendantAndSetsTheInputMode) {
    auto a = addProbe(*content, 10, 10, 100, 100, "a");
    auto b = addProbe(*a, 10, 10, 10, 10, "b");
    UIEvent mode;
    mode.type = UET_InputDeviceChanged;
    mode.inputMode.mouseMode = 1;
    EXPECT_FALSE(manager->broadcastEvent(mode));
    EXPECT_EQ(manager->getInputCapabilities(), 3);
    b->answersBroadcasts = true;
    mode.inputMode.mouseMode = 0;
    EXPECT_TRUE(manager->broadcastEvent(mode));
    EXPECT_EQ(manager->getInputCapabilities(), 1);
}

TEST_F(ViewManagerTest, CaptionRectFollowsTheCaptionView) {
    EXPECT_EQ(manager->getCaptionRect().left, 1000);
    EXPECT_EQ(manager->getCaptionRect().bottom, 0);
    auto caption = makeSharedUIView("viewma9-3#UIView", {860, 0}, {140, 32});
    root->addChild(caption);
    manager->setCaptionView(caption);
    const UIRect rect = manager->getCaptionRect();
    EXPECT_EQ(rect.left, 860);
    EXPECT_EQ(rect.right, 1000);
    EXPECT_EQ(rect.bottom, 32);
    caption->setHidden(true);
    EXPECT_EQ(manager->getCaptionRect().left, 1000);
    EXPECT_EQ(manager->getCaptionRect().bottom, 0);
}

TEST_F(ViewManagerTest, KeyboardShiftsTheContentSoTheFocusedViewStaysAboveIt) {
    window.scale = 1.5f;
    auto low = addProbe(*content, 10, 770, 100, 30, "low");   // bottom 800 points = 1200 pixels
    auto high = addProbe(*content, 10, 750, 100, 30, "high"); // bottom 780 points = 1170 pixels
    root->updateLayout(false);
    const UIRect keyboard{1800, 0, 2400, 1500}; // client pixel 1200, times the scale

    ASSERT_TRUE(manager->setFirstResponder(high));
    manager->notifyOSKVisiblityChanged(true, &keyboard);
    settleAnimations();
    EXPECT_EQ(content->getPosition().y, 0); // 1170 is above 1180

    ASSERT_TRUE(manager->setFirstResponder(low)); // while the keyboard is up: at once
    settleAnimations();
    EXPECT_NEAR(content->getPosition().y, -20.0f / 1.5f, 1e-3);
    ASSERT_EQ(low->shifts.size(), 1u);
    EXPECT_EQ(low->shifts[0].shiftKind, 0);
    EXPECT_NEAR(low->shifts[0].deltaY, -13.333f, 1e-3);

    // Back to the higher field: computed at rest, so the content returns to rest.
    ASSERT_TRUE(manager->setFirstResponder(high));
    settleAnimations();
    EXPECT_EQ(content->getPosition().y, 0);
    ASSERT_FALSE(high->shifts.empty());
    EXPECT_EQ(high->shifts.back().shiftKind, 2);

    manager->setFirstResponder(low);
    settleAnimations();
    manager->notifyOSKVisiblityChanged(false, nullptr);
    settleAnimations();
    EXPECT_EQ(content->getPosition().y, 0);
    EXPECT_EQ(low->shifts.back().shiftKind, 2);
    EXPECT_EQ(low->shifts.back().keyboardRect, nullptr);
    EXPECT_FALSE(manager->isKeyboardVisible());
}

// The keyboard shows before any view has the focus: the press that focuses a field under it shifts the
// content at its release, by the keyboard given then (the "no keyboard known" rectangle is never avoided).
TEST_F(ViewManagerTest, APressFocusingAFieldUnderTheKeyboardShiftsAtTheRelease) {
    auto low = addProbe(*content, 10, 770, 100, 30, "low");
    root->updateLayout(false);
    const UIRect keyboard{600, 0, 800, 1000};
    manager->notifyOSKVisiblityChanged(true, &keyboard);
    press(20, 780);
    settleAnimations();
    EXPECT_EQ(content->getPosition().y, 0);
    release(20, 780);
    settleAnimations();
    EXPECT_EQ(content->getPosition().y, 580 - 800);
}

TEST_F(ViewManagerTest, TeardownTwiceIsHarmless) {
    manager->teardown();
    manager->teardown();
    EXPECT_EQ(manager->getRootView(), nullptr);
    EXPECT_FALSE(press(10, 10));
}

TEST(UIWindowTest, MetricsChangeOnlyAcrossABandAndTheBaseAnswersSafeDefaults) {
    HeadlessWindow window;
    EXPECT_EQ(*window.getMetrics(), (UIWindowMetrics{0, 2, 32, 32, 12, 64}));
    EXPECT_FALSE(window.setMetrics(UIWindow::metricsForWidth(1500, 0)));
    EXPECT_TRUE(window.setMetrics(UIWindow::metricsForWidth(1000, 0)));
    EXPECT_EQ(window.getMetrics()->sizeClass, 1);
    EXPECT_FALSE(window.setMetrics(UIWindow::metricsForWidth(800, 0)));
    EXPECT_TRUE(window.setMetrics(UIWindow::metricsForWidth(767, 0)));
    EXPECT_EQ(*window.getMetrics(), (UIWindowMetrics{0, 0, 14, 8, 12, 48}));
    EXPECT_TRUE(window.setMetrics(UIWindow::metricsForWidth(1194, 0)));

    const UIWindow& base = window;
    EXPECT_EQ(base.UIWindow::getScale(), 1.0f);
    EXPECT_EQ(base.convertToScreen({3, 4}).x, 3);
    EXPECT_EQ(base.getWindowMode().mode, 2);
    EXPECT_EQ(window.createScreenshot(nullptr, 0), nullptr);
    EXPECT_EQ(base.reservedQuery(1, 2).values[3], 0);
}

} // namespace

namespace {

// Popup content 60 x 20 that wants its top-left corner 30 points above the target's origin.
class ActionsContent final : public ui::UIFirstResponderPopupContent {
public:
    ActionsContent() : UIFirstResponderPopupContent({0, 0}, {60, 20}) {}
    math::vec2 getAnchorPoint(const ui::UIView&) const override { return {0, -25}; }
};

TEST_F(ViewManagerTest, ThePopupShowsOnlyForTheFirstResponderAndFlipsBelowNearTheTop) {
    using namespace ui;
    auto field = addProbe(*content, 200, 300, 100, 30, "field");
    auto other = addProbe(*content, 200, 400, 100, 30, "other");
    root->updateLayout(false);
    UIFirstResponderPopupView& popup = *manager->getFirstResponderPopup();
    EXPECT_TRUE(manager->showFirstResponderPopup(std::make_shared<ActionsContent>(), field));
    EXPECT_FALSE(manager->showFirstResponderPopup(std::make_shared<ActionsContent>(), field));
    settleAnimations();
    EXPECT_EQ(popup.getAlpha(), 0); // the field is not the first responder yet
    manager->setFirstResponder(field);
    settleAnimations();
    EXPECT_EQ(popup.getAlpha(), 1);
    EXPECT_FALSE(popup.isArrowAtTop());
    EXPECT_EQ(popup.getSize().width, 60 + 4);
    EXPECT_EQ(popup.getSize().height, 20 + 7);
    EXPECT_EQ(popup.getPosition().x, 200 - 2);
    EXPECT_EQ(popup.getPosition().y, 300 - 25 - 5 - 2);
    manager->setFirstResponder(other);
    settleAnimations();
    EXPECT_EQ(popup.getAlpha(), 0);
    EXPECT_FALSE(manager->hideFirstResponderPopup(other.get()));
    EXPECT_TRUE(manager->hideFirstResponderPopup(field.get()));

    // Near the top edge and left of the margin: below the target, shifted right to left + 5.
    auto top = addProbe(*content, -20, 10, 100, 30, "top");
    root->updateLayout(false);
    manager->showFirstResponderPopup(std::make_shared<ActionsContent>(), top);
    manager->setFirstResponder(top);
    settleAnimations();
    EXPECT_TRUE(popup.isArrowAtTop());
    EXPECT_EQ(popup.getPosition().x, 5 - 2);
    EXPECT_GE(popup.getPosition().y, 10);
}

} // namespace
