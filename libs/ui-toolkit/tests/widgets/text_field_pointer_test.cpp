#include "support/text_field_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;
using testing_support::TextFieldFixture;

using TextFieldPointer = TextFieldFixture;

// Glyph i of the text covers x from 16 + 8 i to 24 + 8 i while nothing is scrolled.
TEST_F(TextFieldPointer, MouseClickDragAndDoubleClick) {
    auto field = makeField();
    field->setText(u"hello world", false);
    field->becomeFirstResponder();
    EXPECT_TRUE(field->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Mouse, 38, 20)));
    EXPECT_EQ(field->getSelectionStart(), 2);
    EXPECT_EQ(field->getSelectionEnd(), 2);
    field->onPointerMove(pointer(UET_PointerMove, UIPointerDevice::Mouse, 66, 20));
    EXPECT_EQ(field->getSelectionStart(), 2);
    EXPECT_EQ(field->getSelectionEnd(), 6);
    field->onPointerMove(pointer(UET_PointerMove, UIPointerDevice::Mouse, 20, 20));
    EXPECT_EQ(field->getSelectionStart(), 0) << "dragging back over the anchor";
    EXPECT_EQ(field->getSelectionEnd(), 2);
    EXPECT_EQ(field->getCaretPosition(), 0);
    field->onPointerUp(pointer(UET_PointerUp, UIPointerDevice::Mouse, 20, 20));
    EXPECT_EQ(manager.popupShows, 0) << "no popup for the mouse";

    EXPECT_TRUE(field->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Mouse, 38, 20, 2)));
    EXPECT_EQ(field->getSelectionStart(), 0);
    EXPECT_EQ(field->getSelectionEnd(), 11);
    field->onPointerUp(pointer(UET_PointerUp, UIPointerDevice::Mouse, 38, 20));
    EXPECT_FALSE(field->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Mouse, 300, 20)))
        << "a press outside is not the field's";
}

TEST_F(TextFieldPointer, DragBeyondTheEdgeAutoScrolls) {
    auto field = makeField();
    field->setText(std::u16string(40, u'x').c_str(), false);
    field->becomeFirstResponder();
    field->setSelection(0, 0);
    field->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Mouse, 20, 20));
    field->onPointerMove(pointer(UET_PointerMove, UIPointerDevice::Mouse, 195, 20));
    ASSERT_TRUE(runLoop.isRegistered(field.get()));
    const std::int32_t before = field->getSelectionEnd();
    runLoop.update(100, 100);
    EXPECT_FLOAT_EQ(field->getScrollOffset(), 25) << "0.25 points per millisecond";
    EXPECT_GT(field->getSelectionEnd(), before) << "the selection keeps growing";
    EXPECT_EQ(field->getSelectionStart(), 0) << "the anchor stays on its character";
    for (int i = 0; i < 20; ++i) {
        runLoop.update(100, 0);
    }
    EXPECT_FLOAT_EQ(field->getScrollOffset(), 320 - 163) << "never beyond the text end";
    EXPECT_EQ(field->getSelectionEnd(), 40);
    field->onPointerUp(pointer(UET_PointerUp, UIPointerDevice::Mouse, 195, 20));
    runLoop.update(16, 0);
    EXPECT_FALSE(runLoop.isRegistered(field.get())) << "the release ends the auto-scroll";
}

TEST_F(TextFieldPointer, TouchTapsMoveToTheWordBoundaryThenSelectTheWord) {
    auto field = makeField();
    field->setText(u"one three", false);
    field->becomeFirstResponder();
    field->setSelection(0, 0);
    // "three" spans units 4 to 9, x 48 to 88; a tap at x 80 is nearer its end.
    tap(*field, 80);
    EXPECT_EQ(field->getSelectionStart(), 9);
    EXPECT_EQ(field->getSelectionEnd(), 9);
    EXPECT_EQ(manager.popupShows, 0);
    tap(*field, 80);
    EXPECT_EQ(field->getSelectionStart(), 4);
    EXPECT_EQ(field->getSelectionEnd(), 9);
    tap(*field, 52);
    EXPECT_EQ(field->getSelectionStart(), 4) << "a tap nearer the start moves there";
    EXPECT_EQ(field->getSelectionEnd(), 4);

    auto masked = makeField(UITextField::Masked);
    masked->setText(u"secret", false);
    masked->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Touch, 40, 20));
    EXPECT_EQ(masked->getPointerState(), UITextField::PointerState::None)
        << "an unfocused password ignores a touch tap";
}

