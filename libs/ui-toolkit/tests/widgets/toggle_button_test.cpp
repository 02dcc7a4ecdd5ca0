#include "support/sized_bitmaps.h"
#include "support/widget_fixture.h"
#include "ui/icon_glyphs.h"
#include "ui/style.h"
#include "ui/toggle_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

using testing_support::clickAt;
using testing_support::pointerEvent;
using testing_support::sameColor;
using testing_support::WidgetTest;

class ToggleButtonTest : public WidgetTest {
protected:
    void TearDown() override {
        manager.root->removeAllChildren(true);
        manager.root->compactChildren(true);
    }
    std::shared_ptr<UIToggleButton> make(int32_t kind, const char16_t* title = u"", float y = 0) {
        return attach(makeSharedView<UIToggleButton>("toggle0-1#UIToggleButton", math::vec2{0, y},
                                                     UISize{100, 40}, kind, title, UIIconButton::kIconLeft));
    }
    std::vector<UIColor> ellipses() const {
        std::vector<UIColor> out;
        for (const auto& call : context.calls) {
            if (call.name == "fillEllipse") {
                out.push_back(call.color);
            }
        }
        return out;
    }

    testing_support::SizedBitmaps bitmaps;
};

TEST_F(ToggleButtonTest, GlyphPairFollowsTheSelection) {
    auto toggle = make(UIToggleButton::kGlyphPairA);
    EXPECT_EQ(std::u16string(toggle->getGlyph().c_str()), getIconGlyph(0));
    int changes = 0;
    toggle->onSelectionChanged = [&](UIButton*) { ++changes; };
    clickAt(*toggle, 10, 10);
    EXPECT_TRUE(toggle->isSelected());
    EXPECT_EQ(std::u16string(toggle->getGlyph().c_str()), getIconGlyph(1));
    EXPECT_EQ(changes, 1);
    toggle->setSelected(true, true); // unchanged: nothing at all
    EXPECT_EQ(changes, 1);
    toggle->setSelected(false, false);
    EXPECT_EQ(std::u16string(toggle->getGlyph().c_str()), getIconGlyph(0));
    EXPECT_EQ(changes, 1);

    auto plain = make(UIToggleButton::kText, u"Text");
    clickAt(*plain, 10, 10);
    EXPECT_TRUE(plain->isSelected());
    EXPECT_TRUE(plain->getGlyph().empty());
}

TEST_F(ToggleButtonTest, RadioCircleAndDot) {
    auto radio = make(UIToggleButton::kRadio, u"Yes");
    const UIToggleButtonStyle& style = getToggleButtonStyle();
    draw();
    ASSERT_EQ(ellipses().size(), 1u);
    EXPECT_TRUE(sameColor(ellipses()[0], style.fills[0]));
    EXPECT_FLOAT_EQ(radio->getIconRect().width(), 24);

    radio->onPointerDown(pointerEvent(UET_PointerDown, 10, 10));
    draw();
    ASSERT_EQ(ellipses().size(), 2u); // the dot shows while pressed
    EXPECT_TRUE(sameColor(ellipses()[0], style.fills[2]));
    EXPECT_TRUE(sameColor(ellipses()[1], style.dotEnabled));
    radio->onPointerUp(pointerEvent(UET_PointerUp, 10, 10));

    radio->setEnabled(false);
    draw();
    ASSERT_EQ(ellipses().size(), 2u);
    EXPECT_TRUE(sameColor(ellipses()[0], style.fills[4]));
    EXPECT_TRUE(sameColor(ellipses()[1], style.dotDisabled));
    const auto title = text.drawingsOf(u"Yes");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_FLOAT_EQ(title[0].color[0], style.textDisabled.r);
}

