#pragma once

#include "calibration/calibration_fwd.h"
#include "common/app_services.h"
#include "fendra_fwd.h"
#include "model/project_model.h"
#include "projectconfiguration/cloud_project_settings_dialog.h"
#include "projectconfiguration/project_header_bar.h"
#include "projectconfiguration/workspace_camera_wlan_flow.h"
#include "projectconfiguration/workspace_cloud_errors.h"
#include "projectconfiguration/workspace_layout.h"
#include "projectconfiguration/workspace_panes.h"
#include "ui/any_data.h"
#include "ui/popover_options.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The screen of one open project. It owns the project's model for as long as it lives, shows the device
// list, the configuration of the selected camera and the preview panel side by side (one at a time on
// narrow windows, chosen with three pane buttons), and is the configuration host of everything below it:
// the screens and the model ask it for dialogs, alerts, notifications and the project settings.
//
// The device list, the configuration root and the camera companion are child controllers made by the
// workspace; the configuration root shows the camera that the model has selected and hands it on to the
// companion ("Camera status" in the preview panel), and the device list fills the device list pane.
//
// The work is done by members the workspace owns and wires to each other: the views and their arrangement
// (WorkspacePanes), the alerts and notifications (WorkspaceAlerts), the cloud errors (WorkspaceCloudErrors),
// the ways to add cameras (WorkspaceAddingCameras), the camera WLAN flows (WorkspaceCameraWlanFlow), the
// export and installation tools dialogs (WorkspaceToolDialogs) and the live view and calibration screens
// (WorkspaceLiveViewLauncher, WorkspaceCalibrationLauncher). The workspace answers the model as its
// configuration host by handing each request to its member.
//
// Thread: main thread only.

class ProjectWorkspaceController final : public ui::UIViewController, public model::IConfigurationHost {
public:
    // Takes the project record (the caller's pointer is emptied). `isNew`: the project settings open at the
    // first appearance. `cloudErrors` may be null.
    ProjectWorkspaceController(std::unique_ptr<project::Project>& project, bool isNew,
                               const AppServices& services, CloudErrorManager* cloudErrors = nullptr);
    ~ProjectWorkspaceController() override;

    // ---- UIViewController
    int getPreferredWindowStyle() const override { return 1; }
    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidAppear() override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;
    void onScaleChanged(const ui::UIEvent& event) override;

    // ---- model::IConfigurationHost
    void connectToAccessPoint(uint32_t mode, const model::AccessPointRecord& record, uint32_t flags) override;
    void openImageSettings(const model::CameraAddress& address,
                           const model::ImageSettingsOptions& options) override;
    void openLineEntry(uint32_t number) override;
    void askLoginPassword(model::TextCompletion completion) override;
    void askTurnOffWlan(model::DeviceData* device, model::AnswerCompletion completion) override;
    void leaveSingleCameraDevice() override { showDeviceList(); }
    void showMessage(model::HostMessageMode mode, model::HostMessageKind kind, const char16_t* text,
                     int32_t value, const project::Device* entry,
                     model::AnswerCompletion completion) override;
    void showFileConflict(const project::Device& local, const project::Device& remote,
                          model::AnswerCompletion completion) override;
    void disconnectWlan(uint32_t first, uint32_t second, int32_t parameter) override;
    void scanQrCode(int32_t mode, model::ScanCompletion completion, bool skipWlanCheck) override;
    void scanNetwork(int32_t mode, int32_t option, model::ScanCompletion completion) override;
    void searchByIpAddress(int32_t mode, model::DeviceCompletion completion, const char16_t* preset) override;
    void addWlanCamera(int32_t mode, const model::AccessPointRecord& record,
                       model::WlanCompletion completion) override;
    void
    importDeviceList(std::function<void(int32_t added, int32_t skipped, int32_t failed)> completion) override;
    bool checkCameraWlanConnection(std::function<void()> pending, std::function<void()> cancelled) override;
    // A disconnect that did not complete: tells the user to leave the network in the system settings,
    // unless the user asked not to be told again.
    void showWlanDisconnectFailedAlert();
    static constexpr const char* kDisconnectFailedKey = WorkspaceCameraWlanFlow::kDisconnectFailedKey;
    void showHint(model::HintKind kind, std::function<void()> doNotShowAgain,
                  std::function<void()> confirm) override;
    void askToApplyDefaults(std::function<void()> onOk) override;
    void revealConfiguration(bool reveal) override;
    void showCameraDefaults() override { openProjectSettings(3); }
    void showExport() override;
    void showInstallationTools() override;
    void endDeviceListEditing() override;

