#include "projectconfiguration/project_workspace_controller.h"

#include "devicemanagement/adding/device_adding.h"
#include "devicemanagement/adding/device_info_controller.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/device_management_controller.h"
#include "devicemanagement/wifi/model_wifi_link.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "model/device_data.h"
#include "projectconfiguration/project_config_controller.h"
#include "projectconfiguration/workspace_adding_cameras.h"
#include "projectconfiguration/workspace_alerts.h"
#include "projectconfiguration/workspace_calibration_launcher.h"
#include "projectconfiguration/workspace_live_view_launcher.h"
#include "projectconfiguration/workspace_popover_options.h"
#include "projectconfiguration/workspace_tool_dialogs.h"
#include "sys/app_state.h"
#include "ui/navigation_controller.h"
#include "ui/view_manager.h"
#include "utils/unicode.h"

#include <cstring>

namespace {

// The size every popover of the workspace starts from.
constexpr UISize kWsPopoverSize{800, 800};

ui::UIViewManager* wsManager() {
    return ui::getUIViewManager();
}

// The single camera's Discover entries open the workspace's own discovery screens: the address search, the
// network scan for one camera and the QR-code scan; each hands the hardware ID it found to the camera's form.
void wsLinkDiscovery(ConfigurationHostLink& link, model::IConfigurationHost& host,
                     cfg::DeviceDiscoveryManager* discovery) {
    link.onSearchByIpAddress = [&host](const std::function<bool(model::DeviceData*)>& done) {
        host.searchByIpAddress(
            0, [done](model::DeviceData* found) { return done && done(found) ? 1 : 0; }, nullptr);
    };
    link.onScanNetwork =
        [&host, discovery](
            const std::function<bool(const std::vector<model::NetworkScanItem>&, std::uint32_t)>& done) {
            host.scanNetwork(0, 0, [done, discovery](const std::vector<std::u16string>& macs) {
                return done && done(devicemanagement::scannedCameraItems(discovery, macs), 0) ? 1 : 0;
            });
        };
    link.onScanQrCode = [&host](const std::function<bool(const std::vector<std::string>&)>& done) {
        host.scanQrCode(
            1,
            [done](const std::vector<std::u16string>& texts) {
                std::vector<std::string> narrow;
                narrow.reserve(texts.size());
                for (const std::u16string& text : texts) {
                    narrow.push_back(utils::toUtf8(text));
                }
                return done && done(narrow) ? 1 : 0;
            },
            false);
    };
}

} // namespace

