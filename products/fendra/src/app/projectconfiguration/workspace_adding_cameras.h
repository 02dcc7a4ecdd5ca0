#pragma once

#include "devicemanagement/adding/adding_device_screens.h"
#include "fendra_fwd.h"
#include "model/project_model_host.h"
#include "sys/thread_checker.h"
#include "ui/popover_options.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The ways of an open project to add cameras: the menu of them (in a popover from the header, or slid in
// over the device list), the QR code and network scans, the address search and the device list import,
// each step in a modal workflow frame. A camera the project already holds is offered to be shown; the
// flows that use the local network first ask the user to leave a camera's access point (the check the
// workspace wires). Without adding screens the requests show nothing.
//
// Thread: main thread only.

class WorkspaceAddingCameras final {
public:
    // Whether the computer is joined to a camera's access point; if so asks to leave it and runs `pending`
    // once it has (`cancelled` when the user declines).
    using CheckCameraWlan =
        std::function<bool(std::function<void()> pending, std::function<void()> cancelled)>;

    // `host` is the configuration host the menu's entries ask for the screens; `popoverOptions` the
    // workspace's, read when a popover opens. `alive` watches the workspace.
    WorkspaceAddingCameras(model::ProjectModel& model, model::IConfigurationHost& host,
                           const ui::UIPopoverOptions& popoverOptions, WorkspaceAlerts& alerts,
                           utils::AliveFlag::Watch alive, CheckCameraWlan checkCameraWlan);
    ~WorkspaceAddingCameras();

    WorkspaceAddingCameras(const WorkspaceAddingCameras&) = delete;
    WorkspaceAddingCameras& operator=(const WorkspaceAddingCameras&) = delete;

    void setScreens(std::shared_ptr<AddingDeviceScreens> screens) { addingScreens_ = std::move(screens); }
    AddingDeviceScreens* screens() const { return addingScreens_.get(); }

    // The menu in a popover; null without one.
    std::shared_ptr<ui::UIViewController> showAddCameras();
    // The menu for the device list to slide in; null without one.
    std::shared_ptr<ui::UIViewController> makeListMenu();
    bool isMenuShown() const;
    void closeMenu();

    void scanQrCode(std::int32_t mode, model::ScanCompletion completion, bool skipWlanCheck);
    void scanNetwork(std::int32_t mode, std::int32_t option, model::ScanCompletion completion);
    void searchByIpAddress(std::int32_t mode, model::DeviceCompletion completion, const char16_t* preset);
    void importDeviceList(
        std::function<void(std::int32_t added, std::int32_t skipped, std::int32_t failed)> completion);

    // Presents a step in the adding frame; `onClose` runs when the user closes it.
    void presentAddingScreen(const std::shared_ptr<ModalWorkflowController>& screen,
                             std::function<void()> onClose, std::int32_t messageAreaMode = 0);
    void closeAddingScreen();
    // The frame of the adding screen on show, while it lives.
    std::shared_ptr<ModalWorkflowBaseDialog> getAddingDialog() const { return addingDialog_.lock(); }

private:
    void startFlow(std::function<void()>& pending, std::function<void()> flow, bool checkWlan);
    // What a scan screen calls with its results: closes the screen and shows a camera already in the project.
    std::function<void(const std::vector<std::u16string>& results)>
    scanResultsHandler(model::ScanCompletion completion);
    void showDuplicateOfText(const std::u16string& text);

    model::ProjectModel& model_;
    model::IConfigurationHost& host_;
    const ui::UIPopoverOptions& popoverOptions_;
    WorkspaceAlerts& alerts_;
    utils::AliveFlag::Watch alive_;
    CheckCameraWlan checkCameraWlan_;
    std::shared_ptr<AddingDeviceScreens> addingScreens_;
    std::weak_ptr<ModalWorkflowBaseDialog> addingDialog_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> addingPopover_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> addMenuPopover_;
    // The flows waiting for the user to leave a camera's access point.
    std::function<void()> pendingQrScan_;
    std::function<void()> pendingNetworkScan_;
    std::function<void()> pendingSearchByIp_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
