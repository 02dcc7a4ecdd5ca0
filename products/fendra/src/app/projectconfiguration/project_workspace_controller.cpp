#include "projectconfiguration/project_workspace_controller.h"

#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_file_conflict_dialog.h"
#include "cloud/cloud_project_settings_dialog.h"
#include "common/app_root.h"
#include "common/modalworkflowbasedialog.h"
#include "common/standalone_calibration.h"
#include "common/user_settings.h"
#include "common/user_settings_keys.h"
#include "common/window_close_button.h"
#include "devicemanagement/adding/device_info_controller.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/device_list_controller.h"
#include "devicemanagement/device_management_controller.h"
#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/installtool/poe_saved_tools_screens.h"
#include "devicemanagement/wifi/model_wifi_link.h"
#include "devicemanagement/wifi/wifi_base_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wifi_info_view.h"
#include "export/export_root_controller.h"
#include "helper/conversion_helpers.h"
#include "imagesetup/live_view_controller.h"
#include "model/device_data.h"
#include "projectconfiguration/adding_device_screens.h"
#include "projectconfiguration/camera_wlan.h"
#include "projectconfiguration/preview_panel_toggle_button.h"
#include "projectconfiguration/project_config_controller.h"
#include "projectconfiguration/workspace_calibration_summary.h"
#include "projectconfiguration/workspace_popover_options.h"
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
#include <optional>
#include <string>

