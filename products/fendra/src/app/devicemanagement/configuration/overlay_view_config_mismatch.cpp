#include "devicemanagement/configuration/overlay_view_config_mismatch.h"

#include "common/device_parameters.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/device_list_search.h"
#include "model/device_data.h"
#include "model/device_status.h"
#include "ui/button.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/sheet_view.h"
#include "ui/style.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The connection state of a device whose stored configuration lacks an address or the 'service' password.
constexpr std::uint32_t kMismatchIncompleteState = 6;
constexpr float kMismatchTableWidth = 400;
// Between the texts of the key that tells whether a refresh changes what the overlay shows.
constexpr char16_t kMismatchKeySeparator = u'\u001F';
constexpr UIColor kMismatchGrey{0.478f, 0.498f, 0.533f, 1};
constexpr UIColor kMismatchGrid{0.941f, 0.941f, 0.941f, 1};
constexpr char16_t kMismatchMasked[] = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::uint32_t kMismatchPasswordBits = model::PWD_Serv | model::PWD_User | model::PWD_Live;
constexpr std::uint32_t kMismatchAddressBits = model::IP4 | model::Subnet | model::Gateway;

std::u16string mismatchAddress(std::uint32_t address) {
    const std::string text = deviceListIpv4Text(address);
    return std::u16string(text.begin(), text.end());
}

// The project's side of a password: bullets when set, else `unset`.
std::u16string mismatchStoredPassword(const model::DeviceData& device, int account, const char16_t* unset) {
    const char* text = device.getPassword(model::DCV_StoredValue, account);
    return text != nullptr ? kMismatchMasked : unset;
}

std::u16string mismatchCameraPassword(const model::DeviceData& device, int account) {
    const char* text = device.getPassword(model::DCV_RetrievedValue, account);
    if (text == nullptr) {
        return {};
    }
    // "NO passw" has no text of its own yet: "Not set" stands in.
    if (text[0] == 0 || std::string_view(text) == model::kNotCheckedPasswordText) {
        return ui::localized(ui::TextId::NotSet);
    }
    if (std::string_view(text) == model::kUnknownPasswordText) {
        return std::u16string(ui::localized(ui::TextId::ValidPasswordIsSet)) + u"\uE0E9";
    }
    return kMismatchMasked;
}

} // namespace

OverlayViewConfigMismatch::OverlayViewConfigMismatch(math::vec2 position, UISize size,
                                                     std::int32_t detailCode,
                                                     ConfigureSingleDeviceController* controller)
    : ConfigurationOverlayView(position, size, detailCode), controller_(controller) {
    setBackgroundColor({1, 1, 1, 1});
}

OverlayViewConfigMismatch::~OverlayViewConfigMismatch() = default;

