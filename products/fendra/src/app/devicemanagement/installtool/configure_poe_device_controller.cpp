#include "devicemanagement/installtool/configure_poe_device_controller.h"

#include "cfg/device_discovery_manager.h"
#include "common/device_parameters.h"
#include "common/network_settings_validator.h"
#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/configuration/device_status_view.h"
#include "devicemanagement/installtool/poe_action_panel.h"
#include "devicemanagement/installtool/poe_configuration_menu.h"
#include "devicemanagement/installtool/poe_data_source.h"
#include "devicemanagement/installtool/poe_device.h"
#include "devicemanagement/installtool/poe_reconnect_waiting_view.h"
#include "devicemanagement/installtool/poe_settings_view.h"
#include "devicemanagement/installtool/poe_tool_list_values.h"
#include "helper/conversion_helpers.h"
#include "model/project_model.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/project.h"
#include "sys/task_queue.h"
#include "ui/alert_dialog.h"
#include "ui/callout.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "utils/string.h"

#include <algorithm>
#include <cstring>

namespace devicemanagement {

namespace {

constexpr ui::TextId kPoeScreenModeTexts[kPoeConfigModeCount] = {
    ui::TextId::ConfigureInstallationToolMatch, ui::TextId::ConfigureInstallationToolMatchDefaultNetwork,
    ui::TextId::ConfigureInstallationToolMatchSettingsBelow};
constexpr std::uint32_t kPoeScreenIconGlyph = 115;
constexpr int kPoeScreenNoticeWarning = 2;
constexpr int kPoeScreenNoticeError = 3;
constexpr int kPoeScreenNoticeGroup = 101;
constexpr std::uint32_t kPoeScreenBusy = PoeDeviceActivity::All;
constexpr UIColor kPoeScreenStatusColour{0.322f, 0.373f, 0.420f, 1}; // #525F6B

std::uint32_t poeScreenWord(const std::uint8_t (&bytes)[4]) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void poeScreenSetWord(std::uint8_t (&bytes)[4], std::uint32_t word) {
    std::memcpy(bytes, &word, sizeof word);
}

// A field's address into the settings: the tool's address is its gateway too.
void poeScreenStoreField(PoeNetworkSettings& settings, std::uint32_t key, std::uint32_t address) {
    switch (key) {
    case kPoeFieldAddress:
        poeScreenSetWord(settings.lanAddress, address);
        poeScreenSetWord(settings.gateway, address);
        break;
    case kPoeFieldSubnet:
        poeScreenSetWord(settings.subnetMask, address);
        break;
    case kPoeFieldRangeStart:
        poeScreenSetWord(settings.dhcpRangeStart, address);
        break;
    default:
        poeScreenSetWord(settings.dhcpRangeEnd, address);
        break;
    }
}

// The wider of two masks means the smaller value in host order: the larger of the two keeps a network at
// most as wide as the minimum.
std::uint32_t poeScreenNarrower(std::uint32_t mask, std::uint32_t minimum) {
    return helper::ipv4HostOrder(mask) >= helper::ipv4HostOrder(minimum) ? mask : minimum;
}

bool poeScreenSameSettings(const PoeNetworkSettings& a, const PoeNetworkSettings& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The project's default network, each value only when the project sets it.
struct PoeScreenDefaults {
    std::uint32_t subnet = 0;
    std::uint32_t gateway = 0;
    std::uint32_t rangeLower = 0;
    std::uint32_t rangeUpper = 0;
};

PoeScreenDefaults poeScreenDefaults(model::ProjectModel* model) {
    PoeScreenDefaults out;
    if (model == nullptr) {
        return out;
    }
    const project::ProjectDefaults& d = model->getProject().defaults;
    out.subnet = (d.parameterFlags & DP_Subnet) != 0 ? d.subnetMask : 0;
    out.gateway = (d.parameterFlags & DP_Gateway) != 0 ? d.gateway : 0;
    const bool range =
        (d.parameterFlags & (DP_IPRangeLower | DP_IPRangeUpper)) == (DP_IPRangeLower | DP_IPRangeUpper);
    out.rangeLower = range ? d.ipRangeLower : 0;
    out.rangeUpper = range ? d.ipRangeUpper : 0;
    return out;
}

bool poeScreenMacSet(const std::uint8_t (&mac)[6]) {
    return helper::isMacAddressSet(mac);
}

} // namespace

ConfigurePoeDeviceController::ConfigurePoeDeviceController(PoeScreenContext context) : context_(context) {
    helper::parseIpv4Address(u"255.255.255.0", minimumSubnetMask_, 1);
}

ConfigurePoeDeviceController::~ConfigurePoeDeviceController() {
    alive_.end();
    if (context_.mainQueue != nullptr) {
        context_.mainQueue->invalidateContext(this, nullptr);
    }
    if (context_.notifications != nullptr) {
        context_.notifications->removeObserver(this);
    }
    releaseDevice();
    if (dataSource_ != nullptr) {
        dataSource_->removeListener(this);
    }
    if (settingsView_) {
        settingsView_->textChanged = {};
        settingsView_->selectCamera = {};
    }
}

std::shared_ptr<ui::UIView> ConfigurePoeDeviceController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::UIViewController::onLoadView();
    const UISize size = root->getSize();
    root->setBackgroundColor({1, 1, 1, 1});
    const bool regular = context_.model == nullptr || context_.model->isRegularProject();
    statusView_ = ui::makeSharedView<DeviceStatusView>("poe_co0-1#DeviceStatusView", math::vec2{0, 0},
                                                       UISize{size.width, kStatusViewHeight});
    statusView_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    const float panelHeight = PoeActionPanel::kPanelHeight;
    const UISize contentSize{size.width, std::max(0.0f, size.height - kStatusViewHeight - panelHeight)};
    panelParent_ = ui::makeSharedView<DeviceActionPanelParent>("poe_co0-2#DeviceActionPanelParent",
                                                               math::vec2{0, kStatusViewHeight}, contentSize);
    panelParent_->setBackgroundColor({1, 1, 1, 1});
    settingsView_ = ui::makeSharedView<PoeSettingsView>("poe_co0-3#PoeSettingsView", math::vec2{0, 0},
                                                        contentSize, this, regular);
    settingsView_->setAutoresizingMask(ui::kResizeStretch);
    settingsView_->textChanged = [this](std::uint32_t key, const char16_t* text) {
        return handleSettingsViewTextFieldDidChange(key, text);
    };
    settingsView_->selectCamera = [this] { pickCamera(); };
    panelParent_->addChild(settingsView_);
    panelParent_->setContentView(settingsView_);
    root->addChild(panelParent_);
    root->addChild(statusView_);
    actionPanel_ = ui::makeSharedView<PoeActionPanel>(
        "poe_co0-4#PoeActionPanel", math::vec2{0, size.height - panelHeight}, UISize{size.width, panelHeight},
        this, panelParent_.get());
    actionPanel_->setBackgroundColor({0.937f, 0.937f, 0.941f, 1});
    actionPanel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    root->addChild(actionPanel_);
    settingsView_->showTools(readPoeToolList(dataSource_));
    return root;
}

void ConfigurePoeDeviceController::onViewLayout(UISize size, UISize previousSize) {
    ui::UIViewController::onViewLayout(size, previousSize);
    if (!actionPanel_) {
        return;
    }
    const float bottom = getView()->getSafeAreaInsets().bottom;
    const float panelHeight = PoeActionPanel::kPanelHeight + bottom;
    actionPanel_->setPosition({0, size.height - panelHeight});
    actionPanel_->setSize({size.width, panelHeight});
    panelParent_->setPosition({0, kStatusViewHeight});
    panelParent_->setSize({size.width, std::max(0.0f, size.height - (panelHeight + kStatusViewHeight))});
    actionPanel_->layoutContent(size.width);
}

void ConfigurePoeDeviceController::viewWillAppear(ui::UIViewController* replaced,
                                                  ui::AnyData* transitionData) {
    ui::UIViewController::viewWillAppear(replaced, transitionData);
    if (!mode_ && settingsView_) {
        settingsView_->menu()->selectMode(PoeConfigMode::Camera, true);
    }
    if (!mode_) {
        setMode(PoeConfigMode::Camera);
    }
}

void ConfigurePoeDeviceController::viewDidAppear() {
    ui::UIViewController::viewDidAppear();
    if (context_.notifications != nullptr) {
        context_.notifications->addObserver(this, NID_ProjectSettingsSaved,
                                            &ConfigurePoeDeviceController::onProjectSettingsSaved);
    }
}

void ConfigurePoeDeviceController::viewDidDisappear() {
    ui::UIViewController::viewDidDisappear();
    if (context_.notifications != nullptr) {
        context_.notifications->removeObserver(this);
    }
}

void ConfigurePoeDeviceController::onProjectSettingsSaved(void* observer, void*) {
    static_cast<ConfigurePoeDeviceController*>(observer)->updateView();
}

// ---- data

void ConfigurePoeDeviceController::setDataSource(IPoeDataSource* source) {
    if (source == dataSource_) {
        return;
    }
    if (dataSource_ != nullptr) {
        dataSource_->removeListener(this);
    }
    dataSource_ = source;
    if (dataSource_ != nullptr) {
        dataSource_->addListener(this, [this](PoeDeviceEvent kind, PoeDevice* tool, std::int32_t) {
            onDataSourceEvent(kind, tool);
        });
    }
    if (settingsView_) {
        settingsView_->showTools(readPoeToolList(dataSource_));
    }
}

void ConfigurePoeDeviceController::onDataSourceEvent(PoeDeviceEvent kind, PoeDevice* tool) {
    switch (kind) {
    case PoeDeviceEvent::SelectionChanged:
        setDevice(tool);
        break;
    case PoeDeviceEvent::DeviceAdded:
    case PoeDeviceEvent::DeviceUpdated:
    case PoeDeviceEvent::DeviceRemoved:
    case PoeDeviceEvent::DeviceFound:
    case PoeDeviceEvent::DeviceLost:
        if (kind == PoeDeviceEvent::DeviceRemoved && tool == device_) {
            setDevice(nullptr);
        }
        if (settingsView_) {
            settingsView_->showTools(readPoeToolList(dataSource_));
        }
        if (kind == PoeDeviceEvent::DeviceUpdated && tool == device_) {
            updateView();
        }
        break;
    default:
        break;
    }
}

void ConfigurePoeDeviceController::releaseDevice() {
    if (device_ != nullptr) {
        device_->statusChangedCallback = {};
        device_->activityChangedCallback = {};
        device_->countdownCallback = {};
        device_ = nullptr;
    }
}

void ConfigurePoeDeviceController::setDevice(PoeDevice* tool) {
    (void)getView();
    if (tool != device_) {
        releaseDevice();
        notice_ = PoeMessage::None;
        if (tool != nullptr) {
            device_ = tool;
            recordOf(PoeConfigMode::Custom).settings = tool->currentSettings;
            tool->statusChangedCallback = [this](PoeDevice*, std::uint32_t, std::uint32_t) { updateView(); };
            tool->activityChangedCallback = [this](PoeDevice*, std::uint32_t, std::uint32_t) {
                updateView();
            };
            tool->countdownCallback = [this](std::int32_t seconds, std::int32_t) {
                showReconnectCountdown(seconds);
            };
        }
    }
    if (device_ == nullptr && settingsView_) {
        settingsView_->clearFields(false);
    }
    updateView();
}

void ConfigurePoeDeviceController::setMode(PoeConfigMode mode) {
    if (mode < PoeConfigMode::Camera || mode > PoeConfigMode::Custom) {
        return;
    }
    mode_ = mode;
    if (settingsView_) {
        settingsView_->setViewTag(static_cast<int>(mode));
        settingsView_->setModeDescription(ui::localized(kPoeScreenModeTexts[poeConfigModeIndex(mode)]));
    }
    updateView();
}

void ConfigurePoeDeviceController::setCamera(const model::NetworkScanItem& item, const std::u16string& name) {
    std::memcpy(camera_.mac, item.mac, sizeof camera_.mac);
    camera_.usesDhcp = item.dhcp;
    camera_.ipAddress = item.ipAddress;
    camera_.subnetMask = item.subnetMask;
    camera_.gateway = item.gateway;
    cameraName_ = name;
    updateView();
}

void ConfigurePoeDeviceController::pickCamera() {
    if (context_.host == nullptr) {
        return;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    context_.host->scanNetwork(
        0, 0, [this, alive](const std::vector<std::u16string>& results) -> std::int32_t {
            if (!alive.alive() || results.size() != 1) {
                return 0;
            }
            model::NetworkScanItem item;
            std::uint8_t mac[6] = {};
            if (!helper::parseMacAddressLoose(results[0].c_str(), mac)) {
                return 0;
            }
            std::memcpy(item.mac, mac, sizeof mac);
            std::u16string name = results[0];
            // The scan's record holds the camera's network; a camera the discovery no longer knows has none.
            cfg::DiscoveredDevice found{};
            if (context_.discovery == nullptr || !context_.discovery->findDevice(mac, found)) {
                return 0;
            }
            std::memcpy(&item.ipAddress, found.ipv4, 4);
            std::memcpy(&item.subnetMask, found.subnetMask, 4);
            std::memcpy(&item.gateway, found.gateway, 4);
            item.dhcp = found.dhcp != 0;
            char16_t wide[64] = {};
            found.displayName[sizeof found.displayName - 1] = 0;
            if (found.displayName[0] != 0 && utils::utf8ToUtf16(found.displayName, wide, 64) > 0) {
                name = wide;
            }
            setCamera(item, name);
            return 0;
        });
}

// ---- edits

bool ConfigurePoeDeviceController::handleSettingsViewTextFieldDidChange(std::uint32_t key,
                                                                        const char16_t* text) {
    if (device_ == nullptr || !mode_) {
        return false;
    }
    PoeNetworkRecord& record = recordOf(*mode_);
    bool parsed = true;
    if (key == kPoeFieldAddress || key == kPoeFieldSubnet || key == kPoeFieldRangeStart ||
        key == kPoeFieldRangeEnd) {
        std::uint32_t address = 0;
        parsed = text != nullptr && helper::parseIpv4Address(text, address, key == kPoeFieldSubnet ? 1 : 0);
        if (parsed) {
            poeScreenStoreField(record.settings, key, address);
            record.present |= key;
        } else {
            record.present &= ~key;
        }
    }
    NetworkSettingsValidator validator;
    if ((record.present & kPoeFieldAddress) != 0) {
        validator.setValue(DP_IPAddress, poeScreenWord(record.settings.lanAddress));
        validator.setValue(DP_Gateway, poeScreenWord(record.settings.lanAddress));
    }
    if ((record.present & kPoeFieldSubnet) != 0) {
        validator.setValue(DP_Subnet,
                           poeScreenNarrower(poeScreenWord(record.settings.subnetMask), minimumSubnetMask_));
    }
    if ((record.present & kPoeFieldRangeStart) != 0) {
        validator.setValue(DP_IPRangeLower, poeScreenWord(record.settings.dhcpRangeStart));
    }
    if ((record.present & kPoeFieldRangeEnd) != 0) {
        validator.setValue(DP_IPRangeUpper, poeScreenWord(record.settings.dhcpRangeEnd));
    }
    record.issues = validator.validate().issues;
    if (context_.mainQueue != nullptr) {
        context_.mainQueue->dispatch(&ConfigurePoeDeviceController::onDeferredRefresh, this, nullptr, 0,
                                     "ConfigurePoeDeviceController::handleSettingsViewTextFieldDidChange");
    } else {
        updateView();
    }
    return parsed;
}

void ConfigurePoeDeviceController::onDeferredRefresh(void* context, void*, std::uint64_t) {
    static_cast<ConfigurePoeDeviceController*>(context)->assertOnOwnerThread();
    static_cast<ConfigurePoeDeviceController*>(context)->updateView();
}

// ---- actions

void ConfigurePoeDeviceController::performAction(PoeActionState code) {
    switch (code) {
    case PoeActionState::Connect:
        connectTool(false);
        break;
    case PoeActionState::Disconnect:
        if (dataSource_ != nullptr) {
            dataSource_->disconnectDevice();
        }
        break;
    case PoeActionState::SignIn:
        // The web client runs one sign-in at a time; a second press while it runs starts nothing.
        if (device_ != nullptr &&
            (device_->webClient() == nullptr || !device_->webClient()->signInRunning())) {
            device_->signIn();
        }
        break;
    case PoeActionState::Apply:
        applySettings();
        break;
    case PoeActionState::Revert:
        if (device_ != nullptr) {
            recordOf(PoeConfigMode::Custom).settings = device_->currentSettings;
            recordOf(PoeConfigMode::Custom).present = kPoeAllFields;
            recordOf(PoeConfigMode::Custom).issues = 0;
            updateView();
        }
        break;
    case PoeActionState::ShowCameraInProject:
    case PoeActionState::ShowCamera:
        if (context_.model != nullptr) {
            if (model::DeviceData* found =
                    context_.model->findDeviceByMac(camera_.mac, model::DCV_StoredValue)) {
                context_.model->selectDevice(found);
            }
        }
        break;
    case PoeActionState::AddCamera:
    case PoeActionState::ConnectToCamera:
        if (context_.notifications != nullptr) {
            std::uint8_t address[4];
            std::memcpy(address, &camera_.ipAddress, sizeof address);
            context_.notifications->postNotification(NID_AddCameraByAddress, address);
        }
        break;
    case PoeActionState::ShowProjectSettings:
        if (context_.host != nullptr) {
            context_.host->showCameraDefaults();
        }
        break;
    default:
        break;
    }
}

void ConfigurePoeDeviceController::connectTool(bool confirmed) {
    if (dataSource_ == nullptr || device_ == nullptr) {
        return;
    }
    const int result = dataSource_->connectDevice(device_, confirmed);
    if (result == IPoeDataSource::kConnectRefused) {
        auto alert =
            std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::ConnectingWlanNetworkFailed),
                                                ui::localized(ui::TextId::ConnectingNetworkFailsIf),
                                                ui::UIDialog::kButtonOk, ui::UIAlertDialog::kWarning, 0);
        alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::CloseWifiConnect));
        alert->okHandler = [](ui::UIDialog* dialog, const ui::UIEvent&) { dialog->dismiss(); };
        alert->show(false);
    } else if (result == IPoeDataSource::kConnectNeedsConfirmation) {
        // The access point is not the one the saved key was first sent to: the user decides.
        device_->setMessage(PoeMessage::None);
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::PortableInstallationToolPoeScreen),
            ui::localized(ui::TextId::AccessPointNameSavedInstallation),
            ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning, 0);
        alert->setButtonTitle(ui::UIDialog::DDB_OK, poeActionTitle(PoeActionState::Connect));
        const utils::AliveFlag::Watch alive = alive_.watch();
        PoeDevice* asked = device_;
        alert->okHandler = [this, alive, asked](ui::UIDialog* dialog, const ui::UIEvent&) {
            dialog->dismiss();
            if (alive.alive() && device_ == asked) {
                connectTool(true);
            }
        };
        alert->cancelHandler = [](ui::UIDialog* dialog, const ui::UIEvent&) { dialog->dismiss(); };
        alert->show(false);
    }
}