namespace {

// A cancel handler that runs `action` while the controller whose flag `alive` watches still lives.
auto wsCancelHandler(utils::AliveFlag::Watch alive, std::function<void()> action) {
    return [alive = std::move(alive), action = std::move(action)](ui::UIDialog*, const ui::UIEvent&) {
        if (alive.alive() && action) {
            action();
        }
    };
}

// A device record's configuration state while its camera answers in the local network.
constexpr std::uint32_t kWsCameraReached = 3;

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
constexpr UISize kWsAddCamerasMenuSize{400, 600};

UIColor wsSlate(std::uint32_t level) {
    return ui::shadeColor(ui::UIStyle::getCorporateColor(9), level);
}

void wsPlace(ui::UIView* view, const workspace::Frame& frame) {
    if (view != nullptr) {
        view->setPosition({frame.x, frame.y});
        view->setSize({frame.width, frame.height});
    }
}

std::u16string wsFormat(ui::TextId id, const char16_t* text, std::int32_t value, bool isText) {
    char16_t buffer[544] = {};
    if (isText) {
        utils::formatWideString(buffer, 544, ui::localized(id), text);
    } else {
        utils::formatWideString(buffer, 256, ui::localized(id), value);
    }
    return buffer;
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
        cameraWlan_ = wifiLink_;
        const utils::AliveFlag::Watch alive = alive_.watch();
        wifiLink_->module().setDisconnectFailureHandler([this, alive] {
            if (alive.alive()) {
                showWlanDisconnectFailedAlert();
            }
        });
    }
    model_ = std::make_unique<model::ProjectModel>(project, services_, this, wifiLink_.get(), environment);
    deviceManagement_ = std::make_shared<DeviceManagementController>(this, *model_);
    deviceManagement_->addCamerasAction = [this] { (void)showAddCameras(); };
    // The list's add button slides the menu in over the list; it closes when a camera is selected or
    // inserted, or with the toolbar's Back button.
    deviceManagement_->makeAddCamerasMenu = [this]() -> std::shared_ptr<ui::UIViewController> {
        if (!addingScreens_) {
            return nullptr;
        }
        const utils::AliveFlag::Watch alive = alive_.watch();
        return addingScreens_->makeStartMenu(
            *model_, *this, [] {},
            [this, alive](const char16_t* text) {
                if (alive.alive()) {
                    showNotification(text);
                }
            });
    };
    deviceManagement_->observeProjectSettings(notifications);
    deviceManagement_->addCamerasShown = [this] {
        const std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addMenuPopover_.lock();
        return popover != nullptr && popover->isPresented();
    };
    deviceManagement_->closeAddCameras = [this] {
        if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addMenuPopover_.lock()) {
            popover->dismiss(1);
        }
    };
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
    if (getAppRoot().wifi) {
        setInstallationTools(getAppRoot().wifi->tools.get());
    }
    if (cloudErrors_ != nullptr) {
        cloudErrors_->addListener(&ProjectWorkspaceController::cloudErrorListener, this);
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
    closeAddingScreen();
    storeLiveViewFrameOnClose();
    if (liveView_) {
        // The screen may outlive the workspace on the navigation stack; it no longer reaches the model.
        liveView_->snapshotTaken = {};
        liveView_->variantChanged = {};
    }
    if (configurationView_) {
        configurationView_->setEventHandler(nullptr);
    }
    unloadView();
    model_->prepareToClose();
    if (cloudErrors_ != nullptr) {
        cloudErrors_->removeListener(&ProjectWorkspaceController::cloudErrorListener, this);
    }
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
    addButton_->setHidden(addingScreens_ == nullptr);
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
        headerBar_->setTitle(ui::localized(ui::TextId::SingleCameraAssistantWs));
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

ui::UIPopoverOptions ProjectWorkspaceController::popoverOptionsSized(UISize size) const {
    ui::UIPopoverOptions options = popoverOptions_;
    options.contentSize = size;
    return options;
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

void ProjectWorkspaceController::storeLiveSnapshot(const LiveViewSnapshot& snapshot) {
    model::DeviceData* device = model_ ? model_->getSelectedDevice() : nullptr;
    if (device != nullptr && model_->isRegularProject()) {
        model_->saveSnapshot(device, static_cast<std::uint32_t>(snapshot.line), snapshot.time,
                             snapshot.image);
    }
}

void ProjectWorkspaceController::storeLiveViewFrameOnClose() {
    // Leaving the live view hands its own snapshot over; it is still shown only when the workspace goes
    // from under it (its navigation stack is taken down with both on it).
    if (!liveView_ || !model_->isRegularProject()) {
        return;
    }
    const std::int32_t state = liveView_->getCurrentState();
    if (state != ui::AS_WillAppear && state != ui::AS_DidAppear) {
        return;
    }
    LiveViewSnapshot snapshot;
    if (liveView_->takeSnapshot(snapshot)) {
        storeLiveSnapshot(snapshot);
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

void ProjectWorkspaceController::showAlert(const char16_t* title, const char16_t* message,
                                           std::uint32_t buttons, int kind, std::function<void()> onOk,
                                           std::function<void()> onCancel) {
    auto alert =
        std::make_shared<ui::UIAlertDialog>(title, message, buttons, kind, ui::UIDialog::kCheckboxNone);
    const utils::AliveFlag::Watch alive = alive_.watch();
    alert->okHandler = [alive, onOk](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (alive.alive() && onOk) {
            onOk();
        }
    };
    alert->cancelHandler = wsCancelHandler(alive, std::move(onCancel));
    alert->show(false);
}

void ProjectWorkspaceController::showNotification(const char16_t* text) {
    if (services_.showNotice) {
        services_.showNotice(text, ui::IUINotificationCenter::kDefaultDuration, 2);
        return;
    }
    ui::UIViewManager* manager = wsManager();
    if (ui::IUINotificationCenter* center = manager != nullptr ? manager->getNotificationCenter() : nullptr) {
        center->showNotification(text, 2, -1);
    }
}

void ProjectWorkspaceController::showDuplicateAlert(const std::uint8_t* mac) {
    std::uint8_t copy[6];
    std::memcpy(copy, mac, sizeof copy);
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::CameraMacAddressAlreadyUsed),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::ShowCameraWs));
    const utils::AliveFlag::Watch alive = alive_.watch();
    alert->okHandler = [this, alive, copy](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (!alive.alive()) {
            return;
        }
        if (model::DeviceData* device = model_->findDeviceByMac(copy, model::DCV_StoredValue)) {
            showDeviceList();
            model_->selectDevice(device);
        }
    };
    alert->show(false);
}

void ProjectWorkspaceController::showMessage(std::uint32_t mode, std::uint32_t kind, const char16_t* text,
                                             std::int32_t value, const project::Device* entry,
                                             model::AnswerCompletion completion) {
    if (mode == 0) {
        if (kind == 0 && text != nullptr) {
            showNotification(wsFormat(ui::TextId::CameraDeletedCloudDeviceRunning, text, 0, true).c_str());
        } else if (kind == 6) {
            showNotification(wsFormat(ui::TextId::SnapshotOfLineWasCreated, nullptr, value, false).c_str());
        }
        return;
    }
    if (mode != 1) {
        return;
    }
    constexpr std::uint32_t kOk = ui::UIDialog::kButtonOk;
    constexpr std::uint32_t kOkCancel = ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel;
    switch (kind) {
    case 0:
        showAlert(ui::localized(ui::TextId::Attention),
                  ui::localized(ui::TextId::FileDeletedCloudAboutClosed), kOk, ui::UIAlertDialog::kWarning,
                  [completion] {
                      if (completion) {
                          completion(1);
                      }
                  });
        break;
    case 1:
        showAlert(ui::localized(ui::TextId::Attention),
                  ui::localized(ui::TextId::ProjectDeletedCloudAboutClosed), kOk, ui::UIAlertDialog::kWarning,
                  [this, completion] {
                      if (completion) {
                          completion(2);
                      }
                      leaveProject();
                  });
        break;
    case 2:
        showAlert(ui::localized(ui::TextId::Attention),
                  ui::localized(ui::TextId::ProjectNotMatchingCorresponding), kOkCancel,
                  ui::UIAlertDialog::kWarning, [this] { leaveProject(); });
        break;
    case 3:
    case 4: {
        const bool update = kind == 3;
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(update ? ui::TextId::ProjectUpdate : ui::TextId::AppUpdateRequired),
            ui::localized(update ? ui::TextId::ProjectSettingsWereUpdated
                                 : ui::TextId::ProjectUsesFeaturesOnlyAvailable),
            kOk, ui::UIAlertDialog::kInformation, ui::UIDialog::kCheckboxNone);
        alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Leave));
        const utils::AliveFlag::Watch alive = alive_.watch();
        alert->okHandler = [this, alive](ui::UIDialog* dialog, const ui::UIEvent&) {
            dialog->dismiss();
            if (alive.alive()) {
                leaveProject();
            }
        };
        alert->show(false);
        break;
    }
    case 5:
        showCloudErrors(entry != nullptr ? entry->id : sys::uuid_t{}, completion);
        break;
    case 7:
        if (entry != nullptr) {
            showDuplicateAlert(entry->macAddress);
        }
        break;
    default:
        break;
    }
}