void OverlayViewConfigMismatch::refreshContent() {
    model::DeviceData* device = controller_ != nullptr ? controller_->selectedDevice() : nullptr;
    if (device == nullptr) {
        removeAllChildren(false);
        form_.reset();
        sheet_.reset();
        writeButton_.reset();
        importButton_.reset();
        incompleteLabel_.reset();
        contentKey_.clear();
        return;
    }
    const model::DeviceConfiguration& stored = device->configuration(model::DCV_StoredValue);
    const model::DeviceConfiguration& camera = device->configuration(model::DCV_RetrievedValue);
    std::uint32_t differences = model::compareConfigurations(stored, camera);
    const bool storedDhcp = stored.dhcp == 1;
    const bool cameraDhcp = camera.dhcp == 1;
    if (storedDhcp || cameraDhcp) {
        differences &= ~kMismatchAddressBits;
    }
    struct Row {
        std::uint32_t parameter = 0;
        std::u16string ours;
        std::u16string theirs;
        bool marked = false;
        bool empty = false;
    };
    std::vector<Row> rows;
    const auto row = [&](std::uint32_t parameter, const std::u16string& ours, const std::u16string& theirs,
                         bool marked) {
        rows.push_back(Row{parameter, ours, theirs, marked, false});
    };
    const auto emptyRow = [&] { rows.push_back(Row{0, {}, {}, false, true}); };
    row(DP_Name, stored.isSet(model::CameraName) ? stored.cameraName : u"",
        camera.isSet(model::CameraName) ? camera.cameraName : u"", (differences & model::CameraName) != 0);
    emptyRow();
    const std::uint32_t accounts[] = {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live};
    for (int account = 0; account < 3; ++account) {
        row(accounts[account], mismatchStoredPassword(*device, account, account == 0 ? u"" : u"-"),
            mismatchCameraPassword(*device, account), false);
    }
    emptyRow();
    row(DP_DHCP, ui::localized(storedDhcp ? ui::TextId::OnMismatch : ui::TextId::Off),
        ui::localized(cameraDhcp ? ui::TextId::OnMismatch : ui::TextId::Off),
        (differences & model::DHCP) != 0);
    row(DP_IPAddress, storedDhcp ? u"" : mismatchAddress(stored.ipAddress),
        cameraDhcp ? u"" : mismatchAddress(camera.ipAddress), (differences & model::IP4) != 0);
    row(DP_Subnet, !storedDhcp && stored.isSet(model::Subnet) ? mismatchAddress(stored.subnetMask) : u"",
        !cameraDhcp && camera.isSet(model::Subnet) ? mismatchAddress(camera.subnetMask) : u"",
        (differences & model::Subnet) != 0);
    row(DP_Gateway, !storedDhcp && stored.isSet(model::Gateway) ? mismatchAddress(stored.gateway) : u"",
        cameraDhcp ? u"" : mismatchAddress(camera.gateway), (differences & model::Gateway) != 0);
    row(DP_DNS, !storedDhcp && stored.isSet(model::DNS) ? mismatchAddress(stored.dnsServer) : u"",
        cameraDhcp ? u"" : mismatchAddress(camera.dnsServer), (differences & model::DNS) != 0);
    emptyRow();
    const std::u16string storedServer = stored.isSet(model::NTP_URL) ? stored.ntpServer : u"";
    const std::u16string cameraServer = camera.isSet(model::NTP_URL) ? camera.ntpServer : u"";
    row(DP_TimeserverURL, storedServer, cameraServer,
        (differences & (model::NTP_Mode | model::NTP_URL)) != 0 &&
            (!storedServer.empty() || !cameraServer.empty()));
    const bool writable = device->getStatus().first == model::kStatusWriteConfiguration;
    const bool incomplete = device->getConnectionState() == kMismatchIncompleteState;
    const bool importable = (differences & ~kMismatchPasswordBits) != 0;

    // A status refresh that changes nothing shown leaves the overlay as it is: its scroll position, and the
    // buttons where the pointer found them.
    std::u16string key;
    for (const Row& entry : rows) {
        key += entry.empty ? u'e' : entry.marked ? u'm' : u'r';
        key += entry.ours;
        key += kMismatchKeySeparator;
        key += entry.theirs;
        key += kMismatchKeySeparator;
    }
    key += writable ? u'w' : u'-';
    key += incomplete ? u'i' : u'-';
    key += importable ? u'm' : u'-';
    if (form_ != nullptr && key == contentKey_) {
        return;
    }
    contentKey_ = key;
    const math::vec2 offset = form_ != nullptr ? form_->getContentOffset() : math::vec2{0, 0};
    removeAllChildren(false);
    sheet_.reset();
    writeButton_.reset();
    importButton_.reset();
    incompleteLabel_.reset();

    const UISize size = getSize();
    form_ = ui::makeSharedView<ui::UIFormView>("ovlmis0-1#UIFormView", math::vec2{0, 0}, size);
    ui::UIFormView* form = form_.get();
    form->setAutoresizingMask(ui::kResizeStretch);
    form->setItemWidth(kMismatchTableWidth);
    form->setContentInsets({10, 50, 10, 10});
    addChild(form_);

    sheet_ = ui::makeSharedView<ui::SheetView>("ovlmis0-2#SheetView", math::vec2{0, 0},
                                               UISize{kMismatchTableWidth, std::max(0.0f, size.height - 60)},
                                               0, 3);
    sheet_->setAutoresizingMask(ui::kResizeStretch);
    sheet_->setDefaultLabelStyle(9, 0, kMismatchGrey);
    sheet_->setColumnFitsContent(0, true);
    sheet_->setRowColor(0, {1, 1, 1, 1});
    sheet_->setGridLineColor(kMismatchGrid);
    const UIColor marker = ui::UIStyle::getCorporateColor(10);
    const int header = sheet_->addRow(u"", ui::localized(ui::TextId::ProjectMismatch),
                                      ui::localized(ui::TextId::CameraMismatch));
    sheet_->setRowFont(header, 8, 12, kMismatchGrey);
    for (const Row& entry : rows) {
        if (entry.empty) {
            sheet_->addEmptyRow();
            continue;
        }
        const std::u16string caption = getDeviceParameterDisplayName(entry.parameter);
        const int index = sheet_->addRow(caption.c_str(), entry.ours.c_str(), entry.theirs.c_str());
        if (entry.marked) {
            sheet_->setRowColor(index, marker);
        }
    }

    sheet_->setColumnFont(0, 8, 12, kMismatchGrey);
    sheet_->setColumnAlignment(0, 2);
    sheet_->setPreferredColumnWidth(90);
    sheet_->relayout();
    ui::UIFormView::RowMetrics tableRow;
    tableRow.insets.bottom = 30;
    ui::SheetView* sheet = sheet_.get();
    form->addCustomView(
        sheet_,
        [sheet](ui::UIView*, float width) {
            const float w = std::min(width, kMismatchTableWidth);
            const float x = (width - w) / 2;
            return UIRect{0, x, sheet->getPreferredSize(w).height(), x + w};
        },
        &tableRow);

    // The buttons' direction glyphs are not in the icon font: their titles are the texts alone.
    writeButton_ = form->addButton(ui::localized(ui::TextId::WriteToCamera));
    writeButton_->setEnabled(writable);
    ConfigureSingleDeviceController* controller = controller_;
    // The camera asked about is the one selected when the button is pressed.
    writeButton_->onClicked = [controller](ui::UIButton*, const ui::UIEvent&) {
        controller->writeProjectValuesToSelected();
    };
    if (incomplete) {
        incompleteLabel_ = form->addLabel(ui::localized(ui::TextId::NotAllowedWhileLocal), 0);
    }
    importButton_ = form->addButton(ui::localized(ui::TextId::ImportFromCameraMismatch));
    importButton_->setEnabled(importable);
    importButton_->onClicked = [controller](ui::UIButton*, const ui::UIEvent&) {
        controller->importCameraValuesToSelected();
    };
    // Rebuilt because something shown changed: the table stays where the installer scrolled it.
    if (offset.y != 0 || offset.x != 0) {
        form->updateLayout(false);
        form->setContentOffset(offset, false, true);
    }
}