void ConfigurePoeDeviceController::applySettings() {
    if (device_ == nullptr || !settingsView_ || !mode_) {
        return;
    }
    PoeNetworkRecord& record = recordOf(*mode_);
    const std::uint32_t keys[4] = {kPoeFieldAddress, kPoeFieldSubnet, kPoeFieldRangeStart, kPoeFieldRangeEnd};
    for (std::uint32_t key : keys) {
        std::uint32_t address = 0;
        const char16_t* text = settingsView_->fieldText(key);
        if (text == nullptr || !helper::parseIpv4Address(text, address, key == kPoeFieldSubnet ? 1 : 0)) {
            // Nothing half-read goes to the tool.
            return;
        }
        poeScreenStoreField(record.settings, key, address);
    }
    device_->applyNetworkSettings(record.settings);
}

void ConfigurePoeDeviceController::showReconnectCountdown(std::int32_t seconds) {
    if (seconds <= 0) {
        if (waitingView_) {
            waitingView_->setAnimating(false);
            waitingView_->removeFromParent(false);
            waitingView_.reset();
        }
        return;
    }
    if (!waitingView_ && panelParent_) {
        waitingView_ = ui::makeSharedView<PoeReconnectWaitingView>(
            "poe_co0-6#PoeReconnectWaitingView", panelParent_->getPosition(), panelParent_->getSize());
        getView()->addChild(waitingView_);
        waitingView_->moveBelow(actionPanel_);
    }
    if (waitingView_) {
        char16_t text[128] = {};
        utils::formatWideString(text, 128, ui::localized(ui::TextId::ReconnectingInSeconds), seconds);
        waitingView_->setText(text);
        waitingView_->setAnimating(true);
    }
}

