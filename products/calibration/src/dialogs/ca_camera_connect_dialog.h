#pragma once

// "Connect to camera": asks for a camera's address and credentials when a calibration is to be connected to
// a camera on the local network. OK builds the camera URL (scheme, user and password, host, the port when
// one was typed) and hands it to the connect handler, then closes the dialog; a text that names no camera
// host leaves the dialog open with the URL field flashing. The search button next to the address field
// shows the network scan list (when the application offers one) so that a camera found on the network can
// be picked. Main thread only.

#include "calibration/calibration_fwd.h"
#include "dialogs/ca_dialog_context.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"

#include <functional>
#include <memory>
#include <string>

// The camera URL from the typed texts (UTF-8): a bare host means https; credentials written in the URL are
// replaced by the user and password, which are percent-encoded so that no character of theirs can change
// the host; without a user there are no credentials. Empty when the URL names no host or another scheme.
std::string buildCameraConnectURL(const std::string& url, const std::string& user,
                                  const std::string& password);

class CameraConnectParamsDialog final : public ui::UIDialog {
public:
    static constexpr int kUrlUnits = 511;
    static constexpr int kUserUnits = 63;
    static constexpr int kPasswordUnits = 43;

    explicit CameraConnectParamsDialog(const CaDialogContext& context);
    ~CameraConnectParamsDialog() override;

    void buildContent(ui::UIView& container) override;

    // OK: builds the URL and hands it to `onConnect`, then dismisses; false (dialog open) when the URL names
    // no host.
    bool connect();
    void showNetworkScan();
    // The host portion of a camera source's address, without scheme, port or credentials.
    void prefill(const CaImageSource* source);

    ui::UITextField* getUrlField() const { return urlField_.get(); }
    ui::UITextField* getUserField() const { return userField_.get(); }
    ui::UITextField* getPasswordField() const { return passwordField_.get(); }
    ui::UIButton* getSearchButton() const { return searchButton_.get(); }

    // The camera URL, credentials included; the owner attaches a camera source with it.
    std::function<void(const std::string& url)> onConnect;

private:
    CaDialogContext context_;
    std::shared_ptr<ui::UITextField> urlField_;
    std::shared_ptr<ui::UITextField> userField_;
    std::shared_ptr<ui::UITextField> passwordField_;
    std::shared_ptr<ui::UIButton> searchButton_;
    std::shared_ptr<ui::UIFormView> form_;
};

// Creates and shows the dialog, pre-filled from `source` (may be null), with `onConnect` as its OK action.
std::shared_ptr<CameraConnectParamsDialog>
showCameraConnectParamsDialog(const CaDialogContext& context, const CaImageSource* source,
                              std::function<void(const std::string& url)> onConnect);