ProjectWorkspaceController::ProjectWorkspaceController(std::unique_ptr<project::Project>& project, bool isNew,
                                                       const AppServices& services,
                                                       CloudErrorManager* cloudErrors)
    : services_(services), cloudErrors_(cloudErrors), openSettingsOnAppear_(isNew) {
    // Popovers shown before the workspace first appears are presented as all later ones.
    popoverOptions_ = workspace::workspacePopoverOptions(kWsPopoverSize);
    // Failed logins reach the authenticate overlay through the application's notifications.
    NotificationsManager* notifications = services_.notifications;
    model::ProjectModelEnvironment environment;
    environment.notifications = notifications;
    // The answer to the message that the project was deleted in the cloud goes to the project's store.
    environment.answerProjectRemoteAction = [this](int32_t answer) {
        if (model_) {
            model_->getProject().answerRemoteAction(answer);
        }
    };
    if (services_.wifiModule != nullptr) {
        wifiLink_ = std::make_shared<devicemanagement::ModelWifiLink>(*services_.wifiModule);
        const utils::AliveFlag::Watch alive = alive_.watch();
        wifiLink_->module().setDisconnectFailureHandler([this, alive] {
            if (alive.alive() && wlan_) {
                wlan_->showWlanDisconnectFailedAlert();
            }
        });
    }
    model_ = std::make_unique<model::ProjectModel>(project, services_, this, wifiLink_.get(), environment);
    WorkspaceAlerts::Hooks alertHooks;
    alertHooks.leaveProject = [this] { leaveProject(); };
    alertHooks.showDeviceList = [this] { showDeviceList(); };
    alertHooks.showCloudErrors = [this](const sys::uuid_t& device, model::AnswerCompletion completion) {
        showCloudErrors(device, std::move(completion));
    };
    alerts_ = std::make_unique<WorkspaceAlerts>(*model_, services_, alive_.watch(), std::move(alertHooks));
    cloud_ = std::make_unique<WorkspaceCloudErrors>(
        *model_, cloudErrors_, cloudContext, *alerts_, alive_.watch(),
        [this](std::shared_ptr<ui::AnyData> transition) { leaveProject(std::move(transition)); });
    adding_ = std::make_unique<WorkspaceAddingCameras>(
        *model_, *this, popoverOptions_, *alerts_, alive_.watch(),
        [this](std::function<void()> pending, std::function<void()> cancelled) {
            return wlan_->checkCameraWlanConnection(std::move(pending), std::move(cancelled));
        });
    wlan_ = std::make_unique<WorkspaceCameraWlanFlow>(*model_, wifiLink_, services_.userSettings, *adding_,
                                                      *alerts_, alive_.watch());
    calibration_ = std::make_unique<WorkspaceCalibrationLauncher>(*model_, services_, *this, alive_.watch());
    liveView_ = std::make_unique<WorkspaceLiveViewLauncher>(*model_, services_, *this);
    deviceManagement_ = std::make_shared<DeviceManagementController>(this, *model_);
    deviceManagement_->addCamerasAction = [this] { (void)showAddCameras(); };
    deviceManagement_->makeAddCamerasMenu = [this] { return adding_->makeListMenu(); };
    deviceManagement_->observeProjectSettings(notifications);
    deviceManagement_->addCamerasShown = [this] { return adding_->isMenuShown(); };
    deviceManagement_->closeAddCameras = [this] { adding_->closeMenu(); };
    addChildViewController(deviceManagement_);
    deviceInfo_ = std::make_shared<devicemanagement::DeviceInfoController>(services_);
    addChildViewController(deviceInfo_);
    ConfigurationHostLink link(this);
    link.notifications = notifications;
    // The single camera's "Scan WLAN" only picks a camera by its access point.
    link.onAddWlanCamera = [this](const std::function<bool(const std::uint8_t*)>& done) {
        addWlanCamera(2, model::AccessPointRecord{},
                      [done](const std::uint8_t* mac, std::uint32_t) { return done && done(mac) ? 1 : 0; });
    };
    wsLinkDiscovery(link, *this, services_.discovery);
    configurationRoot_ = std::make_shared<RootConfigurationController>(std::move(link), model_.get());
    configurationRoot_->setCompanion(deviceInfo_.get());
    addChildViewController(configurationRoot_);
    configurationRoot_->attach();
    WorkspacePanes::Hooks paneHooks;
    paneHooks.leaveProject = [this] { leaveProject(); };
    paneHooks.headerAction = [this](int action) { onHeaderAction(action); };
    paneHooks.addCameras = [this] { (void)showAddCameras(); };
    panes_ = std::make_unique<WorkspacePanes>(*this, *model_, services_, *deviceManagement_, *deviceInfo_,
                                              *configurationRoot_, *adding_, cloudErrors_ != nullptr,
                                              alive_.watch(), std::move(paneHooks));
    tools_ = std::make_unique<WorkspaceToolDialogs>(*model_, services_, cloudErrors_, cloudContext,
                                                    popoverOptions_, *deviceManagement_, *configurationRoot_,
                                                    alive_.watch());
    if (services_.installationTools != nullptr) {
        setInstallationTools(services_.installationTools);
    }
    if (services_.appState != nullptr) {
        services_.appState->subscribe(this, &ProjectWorkspaceController::appStateListener);
    }
}

ProjectWorkspaceController::~ProjectWorkspaceController() {
    alive_.end();
    if (services_.appState != nullptr) {
        services_.appState->unsubscribe(this);
    }
    setInstallationTools(nullptr);
    if (wifiLink_) {
        wifiLink_->module().setDisconnectFailureHandler(nullptr);
    }
    // An open adding flow ends with its workspace.
    adding_->closeAddingScreen();
    liveView_->leaveWorkspace();
    panes_->detachConfigurationView();
    unloadView();
    model_->prepareToClose();
    // The cloud error list is not listened to once the model has closed.
    cloud_.reset();
    panes_->releaseViews();
    // The configuration root leaves the model's selection before the model goes.
    configurationRoot_->setCompanion(nullptr);
    removeChildViewController(configurationRoot_.get());
    configurationRoot_.reset();
    removeChildViewController(deviceManagement_.get());
    deviceManagement_.reset();
    removeChildViewController(deviceInfo_.get());
    deviceInfo_.reset();
    model_.reset();
}

