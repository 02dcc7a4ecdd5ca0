#include "support/widget_fixture.h"
#include "ui/event_recognizer.h"
#include "ui/legacy_toggle_button.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

using testing_support::clickAt;
using testing_support::keyEvent;
using testing_support::pointerEvent;
using testing_support::sameColor;
using testing_support::WidgetTest;

class LegacyToggleTest : public WidgetTest {
protected:
    std::shared_ptr<UIToggleButtonLegacy> make(int32_t kind = 0) {
        auto toggle = attach(makeSharedView<UIToggleButtonLegacy>("legacy0-1#UIToggleButtonLegacy",
                                                                  math::vec2{0, 0}, UISize{40, 40}, kind));
        toggle->changeCallback = [this](UIToggleButtonLegacy* t, const UIEvent* e) {
            calls.push_back({t->isOn(), e != nullptr});
        };
        return toggle;
    }
    void dispatch(UIEvent event) {
        UIEventDispatch d(&event);
        manager.root->dispatchEvent(d, true);
    }

    struct Call {
        bool on;
        bool withEvent;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

TEST_F(LegacyToggleTest, StayOnOnlyEverTurnsOn) {
    auto toggle = make();
    toggle->setStayOn(true);
    EXPECT_TRUE(toggle->onKeyDown(keyEvent(UIKeyCode::Space)));
    EXPECT_TRUE(toggle->onKeyDown(keyEvent(UIKeyCode::Space))); // handled, nothing changes
    clickAt(*toggle, 10, 10);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(calls, (std::vector<Call>{{true, false}}));

    auto other = make();
    other->setStayOn(true);
    calls.clear();
    clickAt(*other, 10, 10);
    EXPECT_EQ(calls, (std::vector<Call>{{true, true}})); // the click hands its event on
}

TEST_F(LegacyToggleTest, ClicksKeysAndSetOn) {
    auto toggle = make();
    toggle->setOn(false, true);
    toggle->setOn(true, false);
    EXPECT_TRUE(calls.empty());
    toggle->onPointerDown(pointerEvent(UET_PointerDown, 10, 10));
    toggle->onPointerUp(pointerEvent(UET_PointerUp, 100, 100));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(toggle->onKeyDown(keyEvent(UIKeyCode::Enter)));
    EXPECT_TRUE(toggle->onCharacter(testing_support::characterEvent(u' ')));
    EXPECT_FALSE(toggle->onKeyDown(keyEvent(UIKeyCode::Tab)));
    EXPECT_EQ(calls, (std::vector<Call>{{false, false}}));
}

TEST_F(LegacyToggleTest, DrawsTextOrGlyphInTheStateColourAndTheBorderFallsBackToIt) {
    auto toggle = make(2);
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_EQ(text.drawings[0].text, u"\uE070");
    toggle->setOn(true, false);
    toggle->setGlyphColor(kLegacyToggleOn, {1, 0, 0, 1});
    toggle->setBorder(kLegacyToggleAll, {kEdgeAll, UIColor{0, 0, 0, 0}, 2, false});
    toggle->setText(u"On");
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_EQ(text.drawings[0].text, u"On");
    EXPECT_EQ(text.drawings[0].color[0], 1);
    int redStrips = 0;
    for (const auto& call : context.calls) {
        redStrips += call.name == "fillRect" && sameColor(call.color, {1, 0, 0, 1}) ? 1 : 0;
    }
    EXPECT_EQ(redStrips, 4);
}

TEST_F(LegacyToggleTest, HoverHighlightsAndTheHighlightColourIsUsed) {
    auto toggle = make();
    EXPECT_TRUE(toggle->onPointerHover(pointerEvent(UET_PointerHover, 10, 10)));
    EXPECT_EQ(toggle->currentStateIndex(), kLegacyToggleHighlighted);
    draw();
    EXPECT_FLOAT_EQ(text.drawings.at(0).color[2], UIStyle::getColor(1).b);
    EXPECT_FALSE(toggle->onPointerHover(pointerEvent(UET_PointerHover, 100, 100)));
    EXPECT_EQ(toggle->currentStateIndex(), kLegacyToggleNormal);
}

TEST_F(LegacyToggleTest, LinkedViewTapsToggleAndFollowTheEnabledState) {
    auto toggle = make();
    auto label = attach(makeSharedUIView("legacy0-2#UIView", {100, 0}, {100, 40}));
    auto first = makeSharedUIView("legacy0-3#UIView", {0, 100}, {100, 40});
    toggle->setLinkedView(first);
    first->addEventRecognizer(std::make_shared<UIEventRecognizer>(UIEventRecognizer::Action{}, false));
    toggle->setLinkedView(label);
    EXPECT_EQ(first->getEventRecognizer(), nullptr); // every recogniser of the old link goes
    manager.root->updateLayout(false);

    dispatch(pointerEvent(UET_PointerDown, 150, 20, UIPointerDevice::Touch));
    dispatch(pointerEvent(UET_PointerUp, 150, 20, UIPointerDevice::Touch));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(calls, (std::vector<Call>{{true, true}}));

    toggle->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
}

} // namespace
} // namespace ui