// ---- the refresh

void ConfigurePoeDeviceController::showToolValues(bool editable) {
    const PoeNetworkSettings& current = device_->currentSettings;
    settingsView_->setFieldText(
        kPoeFieldAddress, helper::ipv4AddressToString(poeScreenWord(current.lanAddress)).c_str(), editable);
    settingsView_->setFieldText(
        kPoeFieldSubnet, helper::ipv4AddressToString(poeScreenWord(current.subnetMask)).c_str(), editable);
    settingsView_->setFieldText(kPoeFieldRangeStart,
                                helper::ipv4AddressToString(poeScreenWord(current.dhcpRangeStart)).c_str(),
                                editable);
    settingsView_->setFieldText(kPoeFieldRangeEnd,
                                helper::ipv4AddressToString(poeScreenWord(current.dhcpRangeEnd)).c_str(),
                                editable);
}

void ConfigurePoeDeviceController::showRecommendation(std::uint32_t toolAddress, std::uint32_t subnet,
                                                      std::uint32_t start, std::uint32_t end) {
    settingsView_->setFieldText(kPoeFieldAddress, helper::ipv4AddressToString(toolAddress).c_str(), false);
    settingsView_->setFieldText(kPoeFieldSubnet, helper::ipv4AddressToString(subnet).c_str(), false);
    settingsView_->setFieldText(kPoeFieldRangeStart, helper::ipv4AddressToString(start).c_str(), false);
    settingsView_->setFieldText(kPoeFieldRangeEnd, helper::ipv4AddressToString(end).c_str(), false);
}