std::shared_ptr<ProjectWorkspaceController>
ProjectWorkspaceController::openProject(ui::UINavigationController& navigation,
                                        std::unique_ptr<project::Project> project, bool isNew,
                                        const AppServices& services, CloudErrorManager* cloudErrors) {
    auto workspace = std::make_shared<ProjectWorkspaceController>(project, isNew, services, cloudErrors);
    navigation.pushViewController(workspace, 2, nullptr);
    return workspace;
}

// ---- view

std::shared_ptr<ui::UIView> ProjectWorkspaceController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    panes_->build(*root);
    return root;
}

void ProjectWorkspaceController::onHeaderAction(int action) {
    switch (action) {
    case ProjectHeaderBar::kActionProjectSettings:
        openProjectSettings(0);
        break;
    case ProjectHeaderBar::kActionCloudStatus:
        (void)showCloudStatus();
        break;
    case ProjectHeaderBar::kActionInstallationTools:
        showInstallationTools();
        break;
    default:
        break;
    }
}

// ---- appearance and layout

void ProjectWorkspaceController::showPane(std::int32_t pane) {
    panes_->showPane(pane);
}

void ProjectWorkspaceController::togglePreviewPanel() {
    panes_->togglePreviewPanel();
}

void ProjectWorkspaceController::showDeviceList() {
    panes_->showDeviceList();
}

void ProjectWorkspaceController::revealConfiguration(bool reveal) {
    panes_->revealConfiguration(reveal);
}

void ProjectWorkspaceController::goBack() {
    panes_->goBack();
}

void ProjectWorkspaceController::keepHeaderClearOfCaption() {
    panes_->keepHeaderClearOfCaption();
}

void ProjectWorkspaceController::updateCloseButtons(bool narrow) {
    panes_->updateCloseButtons(narrow);
}

ui::UIButton* ProjectWorkspaceController::getCloudButton() const {
    return panes_->getCloudButton();
}

void ProjectWorkspaceController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    // Every later popover is a modal sheet without an arrow that draws no frame colour of its own.
    popoverOptions_ = workspace::workspacePopoverOptions(kWsPopoverSize);
    if (openSettingsOnAppear_) {
        openProjectSettings(0);
        openSettingsOnAppear_ = false;
    }
    if (firstAppearance_) {
        selectConnectionDevice();
    }
    model_->setConnectionManagerActive(true);
    firstAppearance_ = false;
}

void ProjectWorkspaceController::viewDidAppear() {
    UIViewController::viewDidAppear();
    panes_->keepHeaderClearOfCaption();
}

model::DeviceData* ProjectWorkspaceController::findConnectionDevice() {
    if (!model_->isSingleCameraProject()) {
        return model_->getSelectedDevice();
    }
    // The single camera is the one whose own access point the computer is joined to.
    model::ConnectionModule_Wifi* wifi = model_->wifiModule();
    if (wifi == nullptr) {
        return nullptr;
    }
    const model::WifiConnectionInfo info = wifi->getConnectionInfo(true);
    if (info.state != 1 || info.wlanAddressData[0] == 0) {
        return nullptr;
    }
    model::DeviceData* device = model_->findDeviceByMac(info.cameraMac, model::DCV_StoredValue);
    if (device == nullptr) {
        // A camera new to the project takes its settings from the camera. It keeps the MAC address of its
        // access point, so that the next look-up finds it instead of adding it again.
        model::DeviceConfiguration configuration;
        std::memcpy(configuration.macAddress, info.cameraMac, sizeof configuration.macAddress);
        configuration.setFlags = model::ID;
        device = model_->addDeviceWithConfiguration(configuration,
                                                    model::DCV_StoredValue | model::DCV_WorkingValue,
                                                    model::ProjectModel::DK_Active, true);
        if (device == nullptr) {
            return nullptr;
        }
        device->setStateFlags(model::SF_TakeSettingsFromCamera, true);
    }
    model::WlanAccess& wlan = device->wlanAccess();
    wlan.kind = 1;
    wlan.address = info.cameraAddress;
    std::memcpy(wlan.connection, info.wlanAddressData, sizeof wlan.connection);
    return device;
}

void ProjectWorkspaceController::selectConnectionDevice() {
    if (model::DeviceData* device = findConnectionDevice()) {
        model_->selectDevice(device);
        model_->connectDevice(device);
    }
}

void ProjectWorkspaceController::appStateListener(sys::AppState*, void* context, void* argument) {
    if (sys::appLifecycleState(argument) != sys::AppLifecycleState::Restored) {
        return;
    }
    // An open alert or popover keeps the selection as the user left it.
    ui::UIViewManager* manager = wsManager();
    if (manager != nullptr && manager->hasModalViewController()) {
        return;
    }
    static_cast<ProjectWorkspaceController*>(context)->selectConnectionDevice();
}

