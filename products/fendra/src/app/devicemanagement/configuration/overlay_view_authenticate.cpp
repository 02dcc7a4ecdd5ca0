#include "devicemanagement/configuration/overlay_view_authenticate.h"

#include "notificationsmanager/notifications_manager.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

namespace {

constexpr float kAuthSpinnerSize = 100;
constexpr UIColor kAuthErrorColor{0.918f, 0.0f, 0.086f, 1.0f};

} // namespace

OverlayViewAuthenticate::OverlayViewAuthenticate(math::vec2 position, UISize size, std::int32_t detailCode,
                                                 NotificationsManager* notifications)
    : ConfigurationOverlayView(position, size, detailCode), notifications_(notifications) {
    formView_ = ui::makeSharedView<ui::UIFormView>("ovlaut0-1#UIFormView", math::vec2{0, 0}, size);
    formView_->setAutoresizingMask(ui::kResizeStretch);
    formView_->setContentInsets({16, 16, 16, 16});
    formView_->setItemWidth(350);
    formView_->setMaxContentWidth(500);
    formView_->setVerticalAlignment(1);
    addChild(formView_);

    inputGroup_ = formView_->pushGroup();
    formView_->addDescription(ui::localized(ui::TextId::EnterServiceLevelPassword), nullptr)
        ->setTextAlignment(2);
    passwordField_ = formView_->addTextField(ui::localized(ui::TextId::PasswordDialogField), u"", 1);
    passwordField_->shouldReturn = [this](ui::UITextField&, const ui::UIEvent& event, bool) {
        const bool isKey =
            event.type == ui::UET_KeyDown || event.type == ui::UET_KeyUp || event.type == ui::UET_Character;
        if (!isKey || event.key.keyCode != ui::UIKeyCode::Enter) {
            return false;
        }
        submit();
        return true;
    };
    messageLabel_ = formView_->addLabel(u"", 2);
    formView_->popGroup();

    busyGroup_ = formView_->pushGroup();
    busyIndicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "ovlaut0-2#UIActivityIndicatorView", math::vec2{0, 0}, UISize{kAuthSpinnerSize, kAuthSpinnerSize},
        ui::UIActivityIndicatorView::kLargeSquares);
    busyIndicator_->setAutoresizingMask(ui::kResizeNone);
    ui::UIFormView::RowMetrics spinnerRow;
    spinnerRow.insets.bottom = 16;
    formView_->addCustomView(
        busyIndicator_,
        [](ui::UIView*, float width) {
            return UIRect{0, (width - kAuthSpinnerSize) / 2, kAuthSpinnerSize,
                          (width + kAuthSpinnerSize) / 2};
        },
        &spinnerRow);
    formView_->popGroup();
    formView_->setGroupVisible(busyGroup_, false, false);

    formView_->pushGroup(inputGroup_);
    authenticateButton_ = formView_->addButton(ui::localized(ui::TextId::Authenticate));
    authenticateButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { submit(); };
    formView_->popGroup();
    formView_->addDescription(ui::localized(ui::TextId::ContactAdministratorIfDoNotKnow), nullptr)
        ->setTextAlignment(2);
}

OverlayViewAuthenticate::~OverlayViewAuthenticate() {
    if (notifications_ != nullptr) {
        notifications_->removeObserver(this);
    }
    // What was typed does not outlive the overlay.
    passwordField_->setText(u"", false);
}

void OverlayViewAuthenticate::focusPasswordField() {
    passwordField_->becomeFirstResponder();
}

void OverlayViewAuthenticate::submit() {
    if (!onSubmit) {
        return;
    }
    pendingCamera_ = onSubmit(passwordField_->getText());
    enterBusy();
}

void OverlayViewAuthenticate::onAuthenticationFailed(void* observer, void* data) {
    auto* self = static_cast<OverlayViewAuthenticate*>(observer);
    if (self->busy_ && data != nullptr && data == self->pendingCamera_) {
        self->leaveBusyFailed();
    }
}

void OverlayViewAuthenticate::enterBusy() {
    if (notifications_ != nullptr) {
        notifications_->addObserver(this, NID_DeviceAuthenticationFailed,
                                    &OverlayViewAuthenticate::onAuthenticationFailed);
    }
    busy_ = true;
    messageLabel_->setText(u"");
    busyIndicator_->setHidden(false);
    busyIndicator_->startAnimating();
    authenticateButton_->setText(ui::localized(ui::TextId::Authenticating));
    formView_->setGroupVisible(busyGroup_, true, true);
    formView_->setGroupEnabled(inputGroup_, false);
}

void OverlayViewAuthenticate::leaveBusyFailed() {
    if (notifications_ != nullptr) {
        notifications_->removeObserver(this);
    }
    busy_ = false;
    messageLabel_->setText(ui::localized(ui::TextId::AuthenticationFailedAuth));
    messageLabel_->setTextColor(kAuthErrorColor);
    busyIndicator_->stopAnimating();
    busyIndicator_->setHidden(true);
    authenticateButton_->setText(ui::localized(ui::TextId::Authenticate));
    formView_->setGroupVisible(busyGroup_, false, true);
    formView_->setGroupEnabled(inputGroup_, true);
}
