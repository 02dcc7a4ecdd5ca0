#pragma once

#include "ui/dialog.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <string>

// "Enter password": asks for the password of a protected project and whether to keep it for automatic
// sign-in. It checks nothing itself: the owner installs the OK handler (OK and Enter in the password field
// call it), reads getPassword and isAutoSignInEnabled, tries the password and either dismisses the dialog
// or reports the failure with showMessage. Editing the password hides the message again.
//
// Once the dialog is gone its password field is wiped. Main thread only.

class PasswordDialog final : public ui::UIDialog {
public:
    PasswordDialog();
    ~PasswordDialog() override;

    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidDisappear() override;
    void buildContent(ui::UIView& container) override;

    std::u16string getPassword() const;
    bool isAutoSignInEnabled() const;
    // Kind 1 success, 2 warning, 3 error, anything else information.
    void showMessage(const char16_t* text, int kind);
    bool isMessageShown() const;
    const std::shared_ptr<ui::UICallout>& getMessageCallout() const { return messageCallout_; }
    const std::shared_ptr<ui::UITextField>& getPasswordField() const { return passwordField_; }

private:
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UITextField> passwordField_;
    std::shared_ptr<ui::UICheckbox> autoSignInCheckbox_;
    std::shared_ptr<ui::UICallout> messageCallout_;
    ui::UIFormView::GroupHandle messageGroup_;
};