void ProjectWorkspaceController::askLoginPassword(model::TextCompletion completion) {
    auto dialog = std::make_shared<ui::UIAuthenticationDialog>();
    dialog->setUserName(u"service");
    const utils::AliveFlag::Watch alive = alive_.watch();
    dialog->okHandler = [alive, completion](ui::UIDialog* owner, const ui::UIEvent&) {
        auto* auth = static_cast<ui::UIAuthenticationDialog*>(owner);
        if (alive.alive() && completion) {
            const char16_t* entered = auth->passwordField->getText();
            const std::size_t units = std::char_traits<char16_t>::length(entered);
            std::string utf8(units * 3 + 1, '\0');
            const std::size_t bytes =
                utils::convertUtf16ToUtf8(entered, units * 2, utf8.data(), utf8.size() - 1);
            utf8.resize(bytes);
            completion(utf8.c_str());
            std::fill(utf8.begin(), utf8.end(), '\0');
        }
        owner->dismiss();
    };
    dialog->show(false);
}

void ProjectWorkspaceController::askTurnOffWlan(model::DeviceData*, model::AnswerCompletion completion) {
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::DisableWlanWs), ui::localized(ui::TextId::WouldLikeDisableWlanCapability),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Disable));
    alert->setButtonTitle(ui::UIDialog::DDB_Cancel, ui::localized(ui::TextId::KeepEnabled));
    alert->okHandler = [completion](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (completion) {
            completion(1);
        }
    };
    alert->cancelHandler = [completion](ui::UIDialog*, const ui::UIEvent&) {
        if (completion) {
            completion(0);
        }
    };
    alert->show(false);
}

void ProjectWorkspaceController::showHint(model::HintKind, std::function<void()> doNotShowAgain,
                                          std::function<void()> confirm) {
    (void)doNotShowAgain;
    showAlert(ui::localized(ui::TextId::Hint), nullptr, ui::UIDialog::kButtonOk,
              ui::UIAlertDialog::kInformation, std::move(confirm));
}

void ProjectWorkspaceController::askToApplyDefaults(std::function<void()> onOk) {
    showAlert(ui::localized(ui::TextId::ProjectSettings),
              ui::localized(ui::TextId::ApplyNewDefaultSettingsExisting),
              ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kInformation,
              std::move(onOk));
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
    if (services_.deviceManager == nullptr || services_.videoManager == nullptr ||
        getNavigation() == nullptr) {
        return;
    }
    if (!liveView_) {
        LiveViewServices live;
        live.mainQueue = services_.mainQueue;
        live.deviceManager = services_.deviceManager;
        live.videoManager = services_.videoManager;
        live.videoViewServices.imageProcessing = services_.imageProcessing;
        live.videoViewServices.convert = services_.imageConvert;
        live.videoViewServices.dewarp = services_.imageDewarp;
        live.appState = services_.appState;
        live.runLoop = services_.runLoop;
        if (UserSettings* settings = getAppRoot().userSettings.get()) {
            liveViewKeys_ = std::make_unique<UserSettingsKeys>(*settings);
            live.userSettings = liveViewKeys_.get();
            live.liveStreamKind = settings->getVideoFormat();
        }
        liveView_ = std::make_shared<LiveViewController>(live);
        // A variant write restarts the camera: the project waits for it to come back.
        liveView_->variantChanged = [this](bool) {
            if (model::DeviceData* device = model_ ? model_->getSelectedDevice() : nullptr) {
                model_->waitForRebootingDevice(device, 40);
            }
        };
        liveView_->snapshotTaken = [this](const LiveViewSnapshot& snapshot) { storeLiveSnapshot(snapshot); };
    }
    video::NetworkAccess access;
    access.init();
    LiveViewConnectOptions connect;
    connect.line = options.line != 0 ? static_cast<std::int32_t>(options.line) : 1;
    if (net::parseIPv4Address(address.host.c_str(), access.ipv4, net::kIPv4HostAddress)) {
        access.httpPort = address.port;
    } else {
        // A camera known by its name is reached through the host text.
        std::snprintf(access.remoteHost, sizeof access.remoteHost, "%s", address.host.c_str());
        access.remoteHttpPort = address.port;
        connect.kind = 1;
    }
    std::snprintf(access.user, sizeof access.user, "%s", address.user.c_str());
    std::snprintf(access.password, sizeof access.password, "%s", address.password.c_str());
    const auto& stacked = getNavigation()->getViewControllers();
    if (std::find(stacked.begin(), stacked.end(), liveView_) == stacked.end()) {
        getNavigation()->pushViewController(liveView_, 2, nullptr, false);
    }
    liveView_->setFormatRestrictions(0);
    liveView_->connectDevice(access, connect);
    liveView_->startVideo(0);
}
void ProjectWorkspaceController::openLineEntry(std::uint32_t number) {
    showCalibration(number);
}

// ---- calibration

namespace {

// The leave button's glyph and the "Done" text of the calibration's header.
constexpr char16_t kWsCalibrationLeaveGlyph[] = u"\uE0A0";

} // namespace

