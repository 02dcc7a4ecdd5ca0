#include "projectconfiguration/change_password_dialog.h"

#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/password_policy.h"
#include "ui/platform_metrics.h"
#include "ui/text_field.h"

namespace {

constexpr int kCpMaxLength = 43;
constexpr UISize kCpSize{560, 560};
constexpr UIColor kCpBlue{0, 0.6039f, 0.9294f, 1};
constexpr UIColor kCpRed{0.9176f, 0, 0.0863f, 1};
constexpr UIColor kCpGreen{0.4706f, 0.7451f, 0.1255f, 1};

struct CpBanner {
    ui::TextId text;
    UIColor color;
};

CpBanner cpBannerFor(PasswordChangeState state) {
    switch (state) {
    case PasswordChangeState::EnterCurrent:
        return {ui::TextId::EnterCurrentPassword, kCpBlue};
    case PasswordChangeState::CurrentMismatch:
        return {ui::TextId::PasswordDoesNotMatch, kCpRed};
    case PasswordChangeState::EnterNew:
        return {ui::TextId::EnterNewPassword, kCpBlue};
    case PasswordChangeState::NewInvalid:
        return {ui::TextId::NewPasswordIsInvalid, kCpRed};
    case PasswordChangeState::RepeatNew:
        return {ui::TextId::RepeatNewPassword, kCpBlue};
    case PasswordChangeState::RepeatDiffers:
        return {ui::TextId::RepeatedPasswordDiffers, kCpRed};
    case PasswordChangeState::HintInvalid:
        return {ui::TextId::PasswordHintInvalid, kCpRed};
    case PasswordChangeState::Valid:
        return {ui::TextId::SettingsAreValid, kCpGreen};
    }
    return {ui::TextId::EnterCurrentPassword, kCpBlue};
}

std::shared_ptr<ui::UITextField> cpField(const char* identifier, ui::TextId placeholder, bool masked) {
    const std::uint32_t flags = masked ? ui::UITextField::kRevealButton : ui::UITextField::kClearButton;
    auto field =
        ui::makeSharedView<ui::UITextField>(identifier, math::vec2{0, 0}, UISize{100, 32},
                                            masked ? ui::UITextField::Masked : ui::UITextField::Plain, flags);
    field->setPlaceholder(ui::localized(placeholder));
    field->setMaxLength(kCpMaxLength);
    field->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    return field;
}

std::shared_ptr<ui::UILabel> cpMessage(const char* identifier) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, math::vec2{0, 0}, UISize{100, 20}, u"");
    label->setTextColor(kCpRed);
    label->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    return label;
}

} // namespace

UIChangePasswordDialog::UIChangePasswordDialog(project::Project& project, sys::Keychain* keychain)
    : UIDialog(kCpSize, kButtonOk | kButtonCancel, 2, kCheckboxNone, 0), project_(project),
      keychain_(keychain) {
    setTitle(ui::localized(ui::TextId::ChangePassword));
    currentField = cpField("chgpwd0-1#UITextField", ui::TextId::CurrentPassword, true);
    newField = cpField("chgpwd0-2#UITextField", ui::TextId::NewPassword, true);
    repeatField = cpField("chgpwd0-3#UITextField", ui::TextId::RepeatPassword, true);
    hintField = cpField("chgpwd0-4#UITextField", ui::TextId::Optional, false);
    hintField->setText(project_.passwordHint, false);
    autoSignIn = ui::makeSharedView<ui::UICheckbox>("chgpwd0-5#UICheckbox", math::vec2{0, 0}, UISize{300, 32},
                                                    ui::localized(ui::TextId::AutoSignIn));
    autoSignIn->setChecked(hasRememberedPassword(project_, keychain_), false);
    currentMessage_ = cpMessage("chgpwd0-6#UILabel");
    newMessage_ = cpMessage("chgpwd0-7#UILabel");
    for (ui::UITextField* field : {currentField.get(), newField.get(), repeatField.get(), hintField.get()}) {
        field->textDidChange = [this](ui::UITextField&) { evaluate(); };
    }
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) { (void)confirm(); };
}