void ConfigurePoeDeviceController::checkCamera(PoeActionState& state) {
    if (!poeScreenMacSet(camera_.mac)) {
        settingsView_->showCameraGroups(true, nullptr);
        settingsView_->setMessage(ui::UICallout::kSuccess, nullptr);
        settingsView_->setDetailsMode(0);
        settingsView_->clearFields(false);
        state = PoeActionState::NoCamera;
        return;
    }
    settingsView_->showCameraGroups(true, cameraName_.c_str());
    settingsView_->setDetailsMode(PoeSettingsView::kDetailsButtonShown |
                                  (settingsView_->fieldsExpanded() ? 1u : 0u));
    cfg::DiscoveredDevice found{};
    if (context_.discovery != nullptr && context_.discovery->findDevice(camera_.mac, found)) {
        std::memcpy(&camera_.ipAddress, found.ipv4, 4);
        std::memcpy(&camera_.subnetMask, found.subnetMask, 4);
        std::memcpy(&camera_.gateway, found.gateway, 4);
        camera_.usesDhcp = found.dhcp != 0;
    }
    const std::uint32_t toolIp = poeScreenWord(device_->currentSettings.lanAddress);
    const std::uint32_t toolMask = poeScreenWord(device_->currentSettings.subnetMask);
    const helper::InstallationToolNetwork toolNet =
        helper::proposeInstallationToolNetwork(toolIp, toolMask, 0, 0);
    const bool regular = context_.model == nullptr || context_.model->isRegularProject();
    // A reference address that the tool's network does not hold gets a recommendation on its /24 (or
    // narrower) network.
    auto foreign = [&](std::uint32_t address, std::uint32_t mask) {
        const helper::InstallationToolNetwork own =
            helper::proposeInstallationToolNetwork(address, mask, 0, 0);
        return own.network != toolNet.network &&
               !helper::isIpv4AddressInRange(toolNet.network, toolNet.broadcast, address, 1);
    };
    auto recommend = [&](std::uint32_t address, std::uint32_t mask, std::uint32_t lower,
                         std::uint32_t upper) {
        const helper::InstallationToolNetwork r = helper::proposeInstallationToolNetwork(
            address, poeScreenNarrower(mask, minimumSubnetMask_), lower, upper);
        settingsView_->setMessage(ui::UICallout::kWarning,
                                  ui::localized(ui::TextId::ApplyTheseRecommendedSettings));
        showRecommendation(r.toolAddress, mask, r.poolStart, r.poolEnd);
        state = PoeActionState::Apply;
    };
    if (!camera_.usesDhcp) {
        if (foreign(camera_.ipAddress, camera_.subnetMask)) {
            recommend(camera_.ipAddress, camera_.subnetMask, 0, 0);
            return;
        }
    } else if (regular && context_.model != nullptr) {
        if (model::DeviceData* stored =
                context_.model->findDeviceByMac(camera_.mac, model::DCV_StoredValue)) {
            const std::uint32_t address = stored->getIpAddress(model::DCV_StoredValue);
            std::uint32_t mask = stored->getSubnetMask(model::DCV_StoredValue);
            if (mask == 0) {
                mask = minimumSubnetMask_;
            }
            if (address != 0 && foreign(address, mask)) {
                const PoeScreenDefaults defaults = poeScreenDefaults(context_.model);
                recommend(address, mask, defaults.rangeLower, defaults.rangeUpper);
                return;
            }
        }
    }
    settingsView_->setMessage(ui::UICallout::kSuccess, ui::localized(ui::TextId::CurrentSettingsAllow));
    showToolValues(false);
    if (context_.model == nullptr) {
        state = PoeActionState::AddCamera;
    } else if (regular) {
        state = context_.model->findDeviceByMac(camera_.mac, model::DCV_StoredValue) != nullptr
                    ? PoeActionState::ShowCameraInProject
                    : PoeActionState::AddCamera;
    } else {
        state = context_.model->findDeviceByMac(camera_.mac, model::DCV_RetrievedValue) != nullptr
                    ? PoeActionState::ShowCamera
                    : PoeActionState::ConnectToCamera;
    }
}