std::shared_ptr<CaRootViewController> ProjectWorkspaceController::showCalibration(std::uint32_t line) {
    model::DeviceData* device = model_ ? model_->getSelectedDevice() : nullptr;
    if (device == nullptr || calibration_ || getNavigation() == nullptr || services_.io == nullptr ||
        services_.mainQueue == nullptr || services_.deviceManager == nullptr ||
        services_.videoManager == nullptr) {
        return nullptr;
    }
    line = line != 0 ? line : 1;
    const CaAppContext context = makeCalibrationAppContext(services_);

    calibrationOptions_ = std::make_unique<CaLaunchOptions>();
    CaLaunchOptions& options = *calibrationOptions_;
    options.embedded = 1;
    options.menuItems = 3;
    options.showLanding = 0;
    options.backText = kWsCalibrationLeaveGlyph;
    options.doneText = ui::localized(ui::TextId::DoneWsCalibration);
    options.dividerStyle = 2;
    const utils::AliveFlag::Watch alive = alive_.watch();
    options.onFinished = [this, alive](const CaProjectDataInfo* info) {
        if (alive.alive()) {
            onCalibrationFinished(info);
        }
    };
    options.onSaved = [this, alive](const char* path) {
        if (alive.alive() && path != nullptr) {
            calibrationSaved_ = path;
        }
    };
    // The project's password, or nothing when it does not fit.
    options.providePassword = [this, alive](std::uint8_t* buffer, std::uint32_t capacity) -> std::uint32_t {
        if (!alive.alive() || buffer == nullptr) {
            return 0;
        }
        const char* password = model_->getProject().password;
        const std::size_t length = strnlen(password, sizeof model_->getProject().password);
        if (length > capacity) {
            return 0;
        }
        std::memcpy(buffer, password, length);
        return static_cast<std::uint32_t>(length);
    };

    std::shared_ptr<CaRootViewController> controller = createCaRootViewController(context, &options);
    if (!controller) {
        return nullptr;
    }
    calibration_ = controller;
    calibrationDevice_ = device->id();
    calibrationLine_ = line;
    calibrationSaved_.clear();
    getNavigation()->pushViewController(controller, 2, nullptr, false);

    CaCameraEntry entry;
    if (const char16_t* name = device->getCameraName(0); name != nullptr) {
        entry.name = name;
        if (entry.name.size() > 127) {
            entry.name.resize(127);
        }
    }
    if (const std::uint8_t* mac = device->getMacAddress(0); mac != nullptr) {
        std::memcpy(entry.mac, mac, sizeof entry.mac);
    }
    entry.videoInput = line;
    if (UserSettings* settings = getAppRoot().userSettings.get()) {
        // "Single frame (JPEG)": the calibration takes full-resolution pictures.
        entry.preferFullResolution = settings->getVideoFormat() == 1 ? 1 : 0;
    }
    std::string file;
    project::Project& record = model_->getProject();
    if (record.getItemPath(CloudFileName::FIT_CalibrationProject, calibrationDevice_,
                           static_cast<std::int32_t>(line), file) &&
        file.size() < sizeof entry.projectFile) {
        std::memcpy(entry.projectFile, file.c_str(), file.size() + 1);
    }
    // A URL that does not fit is left out: the calibration then opens only a saved project.
    char url[sizeof entry.address];
    if (device->buildDeviceUrl(url, sizeof url, true) && std::strlen(url) + 1 < sizeof url) {
        std::memcpy(entry.address, url, sizeof url);
    }
    explicit_bzero(url, sizeof url);
    // Online only while the camera answers in the local network (the record's configuration state 3); the
    // connection state compares the project with the camera and is 10 or 11 for a reached, configured one.
    entry.offline = device->getConfigurationState() == kWsCameraReached ? 0 : 1;
    std::shared_ptr<ui::UIViewController> base = controller;
    CaRootViewController::openCameraEntry(base, entry);
    explicit_bzero(entry.address, sizeof entry.address);
    return controller;
}

void ProjectWorkspaceController::onCalibrationFinished(const CaProjectDataInfo* info) {
    if (getNavigation() != nullptr && calibration_ &&
        getNavigation()->getTopViewController() == calibration_) {
        getNavigation()->popViewController(2, nullptr);
    }
    // The navigation stack holds the controller until its pop has run.
    calibration_.reset();
    calibrationOptions_.reset();
    std::string saved;
    saved.swap(calibrationSaved_);
    std::error_code error;
    if (info == nullptr || saved.empty() || !std::filesystem::is_regular_file(saved, error)) {
        return;
    }
    project::Project& record = model_->getProject();
    project::CalibrationProjectEntry* entry =
        record.findCalibrationProject(calibrationDevice_, static_cast<std::int32_t>(calibrationLine_));
    if (entry == nullptr) {
        project::CalibrationProjectEntry added;
        added.id = calibrationDevice_;
        added.line = static_cast<std::int32_t>(calibrationLine_);
        record.calibrationProjects.push_back(std::move(added));
        entry = &record.calibrationProjects.back();
    }
    entry->filePath = saved;
    project::fillWorkspaceCalibrationSummary(entry->summary, *info);
    entry->loaded = 1;
    record.notifyItemWritten(saved.c_str());
    model::DeviceData* device = model_->getSelectedDevice();
    if (device != nullptr && device->id() == calibrationDevice_) {
        model_->readConfiguration(device);
    }
}
void ProjectWorkspaceController::disconnectWlan(std::uint32_t, std::uint32_t, std::int32_t) {}

// ---- adding cameras

bool ProjectWorkspaceController::checkCameraWlanConnection(std::function<void()> pending,
                                                           std::function<void()> cancelled) {
    if (!cameraWlan_ || !cameraWlan_->isOnCameraAccessPoint()) {
        return false;
    }
    std::u16string name = cameraWlan_->networkName();
    if (name.size() > 255) {
        name.resize(255);
    }
    const std::u16string message = ui::formatLocalizedString(ui::TextId::CurrentlyConnectedCamera, name);
    auto alert =
        std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::ActiveConnection), message.c_str(),
                                            ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel,
                                            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::DisconnectWs));
    const utils::AliveFlag::Watch alive = alive_.watch();
    std::shared_ptr<CameraWlan> wlan = cameraWlan_;
    alert->okHandler = [alive, wlan, pending](ui::UIDialog* dialog, const ui::UIEvent&) {
        // A request that cannot be made leaves the question open.
        if (!wlan->disconnect()) {
            return;
        }
        dialog->dismiss();
        if (alive.alive() && pending) {
            pending();
        }
    };
    alert->cancelHandler = wsCancelHandler(alive, std::move(cancelled));
    alert->show(false);
    return true;
}

