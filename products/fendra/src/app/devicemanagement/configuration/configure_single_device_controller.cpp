#include "devicemanagement/configuration/configure_single_device_controller.h"

#include "common/device_parameters.h"
#include "devicemanagement/configuration/camera_configuration_head.h"
#include "devicemanagement/configuration/camera_configuration_menu.h"
#include "devicemanagement/configuration/device_action_panel.h"
#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/configuration/device_action_panel_values.h"
#include "devicemanagement/configuration/device_data_view.h"
#include "devicemanagement/configuration/device_status_view.h"
#include "devicemanagement/configuration/discover_options_controller.h"
#include "devicemanagement/configuration/relvane_data_view.h"
#include "devicemanagement/configuration/relvane_status_view.h"
#include "devicemanagement/configuration/status_presentation_view.h"
#include "helper/conversion_helpers.h"
#include "model/device_connection_manager.h"
#include "model/device_status.h"
#include "model/device_status_evaluator.h"
#include "model/project_model.h"
#include "notificationsmanager/notifications_manager.h"
#include "ui/button.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr UIColor kSingleDeviceWhite{1, 1, 1, 1};
constexpr UIColor kSingleDevicePanelGrey{0xEB / 255.0f, 0xED / 255.0f, 0xF0 / 255.0f, 1};
constexpr std::uint8_t kSingleDeviceFollowBottom = 11;
constexpr std::uint8_t kSingleDeviceFollowSize = 15;
constexpr std::uint8_t kSingleDeviceFollowWidth = 7;
// All parameters of the form; a single-camera project has no comment and no Discover button.
constexpr DeviceParameterSet kSingleDeviceParameters = 0x3FFF;
constexpr DeviceParameterSet kSingleCameraParameters = 0x3BFB;

// The available action that says the camera answers over its control protocol.
constexpr std::uint32_t kSingleDeviceSyncAction = 2;
constexpr std::uint32_t kSingleDeviceImageSettingsRequest = 4;
constexpr std::uint32_t kSingleDeviceCalibrationRequest = 16;
// The feature the camera's reads keep the managing recorder's IPv4 address under.
constexpr std::uint32_t kSingleDeviceRecorderFeature = 2;

// A localised text with one "%s" filled in, cut to `capacity` characters; the text is never the format.
std::u16string singleDeviceFormat(ui::TextId id, const std::u16string& argument, std::size_t capacity) {
    std::u16string text = ui::localized(id);
    const std::size_t at = text.find(u"%s");
    if (at != std::u16string::npos) {
        text.replace(at, 2, argument);
    }
    if (text.size() > capacity) {
        text.resize(capacity);
    }
    return text;
}

std::u16string singleDeviceMacText(const std::uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return std::u16string(text, text + 17);
}

} // namespace

ConfigureSingleDeviceController::ConfigureSingleDeviceController(ConfigurationHostLink host,
                                                                 model::ProjectModel* model)
    : host_(std::move(host)), model_(model) {
    stateCallback_ = std::make_shared<model::ConfigurationStateObserver>(
        [this](model::DeviceData* device, model::EDeviceConfigurationState,
               model::EDeviceConfigurationState) { onConfigurationStateChanged(device); });
    statusCallback_ = std::make_shared<model::DeviceEventObserver>(
        [this](model::DeviceData* device) { onStatusChanged(device); });
    relvaneCallback_ = std::make_shared<model::DeviceEventObserver>(
        [this](model::DeviceData*) { onRelvaneStatusChanged(); });
    countdownCallback_ = std::make_shared<model::RebootCountdownObserver>(
        [this](model::DeviceData*, std::uint32_t seconds, std::uint32_t) {
            if (actionPanel_ != nullptr) {
                actionPanel_->showRebootCountdown(static_cast<std::int32_t>(seconds));
            }
        });
}

std::uint32_t ConfigureSingleDeviceController::rememberedPage_ = 0;