void ConfigurePoeDeviceController::checkProject(PoeActionState& state) {
    settingsView_->showCameraGroups(false, nullptr);
    const PoeScreenDefaults defaults = poeScreenDefaults(context_.model);
    std::uint32_t base = 0;
    if (defaults.subnet != 0 && defaults.rangeLower != 0) {
        base = defaults.rangeLower;
    } else if (defaults.subnet != 0 && defaults.gateway != 0) {
        base = defaults.gateway;
    }
    auto invalid = [&] {
        settingsView_->setMessage(ui::UICallout::kError,
                                  ui::localized(ui::TextId::DefaultProjectSettingsNotValid));
        settingsView_->setDetailsMode(0);
        settingsView_->clearFields(false);
        state = PoeActionState::ShowProjectSettings;
    };
    if (base == 0) {
        invalid();
        return;
    }
    settingsView_->setDetailsMode(PoeSettingsView::kDetailsButtonShown |
                                  (settingsView_->fieldsExpanded() ? 1u : 0u));
    const helper::InstallationToolNetwork project = helper::proposeInstallationToolNetwork(
        base, defaults.subnet, defaults.rangeLower, defaults.rangeUpper);
    const helper::InstallationToolNetwork tool =
        helper::proposeInstallationToolNetwork(poeScreenWord(device_->currentSettings.lanAddress),
                                               poeScreenWord(device_->currentSettings.subnetMask), 0, 0);
    if (project.network == 0 || project.broadcast == 0) {
        invalid();
        return;
    }
    if (project.network == tool.network ||
        helper::isIpv4AddressInRange(project.network, project.broadcast, tool.network, 1)) {
        settingsView_->setMessage(ui::UICallout::kSuccess,
                                  ui::localized(ui::TextId::InstallationToolSetupMatches));
        showToolValues(false);
        state = PoeActionState::None;
        return;
    }
    const helper::InstallationToolNetwork r =
        helper::proposeInstallationToolNetwork(base, poeScreenNarrower(defaults.subnet, minimumSubnetMask_),
                                               defaults.rangeLower, defaults.rangeUpper);
    settingsView_->setMessage(ui::UICallout::kWarning, ui::localized(ui::TextId::ApplyTheseProjectSettings));
    showRecommendation(r.toolAddress, defaults.subnet, r.poolStart, r.poolEnd);
    state = PoeActionState::Apply;
}

