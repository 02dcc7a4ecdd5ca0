#include "devicemanagement/adding/add_devices_start_controller.h"

#include "cfg/device_discovery_manager.h"
#include "devicemanagement/adding/device_adding.h"
#include "helper/conversion_helpers.h"
#include "notificationsmanager/notifications_manager.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <cstdio>
#include <cstring>

namespace devicemanagement {

namespace {

constexpr float kStartMenuWidth = 400;
constexpr float kStartMenuHeight = 600;
constexpr UIColor kStartMenuButtonText{0.322f, 0.373f, 0.420f, 1};

struct StartMenuEntry {
    AddDevicesStartController::Entry entry;
    ui::TextId text;
    bool regularOnly;
};

constexpr StartMenuEntry kStartMenuEntries[] = {
    {AddDevicesStartController::Entry::ImportFile, ui::TextId::ImportFromFile, true},
    {AddDevicesStartController::Entry::AddManually, ui::TextId::AddCameraManually, true},
    {AddDevicesStartController::Entry::ScanQrCode, ui::TextId::ScanQrCode, false},
    {AddDevicesStartController::Entry::ScanNetwork, ui::TextId::ScanNetwork, false},
    {AddDevicesStartController::Entry::ConnectWlan, ui::TextId::ConnectViaWlan, false},
    {AddDevicesStartController::Entry::EnterIpAddress, ui::TextId::EnterIpAddress, false},
};

} // namespace

AddDevicesStartController::AddDevicesStartController(model::IConfigurationHost& host,
                                                     model::ProjectModel& model, Context context)
    : host_(host), model_(model), context_(std::move(context)), routes_(std::make_shared<Routes>()) {
    routes_->model = &model_;
    routes_->context = context_;
    if (context_.notifications != nullptr) {
        context_.notifications->addObserver(this, NID_AddCameraByAddress,
                                            &AddDevicesStartController::onAddressNotification);
    }
}

AddDevicesStartController::~AddDevicesStartController() {
    if (context_.notifications != nullptr) {
        context_.notifications->removeObserver(this);
    }
}

std::shared_ptr<ui::UIView> AddDevicesStartController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setIdentifier("adddev0-1#UIView");
    root->setSize({kStartMenuWidth, kStartMenuHeight});
    root->setBackgroundColor(ui::shadeColor(ui::UIStyle::getCorporateColor(9), 5));
    const bool regular = model_.isRegularProject();
    titleLabel_ =
        ui::makeSharedView<ui::UILabel>("adddev0-2#UILabel", math::vec2{20, 20}, UISize{360, 60},
                                        ui::localized(regular ? ui::TextId::ChooseHowAddCamerasProject
                                                              : ui::TextId::ChooseHowToConnectToYourCamera));
    titleLabel_->setFont(ui::kFontBody, 0);
    titleLabel_->setTextColor({1, 1, 1, 1});
    titleLabel_->setMultiline(true);
    titleLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    const UIRect measured = titleLabel_->measureContent(true, 360);
    titleLabel_->setSize({360, measured.bottom - measured.top});
    root->addChild(titleLabel_);
    const float top = titleLabel_->getSize().height + 30;
    menuForm_ = ui::makeSharedView<ui::UIFormView>("adddev1-4#UIFormView", math::vec2{0, top},
                                                   UISize{kStartMenuWidth, kStartMenuHeight - top});
    menuForm_->setContentInsets({20, 10, 20, 10});
    menuForm_->setItemWidth(360);
    menuForm_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(menuForm_);
    for (const StartMenuEntry& item : kStartMenuEntries) {
        if (item.regularOnly && !regular) {
            continue;
        }
        std::shared_ptr<ui::UIButton> button = menuForm_->addButton(ui::localized(item.text));
        button->setBackgroundColor({1, 1, 1, 1}, 1);
        button->setTextColor(kStartMenuButtonText, 1);
        const Entry entry = item.entry;
        button->onClicked = [this, entry](ui::UIButton*, const ui::UIEvent&) { choose(entry); };
        buttons_.emplace_back(entry, button);
        if (entry == Entry::AddManually) {
            menuForm_->addSpacing(40);
        }
    }
    return root;
}

void AddDevicesStartController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    layoutContent(size);
}

void AddDevicesStartController::layoutContent(UISize size) {
    if (!titleLabel_ || !menuForm_) {
        return;
    }
    const float width = size.width - 40;
    const UIRect measured = titleLabel_->measureContent(true, width);
    titleLabel_->setSize({width, measured.bottom - measured.top});
    const float y = titleLabel_->getPosition().y + titleLabel_->getSize().height + 10;
    menuForm_->setPosition({0, y});
    menuForm_->setSize({size.width, size.height - y});
}

ui::UIButton* AddDevicesStartController::entryButton(Entry entry) const {
    for (const auto& [kind, button] : buttons_) {
        if (kind == entry) {
            return button.get();
        }
    }
    return nullptr;
}

bool AddDevicesStartController::hasRoom() {
    if (model_.remainingCapacity() > 0) {
        return true;
    }
    report(ui::TextId::MaximumNumberCamerasReachedAdd);
    return false;
}

void AddDevicesStartController::report(std::optional<ui::TextId> text) {
    if (text && context_.notify) {
        context_.notify(ui::localized(*text));
    }
}