ConfigureSingleDeviceController::~ConfigureSingleDeviceController() {
    if (NotificationsManager* center = notifications()) {
        center->removeObserver(this);
    }
    forgetDevice();
    // The root view may keep the panel a little longer than this controller lives.
    if (actionPanel_ != nullptr) {
        actionPanel_->detach();
    }
}

void ConfigureSingleDeviceController::viewDidAppear() {
    ui::UIViewController::viewDidAppear();
    if (NotificationsManager* center = notifications()) {
        center->addObserver(this, NID_ProjectSettingsSaved,
                            &ConfigureSingleDeviceController::onProjectSettingsSaved);
    }
}

void ConfigureSingleDeviceController::viewDidDisappear() {
    if (NotificationsManager* center = notifications()) {
        center->removeObserver(this);
    }
    ui::UIViewController::viewDidDisappear();
}

void ConfigureSingleDeviceController::onProjectSettingsSaved(void* observer, void*) {
    auto* self = static_cast<ConfigureSingleDeviceController*>(observer);
    if (self->device_ != nullptr) {
        self->setDevice(self->device_);
    }
}

std::shared_ptr<ui::UIView> ConfigureSingleDeviceController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::UIViewController::onLoadView();
    const UISize size = root->getSize();
    const bool singleCamera = model_ != nullptr && model_->isSingleCameraProject();
    head_ = ui::makeSharedView<CameraConfigurationHead>("config0-5#CameraConfigurationHead", math::vec2{0, 0},
                                                        UISize{size.width, kHeadHeight});
    head_->setAutoresizingMask(kSingleDeviceFollowWidth);
    root->addChild(head_);
    menu_ = ui::makeSharedView<CameraConfigurationMenu>("config0-6#CameraConfigurationMenu", math::vec2{0, 0},
                                                        size, this, CameraConfigurationMenu::kAllEntries);
    menu_->setAutoresizingMask(kSingleDeviceFollowSize);
    statusPresentationView_ = ui::makeSharedView<StatusPresentationView>(
        "config0-7#StatusPresentationView", math::vec2{0, 0}, UISize{size.width, kHeadHeight});
    root->addChild(statusPresentationView_);
    statusView_ = ui::makeSharedView<DeviceStatusView>("config0-2#DeviceStatusView", math::vec2{0, 0},
                                                       UISize{size.width, kHeadHeight});
    const UISize formSize{size.width, std::max(0.0f, size.height - kHeadHeight)};
    actionPanelParent_ = ui::makeSharedView<DeviceActionPanelParent>("config0-3#DeviceActionPanelParent",
                                                                     math::vec2{0, kHeadHeight}, formSize);
    actionPanelParent_->setBackgroundColor(kSingleDeviceWhite);
    dataView_ = ui::makeSharedView<DeviceDataView>(
        "config0-1#DeviceDataView", math::vec2{0, 0}, formSize, DeviceDataView::kContentInsets,
        singleCamera ? kSingleCameraParameters : kSingleDeviceParameters);
    dataView_->setAutoresizingMask(kSingleDeviceFollowSize);
    dataView_->setBackgroundColor(kSingleDeviceWhite);
    actionPanelParent_->addChild(dataView_);
    actionPanelParent_->setContentView(dataView_);
    root->setBackgroundColor(kSingleDeviceWhite);
    root->addChild(actionPanelParent_);
    statusPresentationView_->moveAbove(actionPanelParent_);
    // The panel of an earlier load may outlive its view in the window's tree, and this controller: it no
    // longer calls back here.
    if (actionPanel_ != nullptr) {
        actionPanel_->detach();
    }
    actionPanel_ = ui::makeSharedView<DeviceActionPanel>(
        "config0-4#DeviceActionPanel", math::vec2{0, size.height - DeviceActionPanel::kPanelHeight},
        UISize{size.width, DeviceActionPanel::kPanelHeight}, this, actionPanelParent_.get());
    actionPanel_->setBackgroundColor(kSingleDevicePanelGrey);
    actionPanel_->setAutoresizingMask(kSingleDeviceFollowBottom);
    root->addChild(actionPanel_);
    if (singleCamera) {
        dataView_->setFieldEnabled(DP_ID, false);
    }
    installFormCallbacks();
    createRelvaneViews(size);
    return root;
}