void ConfigurePoeDeviceController::checkCustom(PoeActionState& state, PoeActionState& drawer) {
    settingsView_->showCameraGroups(false, nullptr);
    PoeNetworkRecord& record = recordOf(PoeConfigMode::Custom);
    if (record.present == 0) {
        record.settings = device_->currentSettings;
        record.present = kPoeAllFields;
    }
    const bool same = poeScreenSameSettings(record.settings, device_->currentSettings);
    if (!same || record.present != kPoeAllFields) {
        drawer = PoeActionState::Revert;
    }
    settingsView_->setDetailsMode(PoeSettingsView::kDetailsExpanded);
    const struct {
        std::uint32_t key;
        const std::uint8_t (*bytes)[4];
    } fields[4] = {{kPoeFieldAddress, &record.settings.lanAddress},
                   {kPoeFieldSubnet, &record.settings.subnetMask},
                   {kPoeFieldRangeStart, &record.settings.dhcpRangeStart},
                   {kPoeFieldRangeEnd, &record.settings.dhcpRangeEnd}};
    for (const auto& field : fields) {
        if ((record.present & field.key) != 0) {
            settingsView_->setFieldText(
                field.key, helper::ipv4AddressToString(poeScreenWord(*field.bytes)).c_str(), true);
        } else if (ui::UITextField* edited = settingsView_->field(field.key)) {
            edited->setEnabled(true);
        }
    }
    if (record.present == kPoeAllFields && same) {
        settingsView_->setMessage(ui::UICallout::kSuccess,
                                  ui::localized(ui::TextId::TheseSettingsActiveInstallation));
        return;
    }
    if (record.present == kPoeAllFields && record.issues == 0) {
        settingsView_->setMessage(ui::UICallout::kWarning,
                                  ui::localized(ui::TextId::ApplyTheseCustomSettings));
        state = PoeActionState::Apply;
        return;
    }
    drawer = PoeActionState::Revert;
    const bool octets =
        record.present == kPoeAllFields && (record.issues & NSI_RangeNotInSubnetWideMask) != 0;
    settingsView_->setMessage(ui::UICallout::kError,
                              ui::localized(octets ? ui::TextId::OnlyLastThreeDigitsIpAddressDhcp
                                                   : ui::TextId::TheseSettingsCannotAppliedReview));
}