TEST_F(TextFieldPointer, WordTapShowsThePopupOnTheSecondTap) {
    auto field = makeField();
    field->setText(u"one three", false);
    clipboard.hasText = true;
    clipboard.text = u"x";
    field->becomeFirstResponder();
    field->setSelection(9, 9);
    tap(*field, 80);
    EXPECT_EQ(field->getSelectionStart(), 4);
    EXPECT_EQ(manager.popupTarget.lock(), field) << "the word was selected and the popup shown";
}

TEST_F(TextFieldPointer, TouchPanScrollsFromTheTwentiethPoint) {
    auto field = makeField();
    field->setText(std::u16string(40, u'x').c_str(), false);
    field->becomeFirstResponder();
    field->moveCaretToEnd();
    const float start = field->getScrollOffset();
    ASSERT_GT(start, 100);
    field->setSelection(40, 40);
    field->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Touch, 20, 20));
    for (int x = 21; x <= 50; ++x) {
        field->onPointerMove(pointer(UET_PointerMove, UIPointerDevice::Touch, static_cast<float>(x), 20));
    }
    EXPECT_EQ(field->getPointerState(), UITextField::PointerState::Panning);
    EXPECT_FLOAT_EQ(field->getScrollOffset(), start - 10);
    for (int x = 51; x <= 600; x += 50) {
        field->onPointerMove(pointer(UET_PointerMove, UIPointerDevice::Touch, static_cast<float>(x), 20));
    }
    EXPECT_FLOAT_EQ(field->getScrollOffset(), 0) << "never below 0";
    field->onPointerUp(pointer(UET_PointerUp, UIPointerDevice::Touch, 600, 20));
    EXPECT_EQ(manager.popupShows, 0) << "a pan shows no popup";
}

// A press on an unfocused field comes before the view manager gives it the focus. A field that selects all
// on focus keeps its value selected through that press and its jitter, so that typing replaces the value;
// a later press places the caret as in any field.
TEST_F(TextFieldPointer, APressThatFocusesAValueFieldSelectsItsValue) {
    struct Case {
        UIPointerDevice device;
        bool selectsAll;
        const char16_t* typed;
    };
    const Case cases[] = {{UIPointerDevice::Mouse, false, u"23"},
                          {UIPointerDevice::Mouse, true, u"3"},
                          {UIPointerDevice::Touch, true, u"3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.device) * 10 + static_cast<int>(c.selectsAll));
        auto field = makeField();
        field->setSelectsAllOnFocus(c.selectsAll);
        field->setText(u"2", false);
        ASSERT_TRUE(field->onPointerDown(pointer(UET_PointerDown, c.device, 60, 20)));
        field->becomeFirstResponder();
        field->onPointerMove(pointer(UET_PointerMove, c.device, 61, 21));
        field->onPointerUp(pointer(UET_PointerUp, c.device, 61, 21));
        type(*field, u"3");
        EXPECT_EQ(textOf(*field), c.typed);

        field->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Mouse, 150, 20));
        field->onPointerUp(pointer(UET_PointerUp, UIPointerDevice::Mouse, 150, 20));
        type(*field, u"4");
        EXPECT_EQ(textOf(*field), std::u16string(c.typed) + u"4")
            << "a press in the focused field places the caret";
        field->resignFirstResponder();
        field->removeFromParent(false);
    }
}

TEST_F(TextFieldPointer, CancelEndsEditingButHoverDoesNot) {
    auto field = makeField();
    field->becomeFirstResponder();
    field->onPointerCancel(pointer(UET_PointerHover, UIPointerDevice::Mouse, 10, 10));
    EXPECT_TRUE(field->isEditing());
    field->onPointerCancel(pointer(UET_PointerCancel, UIPointerDevice::Mouse, 10, 10));
    EXPECT_FALSE(field->isEditing());
}

} // namespace