void ConfigureSingleDeviceController::createRelvaneViews(UISize size) {
    relvaneStatusView_ = ui::makeSharedView<RelvaneStatusView>(
        "config0-8#RelvaneStatusView", math::vec2{0, 0}, UISize{size.width, kHeadHeight});
    relvaneDataView_ =
        ui::makeSharedView<RelvaneDataView>("config0-9#RelvaneDataView", math::vec2{0, 0}, size);
    relvaneDataView_->onRegister = [this](const char* email, const char* password) {
        registerWithRelvane(email, password);
    };
    relvaneDataView_->onRefresh = [this] {
        if (relvaneDataView_ != nullptr) {
            relvaneDataView_->update(readRelvanePage());
        }
    };
    relvaneDataView_->onModeChosen = [this](std::uint32_t mode) { setSocketKnockerMode(mode); };
    relvaneDataView_->onProvideCredentials = [this] { showCameraDefaults(); };
}

void ConfigureSingleDeviceController::refreshRelvane() {
    if (device_ == nullptr || relvaneDataView_ == nullptr) {
        return;
    }
    relvaneStatusView_->setCameraName(device_->getCameraName(model::DCV_StoredValue));
    relvaneDataView_->update(readRelvanePage());
}

std::optional<RelvaneValues> ConfigureSingleDeviceController::readRelvanePage() const {
    // Only a regular project registers its cameras with its own portal account.
    return readRelvaneValues(device_, isRegularProject() ? &model_->getProject().defaults : nullptr);
}

void ConfigureSingleDeviceController::onRelvaneStatusChanged() {
    refreshMenu();
    refreshRelvane();
}

void ConfigureSingleDeviceController::setSocketKnockerMode(std::uint32_t mode) {
    if (device_ != nullptr && model_ != nullptr) {
        model::DeviceConnectionManager& connections = model_->connectionManager();
        model::DeviceConnectionManager::setSocketKnockerMode(connections.getServicesCell(), device_, mode);
    }
}

void ConfigureSingleDeviceController::registerWithRelvane(const char* email, const char* password) {
    if (device_ != nullptr && model_ != nullptr) {
        model::DeviceConnectionManager& connections = model_->connectionManager();
        model::DeviceConnectionManager::commissionKld(connections.getServicesCell(), device_, email,
                                                      password);
    }
}

void ConfigureSingleDeviceController::showCameraDefaults() {
    if (host_.host() != nullptr) {
        host_.host()->showCameraDefaults();
    }
}

void ConfigureSingleDeviceController::installFormCallbacks() {
    DeviceDataView& form = *dataView_;
    form.onDhcpToggled = [this](bool shown) { onDhcpToggled(shown); };
    form.onParameterToggled = [this](std::uint32_t parameter, bool on) { onParameterToggled(parameter, on); };
    form.onDiscoverPressed = [this](ui::UIButton* button) {
        showDiscoverOptions(button);
        host_.endDeviceListEditing();
    };
    form.onButtonPressed = [this](std::uint32_t parameter) { onButtonPressed(parameter); };
    form.setParameterEnabled(DP_SyncNowButton, false);
    if (model_ != nullptr && model_->isSingleCameraProject()) {
        form.setParameterEnabled(DP_SyncAlongConfigCheckbox, model_->isCameraTimeSyncRequested());
    }
    form.onSyncToClientTimeToggled = [this](bool checked) { onSyncToClientTimeToggled(checked); };
    form.onValueEdited = [this](std::uint32_t parameter, ui::UITextField& field) {
        return commitEditedValue(parameter, field);
    };
    form.onEmptyFieldFocused = [this](std::uint32_t parameter, ui::UITextField&) {
        proposeSubnetMask(parameter);
    };
    form.onMacAddressEntered = [this](const std::uint8_t* mac) { onMacAddressEntered(mac); };
}