void ConfigurePoeDeviceController::updateView() {
    if (!settingsView_) {
        return;
    }
    PoeActionState state = PoeActionState::None;
    PoeActionState drawer = PoeActionState::None;
    if (device_ == nullptr) {
        settingsView_->clearFields(true);
        settingsView_->showConfigurationForm(false);
        settingsView_->setSelectionMessage(nullptr);
        settingsView_->setBusy(false);
        settingsView_->setFieldsEnabled(true);
        updateStatusView(state, drawer);
        return;
    }
    const bool busy = device_->hasActivity(kPoeScreenBusy);
    drawer = busy ? PoeActionState::None : PoeActionState::Disconnect;
    const bool configuring =
        device_->hasStatus(PoeDeviceStatus::WlanConnected) && device_->hasStatus(PoeDeviceStatus::SignedIn);
    settingsView_->showConfigurationForm(configuring);
    if (!configuring) {
        if (device_->hasStatus(PoeDeviceStatus::WlanConnected)) {
            state = PoeActionState::SignIn;
        } else {
            drawer = PoeActionState::None;
            if (!device_->hasActivity(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn)) {
                state = device_->hasStatus(PoeDeviceStatus::Found) ? PoeActionState::Connect
                                                                   : PoeActionState::NotFound;
            }
        }
        if (device_->hasStatus(PoeDeviceStatus::WlanConnectFailed)) {
            settingsView_->setSelectionMessage(ui::localized(ui::TextId::ConnectionFailedMakeSureWlan));
        } else if (device_->hasStatus(PoeDeviceStatus::SignInFailed)) {
            settingsView_->setSelectionMessage(ui::localized(ui::TextId::AuthenticationFailedMakeSureUser));
        } else {
            settingsView_->setSelectionMessage(nullptr);
        }
    } else if (mode_ == PoeConfigMode::Camera) {
        checkCamera(state);
    } else if (mode_ == PoeConfigMode::Project) {
        checkProject(state);
    } else if (mode_ == PoeConfigMode::Custom) {
        checkCustom(state, drawer);
    }
    settingsView_->setBusy(busy);
    if (busy) {
        state = PoeActionState::None;
        drawer = PoeActionState::None;
    }
    if (device_->hasActivity(PoeDeviceActivity::ApplyingSettings)) {
        settingsView_->setFieldsEnabled(false);
        return;
    }
    settingsView_->setFieldsEnabled(true);
    updateStatusView(state, drawer);
}

