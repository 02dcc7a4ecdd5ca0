// The authentication dialog through the real view manager: the focus on appearance, the focus order of its
// fields, Enter in a field pressing "Sign in", Escape, and the password wiped from memory once it closes.

#include "support/view_manager_fixture.h"
#include "ui/authentication_dialog.h"
#include "ui/button.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

class AuthenticationDialogTest : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        dialog = std::make_shared<UIAuthenticationDialog>();
        dialog->okHandler = [this](UIDialog*, const UIEvent&) {
            signIns.push_back(std::u16string(dialog->userNameField->getText()) + u":" +
                              dialog->passwordField->getText());
        };
        dialog->cancelHandler = [this](UIDialog*, const UIEvent&) { ++cancels; };
    }
    void TearDown() override {
        dialog.reset();
        ViewManagerFixture::TearDown();
    }
    void showAndSettle() {
        dialog->show(true);
        settleAnimations();
    }
    // As the window sends a key: a second dispatch when no view took the first.
    void pressKey(UIKeyCode code) {
        if (!key(UET_KeyDown, code)) {
            key(UET_KeyDownUnhandled, code);
        }
    }
    void type(const std::u16string& text) {
        for (char16_t unit : text) {
            send(UIEvent::makeCharacter(UET_Character, unit));
        }
    }

    std::shared_ptr<UIAuthenticationDialog> dialog;
    std::vector<std::u16string> signIns;
    int cancels = 0;
};

TEST_F(AuthenticationDialogTest, TheUserNameFieldHasTheFocusAndTabMovesToThePassword) {
    showAndSettle();
    EXPECT_EQ(std::u16string(dialog->getTitle().c_str()), ui::localized(ui::TextId::Authentication));
    EXPECT_EQ(std::u16string(dialog->getButton(UIDialog::DDB_OK)->getText().c_str()),
              ui::localized(ui::TextId::SignInAuth));
    EXPECT_EQ(manager->getFirstResponder(), dialog->userNameField.get());
    type(u"admin");
    pressKey(UIKeyCode::Tab);
    EXPECT_EQ(manager->getFirstResponder(), dialog->passwordField.get());
    type(u"s3cret");
    EXPECT_EQ(std::u16string(dialog->userNameField->getText()), u"admin");
    EXPECT_EQ(std::u16string(dialog->passwordField->getText()), u"s3cret");
    EXPECT_TRUE(dialog->passwordField->isSecure());
    // The fields follow each other down the content, both right of their labels.
    EXPECT_FLOAT_EQ(dialog->userNameField->getPosition().y, 20);
    EXPECT_FLOAT_EQ(dialog->passwordField->getPosition().y, 32 + 40);
    EXPECT_FLOAT_EQ(dialog->passwordField->getPosition().x, 160);
}

TEST_F(AuthenticationDialogTest, APreFilledUserNamePutsTheFocusOnTheSelectedPassword) {
    dialog->setUserName(u"operator");
    dialog->passwordField->setText(u"old", false);
    showAndSettle();
    EXPECT_EQ(manager->getFirstResponder(), dialog->passwordField.get());
    EXPECT_EQ(dialog->passwordField->getSelectionStart(), 0);
    EXPECT_EQ(dialog->passwordField->getSelectionEnd(), 3);
    type(u"new");
    EXPECT_EQ(std::u16string(dialog->passwordField->getText()), u"new") << "typing replaces the selection";
}

TEST_F(AuthenticationDialogTest, EnterInEitherFieldSignsInAndTheOwnerDecidesWhenToClose) {
    showAndSettle();
    type(u"admin");
    pressKey(UIKeyCode::Enter);
    EXPECT_EQ(signIns, (std::vector<std::u16string>{u"admin:"}));
    EXPECT_TRUE(dialog->isShowing());
    dialog->passwordField->becomeFirstResponder();
    type(u"pw");
    pressKey(UIKeyCode::Enter);
    EXPECT_EQ(signIns, (std::vector<std::u16string>{u"admin:", u"admin:pw"}));
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_EQ(cancels, 0);

    // Escape ends editing first; a second Escape, which no view takes, cancels.
    dialog->passwordField->becomeFirstResponder();
    pressKey(UIKeyCode::Escape);
    EXPECT_TRUE(dialog->isShowing());
    pressKey(UIKeyCode::Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog->isShowing());
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
}

TEST_F(AuthenticationDialogTest, ThePasswordIsWipedFromMemoryOnceTheDialogHasClosed) {
    showAndSettle();
    dialog->passwordField->becomeFirstResponder();
    type(u"hunter22");
    const char16_t* kept = dialog->passwordField->getText();
    const std::u16string before(kept, 8);
    ASSERT_EQ(before, u"hunter22");
    dialog->okHandler = [](UIDialog* d, const UIEvent&) { d->dismiss(); };
    pressKey(UIKeyCode::Enter);
    settleAnimations();
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_EQ(dialog->passwordField->getTextLength(), 0);
    // The buffer the text lived in (inline in the field's storage) holds no trace of it.
    EXPECT_EQ(std::u16string(kept, 8), std::u16string(8, u'\0'));
    EXPECT_EQ(std::u16string(dialog->userNameField->getText()), u"") << "nothing was typed there";
}

} // namespace
