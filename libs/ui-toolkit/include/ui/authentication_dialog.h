#pragma once

#include "ui/dialog.h"
#include "ui/ui_fwd.h"

#include <memory>

// Asks for a user name and a password (for example when a camera refuses the stored credentials): OK
// ("Sign in") and Cancel, a hint in the header band and two labelled fields. The owner may pre-fill the user
// name, sets the OK handler, reads both fields in it and dismisses the dialog when it is done.
//
// Enter in either field presses "Sign in". Once the dialog has disappeared, and when it is destroyed, the
// password field is emptied and the memory that held the password overwritten: read it in the OK handler.
//
// Thread: main thread only.

namespace ui {

class UIAuthenticationDialog : public UIDialog {
public:
    static constexpr UISize kAuthenticationSize{400, 300};

    UIAuthenticationDialog();
    ~UIAuthenticationDialog() override;

    void buildContent(UIView& container) override;
    std::shared_ptr<UIView> createContentView(UISize containerSize) override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    // Puts the text into the user name field without a text-changed notification.
    void setUserName(const char16_t* text);

    std::shared_ptr<UITextField> userNameField;
    std::shared_ptr<UITextField> passwordField;

private:
    bool submitOnEnterKeyHook(const UIEvent& event);
};

} // namespace ui
