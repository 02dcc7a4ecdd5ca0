#include "projects/password_dialog.h"

#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

namespace {

constexpr float kPasswordDialogItemWidth = 350;
constexpr float kPasswordDialogCalloutSpacing = 60;

} // namespace

PasswordDialog::PasswordDialog()
    : ui::UIDialog(UISize{500, 500}, kButtonOk | kButtonCancel, 0, kCheckboxNone, 0) {
    setTitle(ui::localized(ui::TextId::EnterPassword));
    setNavigationBarComponents(15);
}

PasswordDialog::~PasswordDialog() {
    if (passwordField_) {
        passwordField_->clearSecurely();
    }
}

void PasswordDialog::buildContent(ui::UIView& container) {
    form_ = ui::makeSharedView<ui::UIFormView>("pwdlg48-1#UIFormView", math::vec2{0, 0}, container.getSize());
    form_->setItemWidth(kPasswordDialogItemWidth);
    form_->setAutoresizingMask(ui::kResizeStretch);
    container.addChild(form_);

    messageGroup_ = form_->pushGroup();
    messageCallout_ = form_->addCallout(kPasswordDialogCalloutSpacing);
    form_->popGroup();
    form_->setGroupVisible(messageGroup_, false, false);

    passwordField_ =
        form_->addTextField(ui::localized(ui::TextId::PasswordDialogField), u"", ui::UITextField::Masked);
    passwordField_->textDidChange = [this](ui::UITextField&) {
        form_->setGroupVisible(messageGroup_, false, true);
    };
    passwordField_->shouldReturn = [this](ui::UITextField&, const ui::UIEvent& event, bool) {
        if (event.key.keyCode != ui::UIKeyCode::Enter || !okHandler) {
            return false;
        }
        if (event.type == ui::UET_KeyDown) {
            okHandler(this, event);
        }
        // A refused password leaves the field editing for the next try; only a dialog going ends it.
        return !isMessageShown();
    };
    autoSignInCheckbox_ = form_->addCheckbox(ui::localized(ui::TextId::AutoSignIn));
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 0;
    form_->addDescription(ui::localized(ui::TextId::SecurelyStoreProjectPassword), &metrics);
}

void PasswordDialog::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIDialog::viewWillAppear(replaced, transitionData);
    if (passwordField_) {
        passwordField_->becomeFirstResponder();
    }
}

void PasswordDialog::viewDidDisappear() {
    UIDialog::viewDidDisappear();
    if (passwordField_) {
        passwordField_->clearSecurely();
    }
}

std::u16string PasswordDialog::getPassword() const {
    return passwordField_ ? std::u16string(passwordField_->getText()) : std::u16string();
}

bool PasswordDialog::isAutoSignInEnabled() const {
    return autoSignInCheckbox_ && autoSignInCheckbox_->isChecked();
}

void PasswordDialog::showMessage(const char16_t* text, int kind) {
    if (!messageCallout_) {
        return;
    }
    const std::int32_t calloutKind = kind == 1   ? ui::UICallout::kSuccess
                                     : kind == 2 ? ui::UICallout::kWarning
                                     : kind == 3 ? ui::UICallout::kError
                                                 : ui::UICallout::kInformation;
    messageCallout_->setText(text);
    messageCallout_->setKind(calloutKind);
    form_->setGroupVisible(messageGroup_, true, true);
    // The user types the next try straight away.
    passwordField_->becomeFirstResponder();
}

bool PasswordDialog::isMessageShown() const {
    return form_ && form_->isGroupVisible(messageGroup_);
}
