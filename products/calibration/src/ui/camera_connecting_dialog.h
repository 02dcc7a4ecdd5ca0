#pragma once
// While the open calibration project is meant to work with its camera (it is online) but the camera is not
// connected, a modal dialog shows the state of the connection: an activity indicator while connecting,
// otherwise a status symbol and the reason of a failure. Connect retries with the user name and password
// typed into the dialog; Cancel takes the project offline. The watch owned by the root controller decides
// on every update whether the dialog is shown, and closes it once the camera is connected or the project is
// offline.
//
// Main thread only.

#include "data/ca_image_source.h"
#include "ui/dialog.h"
#include "ui/form_view.h"
#include "ui/password_policy.h"
#include "ui/ui_fwd.h"
#include "utils/memory.h"

#include <cstdint>
#include <memory>
#include <string>

// What the dialog and its watch need of the calibration project.
class CaConnectionProject {
public:
    virtual ~CaConnectionProject() = default;
    virtual bool isProjectOnline() const = 0;
    virtual void setProjectOnline(bool online) = 0;
    // Null when the project has no image source.
    virtual CaImageSource* getProjectImageSource() const = 0;
};

class CameraConnectingDialog final : public ui::UIDialog {
public:
    // The longest user name and password sent to the camera, in characters.
    static constexpr size_t kMaxUserLength = 63;
    static constexpr size_t kMaxPasswordLength = 43;

    CameraConnectingDialog();
    ~CameraConnectingDialog() override;

    void viewDidAppear() override;
    void buildContent(ui::UIView& container) override;

    void setProject(CaConnectionProject* project) { project_ = project; }
    CaConnectionProject* getProject() const { return project_; }
    // Stores the project and shows its camera's connection status when it changed.
    void update(CaConnectionProject* project);
    // OK: sends the typed user name and password to the camera and reconnects; the dialog stays open.
    void onConnect();

    const std::shared_ptr<ui::UIActivityIndicatorView>& getActivityIndicator() const { return indicator_; }
    const std::shared_ptr<ui::UILabel>& getStatusLabel() const { return statusLabel_; }
    const std::shared_ptr<ui::UILabel>& getStatusSymbol() const { return statusSymbol_; }
    // Subject, issuer, validity and fingerprint of the certificate that waits to be trusted; hidden else.
    const std::shared_ptr<ui::UILabel>& getCertificateLabel() const { return certificateLabel_; }
    const ui::UIFormTextFieldEntry& getUserRow() const { return userRow_; }
    const ui::PasswordPolicyCheck& getPasswordRow() const { return passwordRow_; }
    // ASCII for the camera: every unit from 128 up becomes "?", cut at `maxLength` characters.
    static std::string toCameraText(const char16_t* text, size_t maxLength);

private:
    void showStatus(const CaImageSourceConnectionStatus& status);

    CaConnectionProject* project_ = nullptr;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
    std::shared_ptr<ui::UILabel> statusLabel_;
    std::shared_ptr<ui::UILabel> statusSymbol_;
    std::shared_ptr<ui::UILabel> certificateLabel_;
    ui::UIFormTextFieldEntry userRow_;
    ui::PasswordPolicyCheck passwordRow_;
    int32_t lastState_ = 0;
    int32_t lastDetail_ = 0;
    uint8_t lastStateKnown_ = 0;
    // The camera waits for its certificate to be trusted: the OK button trusts it.
    bool certificateWaits_ = false;
};

class CameraConnectionWatch final : public utils::HeapObject {
public:
    // Null without memory.
    static CameraConnectionWatch* create(utils::IHeap* heap);
    static void destroy(CameraConnectionWatch* watch);

    static void setProject(CameraConnectionWatch* watch, CaConnectionProject* project);
    // Forgets the project, also in an open dialog, which stays open.
    static void clearProject(CameraConnectionWatch* watch);
    // Shows, refreshes or closes the dialog for the watched project's camera.
    static void update(CameraConnectionWatch* watch);

    const std::shared_ptr<CameraConnectingDialog>& getDialog() const { return dialog_; }
    CaConnectionProject* getProject() const { return project_; }

    explicit CameraConnectionWatch(utils::IHeap* heap);
    ~CameraConnectionWatch() override;

private:
    void onCancel();

    std::shared_ptr<CameraConnectingDialog> dialog_;
    CaConnectionProject* project_ = nullptr;
};