void ConfigureSingleDeviceController::onViewLayout(UISize size, UISize previousSize) {
    ui::UIViewController::onViewLayout(size, previousSize);
    if (dataView_ == nullptr) {
        return;
    }
    // A tall, narrow window gives the banner more room.
    const float head = kHeadHeight + (size.height > 500 && size.width < 475 ? 10.0f : 0.0f);
    statusPresentationView_->setSize({size.width, head});
    if (device_ != nullptr) {
        showStatus(*device_, actionPanel_->isOverlayShown());
    }
    const float panelHeight = DeviceActionPanel::kPanelHeight;
    actionPanel_->setPosition({0, size.height - panelHeight});
    actionPanel_->setSize({size.width, panelHeight});
    actionPanelParent_->setSize({size.width, std::max(0.0f, size.height - (panelHeight + head))});
    actionPanelParent_->setPosition({0, head});
    UISize bar;
    actionPanel_->layoutForWidth(&bar, size.width);
}

void ConfigureSingleDeviceController::updateStatusView(bool useDetail) {
    if (device_ != nullptr && statusView_ != nullptr) {
        showStatus(*device_, useDetail);
    }
}

void ConfigureSingleDeviceController::refreshMenu() {
    if (menu_ != nullptr && device_ != nullptr) {
        menu_->update(readCameraMenuValues(*device_, model_));
    }
}

void ConfigureSingleDeviceController::showStatus(model::DeviceData& device, bool useDetail) {
    const auto [status, detail] = device.getStatus();
    statusView_->setStatus(readDeviceStatus(status == 0 || useDetail ? detail : status,
                                            device.getMismatch() == model::CameraName,
                                            model::DeviceStatusEvaluator::missingSettings(device)));
}

void ConfigureSingleDeviceController::showPage(std::uint32_t number, const std::int32_t* line,
                                               bool animated) {
    if (number == page_ || statusPresentationView_ == nullptr) {
        return;
    }
    const int slide = animated ? 1 : 0;
    if (number == kOverviewPage) {
        page_ = kOverviewPage;
        statusPresentationView_->present(head_, StatusPresentationView::T_SlideIn * slide);
        actionPanelParent_->transitionToContent(menu_, DeviceActionPanelParent::T_SlideUp * slide);
    } else if (number == kBasicSetupPage) {
        page_ = kBasicSetupPage;
        statusPresentationView_->present(statusView_, StatusPresentationView::T_SlideOut * slide);
        actionPanelParent_->transitionToContent(dataView_, DeviceActionPanelParent::T_SlideDown * slide);
    } else if (number == kRelvanePage) {
        page_ = kRelvanePage;
        refreshRelvane();
        statusPresentationView_->present(relvaneStatusView_, StatusPresentationView::T_SlideOut * slide);
        actionPanelParent_->transitionToContent(relvaneDataView_,
                                                DeviceActionPanelParent::T_SlideDown * slide);
    } else if (number == kSingleDeviceImageSettingsRequest || number == kSingleDeviceCalibrationRequest) {
        if (device_ != nullptr && model_ != nullptr) {
            const std::uint32_t action = number == kSingleDeviceImageSettingsRequest
                                             ? model::kStatusOpenImageSettings
                                             : model::kStatusOpenLineEntry;
            model_->handleAction(device_, action, line);
        }
    }
    if (device_ != nullptr) {
        updateForStatus(*device_);
    }
}

bool ConfigureSingleDeviceController::isOverlayShown() const {
    return actionPanel_ != nullptr && actionPanel_->isOverlayShown();
}

void ConfigureSingleDeviceController::scrollDataViewToTop() {
    if (dataView_ != nullptr) {
        dataView_->scrollToTop(false);
    }
}

