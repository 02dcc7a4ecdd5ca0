#include "projectconfiguration/project_workspace_controller.h"

#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_file_conflict_dialog.h"
#include "cloud/cloud_project_settings_dialog.h"
#include "common/app_root.h"
#include "common/modalworkflowbasedialog.h"
#include "common/user_settings.h"
#include "common/user_settings_keys.h"
#include "common/window_close_button.h"
#include "devicemanagement/adding/device_info_controller.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/device_list_controller.h"
#include "devicemanagement/device_management_controller.h"
#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/wifi/model_wifi_link.h"
#include "devicemanagement/wifi/wifi_base_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wifi_info_view.h"
#include "helper/conversion_helpers.h"
#include "imagesetup/live_view_controller.h"
#include "model/device_data.h"
#include "projectconfiguration/adding_device_screens.h"
#include "projectconfiguration/camera_wlan.h"
#include "projectconfiguration/preview_panel_toggle_button.h"
#include "projectconfiguration/project_config_controller.h"
#include "projectconfiguration/workspace_adding_cameras.h"
#include "projectconfiguration/workspace_alerts.h"
#include "projectconfiguration/workspace_calibration_launcher.h"
#include "projectconfiguration/workspace_camera_wlan_flow.h"
#include "projectconfiguration/workspace_cloud_errors.h"
#include "projectconfiguration/workspace_live_view_launcher.h"
#include "projectconfiguration/workspace_popover_options.h"
#include "projectconfiguration/workspace_tool_dialogs.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projects_manager.h"
#include "sys/app_state.h"
#include "ui/alert_dialog.h"
#include "ui/animation.h"
#include "ui/authentication_dialog.h"
#include "ui/button.h"
#include "ui/ca_root_view_controller.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/help_annotation.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "ui/more_control.h"
#include "ui/navigation_bar.h"
#include "ui/navigation_controller.h"
#include "ui/notification_center.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/ip_address.h"
#include "utils/unicode.h"
#include "utils/wformat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kWsTextSingleCamera = 1484;

constexpr std::uint32_t kWsPaneIcons[3] = {120, 121, 122};
constexpr UIColor kWsPreviewBackground{0.9216f, 0.9294f, 0.9412f, 1};
constexpr UIColor kWsShadowColor{0, 0, 0, 0.25f};
constexpr UIColor kWsPaneText{0.4784f, 0.4980f, 0.5333f, 1};
constexpr UIColor kWsToggleHighlight{0.2235f, 0.7529f, 1.0f, 1};
constexpr float kWsHeaderHeight = 60;
constexpr float kWsSettingsButtonWidth = 44;
// The width of the header's "more" control.
constexpr float kWsHeaderMenuWidth = 36;
constexpr std::uint32_t kWsAddCamerasIcon = 119;
// The size every popover of the workspace starts from.
constexpr UISize kWsPopoverSize{800, 800};

const char16_t* wsText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

UIColor wsSlate(std::uint32_t level) {
    return ui::shadeColor(ui::UIStyle::getCorporateColor(9), level);
}

void wsPlace(ui::UIView* view, const workspace::Frame& frame) {
    if (view != nullptr) {
        view->setPosition({frame.x, frame.y});
        view->setSize({frame.width, frame.height});
    }
}

ui::UIViewManager* wsManager() {
    return ui::getUIViewManager();
}

} // namespace

// Closes a floating preview panel when the user presses into the configuration; never takes the event.
class ProjectWorkspaceController::ConfigurationPressHandler final : public ui::UIEventHandler {
public:
    explicit ConfigurationPressHandler(ProjectWorkspaceController& owner) : owner_(owner) {}
    ui::UIEventResult onPreviewEvent(ui::UIEventDispatch& dispatch) override {
        const ui::UIEvent* event = dispatch.getEvent(true);
        if (view_ != nullptr && event != nullptr && event->type == ui::UET_PointerDown &&
            view_->isPointerInside(*event, nullptr, 0)) {
            owner_.onConfigurationPressed();
        }
        return {};
    }
    void onAttached(bool attached, ui::UIView* view) override { view_ = attached ? view : nullptr; }

private:
    ProjectWorkspaceController& owner_;
    ui::UIView* view_ = nullptr;
};