TEST_F(ToggleButtonTest, BackgroundImageOfAnotherStateWaitsForThatState) {
    auto toggle = make(UIToggleButton::kText, u"T");
    draw();
    toggle->setBackgroundImage(bitmaps.image(20, 10), kButtonStateSelected);
    draw();
    for (const auto& call : context.calls) {
        EXPECT_NE(call.paint, UIPaint::ImagePattern);
    }
    toggle->setSelected(true, false);
    draw();
    bool image = false;
    for (const auto& call : context.calls) {
        image = image || (call.paint == UIPaint::ImagePattern && call.rect.left == 40 && call.rect.top == 15);
    }
    EXPECT_TRUE(image);
}

class ToggleGroupTest : public ToggleButtonTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            buttons.push_back(make(UIToggleButton::kGlyphPairA, u"", static_cast<float>(i) * 50));
            buttons.back()->setTag(i == 2 ? 1 : i);
            group.addButton(buttons.back());
        }
        manager.root->updateLayout(false);
        group.selectionChanged = [this](UIButton* b) {
            log.push_back(b == nullptr ? -1 : group.indexOfButton(b));
            selectedAtCallback.push_back(b != nullptr && b->isSelected());
        };
    }
    std::vector<bool> selection() const {
        std::vector<bool> out;
        for (const auto& b : buttons) {
            out.push_back(b->isSelected());
        }
        return out;
    }

    std::vector<std::shared_ptr<UIToggleButton>> buttons;
    UIToggleButtonGroup group;
    std::vector<int> log;
    std::vector<bool> selectedAtCallback;
};

TEST_F(ToggleGroupTest, AClickSelectsOneMemberAndAClickOnTheSelectedOneChangesNothing) {
    int clicks = 0;
    buttons[1]->onClicked = [&](UIButton*, const UIEvent&) { ++clicks; };
    clickAt(*buttons[0], 10, 10);
    clickAt(*buttons[1], 10, 60);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
    EXPECT_EQ(std::u16string(buttons[1]->getGlyph().c_str()), getIconGlyph(1));
    EXPECT_EQ(std::u16string(buttons[0]->getGlyph().c_str()), getIconGlyph(0));
    clickAt(*buttons[1], 10, 60);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(buttons[1]->isSelected());
}

TEST_F(ToggleGroupTest, SelectByIndex) {
    group.selectButtonAt(1, true);
    group.selectButtonAt(1, true); // already selected: the others are cleared and the callback runs again
    group.selectButtonAt(3, true);
    EXPECT_EQ(log, (std::vector<int>{1, 1}));
    EXPECT_EQ(selectedAtCallback, (std::vector<bool>{true, true})); // after the flag is set
    EXPECT_EQ(group.getSelectedButton(), buttons[1]);
}

TEST_F(ToggleGroupTest, SelectByTag) {
    group.selectButtonWithTag(1, true, false); // members 1 and 2 carry tag 1: the last match stays selected
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(selectedAtCallback, (std::vector<bool>{false, false})); // before the flag is set
    group.selectButtonWithTag(9, true, false);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, true}));
    group.selectButtonWithTag(9, true, true);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(log.back(), -1);
}

TEST_F(ToggleGroupTest, DestroyedMembersStayCountedButNeverMatch) {
    UIButton* gone = buttons[1].get();
    buttons[1]->removeFromParent(true);
    manager.root->compactChildren(true);
    buttons.erase(buttons.begin() + 1);
    EXPECT_EQ(group.getButtonCount(), 3);
    EXPECT_EQ(group.getButtonAt(1), nullptr);
    EXPECT_EQ(group.indexOfButton(gone), -1);
    EXPECT_EQ(group.indexOfButton(buttons[1].get()), 2);
    group.selectButtonAt(1, true);
    EXPECT_TRUE(log.empty());
    group.setEnabled(false);
    EXPECT_FALSE(buttons[0]->isEnabled());
    group.removeAllButtons();
    EXPECT_EQ(group.getButtonCount(), 0);
    EXPECT_FALSE(static_cast<bool>(buttons[0]->onSelectionChanged));
}

} // namespace
} // namespace ui