void ProjectWorkspaceController::viewWillDisappear(ui::UIViewController* replacing) {
    UIViewController::viewWillDisappear(replacing);
    model_->setConnectionManagerActive(false);
}

void ProjectWorkspaceController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    panes_->onViewLayout(size);
}

void ProjectWorkspaceController::onScaleChanged(const ui::UIEvent& event) {
    UIViewController::onScaleChanged(event);
    panes_->onScaleChanged();
}

void ProjectWorkspaceController::leaveProject(std::shared_ptr<ui::AnyData> transition) {
    if (ui::UIViewManager* manager = wsManager()) {
        manager->dismissModalViewController(true);
    }
    popFromNavigation(2, std::move(transition));
}

// ---- project settings

void ProjectWorkspaceController::openProjectSettings(std::int32_t mode) {
    if (mode == 0) {
        mode = openSettingsOnAppear_ ? ProjectConfigController::kGuided : ProjectConfigController::kNormal;
    }
    auto settings = std::make_shared<ProjectConfigController>(model_->getProject(), services_, mode);
    const utils::AliveFlag::Watch alive = alive_.watch();
    settings->onApplied = [this, alive] {
        if (alive.alive()) {
            panes_->updateHeaderTexts();
        }
    };
    settings->onCameraDefaultsApplied = [this, alive](std::uint32_t changed) {
        if (alive.alive() && changed != 0) {
            model_->updateDefaults(changed);
        }
    };
    settings->present();
}

// ---- alerts and messages

void ProjectWorkspaceController::showMessage(model::HostMessageMode mode, model::HostMessageKind kind,
                                             const char16_t* text, std::int32_t value,
                                             const project::Device* entry,
                                             model::AnswerCompletion completion) {
    alerts_->showMessage(mode, kind, text, value, entry, std::move(completion));
}

void ProjectWorkspaceController::askLoginPassword(model::TextCompletion completion) {
    alerts_->askLoginPassword(std::move(completion));
}

void ProjectWorkspaceController::askTurnOffWlan(model::DeviceData* device,
                                                model::AnswerCompletion completion) {
    alerts_->askTurnOffWlan(device, std::move(completion));
}

void ProjectWorkspaceController::showHint(model::HintKind kind, std::function<void()> doNotShowAgain,
                                          std::function<void()> confirm) {
    alerts_->showHint(kind, std::move(doNotShowAgain), std::move(confirm));
}

void ProjectWorkspaceController::askToApplyDefaults(std::function<void()> onOk) {
    alerts_->askToApplyDefaults(std::move(onOk));
}

// The screens of the live view and calibration subsystems do not exist yet: their requests are answered
// with nothing.
void ProjectWorkspaceController::connectToAccessPoint(std::uint32_t, const model::AccessPointRecord& record,
                                                      std::uint32_t) {
    addWlanCamera(0, record, nullptr);
}
void ProjectWorkspaceController::openImageSettings(const model::CameraAddress& address,
                                                   const model::ImageSettingsOptions& options) {
    showLiveView(address, options);
}

void ProjectWorkspaceController::showLiveView(const model::CameraAddress& address,
                                              const model::ImageSettingsOptions& options) {
    liveView_->showLiveView(address, options);
}

LiveViewController* ProjectWorkspaceController::liveView() const {
    return liveView_->liveView();
}

void ProjectWorkspaceController::openLineEntry(std::uint32_t number) {
    showCalibration(number);
}

// ---- calibration

std::shared_ptr<CaRootViewController> ProjectWorkspaceController::showCalibration(std::uint32_t line) {
    return calibration_->showCalibration(line);
}

CaRootViewController* ProjectWorkspaceController::calibration() const {
    return calibration_->calibration();
}

void ProjectWorkspaceController::disconnectWlan(std::uint32_t, std::uint32_t, std::int32_t) {}

// ---- adding cameras

std::shared_ptr<ui::UIViewController> ProjectWorkspaceController::showAddCameras() {
    return adding_->showAddCameras();
}

void ProjectWorkspaceController::scanQrCode(std::int32_t mode, model::ScanCompletion completion,
                                            bool skipWlanCheck) {
    adding_->scanQrCode(mode, std::move(completion), skipWlanCheck);
}

void ProjectWorkspaceController::scanNetwork(std::int32_t mode, std::int32_t option,
                                             model::ScanCompletion completion) {
    adding_->scanNetwork(mode, option, std::move(completion));
}