ProjectWorkspaceController::ProjectWorkspaceController(std::unique_ptr<project::Project>& project, bool isNew,
                                                       const AppServices& services,
                                                       CloudErrorManager* cloudErrors)
    : services_(services), cloudErrors_(cloudErrors), openSettingsOnAppear_(isNew) {
    // Popovers shown before the workspace first appears are presented as all later ones.
    popoverOptions_ = workspace::workspacePopoverOptions(kWsPopoverSize);
    // Failed logins reach the authenticate overlay through the application's notifications.
    NotificationsManager* notifications = getAppRoot().notificationsManager.get();
    model::ProjectModelEnvironment environment;
    environment.notifications = notifications;
    // The answer to the message that the project was deleted in the cloud goes to the project's store.
    environment.answerProjectRemoteAction = [this](int32_t answer) {
        if (model_) {
            model_->getProject().answerRemoteAction(answer);
        }
    };
    if (getAppRoot().wifi && getAppRoot().wifi->module) {
        wifiLink_ = std::make_shared<devicemanagement::ModelWifiLink>(*getAppRoot().wifi->module);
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
    wlan_ = std::make_unique<WorkspaceCameraWlanFlow>(*model_, wifiLink_, *adding_, *alerts_, alive_.watch());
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
    configurationRoot_ = std::make_shared<RootConfigurationController>(std::move(link), model_.get());
    configurationRoot_->setCompanion(deviceInfo_.get());
    addChildViewController(configurationRoot_);
    configurationRoot_->attach();
    eventHandler_ = std::make_unique<ConfigurationPressHandler>(*this);
    tools_ = std::make_unique<WorkspaceToolDialogs>(*model_, services_, cloudContext, popoverOptions_,
                                                    *deviceManagement_, *configurationRoot_, alive_.watch());
    if (getAppRoot().wifi) {
        setInstallationTools(getAppRoot().wifi->tools.get());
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
    if (configurationView_) {
        configurationView_->setEventHandler(nullptr);
    }
    unloadView();
    model_->prepareToClose();
    // The cloud error list is not listened to once the model has closed.
    cloud_.reset();
    eventHandler_.reset();
    previewToggle_.reset();
    // The strip leaves the view tree with the workspace: it follows the Wi-Fi module, which may go next.
    if (wifiInfo_) {
        wifiInfo_->removeFromParent(true);
    }
    wifiInfo_.reset();
    previewPanel_.reset();
    if (headerBar_) {
        headerBar_->actionHandler = nullptr;
    }
    headerBar_.reset();
    navigationBar_.reset();
    tabStrip_.reset();
    paneButtons_.removeAllButtons();
    deviceListView_.reset();
    configurationView_.reset();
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
    const UISize size = root->getSize();
    root->setBackgroundColor({1, 1, 1, 1});
    configurationView_ = configurationRoot_->getView();
    configurationView_->setIdentifier("projwo0-2#UIView");
    configurationView_->setAutoresizingMask(ui::kResizeNone);
    configurationView_->setBackgroundColor({1, 1, 1, 1});
    configurationView_->setEventHandler(eventHandler_.get());
    root->addChild(configurationView_);
    buildHeader(*root, size.width);
    buildPreviewPanel(*root, size.height);
    deviceListView_ = deviceManagement_->getView();
    deviceListView_->setIdentifier("projwo0-1#UIView");
    deviceListView_->setAutoresizingMask(ui::kResizeNone);
    deviceListView_->setBackgroundColor(wsSlate(5));
    root->addChild(deviceListView_);
    buildTabStrip(*root, size.width);
    listShadow_ = ui::makeSharedUIView("projwo0-8#UIView", {0, 0}, {0, 0});
    listShadow_->setOutline({0, 5, 0, 0}, kWsShadowColor);
    root->addChild(listShadow_);
    stripShadow_ = ui::makeSharedUIView("projwo0-9#UIView", {0, 0}, {0, 0});
    stripShadow_->setOutline({0, 0, 5, 0}, kWsShadowColor);
    root->addChild(stripShadow_);
    updateHeaderTexts();
    layoutWorkspace({workspace::kVeryWideLimit, size.height});
    return root;
}

void ProjectWorkspaceController::buildHeader(ui::UIView& root, float width) {
    navigationBar_ = ui::makeSharedView<ui::UINavigationBar>("projwo0-4#UINavigationBar", math::vec2{0, 0},
                                                             UISize{width, kWsHeaderHeight}, nullptr);
    navigationBar_->setComponents(0);
    navigationBar_->setBackgroundColor({1, 1, 1, 1});
    navigationBar_->setBorder(ui::UIStyle::getCorporateColor(8), 8, 1);
    root.addChild(navigationBar_);
    headerBar_ = ui::makeSharedView<ProjectHeaderBar>(
        "projwo0-3#ProjectHeaderBar", math::vec2{0, 0}, UISize{width, kWsHeaderHeight},
        model_->getProject().info_, getAppRoot().notificationsManager.get());
    headerBar_->build();
    headerBar_->setBackgroundColor(wsSlate(5));
    headerBar_->setBackButtonStyle(1, {{1, 1, 1, 1}, 12, 0});
    headerBar_->onBackPressed = [this](ui::UINavigationBar*) { goBack(); };
    headerBar_->actionHandler = [this](int action) { onHeaderAction(action); };
    // The single-camera assistant offers only the installation tools; the cloud status needs the program's
    // cloud error list.
    if (!model_->isSingleCameraProject()) {
        headerBar_->setMenuItemVisible(ProjectHeaderBar::kActionProjectSettings, true);
        if (cloudErrors_ != nullptr) {
            headerBar_->setMenuItemVisible(ProjectHeaderBar::kActionCloudStatus, true);
        }
    }
    headerBar_->setMenuItemVisible(ProjectHeaderBar::kActionInstallationTools, true);
    root.addChild(headerBar_);
    // The ways to add cameras, for a program that has the adding screens.
    addButton_ = ui::makeSharedView<ui::UIButton>("projwo1-3#UIButton", math::vec2{0, 0},
                                                  UISize{kWsSettingsButtonWidth, kWsSettingsButtonWidth},
                                                  ui::getIconGlyph(kWsAddCamerasIcon));
    addButton_->setFont(ui::kFontIcon32, 0, 63);
    addButton_->setTextColor({1, 1, 1, 1}, 63);
    addButton_->setBackgroundColor({0, 0, 0, 0}, 63);
    addButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { showAddCameras(); };
    addButton_->setHidden(adding_->screens() == nullptr);
    headerBar_->addChild(addButton_);
    headerBar_->moveAbove(navigationBar_);
}

void ProjectWorkspaceController::buildPreviewPanel(ui::UIView& root, float height) {
    previewPanel_ = ui::makeSharedUIView("projwo0-5#UIView", {0, 0}, {workspace::kPreviewWidth + 26, height});
    previewPanel_->setBackgroundColor(kWsPreviewBackground);
    previewPanel_->setUserInteractionMode(3);
    previewPanel_->setOutline({0, 5, 0, 0}, kWsShadowColor);
    root.addChild(previewPanel_);
    std::shared_ptr<ui::UIView> info = deviceInfo_->getView();
    info->setIdentifier("projwo0-6#UIView");
    info->setPosition({0, 0});
    info->setSize(previewPanel_->getSize());
    info->setAutoresizingMask(ui::kResizeStretch);
    info->setBackgroundColor(kWsPreviewBackground);
    previewPanel_->addChild(info);
    // The computer's current WLAN, for a program with the Wi-Fi connection module.
    if (getAppRoot().wifi && getAppRoot().wifi->module) {
        wifiInfo_ = ui::makeSharedView<devicemanagement::WifiInfoView>(
            "projwo0-10#WifiInfoView", math::vec2{10, 10}, UISize{info->getSize().width - 20, 50},
            getAppRoot().wifi->module.get());
        wifiInfo_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
        info->addChild(wifiInfo_);
    }
    previewToggle_ = ui::makeSharedView<PreviewPanelToggleButton>("projwo0-7#PreviewPanelToggleButton", 10.0f,
                                                                  math::vec2{0, height / 2},
                                                                  UISize{31, workspace::kToggleHeight});
    previewToggle_->setColors(ui::UIStyle::getCorporateColor(4), kWsToggleHighlight);
    previewToggle_->pressHandler = [this](PreviewPanelToggleButton*, const ui::UIEvent&) {
        // The tab has already turned; the panel follows from the state it had.
        previewOpen_ = !previewToggle_->isOpen();
        togglePreviewPanel();
    };
    previewPanel_->addChild(previewToggle_);
}

void ProjectWorkspaceController::buildTabStrip(ui::UIView& root, float width) {
    tabStrip_ = ui::makeSharedUIView("projwo1-2#UIView", {0, 0}, {width, workspace::kStripHeight});
    tabStrip_->setBackgroundColor(wsSlate(6));
    root.addChild(tabStrip_);
    static const char* const kIdentifiers[3] = {"projwo1-3#UIToggleButton", "projwo1-4#UIToggleButton",
                                                "projwo1-5#UIToggleButton"};
    for (int i = 0; i < 3; ++i) {
        auto button = ui::makeSharedView<ui::UIToggleButton>(
            kIdentifiers[i], math::vec2{80.0f * static_cast<float>(i), 0},
            UISize{80, workspace::kStripHeight}, ui::UIToggleButton::kText, ui::getIconGlyph(kWsPaneIcons[i]),
            0);
        button->setTag(i);
        button->setFont(ui::kFontSymbol32, 0, 63);
        button->setTextColor(kWsPaneText, 63);
        button->setTextColor({1, 1, 1, 1}, 14);
        button->setBackgroundColor(wsSlate(6), 63);
        button->setBackgroundColor(ui::UIStyle::getCorporateColor(4), 14);
        tabStrip_->addChild(button);
        paneButtons_.addButton(button);
    }
    pane_ = workspace::P_DeviceList;
    paneButtons_.selectButtonWithTag(0, false, false);
    paneButtons_.selectionChanged = [this](ui::UIButton* button) {
        if (button != nullptr) {
            showPane(button->getTag());
        }
    };
}

void ProjectWorkspaceController::updateHeaderTexts() {
    if (!headerBar_) {
        return;
    }
    if (model_->isSingleCameraProject()) {
        headerBar_->setTitle(wsText(kWsTextSingleCamera));
        return;
    }
    const project::ProjectInfo& info = model_->getProject().info_;
    headerBar_->setTitle(info.label);
    headerBar_->setSubtitle(info.location);
}

ui::UIButton* ProjectWorkspaceController::getCloudButton() const {
    return headerBar_ ? headerBar_->getMenuItem(ProjectHeaderBar::kActionCloudStatus) : nullptr;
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
    keepHeaderClearOfCaption();
}

void ProjectWorkspaceController::keepHeaderClearOfCaption() {
    const std::int32_t state = getCurrentState();
    if (!headerBar_ || !isViewLoaded() || (state != ui::AS_WillAppear && state != ui::AS_DidAppear)) {
        return;
    }
    ui::UIView* more = headerBar_->getMoreControl();
    if (more == nullptr || more->isHidden()) {
        return;
    }
    // The header places the control at its right end when it lays out; that comes first.
    headerBar_->updateLayout(false);
    const float width = headerBar_->getSize().width;
    float captionLeft = width;
    if (ui::UIViewManager* manager = wsManager()) {
        captionLeft = manager->getCaptionRect().left;
    }
    more->setPosition(
        {std::min(width, captionLeft) - kWsHeaderMenuWidth, getView()->getSafeAreaInsets().top});
    headerBar_->keepCloseButtonBesideMenu();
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
    std::int32_t value = 0;
    std::memcpy(&value, argument, sizeof value);
    if (value != kAppStateRestored) {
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
    layoutWorkspace(size);
    applyHiddenViews(hiddenViews_);
}

void ProjectWorkspaceController::onScaleChanged(const ui::UIEvent& event) {
    UIViewController::onScaleChanged(event);
    if (isViewLoaded()) {
        relayout(false);
    }
}

void ProjectWorkspaceController::layoutWorkspace(UISize size) {
    if (!headerBar_) {
        return;
    }
    workspace::LayoutInput in;
    in.size = size;
    ui::UIViewManager* manager = wsManager();
    if (manager != nullptr && manager->getWindow() != nullptr) {
        in.barHeight = manager->getWindow()->getMetrics()->barHeight;
        in.scale = std::max(1.0f, manager->getWindowScale());
        const UIRect caption = manager->getCaptionRect();
        in.captionWidth = std::max(0.0f, caption.right - caption.left);
    }
    if (isViewLoaded()) {
        in.padding = getView()->getSafeAreaInsets();
    }
    in.previewOpen = previewOpen_;
    in.pane = pane_;
    in.regularProject = model_->isRegularProject();
    // The header's components by width (a strip under narrow headers); the header draws its own title.
    headerBar_->setComponents(size.width < workspace::kNarrowLimit ? 9u : 1u);
    in.headerHeight = headerBar_->setBarHeight({size.width, in.barHeight}).height;
    layout_ = workspace::computeLayout(in);
    hiddenViews_ = layout_.hiddenViews;
    previewFloating_ = layout_.previewFloating;
    const UISize listBefore = deviceListView_->getSize();
    updateCloseButtons(layout_.narrow);
    applyLayout();
    const UISize listAfter = deviceListView_->getSize();
    if (deviceManagement_ && (listAfter.width != listBefore.width || listAfter.height != listBefore.height)) {
        deviceManagement_->listSizeChanged();
    }
    keepHeaderClearOfCaption();
}

void ProjectWorkspaceController::updateCloseButtons(bool narrow) {
    ui::UINavigationBar& top = narrow ? *headerBar_ : *navigationBar_;
    placeWindowCloseButton(wsManager(), top, narrow ? navigationBar_.get() : headerBar_.get());
}

void ProjectWorkspaceController::applyLayout() {
    const workspace::LayoutResult& l = layout_;
    headerBar_->setSize({l.header.width, l.header.height});
    // The add button sits left of the header's menu and close button; the title stays clear of it.
    float menuWidth = headerBar_->getMoreControl()->isHidden() ? 0 : kWsHeaderMenuWidth;
    if (const std::shared_ptr<ui::UIButton>& close = headerBar_->getCloseButton()) {
        menuWidth += close->getSize().width;
    }
    addButton_->setPosition({std::max(0.0f, l.header.width - menuWidth - kWsSettingsButtonWidth - 8),
                             std::max(0.0f, l.header.height - kWsSettingsButtonWidth) * 0.5f});
    float titleWidth = l.maxTitleWidth;
    if (!addButton_->isHidden()) {
        const float clear = std::max(0.0f, l.header.width - menuWidth - kWsSettingsButtonWidth - 16 - 48);
        titleWidth = titleWidth < 0 ? clear : std::min(titleWidth, clear);
    }
    headerBar_->setMaxTitleWidth(titleWidth);
    // The bar takes the header's height as its own: given only as a size, it would put its own height back
    // and ask every ancestor for another layout pass.
    navigationBar_->setPosition({l.navigationBar.x, l.navigationBar.y});
    navigationBar_->setFrameHeight({l.navigationBar.width, l.navigationBar.height});
    if (!l.narrow) {
        navigationBar_->setBorder(wsSlate(5), 8, 1);
    }
    wsPlace(deviceListView_.get(), l.deviceList);
    wsPlace(configurationView_.get(), l.configuration);
    wsPlace(previewPanel_.get(), l.preview);
    wsPlace(tabStrip_.get(), l.tabStrip);
    wsPlace(stripShadow_.get(), l.stripShadow);
    wsPlace(listShadow_.get(), l.listShadow);
    for (int i = 0; i < paneButtons_.getButtonCount(); ++i) {
        if (std::shared_ptr<ui::UIButton> button = paneButtons_.getButtonAt(i)) {
            wsPlace(button.get(), l.paneButtons[static_cast<std::size_t>(i)]);
        }
    }
    previewToggle_->setPosition(l.togglePosition);
}

void ProjectWorkspaceController::applyHiddenViews(std::uint32_t mask) {
    if (!headerBar_) {
        return;
    }
    deviceListView_->setHidden((mask & workspace::HV_DeviceList) != 0);
    configurationView_->setHidden((mask & workspace::HV_Configuration) != 0);
    previewPanel_->setHidden((mask & workspace::HV_Preview) != 0);
    tabStrip_->setHidden((mask & workspace::HV_TabStrip) != 0);
    stripShadow_->setHidden((mask & workspace::HV_TabStrip) != 0);
    previewToggle_->setHidden((mask & workspace::HV_PreviewToggle) != 0);
    listShadow_->setHidden((mask & workspace::HV_ListShadow) != 0);
    updateDeviceInfoShown();
}

void ProjectWorkspaceController::updateDeviceInfoShown() {
    deviceInfo_->setContentInsets({layout_.companionLeft, 0, layout_.companionRight, 10});
    deviceInfo_->setShown(previewOpen_ && (hiddenViews_ & workspace::HV_Preview) == 0);
}

void ProjectWorkspaceController::relayout(bool animated) {
    if (!isViewLoaded()) {
        return;
    }
    const UISize size = getView()->getSize();
    if (!animated) {
        layoutWorkspace(size);
        applyHiddenViews(hiddenViews_);
        return;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), 0.3f,
        [this, size](ui::UIAnimationController*) {
            applyHiddenViews(hiddenViews_ & workspace::HV_ListShadow);
            layoutWorkspace(size);
        },
        [this, alive](ui::UIAnimationResult result, ui::UIAnimationTrack*) {
            if (alive.alive() && result != ui::UIAnimationResult::EAS_Replaced) {
                applyHiddenViews(hiddenViews_);
            }
        },
        ui::UIEasing::CubicOut, 10, this, this);
}

void ProjectWorkspaceController::showPane(std::int32_t pane) {
    if (pane == pane_ || pane < workspace::P_DeviceList || pane > workspace::P_Preview) {
        return;
    }
    pane_ = pane;
    if (pane != workspace::P_DeviceList) {
        const bool wide = isViewLoaded() && getView()->getSize().width >= workspace::kWideLimit;
        previewOpen_ = pane == workspace::P_Preview || wide;
        if (previewToggle_) {
            previewToggle_->setOpen(previewOpen_);
        }
    }
    paneButtons_.selectButtonWithTag(pane, false, false);
    relayout(true);
}

void ProjectWorkspaceController::togglePreviewPanel() {
    const bool wasOpen = previewOpen_;
    previewOpen_ = !previewOpen_;
    if (previewToggle_) {
        previewToggle_->setOpen(previewOpen_);
    }
    if (wasOpen && pane_ == workspace::P_Preview && (hiddenViews_ & workspace::HV_TabStrip) == 0) {
        showPane(workspace::P_Configuration);
    } else if (!wasOpen && pane_ == workspace::P_Configuration) {
        showPane(workspace::P_Preview);
    } else {
        relayout(true);
    }
}

void ProjectWorkspaceController::onConfigurationPressed() {
    if (previewFloating_ && isViewLoaded() && getView()->getSize().width < workspace::kNarrowLimit) {
        showPane(workspace::P_Configuration);
    }
}

void ProjectWorkspaceController::showDeviceList() {
    if (pane_ == workspace::P_DeviceList) {
        return;
    }
    pane_ = workspace::P_DeviceList;
    paneButtons_.selectButtonWithTag(0, false, false);
    relayout(true);
}

void ProjectWorkspaceController::revealConfiguration(bool reveal) {
    if (!reveal) {
        return;
    }
    showPane(workspace::P_Configuration);
    if (isViewLoaded() && getView()->getSize().width >= workspace::kWideLimit && !previewOpen_) {
        togglePreviewPanel();
    }
}

void ProjectWorkspaceController::goBack() {
    if ((hiddenViews_ & workspace::HV_TabStrip) != 0 || pane_ == workspace::P_DeviceList) {
        leaveProject();
        return;
    }
    if (pane_ == workspace::P_Configuration) {
        showDeviceList();
    } else {
        showPane(workspace::P_Configuration);
    }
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
            updateHeaderTexts();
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

void ProjectWorkspaceController::showMessage(std::uint32_t mode, std::uint32_t kind, const char16_t* text,
                                             std::int32_t value, const project::Device* entry,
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
    if (addButton_) {
        addButton_->setHidden(adding_->screens() == nullptr);
    }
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