void ProjectWorkspaceController::showWlanDisconnectFailedAlert() {
    if (!hintKeys_) {
        if (UserSettings* settings = getAppRoot().userSettings.get()) {
            hintKeys_ = std::make_unique<UserSettingsKeys>(*settings);
        }
    }
    sys::uuid_t key{};
    sys::parseUUID(&key, kDisconnectFailedKey);
    if (hintKeys_ && hintKeys_->hasKey(key)) {
        return;
    }
    const bool camera = cameraWlan_ && cameraWlan_->isCameraConnection();
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(camera ? ui::TextId::DisconnectingWlanCameraFailed
                             : ui::TextId::DisconnectingWlanNetworkFailed),
        ui::localized(camera ? ui::TextId::DisconnectingCameraFailsIf
                             : ui::TextId::DisconnectingNetworkFailsIf),
        ui::UIDialog::kButtonOk, ui::UIAlertDialog::kInformation, ui::UIDialog::kCheckboxDoNotShowAgain);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::CloseWifiConnect));
    // The keys outlive the alert only while the workspace does.
    const utils::AliveFlag::Watch alive = alive_.watch();
    model::IUserSettings* keys = hintKeys_.get();
    alert->decisionHandler = [alive, keys, key](ui::UIDialog*, int button) {
        if (button == ui::UIDialog::DDB_OK && keys != nullptr && alive.alive()) {
            keys->storeKey(key);
        }
    };
    alert->show(false);
}

void ProjectWorkspaceController::startFlow(std::function<void()>& pending, std::function<void()> flow,
                                           bool checkWlan) {
    pending = std::move(flow);
    if (checkWlan && checkCameraWlanConnection(pending, nullptr)) {
        return; // runs once the user has left the camera's access point
    }
    std::function<void()> run = pending;
    run();
}

void ProjectWorkspaceController::presentAddingScreen(const std::shared_ptr<ModalWorkflowController>& screen,
                                                     std::function<void()> onClose,
                                                     std::int32_t messageAreaMode) {
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(screen, 3, messageAreaMode);
    const utils::AliveFlag::Watch alive = alive_.watch();
    dialog->cancelHandler = [this, alive, onClose] {
        if (alive.alive()) {
            closeAddingScreen();
            if (onClose) {
                onClose();
            }
        }
    };
    const ui::UIPopoverOptions options = popoverOptionsSized({800, 800});
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(dialog, &options);
    addingDialog_ = dialog;
    addingPopover_ = popover;
    popover->present(false);
}

void ProjectWorkspaceController::showExport() {
    ExportScreenContext context = makeExportScreenContext(model_->getProject(), services_.io);
    context.openAccountSettings = cloudContext.openAccountSettings;
    auto root = std::make_shared<ExportRootController>(std::move(context));
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(root, 3, 1);
    exportDialog_ = dialog;
    presentClosableDialog(dialog, {800, 800}, exportPopover_);
}

void ProjectWorkspaceController::presentClosableDialog(
    const std::shared_ptr<ModalWorkflowBaseDialog>& dialog, UISize size,
    std::weak_ptr<ui::UIPopoverController_Deprecated>& slot) {
    std::weak_ptr<ui::UIPopoverController_Deprecated>* popoverSlot = &slot;
    const utils::AliveFlag::Watch alive = alive_.watch();
    dialog->cancelHandler = [alive, popoverSlot] {
        if (!alive.alive()) {
            return;
        }
        if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = popoverSlot->lock()) {
            popover->dismiss(1);
        }
    };
    const ui::UIPopoverOptions options = popoverOptionsSized(size);
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(dialog, &options);
    slot = popover;
    popover->present(false);
}

void ProjectWorkspaceController::setInstallationTools(devicemanagement::PoeDeviceManager* tools) {
    if (tools_ != nullptr && tools_->configDelegate() == configurationRoot_.get()) {
        tools_->setConfigDelegate(nullptr);
    }
    tools_ = tools;
    deviceManagement_->setPoeDataSource(tools_);
    if (tools_ != nullptr) {
        if (!toolKeys_) {
            if (UserSettings* settings = getAppRoot().userSettings.get()) {
                toolKeys_ = std::make_unique<UserSettingsKeys>(*settings);
            }
        }
        configurationRoot_->setPoeServices(services_.discovery, services_.mainQueue, toolKeys_.get());
        tools_->setConfigDelegate(configurationRoot_.get());
    } else {
        configurationRoot_->setPoeDataSource(nullptr);
    }
}

void ProjectWorkspaceController::showInstallationTools() {
    if (tools_ == nullptr) {
        return;
    }
    auto list = std::make_shared<devicemanagement::PoeDevicesPersistenceListController>(tools_);
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(list, 3, 1);
    dialog->setBarResizing(ModalWorkflowBarResizing::Fit, 200);
    toolsDialog_ = dialog;
    presentClosableDialog(dialog, {500, 800}, toolsPopover_);
}

void ProjectWorkspaceController::setAddingDeviceScreens(std::shared_ptr<AddingDeviceScreens> screens) {
    addingScreens_ = std::move(screens);
    if (addButton_) {
        addButton_->setHidden(addingScreens_ == nullptr);
    }
    deviceManagement_->addCamerasMenuAvailable();
}