void ConfigureSingleDeviceController::forgetDevice() {
    if (device_ == nullptr) {
        return;
    }
    device_->setConfigurationStateObserver({});
    device_->setStatusObserver({});
    device_->setRelvaneObserver({});
    device_->setRebootCountdownObserver({});
    pageBeforeSetup_ = 0;
    if (actionPanel_ != nullptr) {
        actionPanel_->forgetDevice();
    }
    if (relvaneDataView_ != nullptr) {
        relvaneDataView_->forgetCredentials();
    }
    device_ = nullptr;
    if (dataView_ != nullptr) {
        dataView_->maskPasswords();
        // Another camera's passwords never stay in the fields.
        for (std::uint32_t parameter : {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live}) {
            dataView_->setFieldText(parameter, u"");
        }
    }
}

void ConfigureSingleDeviceController::setDevice(model::DeviceData* device) {
    if (device != nullptr) {
        loadViewIfNeeded();
    }
    if (device_ != nullptr && device != device_) {
        forgetDevice();
    }
    if (device == nullptr) {
        if (dataView_ != nullptr) {
            for (std::uint32_t parameter : {DP_Name, DP_ID, DP_IPAddress}) {
                dataView_->setFieldText(parameter, u"");
            }
        }
        return;
    }
    if (device != device_) {
        device_ = device;
        device->setConfigurationStateObserver(stateCallback_);
        device->setStatusObserver(statusCallback_);
        device->setRelvaneObserver(relvaneCallback_);
        device->setRebootCountdownObserver(countdownCallback_);
        menu_->forceItemRefresh();
        std::uint32_t page = page_ != 0 ? page_ : kOverviewPage;
        const std::uint32_t status = device->getStatus().first;
        if (status == model::kStatusMacAddressRequired || status == model::kStatusConcluded) {
            rememberedPage_ = page;
            page = kBasicSetupPage;
        } else {
            if (rememberedPage_ != 0) {
                page = rememberedPage_;
                rememberedPage_ = 0;
            }
            // The Relvane page needs a camera with recent firmware that is reached (the record keeps that
            // as its configuration state).
            if (page == kRelvanePage &&
                (!device->hasRecentFirmware() ||
                 device->getConfigurationState() != model::EDeviceConfigurationState::FoundInLocalNetwork)) {
                page = kOverviewPage;
                rememberedPage_ = 0;
            }
        }
        showPage(page, nullptr, false);
    }
    showStatus(*device, isOverlayShown());
    updateDataView(*device);
    updateForStatus(*device);
    refreshRelvane();
    updateHead(*device);
}

void ConfigureSingleDeviceController::updateHead(model::DeviceData& device) {
    head_->setTexts(ui::localized(ui::TextId::Overview), device.getCameraName(model::DCV_StoredValue));
}

void ConfigureSingleDeviceController::onConfigurationStateChanged(model::DeviceData* device) {
    if (device != nullptr && device == device_) {
        showStatus(*device, isOverlayShown());
        updateDataView(*device);
        updateHead(*device);
    }
}

void ConfigureSingleDeviceController::onStatusChanged(model::DeviceData* device) {
    if (device != nullptr && device == device_) {
        showStatus(*device, isOverlayShown());
        updateForStatus(*device);
    }
}

void ConfigureSingleDeviceController::updateAddressField(model::DeviceData& device, std::uint32_t parameter,
                                                         std::uint32_t bit, std::uint32_t address) {
    if ((device.getEditedParameters() & bit) != 0) {
        dataView_->setFieldHighlight(parameter, FieldHighlight::Error);
        return;
    }
    const bool set = device.isSet(model::DCV_WorkingValue, bit);
    dataView_->setFieldText(parameter, set ? helper::ipv4AddressToString(address).c_str() : u"");
    dataView_->setFieldHighlight(parameter, set ? FieldHighlight::Normal : FieldHighlight::Attention);
}