    // ---- the workspace's own operations
    // Mode 0: the set-up wizard for a new project, else the normal settings; 3: on the camera defaults tab.
    void openProjectSettings(int32_t mode);
    void showPane(int32_t pane);
    void togglePreviewPanel();
    // The menu of the ways to add cameras, in a popover (the header's add button); null without one.
    std::shared_ptr<ui::UIViewController> showAddCameras();
    void showDeviceList();
    // The header bar's back button (and the back step of narrow layouts).
    void goBack();
    // Acts on error `index` of the cloud error list as the user asked: repairs that need the projects
    // browser close the project with the error; a camera file conflict calls the completion with 0; other
    // errors are acknowledged and removed. An index that is no longer in the list does nothing.
    void resolveCloudError(const sys::uuid_t& project, std::int32_t index,
                           std::function<void(std::int32_t)> completion);
    // The project's Dropbox settings and synchronisation state (the header's cloud button); null without an
    // error list or for the single-camera project.
    std::shared_ptr<CloudProjectSettingsDialog> showCloudStatus();
    // Lists the cloud errors of the project and of `device` (zero: of every camera) in a dialog whose
    // buttons act through resolveCloudError; null without an error list.
    std::shared_ptr<CloudErrorDialog> showCloudErrors(const sys::uuid_t& device,
                                                      model::AnswerCompletion completion = nullptr);
    // Closes the project with the first error of the project itself (alert kind 2); nothing without one.
    void leaveProjectWithProjectError();

    // Moves the header's more control out from under the window's caption area while the workspace is
    // appearing or shown.
    void keepHeaderClearOfCaption();
    // Outside the regular layout the bar on top of the window (the header when narrow, else the
    // navigation bar) shows the close button; in the regular layout the view manager's floating one shows.
    void updateCloseButtons(bool narrow);
    // The options every popover of the workspace starts from (set as the workspace appears).
    const ui::UIPopoverOptions& getPopoverOptions() const { return popoverOptions_; }

    model::ProjectModel& getModel() { return *model_; }
    int32_t getPane() const { return panes_->getPane(); }
    bool isPreviewOpen() const { return panes_->isPreviewOpen(); }
    bool isPreviewFloating() const { return panes_->isPreviewFloating(); }
    uint32_t getHiddenViews() const { return panes_->getHiddenViews(); }
    const workspace::LayoutResult& getLayout() const { return panes_->getLayout(); }
    // The screens' views, for tests.
    ui::UIView* getDeviceListView() const { return panes_->getDeviceListView(); }
    ui::UIView* getConfigurationView() const { return panes_->getConfigurationView(); }
    RootConfigurationController* getConfigurationRoot() const { return configurationRoot_.get(); }
    DeviceListController* getDeviceList() const;
    DeviceManagementController* getDeviceManagement() const { return deviceManagement_.get(); }
    ui::UIView* getPreviewPanel() const { return panes_->getPreviewPanel(); }
    devicemanagement::DeviceInfoController* getDeviceInfo() const { return deviceInfo_.get(); }
    ui::UIView* getTabStrip() const { return panes_->getTabStrip(); }
    PreviewPanelToggleButton* getPreviewToggle() const { return panes_->getPreviewToggle(); }
    ui::UINavigationBar* getHeaderBar() const { return panes_->getProjectHeader(); }
    ui::UINavigationBar* getNavigationBar() const { return panes_->getNavigationBar(); }
    // The cloud dialogs last opened, while they live.
    std::shared_ptr<CloudFileConflictDialog> getFileConflictDialog() const;
    std::shared_ptr<CloudErrorDialog> getCloudErrorDialog() const;
    std::shared_ptr<CloudProjectSettingsDialog> getCloudSettingsDialog() const;
    // The header menu's "Cloud status" entry.
    ui::UIButton* getCloudButton() const;
    ProjectHeaderBar* getProjectHeader() const { return panes_->getProjectHeader(); }
    ui::UIButton* getAddCamerasButton() const { return panes_->getAddCamerasButton(); }
    // The portable installation tools (the application's manager; null: none): the header button, the
    // strip below the device list and the tool screen of the configuration area follow them.
    void setInstallationTools(devicemanagement::PoeDeviceManager* tools);
    std::shared_ptr<ModalWorkflowBaseDialog> getInstallationToolsDialog() const;