void AddDevicesStartController::choose(Entry entry) {
    if (!hasRoom()) {
        return;
    }
    const bool regular = model_.isRegularProject();
    if (entry != Entry::AddManually && context_.entryChosen) {
        context_.entryChosen();
    }
    std::shared_ptr<const Routes> routes = routes_;
    switch (entry) {
    case Entry::ImportFile:
        host_.importDeviceList([routes](std::int32_t added, std::int32_t skipped, std::int32_t failed) {
            reportImport(*routes, added, skipped, failed);
        });
        break;
    case Entry::AddManually:
        (void)addEmptyCamera(model_);
        break;
    case Entry::ScanQrCode:
        host_.scanQrCode(
            static_cast<std::int32_t>(model_.remainingCapacity()),
            [routes](const std::vector<std::u16string>& texts) { return addQrCodesTo(*routes, texts); },
            false);
        break;
    case Entry::ScanNetwork:
        host_.scanNetwork(
            model_.remainingCapacity() != 1 ? 1 : 0, regular ? 1 : 0,
            [routes](const std::vector<std::u16string>& macs) { return addScannedTo(*routes, macs); });
        break;
    case Entry::ConnectWlan:
        host_.addWlanCamera(1, model::AccessPointRecord{},
                            [routes](const std::uint8_t* mac, std::uint32_t code) {
                                return addWlanCameraTo(*routes, mac, code);
                            });
        break;
    case Entry::EnterIpAddress:
        host_.searchByIpAddress(
            regular ? 1 : 0, [routes](model::DeviceData* device) { return addFoundByIpTo(*routes, device); },
            nullptr);
        break;
    }
}

void AddDevicesStartController::onAddressNotification(void* observer, void* data) {
    if (observer != nullptr && data != nullptr) {
        static_cast<AddDevicesStartController*>(observer)->addCameraAtAddress(
            static_cast<const std::uint8_t*>(data));
    }
}

void AddDevicesStartController::addCameraAtAddress(const std::uint8_t address[4]) {
    if (!hasRoom()) {
        return;
    }
    char narrow[20] = {};
    std::snprintf(narrow, sizeof narrow, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    std::u16string text(narrow, narrow + std::strlen(narrow));
    std::shared_ptr<const Routes> routes = routes_;
    host_.searchByIpAddress(
        model_.isRegularProject() ? 1 : 0,
        [routes](model::DeviceData* device) { return addFoundByIpTo(*routes, device); }, text.c_str());
}

std::int32_t AddDevicesStartController::addScannedDevices(const std::vector<std::u16string>& macs) {
    return addScannedTo(*routes_, macs);
}

std::int32_t AddDevicesStartController::addQrCodeDevices(const std::vector<std::u16string>& texts) {
    return addQrCodesTo(*routes_, texts);
}

std::int32_t AddDevicesStartController::addDeviceFoundByIp(model::DeviceData* device) {
    return addFoundByIpTo(*routes_, device);
}

void AddDevicesStartController::addImportedDevices(std::int32_t added, std::int32_t skipped,
                                                   std::int32_t failed) {
    reportImport(*routes_, added, skipped, failed);
}

std::int32_t AddDevicesStartController::addScannedTo(const Routes& routes,
                                                     const std::vector<std::u16string>& macs) {
    const std::vector<model::NetworkScanItem> items = scannedCameraItems(routes.context.discovery, macs);
    const std::size_t unknown = macs.size() - items.size();
    const bool importSettings =
        routes.context.importsCameraSettings && routes.context.importsCameraSettings();
    AddingOutcome outcome = addScannedCameras(*routes.model, items, importSettings);
    outcome.offered += unknown;
    report(routes, addingResultMessage(outcome));
    // The workspace names the camera already in the project only for a single result.
    return outcome.duplicates > 0 && macs.size() == 1 ? 1 : 0;
}

std::int32_t AddDevicesStartController::addQrCodesTo(const Routes& routes,
                                                     const std::vector<std::u16string>& texts) {
    const AddingOutcome outcome = addLabelCodes(*routes.model, texts);
    report(routes, addingResultMessage(outcome));
    return outcome.duplicates > 0 && texts.size() == 1 ? 1 : 0;
}

std::int32_t AddDevicesStartController::addFoundByIpTo(const Routes& routes, model::DeviceData* device) {
    if (device == nullptr) {
        return 0;
    }
    const bool importSettings =
        routes.context.importsCameraSettings && routes.context.importsCameraSettings();
    return adoptFoundCamera(*routes.model, *device, importSettings);
}

std::int32_t AddDevicesStartController::addWlanCameraTo(const Routes& routes, const std::uint8_t* mac,
                                                        std::uint32_t code) {
    if (mac == nullptr) {
        return 0;
    }
    // The flow's choice: 1 take the camera's settings, 2 the camera the project already holds.
    const std::uint32_t flags = code == 1   ? kAddingWlanTakeSettings
                                : code == 2 ? kAddingWlanSelectExisting
                                            : 0;
    return addWlanCamera(*routes.model, mac, flags);
}

void AddDevicesStartController::reportImport(const Routes& routes, std::int32_t added, std::int32_t skipped,
                                             std::int32_t failed) {
    AddingOutcome outcome;
    outcome.added = static_cast<std::size_t>(std::max(added, 0));
    outcome.duplicates = static_cast<std::size_t>(std::max(skipped, 0));
    outcome.offered = outcome.added + outcome.duplicates + static_cast<std::size_t>(std::max(failed, 0));
    report(routes, addingResultMessage(outcome));
}

void AddDevicesStartController::report(const Routes& routes, std::optional<ui::TextId> text) {
    if (text && routes.context.notify) {
        routes.context.notify(ui::localized(*text));
    }
}

} // namespace devicemanagement