void ConfigureSingleDeviceController::updateDataView(model::DeviceData& device) {
    if (dataView_ == nullptr || &device != device_) {
        return;
    }
    const std::uint32_t invalid = device.getEditedParameters();
    const model::DeviceConfiguration& working = device.configuration(model::DCV_WorkingValue);
    if ((invalid & model::CameraName) != 0) {
        dataView_->setFieldHighlight(DP_Name, FieldHighlight::Error);
    } else {
        dataView_->setFieldText(DP_Name, working.isSet(model::CameraName) ? working.cameraName : u"");
        dataView_->setFieldHighlight(DP_Name, FieldHighlight::Normal);
    }
    if ((invalid & model::ID) != 0) {
        dataView_->setFieldHighlight(DP_ID, FieldHighlight::Error);
    } else {
        const bool set = working.isSet(model::ID);
        dataView_->setFieldText(DP_ID, set ? singleDeviceMacText(working.macAddress).c_str() : u"");
        dataView_->setFieldHighlight(DP_ID, set ? FieldHighlight::Normal : FieldHighlight::Attention);
    }
    if (model_ != nullptr && model_->isRegularProject()) {
        dataView_->setFieldText(DP_Comment, device.getInfoText(2).c_str());
    }
    for (std::uint32_t parameter : {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live}) {
        updatePasswordField(device, parameter);
    }
    dataView_->setToggleState(DP_DHCP, working.isSet(model::DHCP) && working.dhcp != 0);
    updateAddressField(device, DP_IPAddress, model::IP4, working.ipAddress);
    updateAddressField(device, DP_Subnet, model::Subnet, working.subnetMask);
    updateAddressField(device, DP_Gateway, model::Gateway, working.gateway);
    if ((invalid & model::DNS) != 0) {
        dataView_->setFieldHighlight(DP_DNS, FieldHighlight::Error);
    } else {
        const bool set = working.isSet(model::DNS) && working.dnsServer != 0;
        dataView_->setFieldText(DP_DNS, set ? helper::ipv4AddressToString(working.dnsServer).c_str() : u"");
        dataView_->setFieldHighlight(DP_DNS, FieldHighlight::Normal);
    }
    updateTimeServerField(device);
    // The camera must be reached and answer over the control protocol to take the computer's time.
    dataView_->setParameterEnabled(DP_SyncNowButton,
                                   device.getConfigurationState() ==
                                           model::EDeviceConfigurationState::FoundInLocalNetwork &&
                                       (device.getAvailableActions() & kSingleDeviceSyncAction) != 0);
}

void ConfigureSingleDeviceController::updatePasswordField(model::DeviceData& device,
                                                          std::uint32_t parameter) {
    int account = 0;
    if (parameter == DP_PWD_User) {
        account = 1;
    } else if (parameter == DP_PWD_Live) {
        account = 2;
    }
    const std::uint32_t bit = model::passwordParam(account);
    const char* retrieved = device.getPassword(model::DCV_RetrievedValue, account);
    const bool known = retrieved != nullptr && retrieved[0] != 0 &&
                       std::string_view(retrieved) != model::kNotCheckedPasswordText;
    if ((device.getEditedParameters() & bit) != 0) {
        return;
    }
    const char* working = device.getPassword(model::DCV_WorkingValue, account);
    if (working != nullptr) {
        std::u16string text;
        for (std::size_t i = 0; working[i] != 0 && i < 43; ++i) {
            text += static_cast<char16_t>(static_cast<unsigned char>(working[i]));
        }
        dataView_->setFieldText(parameter, text.c_str());
        std::fill(text.begin(), text.end(), u'\0');
        dataView_->setFieldHighlight(parameter, FieldHighlight::Normal);
    } else {
        dataView_->setFieldText(parameter, u"");
        if (parameter == DP_PWD_Serv) {
            const bool noAccessProtection = device.hasStateFlags(model::SF_NoAccessProtection);
            dataView_->setFieldHighlight(parameter, known || noAccessProtection ? FieldHighlight::Normal
                                                                                : FieldHighlight::Attention);
            dataView_->setParameterMessage(
                DP_PWD_Serv,
                noAccessProtection ? ui::localized(ui::TextId::CameraDoesNotRequireService) : nullptr);
        } else {
            dataView_->setFieldHighlight(parameter, FieldHighlight::Normal);
        }
    }
    dataView_->setFieldPlaceholder(parameter, known ? ui::localized(ui::TextId::ValidPasswordIsSet) : u"");
}