void ProjectWorkspaceController::searchByIpAddress(std::int32_t mode, model::DeviceCompletion completion,
                                                   const char16_t* preset) {
    adding_->searchByIpAddress(mode, std::move(completion), preset);
}

void ProjectWorkspaceController::importDeviceList(
    std::function<void(std::int32_t added, std::int32_t skipped, std::int32_t failed)> completion) {
    adding_->importDeviceList(std::move(completion));
}

std::shared_ptr<ModalWorkflowBaseDialog> ProjectWorkspaceController::getAddingDialog() const {
    return adding_->getAddingDialog();
}

// ---- export and installation tools

void ProjectWorkspaceController::showExport() {
    tools_->showExport();
}

std::shared_ptr<ModalWorkflowBaseDialog> ProjectWorkspaceController::getExportDialog() const {
    return tools_->getExportDialog();
}

void ProjectWorkspaceController::setInstallationTools(devicemanagement::PoeDeviceManager* tools) {
    tools_->setInstallationTools(tools);
}

void ProjectWorkspaceController::showInstallationTools() {
    tools_->showInstallationTools();
}

std::shared_ptr<ModalWorkflowBaseDialog> ProjectWorkspaceController::getInstallationToolsDialog() const {
    return tools_->getInstallationToolsDialog();
}

void ProjectWorkspaceController::setAddingDeviceScreens(std::shared_ptr<AddingDeviceScreens> screens) {
    adding_->setScreens(std::move(screens));
    panes_->updateAddButton();
    deviceManagement_->addCamerasMenuAvailable();
}

// ---- cloud errors

void ProjectWorkspaceController::showFileConflict(const project::Device& local, const project::Device& remote,
                                                  model::AnswerCompletion completion) {
    if (cloud_) {
        cloud_->showFileConflict(local, remote, std::move(completion));
    }
}

std::shared_ptr<CloudProjectSettingsDialog> ProjectWorkspaceController::showCloudStatus() {
    return cloud_ ? cloud_->showCloudStatus() : nullptr;
}

std::shared_ptr<CloudErrorDialog>
ProjectWorkspaceController::showCloudErrors(const sys::uuid_t& device, model::AnswerCompletion completion) {
    return cloud_ ? cloud_->showCloudErrors(device, std::move(completion)) : nullptr;
}

void ProjectWorkspaceController::resolveCloudError(const sys::uuid_t& project, std::int32_t index,
                                                   std::function<void(std::int32_t)> completion) {
    if (cloud_) {
        cloud_->resolveCloudError(project, index, std::move(completion));
    }
}

void ProjectWorkspaceController::leaveProjectWithProjectError() {
    if (cloud_) {
        cloud_->leaveProjectWithProjectError();
    }
}

std::shared_ptr<CloudFileConflictDialog> ProjectWorkspaceController::getFileConflictDialog() const {
    return cloud_ ? cloud_->getFileConflictDialog() : nullptr;
}

std::shared_ptr<CloudErrorDialog> ProjectWorkspaceController::getCloudErrorDialog() const {
    return cloud_ ? cloud_->getCloudErrorDialog() : nullptr;
}

std::shared_ptr<CloudProjectSettingsDialog> ProjectWorkspaceController::getCloudSettingsDialog() const {
    return cloud_ ? cloud_->getCloudSettingsDialog() : nullptr;
}

DeviceListController* ProjectWorkspaceController::getDeviceList() const {
    return deviceManagement_ ? deviceManagement_->getDeviceList() : nullptr;
}

void ProjectWorkspaceController::endDeviceListEditing() {
    if (deviceManagement_) {
        deviceManagement_->endListEditing();
    }
}

// ---- the computer's WLAN

bool ProjectWorkspaceController::checkCameraWlanConnection(std::function<void()> pending,
                                                           std::function<void()> cancelled) {
    return wlan_->checkCameraWlanConnection(std::move(pending), std::move(cancelled));
}

void ProjectWorkspaceController::showWlanDisconnectFailedAlert() {
    wlan_->showWlanDisconnectFailedAlert();
}

void ProjectWorkspaceController::setCameraWlan(std::shared_ptr<CameraWlan> wlan) {
    wlan_->setCameraWlan(std::move(wlan));
}

void ProjectWorkspaceController::addWlanCamera(std::int32_t mode, const model::AccessPointRecord& record,
                                               model::WlanCompletion completion) {
    wlan_->addWlanCamera(mode, record, std::move(completion));
}
