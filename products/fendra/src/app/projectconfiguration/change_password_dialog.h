#pragma once

#include "projectconfiguration/project_password_change.h"
#include "sys/sys_fwd.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <memory>

// The dialog in which the owner of a project changes its password: the current password must be typed
// first, then a new one that meets the password policy, its repetition and an optional hint that must not
// contain it. A banner says what is missing; OK stays disabled until everything is valid. OK saves the
// project with the new password (the dialog stays open, with the banner's error text, when that fails).
//
// Thread: main thread only.

class UIChangePasswordDialog final : public ui::UIDialog {
public:
    UIChangePasswordDialog(project::Project& project, sys::Keychain* keychain);
    ~UIChangePasswordDialog() override;

    void buildContent(ui::UIView& container) override;
    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void viewDidDisappear() override;

    PasswordChangeState getState() const { return state_; }
    // Runs the evaluation again (the fields call it on every change).
    void evaluate();
    // OK: false when the change was not made.
    bool confirm();

    utils::FixedFunction<void()> onPasswordChanged;

    std::shared_ptr<ui::UITextField> currentField;
    std::shared_ptr<ui::UITextField> newField;
    std::shared_ptr<ui::UITextField> repeatField;
    std::shared_ptr<ui::UITextField> hintField;
    std::shared_ptr<ui::UICheckbox> autoSignIn;

private:
    project::Project& project_;
    sys::Keychain* keychain_;
    std::shared_ptr<ui::UILabel> banner_;
    std::shared_ptr<ui::UILabel> currentMessage_;
    std::shared_ptr<ui::UILabel> newMessage_;
    PasswordChangeState state_ = PasswordChangeState::EnterCurrent;
};