std::shared_ptr<ui::UIViewController> ProjectWorkspaceController::showAddCameras() {
    if (!addingScreens_) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    std::shared_ptr<ui::UIViewController> menu = addingScreens_->makeStartMenu(
        *model_, *this,
        [this, alive] {
            if (!alive.alive()) {
                return;
            }
            if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addMenuPopover_.lock()) {
                if (popover->isPresented()) {
                    popover->dismiss(1);
                }
            }
        },
        [this, alive](const char16_t* text) {
            if (alive.alive()) {
                showNotification(text);
            }
        });
    if (!menu) {
        return nullptr;
    }
    const ui::UIPopoverOptions options = popoverOptionsSized(kWsAddCamerasMenuSize);
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(menu, &options);
    addMenuPopover_ = popover;
    popover->present(false);
    return menu;
}

void ProjectWorkspaceController::closeAddingScreen() {
    if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addingPopover_.lock()) {
        if (popover->isPresented()) {
            popover->dismiss(1);
        }
    }
}

void ProjectWorkspaceController::showDuplicateOfText(const std::u16string& text) {
    std::uint8_t mac[6] = {};
    if (helper::parseMacAddressLoose(text.c_str(), mac)) {
        showDuplicateAlert(mac);
    }
}

AddingDeviceScreens::ScanResults
ProjectWorkspaceController::scanResultsHandler(model::ScanCompletion completion) {
    const utils::AliveFlag::Watch alive = alive_.watch();
    return [this, alive, completion](const std::vector<std::u16string>& results) {
        if (!alive.alive()) {
            return;
        }
        closeAddingScreen();
        // Only a single result can name the camera that is already in the project.
        if (completion && completion(results) == 1 && results.size() == 1) {
            showDuplicateOfText(results[0]);
        }
    };
}

void ProjectWorkspaceController::scanQrCode(std::int32_t mode, model::ScanCompletion completion,
                                            bool skipWlanCheck) {
    startFlow(
        pendingQrScan_,
        [this, mode, completion] {
            if (!addingScreens_) {
                return;
            }
            std::shared_ptr<ModalWorkflowController> screen =
                addingScreens_->makeQrCodeScan(*model_, mode, scanResultsHandler(completion));
            if (screen) {
                // The scan reports what it sees in the frame's message area.
                presentAddingScreen(screen, nullptr, 1);
            }
        },
        !skipWlanCheck);
}

void ProjectWorkspaceController::scanNetwork(std::int32_t mode, std::int32_t option,
                                             model::ScanCompletion completion) {
    startFlow(
        pendingNetworkScan_,
        [this, mode, option, completion] {
            if (!addingScreens_) {
                return;
            }
            // The periodic checks of the cameras rest while the scan is open.
            const utils::AliveFlag::Watch alive = alive_.watch();
            auto resume = [this, alive] {
                if (alive.alive()) {
                    model_->setConnectionManagerFlags(1, true);
                }
            };
            AddingDeviceScreens::ScanResults results = scanResultsHandler(completion);
            std::shared_ptr<ModalWorkflowController> screen = addingScreens_->makeNetworkScan(
                *model_, mode == 1, option & 1, [results, resume](const std::vector<std::u16string>& found) {
                    results(found);
                    resume();
                });
            if (screen) {
                model_->setConnectionManagerFlags(1, false);
                presentAddingScreen(screen, resume);
            }
        },
        true);
}

void ProjectWorkspaceController::searchByIpAddress(std::int32_t mode, model::DeviceCompletion completion,
                                                   const char16_t* preset) {
    const utils::AliveFlag::Watch alive = alive_.watch();
    const std::u16string presetText = preset != nullptr ? std::u16string(preset) : std::u16string();
    const bool hasPreset = preset != nullptr;
    startFlow(
        pendingSearchByIp_,
        [this, alive, mode, completion, presetText, hasPreset] {
            if (!addingScreens_) {
                return;
            }
            std::shared_ptr<ModalWorkflowController> screen = addingScreens_->makeAddressSearch(
                *model_, mode, hasPreset ? presetText.c_str() : nullptr,
                [this, alive, completion](model::DeviceData* device) {
                    if (!alive.alive()) {
                        return;
                    }
                    closeAddingScreen();
                    // The MAC address is taken before the completion may change the device.
                    std::uint8_t mac[6] = {};
                    if (device != nullptr) {
                        if (const std::uint8_t* retrieved = device->getMacAddress(4)) {
                            std::memcpy(mac, retrieved, sizeof(mac));
                        }
                    }
                    if (completion && completion(device) == 1) {
                        showDuplicateAlert(mac);
                    }
                });
            if (screen) {
                presentAddingScreen(screen, nullptr);
            }
        },
        true);
}

