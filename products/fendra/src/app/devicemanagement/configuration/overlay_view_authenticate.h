#pragma once
// The overlay that asks for the password of a camera's 'service' account: a password field, a result line
// and "Authenticate". Submitting (the button or Return in the field) hands the password to onSubmit, which
// the action panel installs to start the login, and waits with a spinner until the login fails (the
// notifications manager's "authentication failed" for the camera onSubmit named) or the panel replaces the
// overlay. The typed password is wiped from the field when the overlay goes.
//
// Thread: main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/configuration_overlays.h"
#include "fendra_fwd.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"

#include <memory>

class OverlayViewAuthenticate final : public ConfigurationOverlayView {
public:
    static constexpr std::int32_t kDetailCode = 8;

    // `notifications` (may be null: a failed login is then never reported) tells of failed logins.
    OverlayViewAuthenticate(math::vec2 position, UISize size, std::int32_t detailCode,
                            NotificationsManager* notifications);
    ~OverlayViewAuthenticate() override;

    void focusPasswordField();
    // The button's press and Return in the password field.
    void submit();
    bool isBusy() const { return busy_; }

    ui::UITextField& passwordField() const { return *passwordField_; }
    ui::UILabel& messageLabel() const { return *messageLabel_; }
    ui::UIButton& authenticateButton() const { return *authenticateButton_; }
    ui::UIFormView& formView() const { return *formView_; }

    // Starts a login with the password (UTF-16) and answers the camera it concerns, as the notifications
    // name it (their data): only that camera's failed login ends the wait.
    utils::FixedFunction<const void*(const char16_t* password)> onSubmit;

private:
    static void onAuthenticationFailed(void* observer, void* data);
    void enterBusy();
    void leaveBusyFailed();

    std::shared_ptr<ui::UIFormView> formView_;
    std::shared_ptr<ui::UITextField> passwordField_;
    std::shared_ptr<ui::UILabel> messageLabel_;
    std::shared_ptr<ui::UIButton> authenticateButton_;
    const void* pendingCamera_ = nullptr;
    std::shared_ptr<ui::UIActivityIndicatorView> busyIndicator_;
    ui::UIFormView::GroupHandle inputGroup_;
    ui::UIFormView::GroupHandle busyGroup_;
    NotificationsManager* notifications_ = nullptr;
    bool busy_ = false;
};