void ConfigureSingleDeviceController::updateTimeServerField(model::DeviceData& device) {
    const model::DeviceConfiguration& working = device.configuration(model::DCV_WorkingValue);
    const bool cameraHasServer = working.isSet(model::NTP_Mode) && working.isSet(model::NTP_URL) &&
                                 working.ntpMode != 2 && working.ntpServer[0] != 0;
    if ((device.getEditedParameters() & model::NTP_URL) != 0) {
        dataView_->setFieldHighlight(DP_TimeserverURL, FieldHighlight::Error);
    } else {
        dataView_->setFieldText(DP_TimeserverURL, working.isSet(model::NTP_URL) ? working.ntpServer : u"");
        dataView_->setFieldHighlight(DP_TimeserverURL, FieldHighlight::Normal);
        const bool recording = device.hasStateFlags(model::SF_Recording);
        const bool managed = device.hasStateFlags(model::SF_ManagedByRecorder);
        const bool regular = model_ != nullptr && model_->isRegularProject();
        if (recording && !managed) {
            dataView_->setTimeServerNotice(DeviceDataView::CK_Error,
                                           ui::localized(ui::TextId::RecordingActiveCurrentlyNo));
        } else if (!regular || managed) {
            dataView_->setTimeServerNotice(DeviceDataView::CK_Information, nullptr);
        } else {
            // An empty project text counts as no project default, whatever its mode says.
            const char16_t* projectServer = model_->getProject().defaults.timeServerUrl;
            const bool projectHasServer = projectServer[0] != 0;
            const std::uint32_t status = device.getStatus().first;
            // While the form holds incorrect or unsaved entries, the notice would compare with them.
            if (status == model::kStatusIncorrectEntries || status == model::kStatusChangedSettings) {
                dataView_->setTimeServerNotice(DeviceDataView::CK_Information, nullptr);
            } else if (cameraHasServer && !projectHasServer) {
                dataView_->setTimeServerNotice(DeviceDataView::CK_Warning,
                                               ui::localized(ui::TextId::TimeServerSetCameraIndividually));
            } else if (cameraHasServer && std::u16string_view(working.ntpServer) != projectServer) {
                const std::u16string text =
                    singleDeviceFormat(ui::TextId::TimeServerDiffersProjectSettings, projectServer, 256);
                dataView_->setTimeServerNotice(DeviceDataView::CK_Warning, text.c_str());
            } else if (!cameraHasServer && projectHasServer) {
                dataView_->setTimeServerNotice(DeviceDataView::CK_Warning,
                                               ui::localized(ui::TextId::TimeServerSetProjectDefaultBut));
            } else {
                dataView_->setTimeServerNotice(DeviceDataView::CK_Information, nullptr);
            }
        }
    }
    if (cameraHasServer) {
        dataView_->setToggleState(DP_SyncAlongConfigCheckbox, true);
        dataView_->setToggleEnabled(DP_SyncAlongConfigCheckbox, false);
    } else {
        const bool singleCamera = model_ != nullptr && model_->isSingleCameraProject();
        const bool choice =
            singleCamera ? model_->isCameraTimeSyncRequested() : device.isClientTimeSyncPending();
        dataView_->setToggleEnabled(DP_SyncAlongConfigCheckbox, true);
        dataView_->setToggleState(DP_SyncAlongConfigCheckbox, choice);
    }
    dataView_->setParameterMessage(DP_SyncAlongConfigCheckbox,
                                   ui::localized(ui::TextId::SelectBoxAutomaticallySetCameras));
}

void ConfigureSingleDeviceController::showPanelStatus(std::uint32_t status, std::uint32_t detail) {
    if (actionPanel_ == nullptr) {
        return;
    }
    DeviceActionPanelValues values =
        readDeviceActionPanelValues(device_, status, detail, isSingleCameraProject());
    if (values.summary) {
        values.snapshots = deviceSnapshots();
    }
    actionPanel_->setValues(values);
}