void ProjectWorkspaceController::importDeviceList(
    std::function<void(std::int32_t added, std::int32_t skipped, std::int32_t failed)> completion) {
    if (!addingScreens_) {
        return;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    std::shared_ptr<ModalWorkflowController> screen = addingScreens_->makeDeviceListImport(
        *model_, [this, alive, completion](std::int32_t added, std::int32_t skipped, std::int32_t failed) {
            if (!alive.alive()) {
                return;
            }
            closeAddingScreen();
            if (completion) {
                completion(added, skipped, failed);
            }
        });
    if (screen) {
        presentAddingScreen(screen, nullptr);
    }
}

void ProjectWorkspaceController::showFileConflict(const project::Device& local, const project::Device& remote,
                                                  model::AnswerCompletion completion) {
    auto dialog = std::make_shared<CloudFileConflictDialog>(
        UISize{600, 480}, CloudFileConflictDialog::DeviceFileConflict(local, remote));
    const utils::AliveFlag::Watch alive = alive_.watch();
    dialog->onResolved = [alive, completion](int code) {
        if (alive.alive() && completion) {
            // The model keeps the local file for 0 and takes the cloud file for 1.
            completion(code == CloudFileConflictDialog::kResolutionKeepLocal ? 0 : 1);
        }
    };
    conflictDialog_ = dialog;
    dialog->show(false);
}

std::shared_ptr<CloudProjectSettingsDialog> ProjectWorkspaceController::showCloudStatus() {
    if (cloudErrors_ == nullptr || model_->isSingleCameraProject()) {
        return nullptr;
    }
    CloudProjectSettingsContext context = cloudContext;
    context.errors = cloudErrors_;
    if (context.projects == nullptr) {
        context.projects = getProjectsManager();
    }
    auto dialog = std::make_shared<CloudProjectSettingsDialog>(model_->getProject(), context);
    const sys::uuid_t project = model_->getProject().info_.id;
    const utils::AliveFlag::Watch alive = alive_.watch();
    dialog->onAction = [this, alive, project](std::int32_t index) {
        if (alive.alive()) {
            resolveCloudError(project, index, conflictFollowUp(index));
        }
    };
    dialog->onRedownload = [this, alive] {
        if (alive.alive()) {
            leaveProject();
        }
    };
    dialog->setPresentationStyle(2);
    cloudSettingsDialog_ = dialog;
    dialog->show(false);
    return dialog;
}

// The error names the conflicted file by its path (the copy downloaded beside the project). The conflict
// can be settled only while the project still holds the cloud version of that file; the two versions are
// looked up again when the follow-up runs.
std::function<void(std::int32_t)> ProjectWorkspaceController::conflictFollowUp(std::int32_t index) {
    if (cloudErrors_ == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= cloudErrors_->getErrors().size()) {
        return nullptr;
    }
    const CloudErrorEntry& entry = cloudErrors_->getError(index);
    if (entry.code != 15) {
        return nullptr;
    }
    const sys::uuid_t file = project::cloudFileNameFromFilePath(entry.path.c_str()).id;
    if (project::findRemoteFileActionByFileId(model_->getProject(), file, project::FRA_FileReplaced) ==
        nullptr) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    return [this, alive, file](std::int32_t answer) {
        if (answer != 0 || !alive.alive()) {
            return;
        }
        const project::Device* local = model_->findProjectEntry(file);
        const project::RemoteFileActionDesc* cloud =
            project::findRemoteFileActionByFileId(model_->getProject(), file, project::FRA_FileReplaced);
        if (local != nullptr && cloud != nullptr) {
            // Copies: the model changes its lists while it shows the conflict.
            const project::Device localCopy = *local;
            const project::Device cloudCopy = cloud->device;
            model_->showFileConflict(localCopy, cloudCopy);
        }
    };
}

// The completion is the caller's: a camera conflict picked in the list hands it 0 (the model then opens the
// conflict dialog).
std::shared_ptr<CloudErrorDialog>
ProjectWorkspaceController::showCloudErrors(const sys::uuid_t& device, model::AnswerCompletion completion) {
    if (cloudErrors_ == nullptr) {
        return nullptr;
    }
    const sys::uuid_t project = model_->getProject().info_.id;
    CloudErrorFilter filter;
    filter.projectUUID = project;
    filter.itemUUID = device;
    filter.groups = kCloudErrorGroupGlobal | kCloudErrorGroupProject;
    filter.itemMode = true;
    filter.actionsEnabled = true;
    auto dialog = std::make_shared<CloudErrorDialog>(cloudErrors_, filter);
    dialog->setListTitle(ui::localized(ui::TextId::DropboxSynchronizationErrors));
    const utils::AliveFlag::Watch alive = alive_.watch();
    // Held apart: the dialog's handler has room for little more than the workspace and the project.
    auto answer = std::make_shared<model::AnswerCompletion>(std::move(completion));
    dialog->onAction = [this, alive, project, answer](std::int32_t index) {
        if (alive.alive()) {
            resolveCloudError(project, index, *answer);
        }
    };
    errorDialog_ = dialog;
    dialog->show(false);
    return dialog;
}

// ---- cloud errors

void ProjectWorkspaceController::cloudErrorListener(void* userData, const CloudErrorEvent* event) {
    if (userData != nullptr && event != nullptr) {
        static_cast<ProjectWorkspaceController*>(userData)->onCloudErrorEvent(*event);
    }
}

void ProjectWorkspaceController::onCloudErrorEvent(const CloudErrorEvent& event) {
    if (event.kind != CEK_ErrorAdded || event.entry == nullptr) {
        return;
    }
    const CloudErrorEntry& entry = *event.entry;
    const sys::uuid_t& project = model_->getProject().info_.id;
    const sys::uuid_t nil{};
    if (entry.projUUID != project && entry.projUUID != nil) {
        return;
    }
    std::optional<ui::TextId> text;
    switch (entry.code) {
    case 3:
        text = ui::TextId::AppsDropboxAuthorizationInvalid;
        break;
    case 4:
        text = ui::TextId::ProjectsCloudSynchronizationFile;
        break;
    case 6:
        text = ui::TextId::ProjectsSynchronizationFile;
        break;
    case 11:
        text = ui::TextId::DropboxNotReachable;
        break;
    case 15:
        text = entry.itemUUID == project ? ui::TextId::AProjectConflictHasBeenDetected
                                         : ui::TextId::ACameraConflictHasBeenDetected;
        break;
    case 16:
        text = ui::TextId::ThereNotEnoughStorageSpaceCloud;
        break;
    default:
        break;
    }
    if (text) {
        showNotification(ui::localized(*text));
    }
}

void ProjectWorkspaceController::resolveCloudError(const sys::uuid_t& project, std::int32_t index,
                                                   std::function<void(std::int32_t)> completion) {
    if (cloudErrors_ == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= cloudErrors_->getErrors().size()) {
        return;
    }
    // A copy: removing the entry below invalidates the list's storage.
    const CloudErrorEntry entry = cloudErrors_->getError(index);
    const bool itemConflict = entry.code == 15 && !(entry.itemUUID == project);
    if (itemConflict) {
        if (completion) {
            completion(0);
        }
        return;
    }
    if (entry.code == 4 || entry.code == 5 || entry.code == 6 || entry.code == 15) {
        leaveProject(std::make_shared<CloudTransitionData>(index));
        return;
    }
    CloudErrorEvent event;
    event.kind = CEK_ActionRequested;
    event.entry = &entry;
    cloudErrors_->notifyListeners(event);
    if (isItemCloudError(entry.code)) {
        cloudErrors_->removeItemError(entry.projUUID, entry.itemUUID, entry.code);
    } else {
        cloudErrors_->removeProjectErrorsWithCode(entry.projUUID, entry.code);
    }
}

void ProjectWorkspaceController::leaveProjectWithProjectError() {
    if (cloudErrors_ == nullptr) {
        return;
    }
    const sys::uuid_t& project = model_->getProject().info_.id;
    const std::vector<CloudErrorEntry>& errors = cloudErrors_->getErrors();
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i].projUUID == project && errors[i].itemUUID == project) {
            leaveProject(std::make_shared<CloudTransitionData>(static_cast<std::int32_t>(i)));
            return;
        }
    }
}