    // The screens that add cameras; without them the adding requests show nothing.
    void setAddingDeviceScreens(std::shared_ptr<AddingDeviceScreens> screens);
    void setCameraWlan(std::shared_ptr<CameraWlan> wlan);
    // The frame of the adding screen on show, while it lives.
    std::shared_ptr<ModalWorkflowBaseDialog> getAddingDialog() const;
    std::shared_ptr<ModalWorkflowBaseDialog> getExportDialog() const;

    // The services the Dropbox settings use besides the error list and the projects manager.
    CloudProjectSettingsContext cloudContext;

    // Pushes a workspace for the project onto the navigation controller (the start screen and the projects
    // browser open projects through this).
    static std::shared_ptr<ProjectWorkspaceController> openProject(ui::UINavigationController& navigation,
                                                                   std::unique_ptr<project::Project> project,
                                                                   bool isNew, const AppServices& services,
                                                                   CloudErrorManager* cloudErrors = nullptr);

    // Pushes the picture set-up screen of the camera at `address` and connects it; nothing without the
    // application's camera and video services.
    void showLiveView(const model::CameraAddress& address, const model::ImageSettingsOptions& options);
    LiveViewController* liveView() const;
    // Pushes the calibration of the selected camera's video `line`; null without a selected camera, the
    // application's camera and video services or a navigation controller, or while one is open. Leaving it
    // pops it and records the saved calibration project file with the project.
    std::shared_ptr<CaRootViewController> showCalibration(std::uint32_t line);
    CaRootViewController* calibration() const;

private:
    void onHeaderAction(int action);
    void leaveProject(std::shared_ptr<ui::AnyData> transition = nullptr);
    // The camera the user works on through the current connection: the selection of a regular project; in
    // the single-camera project the camera whose access point the computer is joined to (added to the
    // project when new), or none.
    model::DeviceData* findConnectionDevice();
    void selectConnectionDevice();
    static void appStateListener(sys::AppState* appState, void* context, void* argument);

    AppServices services_;
    // The members of the workspace, made once the model is; each does one kind of work.
    std::unique_ptr<WorkspaceAlerts> alerts_;
    std::unique_ptr<WorkspaceCloudErrors> cloud_;
    std::unique_ptr<WorkspaceAddingCameras> adding_;
    std::unique_ptr<WorkspaceCameraWlanFlow> wlan_;
    std::unique_ptr<WorkspaceCalibrationLauncher> calibration_;
    std::unique_ptr<WorkspaceLiveViewLauncher> liveView_;
    std::unique_ptr<WorkspaceToolDialogs> tools_;
    CloudErrorManager* cloudErrors_ = nullptr;
    // The Wi-Fi connection module as the model and the WLAN check see it; outlives the model.
    std::shared_ptr<devicemanagement::ModelWifiLink> wifiLink_;
    bool openSettingsOnAppear_ = false;
    bool firstAppearance_ = true;
    std::unique_ptr<model::ProjectModel> model_;
    std::shared_ptr<DeviceManagementController> deviceManagement_;
    std::shared_ptr<RootConfigurationController> configurationRoot_;
    std::shared_ptr<devicemanagement::DeviceInfoController> deviceInfo_;
    ui::UIPopoverOptions popoverOptions_;
    std::unique_ptr<WorkspacePanes> panes_;
    // Tells the callbacks handed to dialogs whether the workspace still exists.
    utils::AliveFlag alive_;
};