UIChangePasswordDialog::~UIChangePasswordDialog() {
    for (ui::UITextField* field : {currentField.get(), newField.get(), repeatField.get(), hintField.get()}) {
        field->textDidChange = nullptr;
        field->clearSecurely();
    }
}

std::shared_ptr<ui::UIView> UIChangePasswordDialog::createContentView(UISize containerSize) {
    banner_ = ui::makeSharedView<ui::UILabel>("chgpwd0-8#UILabel", math::vec2{0, 0},
                                              UISize{containerSize.width, 50}, u"");
    banner_->setTextAlignment(2);
    banner_->setVerticalAlignment(2);
    banner_->setTextColor({1, 1, 1, 1});
    return banner_;
}

void UIChangePasswordDialog::buildContent(ui::UIView& container) {
    const float h = ui::UIPlatformMetrics::defaultControlHeight();
    const float width = container.getSize().width - 2 * kPadding;
    float y = kPadding;
    auto place = [&](const std::shared_ptr<ui::UIView>& view, float height, float gap) {
        view->setPosition({kPadding, y});
        view->setSize({width, height});
        container.addChild(view);
        y += height + gap;
    };
    place(currentField, h, 2);
    place(currentMessage_, 20, 12);
    place(newField, h, 2);
    place(newMessage_, 20, 12);
    place(repeatField, h, 12);
    place(hintField, h, 12);
    place(autoSignIn, h, 0);
    currentField->setNextFirstResponder(newField);
    newField->setNextFirstResponder(repeatField);
    repeatField->setNextFirstResponder(hintField);
    evaluate();
}

void UIChangePasswordDialog::viewDidDisappear() {
    UIDialog::viewDidDisappear();
    for (ui::UITextField* field : {currentField.get(), newField.get(), repeatField.get()}) {
        field->clearSecurely();
    }
}

void UIChangePasswordDialog::evaluate() {
    PasswordChangeInput input;
    input.stored = project_.password;
    input.current = currentField->getText();
    input.newPassword = newField->getText();
    input.repeat = repeatField->getText();
    input.hint = hintField->getText();
    state_ = evaluatePasswordChange(input);
    const bool currentOk = state_ >= PasswordChangeState::EnterNew;
    const bool valid = state_ == PasswordChangeState::Valid;
    if (banner_) {
        const CpBanner banner = cpBannerFor(state_);
        banner_->setText(ui::localized(banner.text));
        banner_->setBackgroundColor(banner.color);
    }
    if (state_ == PasswordChangeState::CurrentMismatch) {
        currentMessage_->setText(ui::localized(ui::TextId::PasswordIsIncorrect));
        currentMessage_->setTextColor(kCpRed);
    } else if (currentOk) {
        currentMessage_->setText(ui::localized(ui::TextId::PasswordCorrectNowEnterANewOne));
        currentMessage_->setTextColor(kCpGreen);
    } else {
        currentMessage_->setText(u"");
    }
    const std::uint32_t violations =
        ui::checkPasswordPolicy(newField->getText(), nullptr, ui::kPasswordFieldSize);
    const char16_t* policy = newField->isEmpty() ? nullptr : ui::getPasswordPolicyMessage(violations);
    newMessage_->setText(policy != nullptr ? policy : u"");
    for (ui::UIView* view :
         {static_cast<ui::UIView*>(newField.get()), static_cast<ui::UIView*>(repeatField.get()),
          static_cast<ui::UIView*>(hintField.get())}) {
        view->setEnabled(currentOk);
    }
    autoSignIn->setEnabled(valid);
    setOkButtonEnabled(valid);
}

bool UIChangePasswordDialog::confirm() {
    evaluate();
    if (state_ != PasswordChangeState::Valid) {
        return false;
    }
    if (!applyPasswordChange(project_, newField->getText(), hintField->getText(), autoSignIn->isChecked(),
                             keychain_)) {
        return false;
    }
    if (onPasswordChanged) {
        onPasswordChanged();
    }
    dismiss();
    return true;
}
