#include "support/widget_fixture.h"
#include "ui/checkbox.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ui {
namespace {

using testing_support::clickAt;
using testing_support::keyEvent;
using testing_support::pointerEvent;
using testing_support::sameColor;
using testing_support::WidgetTest;

class CheckboxTest : public WidgetTest {
protected:
    std::shared_ptr<UICheckbox> make(const char16_t* text = u"Remember me") {
        auto box = attach(
            makeSharedView<UICheckbox>("checkb0-1#UICheckbox", math::vec2{0, 0}, UISize{300, 48}, text));
        box->changeCallback = [this](UICheckbox*, bool checked) { changes.push_back(checked); };
        return box;
    }
    bool markDrawn() const { return !text.drawingsOf(u"\uE0E9").empty(); }
    UIColor boxFill() const {
        for (const auto& call : context.calls) {
            if (call.name == "fillRect" && call.rect.left == 16 && call.rect.right == 40) {
                return call.color;
            }
        }
        return {};
    }

    std::vector<bool> changes;
};

TEST_F(CheckboxTest, SetCheckedShowsTheMarkAndNotifiesOnlyWhenAsked) {
    auto box = make();
    box->setChecked(false, true);
    box->setChecked(true, false);
    EXPECT_TRUE(changes.empty());
    draw();
    EXPECT_TRUE(markDrawn());
    EXPECT_TRUE(sameColor(boxFill(), colorFromRgb(0x005691)));
    box->setChecked(false, true);
    EXPECT_EQ(changes, (std::vector<bool>{false}));
}

TEST_F(CheckboxTest, ClickKeysAndHover) {
    auto box = make();
    clickAt(*box, 20, 20);
    EXPECT_EQ(changes, (std::vector<bool>{true}));
    EXPECT_EQ(box->getState(), kButtonStateHover); // the mouse is still over it
    draw();
    EXPECT_TRUE(markDrawn()); // hovering a checked box keeps the mark on the hover colour
    EXPECT_TRUE(sameColor(boxFill(), shadeColor(colorFromRgb(0x008ECF), 1)));

    box->onPointerHover(pointerEvent(UET_PointerHover, 500, 500));
    EXPECT_EQ(box->getState(), kButtonStateSelected);

    // Press, then release outside: no change, the hover look stays until the next hover event.
    box->onPointerDown(pointerEvent(UET_PointerDown, 20, 20));
    box->onPointerUp(pointerEvent(UET_PointerUp, 500, 500));
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(box->getState(), kButtonStateHover);

    EXPECT_TRUE(box->onKeyDown(keyEvent(UIKeyCode::Space)));
    EXPECT_TRUE(box->onKeyDown(keyEvent(UIKeyCode::Enter)));
    EXPECT_FALSE(box->onKeyDown(keyEvent(UIKeyCode::Left)));
    EXPECT_FALSE(box->onCharacter(testing_support::characterEvent(u' ')));
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));

    clickAt(*box, 20, 20, UIPointerDevice::Touch);
    EXPECT_EQ(box->getState(), kButtonStateNormal);
}

TEST_F(CheckboxTest, TextSetsFollowTheStateAndDisabledUsesTheGreySet) {
    auto box = make(u"Off");
    box->setText(u"On and a much longer text", kButtonStateSelected);
    draw();
    EXPECT_EQ(text.drawingsOf(u"Off").size(), 1u);
    box->setChecked(true, false);
    draw();
    EXPECT_EQ(text.drawingsOf(u"On and a much longer text").size(), 1u);
    // The preferred width uses the unchecked text: 16 + 24 + 3 x 8 + 16.
    EXPECT_FLOAT_EQ(box->getContentBounds().right, 40 + 24 + 16);
    EXPECT_FLOAT_EQ(box->getContentBounds().bottom, 48);

    box->setEnabled(false);
    EXPECT_EQ(box->getState(), 32u);
    EXPECT_EQ(box->getTextSetIndex(), UICheckbox::kTextDisabled);
    draw();
    const auto label = text.drawingsOf(u"Off"); // the disabled set kept the constructor's text
    ASSERT_EQ(label.size(), 1u);
    EXPECT_FLOAT_EQ(label[0].color[0], colorFromRgb(0xBFC0C2).r);
    EXPECT_TRUE(sameColor(boxFill(), shadeColor(colorFromRgb(0xBFC0C2), 0)));
    clickAt(*box, 20, 20);
    EXPECT_TRUE(changes.empty());
    box->setEnabled(true);
    EXPECT_EQ(box->getState(), kButtonStateSelected);
}

TEST_F(CheckboxTest, TheSameTextsChangeNothingAndTheLabelIsCentredOnTheRow) {
    auto box = make(u"Label");
    draw();
    const int created = text.created;
    box->setText(u"Label", kButtonStateAll);
    draw();
    EXPECT_EQ(text.created, created);
    const auto label = text.drawingsOf(u"Label");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_FLOAT_EQ(label[0].x, 48);
    EXPECT_FLOAT_EQ(label[0].y, 24 - 8);
    auto empty = make(nullptr);
    EXPECT_FLOAT_EQ(empty->getContentBounds().right, 56);
}

} // namespace
} // namespace ui