DeviceListController* ProjectWorkspaceController::getDeviceList() const {
    return deviceManagement_ ? deviceManagement_->getDeviceList() : nullptr;
}

void ProjectWorkspaceController::endDeviceListEditing() {
    if (deviceManagement_) {
        deviceManagement_->endListEditing();
    }
}

// ---- adding a camera over its own access point

// The flow's QR scan: the scan step goes onto the flow's own dialog and, with the first label read, leaves
// it again for the step that asked.
devicemanagement::WifiQrScanProvider ProjectWorkspaceController::wlanQrScan() {
    const utils::AliveFlag::Watch alive = alive_.watch();
    return [this, alive](devicemanagement::WifiQrScanResults done) {
        if (!alive.alive() || !addingScreens_) {
            return;
        }
        std::shared_ptr<ModalWorkflowBaseDialog> dialog = addingDialog_.lock();
        if (!dialog) {
            return;
        }
        std::weak_ptr<ModalWorkflowBaseDialog> flow = dialog;
        std::shared_ptr<ModalWorkflowController> scan = addingScreens_->makeQrCodeScan(
            *model_, 1, [flow, done](const std::vector<std::u16string>& texts) {
                std::shared_ptr<ModalWorkflowBaseDialog> shown = flow.lock();
                if (!shown) {
                    return;
                }
                shown->popViewController(1);
                if (done) {
                    done(texts);
                }
            });
        if (!scan) {
            return;
        }
        scan->baseDialog_ = dialog.get();
        dialog->pushViewController(scan, 1);
    };
}

void ProjectWorkspaceController::addWlanCamera(std::int32_t mode, const model::AccessPointRecord& record,
                                               model::WlanCompletion completion) {
    if (!wifiLink_) {
        return;
    }
    devicemanagement::ConnectionModule_Wifi& module = wifiLink_->module();
    const int radio = module.getRadioState();
    if (radio != 2) {
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::NoWlanIsAvailable),
            ui::localized(radio == 0 ? ui::TextId::TheSystemDoesNotHaveAWlanAdapter
                                     : ui::TextId::WlanDisabledSystemSettingsEnable),
            ui::UIDialog::kButtonOk, ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
        alert->show(false);
        return;
    }
    devicemanagement::WifiCameraSelection selection;
    std::memcpy(selection.cameraMac, record.mac, sizeof selection.cameraMac);
    std::memcpy(selection.name, record.networkName, sizeof selection.name);
    std::memcpy(selection.passphraseText, record.passphrase, sizeof selection.passphraseText);
    static constexpr std::uint8_t kWsNoMac[6] = {};
    selection.connectDirectly = mode == 0 && std::memcmp(record.mac, kWsNoMac, 6) != 0 ? 1 : 0;
    const std::uint32_t options = mode == 2 ? devicemanagement::kWifiFlowSelectOnly
                                  : mode == 1 && model_->isRegularProject()
                                      ? devicemanagement::kWifiFlowOfferImport
                                      : 0;
    const utils::AliveFlag::Watch alive = alive_.watch();
    auto done = [this, alive, completion](const devicemanagement::WifiCameraSelection& chosen,
                                          std::int32_t code) {
        if (!alive.alive()) {
            return;
        }
        closeAddingScreen();
        std::uint8_t mac[6];
        std::memcpy(mac, chosen.cameraMac, sizeof mac);
        const auto flags = static_cast<std::uint32_t>(code);
        if (completion && completion(mac, flags) == 1 && (flags & 4) == 0) {
            showDuplicateAlert(mac);
        }
    };
    auto screen = std::make_shared<devicemanagement::WifiBaseController>(*model_, module, wlanQrScan(),
                                                                         selection, std::move(done), options);
    std::memset(selection.passphraseText, 0, sizeof selection.passphraseText);
    presentAddingScreen(screen, nullptr, 1);
}