void ConfigurePoeDeviceController::updateStatusView(PoeActionState state, PoeActionState drawer) {
    showToolNotice();
    DeviceStatusMessage message;
    message.colour = kPoeScreenStatusColour;
    message.heading = ui::localized(ui::TextId::PortableInstallationToolPoeScreen);
    const bool network = (state > PoeActionState::Connect && state != PoeActionState::SignIn) ||
                         drawer == PoeActionState::Disconnect;
    message.text = ui::localized(network ? ui::TextId::NetworkConfiguration : ui::TextId::Setup);
    message.icon = ui::getIconGlyph(kPoeScreenIconGlyph);
    statusView_->setMessage(message);
    actionPanel_->setState(state, drawer);
}

// What the tool wants the user to know (the plain HTTP warning after a sign-in, an answer that led nowhere,
// a refused apply) goes to the notification centre once; the tool's message is cleared.
void ConfigurePoeDeviceController::showToolNotice() {
    if (device_ == nullptr || device_->message == PoeMessage::None ||
        device_->message == PoeMessage::OtherAccessPoint) {
        return;
    }
    notice_ = device_->message;
    device_->setMessage(PoeMessage::None);
    ui::UIViewManager* manager = ui::getUIViewManager();
    ui::IUINotificationCenter* center = manager != nullptr ? manager->getNotificationCenter() : nullptr;
    if (center != nullptr) {
        center->showNotification(ui::localized(static_cast<ui::TextId>(notice_)),
                                 notice_ == PoeMessage::PlainHttp ? kPoeScreenNoticeWarning
                                                                  : kPoeScreenNoticeError,
                                 kPoeScreenNoticeGroup);
    }
}

} // namespace devicemanagement
