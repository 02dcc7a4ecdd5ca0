#include "support/text_field_fixture.h"
#include "ui/text_field_selection_helper.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;
using testing_support::TextFieldFixture;

using TextFieldClipboard = TextFieldFixture;

TEST_F(TextFieldClipboard, CopyCutAndPaste) {
    auto field = makeField();
    field->setText(u"hello world", false);
    field->becomeFirstResponder();
    field->setSelection(6, 11);
    EXPECT_TRUE(key(*field, UIKeyCode::C, kModifierControl));
    EXPECT_EQ(clipboard.text, u"world");
    EXPECT_TRUE(key(*field, UIKeyCode::X, kModifierControl));
    EXPECT_EQ(textOf(*field), u"hello ");
    field->setSelection(0, 0);
    EXPECT_TRUE(key(*field, UIKeyCode::V, kModifierControl));
    EXPECT_EQ(textOf(*field), u"worldhello ");
    EXPECT_EQ(field->getCaretPosition(), 5);
}

TEST_F(TextFieldClipboard, CutWithoutSelectionCopiesNothingAndDeletesBack) {
    auto field = makeField();
    field->setText(u"abc", false);
    field->becomeFirstResponder();
    field->setSelection(2, 2);
    EXPECT_TRUE(key(*field, UIKeyCode::X, kModifierControl));
    EXPECT_EQ(clipboard.text, u"");
    EXPECT_TRUE(clipboard.hasText);
    EXPECT_EQ(textOf(*field), u"ac");
}

// A password never reaches the clipboard, not even while it is revealed.
TEST_F(TextFieldClipboard, PasswordsStayOffTheClipboard) {
    auto field = makeField(UITextField::Masked, 2);
    field->becomeFirstResponder();
    type(*field, u"s3cret");
    field->setSelection(0, -1);
    EXPECT_FALSE(key(*field, UIKeyCode::C, kModifierControl));
    EXPECT_EQ(clipboard.writes, 0);
    click(*field->getRevealButton());
    ASSERT_EQ(field->getContentType(), UITextField::Plain);
    EXPECT_FALSE(key(*field, UIKeyCode::C, kModifierControl));
    EXPECT_FALSE(key(*field, UIKeyCode::X, kModifierControl));
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_EQ(textOf(*field), u"s3cret") << "a refused cut deletes nothing";
    field->showSelectionPopup(false);
    auto& popup = *UITextFieldSelectionHelper::shared();
    EXPECT_TRUE(popup.copyButton()->isHidden());
    EXPECT_TRUE(popup.cutButton()->isHidden());
}

TEST_F(TextFieldClipboard, PasteFiltersAndLimits) {
    auto field = makeField();
    field->becomeFirstResponder();
    clipboard.hasText = true;
    clipboard.text = u"one\r\ntwo\tthree";
    EXPECT_TRUE(field->paste());
    EXPECT_EQ(textOf(*field), u"onetwothree") << "line breaks and tabs are dropped";

    field->setText(u"", false);
    clipboard.text = std::u16string(600, u'x');
    EXPECT_TRUE(field->paste());
    EXPECT_EQ(field->getTextLength(), 256) << "cut at 511 units, then at the maximum length";
    EXPECT_FLOAT_EQ(field->getPulse(), 1);

    field->setText(u"", false);
    field->setMaxLength(1000);
    EXPECT_TRUE(field->paste());
    EXPECT_EQ(field->getTextLength(), 511);

    clipboard.locked = true;
    EXPECT_FALSE(field->paste()) << "a clipboard held elsewhere gives nothing";
    clipboard.locked = false;
    clipboard.text = u"";
    EXPECT_FALSE(hasClipboardText(kClipboardFormatText)) << "a terminator alone counts as empty";
    EXPECT_FALSE(hasClipboardText(2)) << "only format 1 exists";
}

using SelectionPopup = TextFieldFixture;

TEST_F(SelectionPopup, ShowsTheButtonsThatApply) {
    auto field = makeField();
    field->becomeFirstResponder();
    auto& popup = *UITextFieldSelectionHelper::shared();
    EXPECT_FALSE(field->showSelectionPopup(false)) << "empty field, empty clipboard: nothing to show";
    EXPECT_EQ(manager.popupShows, 0);

    clipboard.hasText = true;
    clipboard.text = u"x";
    EXPECT_TRUE(field->showSelectionPopup(false));
    EXPECT_FALSE(popup.pasteButton()->isHidden());
    EXPECT_TRUE(popup.selectAllButton()->isHidden());
    EXPECT_TRUE(popup.copyButton()->isHidden());
    EXPECT_EQ(manager.popupContent.get(), &popup);

    field->setText(u"abc", false);
    field->setSelection(0, -1);
    EXPECT_TRUE(field->showSelectionPopup(false));
    EXPECT_TRUE(popup.selectAllButton()->isHidden()) << "everything is selected already";
    EXPECT_FALSE(popup.cutButton()->isHidden());
    EXPECT_FALSE(popup.copyButton()->isHidden());
    // Paste, Cut, Copy from left to right, each after the previous one.
    EXPECT_LT(popup.pasteButton()->getPosition().x, popup.cutButton()->getPosition().x);
    EXPECT_LT(popup.cutButton()->getPosition().x, popup.copyButton()->getPosition().x);
    EXPECT_LT(popup.getAnchorPoint().y, 0) << "above the caret line";

    field->setSelection(1, 1);
    EXPECT_TRUE(field->showSelectionPopup(false));
    EXPECT_FALSE(popup.selectAllButton()->isHidden());
    click(*popup.selectAllButton());
    EXPECT_EQ(field->getSelectionStart(), 0);
    EXPECT_EQ(field->getSelectionEnd(), 3);
    click(*popup.copyButton());
    EXPECT_EQ(clipboard.text, u"abc");

    key(*field, UIKeyCode::Right);
    EXPECT_EQ(manager.popupTarget.lock(), nullptr) << "a handled key dismisses the popup";
}

TEST_F(SelectionPopup, ButtonsRestoreTheSavedSelection) {
    auto field = makeField();
    field->setText(u"abcdef", false);
    field->becomeFirstResponder();
    field->setSelection(1, 3);
    ASSERT_TRUE(field->showSelectionPopup(false));
    field->setSelection(5, 5); // the tap that reached the button moved the caret
    click(*UITextFieldSelectionHelper::shared()->cutButton());
    EXPECT_EQ(textOf(*field), u"adef");
    EXPECT_EQ(clipboard.text, u"bc");
}

TEST_F(SelectionPopup, MagnifierShowsTextAroundTheCaret) {
    auto field = makeField();
    field->setText(u"abc", false);
    field->becomeFirstResponder();
    field->setSelection(0, 0);
    auto& popup = *UITextFieldSelectionHelper::shared();
    EXPECT_TRUE(field->showSelectionPopup(true));
    EXPECT_TRUE(popup.buttonBar()->isHidden());
    EXPECT_FLOAT_EQ(popup.getSize().width, 140);
    testing_support::RecordingDrawContext context(&text);
    text.drawings.clear();
    popup.onDraw(context);
    ASSERT_EQ(text.drawings.size(), 2u);
    EXPECT_EQ(text.drawings[0].text, u"") << "nothing left of a caret at 0";
    EXPECT_EQ(text.drawings[1].text, u"abc");
    EXPECT_FLOAT_EQ(text.drawings[1].x, 72) << "the text after the caret starts 2 points right of the centre";
}

} // namespace