const void* ConfigureSingleDeviceController::submitLoginPassword(const char* password) {
    if (device_ != nullptr) {
        device_->setLoginPassword(password, false);
    }
    return device_;
}

void ConfigureSingleDeviceController::updateForStatus(model::DeviceData& device) {
    if (dataView_ == nullptr || &device != device_) {
        return;
    }
    const auto [code, detail] = device.getStatus();
    std::uint32_t page = page_;
    if (detail == model::kStatusAuthenticate) {
        if (page != kBasicSetupPage && pageBeforeSetup_ == 0) {
            pageBeforeSetup_ = page;
        }
    } else if (pageBeforeSetup_ != 0 && detail != model::kStatusAuthenticating &&
               detail != model::kStatusSearching) {
        // (While the password is tried and the camera searched, the question is not answered yet.) Let in,
        // the camera goes back to where the installer was (its overview), unless its status keeps it on basic
        // setup.
        if (page == kBasicSetupPage && code != model::kStatusConcluded &&
            code != model::kStatusMacAddressRequired) {
            page = pageBeforeSetup_;
        }
        pageBeforeSetup_ = 0;
    }
    if (detail == model::kStatusAuthenticate || code == model::kStatusConcluded || page == kBasicSetupPage) {
        showPanelStatus(code, detail);
        // A detail that asks the installer something in the message bar keeps the bar and its button. The
        // comparison waits for no answer: the bar stays and the action button leads back to the overview.
        const bool asks = detail == model::kStatusAcceptCertificate || detail == model::kStatusAuthenticate ||
                          detail == model::kStatusConnectWlan;
        // The summary is closed with its own "Done" and "Cancel".
        const bool ownButton = code == model::kStatusConcluded || code == model::kStatusChangedSettings ||
                               code == model::kStatusIncorrectEntries || code == model::kStatusFinalReview ||
                               code == model::kStatusWriteConfiguration || asks;
        if (!ownButton) {
            actionPanel_->showBackToOverview(detail == model::kStatusCompareSettings);
        }
        page = kBasicSetupPage;
    } else if (page == kOverviewPage) {
        showPanelStatus(code == model::kStatusFinishSetup ? code : 0, 0);
    } else if (page == kRelvanePage) {
        showPanelStatus(code, detail);
        actionPanel_->showBackToOverview();
    } else {
        showPanelStatus(code, detail);
    }
    // The panel may have told a listener that changed the selection.
    if (&device != device_) {
        return;
    }
    refreshMenu();
    if (device.hasStateFlags(model::SF_ManagedByRecorder)) {
        std::uint32_t recorder = 0;
        if ((code == model::kStatusOpenImageSettings || detail == model::kStatusOpenImageSettings) &&
            device.findFeature(kSingleDeviceRecorderFeature, recorder)) {
            const std::u16string text = singleDeviceFormat(ui::TextId::CameraManagedQtnApplicationIp,
                                                           helper::ipv4AddressToString(recorder), 512);
            dataView_->setNotice(text.c_str(), DeviceDataView::CK_Warning);
        } else {
            dataView_->setNotice(nullptr, DeviceDataView::CK_Warning);
        }
        dataView_->setMainGroupEnabled(false);
        dataView_->setTimeGroupEnabled(true);
    } else if (device.hasStateFlags(model::SF_Recording)) {
        dataView_->setMainGroupEnabled(true);
        dataView_->setNotice(nullptr, DeviceDataView::CK_Warning);
        dataView_->setTimeGroupEnabled(false);
    } else {
        dataView_->setMainGroupEnabled(true);
        dataView_->setNotice(nullptr, DeviceDataView::CK_Warning);
        dataView_->setTimeGroupEnabled(true);
    }
    updateTimeServerField(device);
    showPage(page, nullptr, true);
}
