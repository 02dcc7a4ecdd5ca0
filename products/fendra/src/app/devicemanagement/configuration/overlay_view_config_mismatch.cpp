#include "devicemanagement/configuration/overlay_view_config_mismatch.h"

#include "common/device_parameters.h"
#include "devicemanagement/device_list_search.h"
#include "model/project_model.h"
#include "ui/button.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/sheet_view.h"
#include "ui/style.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kMismatchCameraText = 1097;
constexpr int kMismatchProjectText = 1098;
constexpr int kMismatchImportText = 1099;
constexpr int kMismatchIncompleteText = 1100;
constexpr int kMismatchWriteText = 1101;
constexpr int kMismatchOffText = 609;
constexpr int kMismatchOnText = 610;
constexpr int kMismatchValidPasswordText = 1372;
// "NO passw" has no text of its own yet: "Not set" stands in.
constexpr int kMismatchNoPasswordText = 265;
constexpr std::uint32_t kMismatchWriteAction = 30;
// The connection state of a device whose stored configuration lacks an address or the 'service' password.
constexpr std::uint32_t kMismatchIncompleteState = 6;
constexpr float kMismatchTableWidth = 400;
constexpr UIColor kMismatchGrey{0.478f, 0.498f, 0.533f, 1};
constexpr UIColor kMismatchGrid{0.941f, 0.941f, 0.941f, 1};
constexpr char16_t kMismatchMasked[] = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::uint32_t kMismatchPasswordBits = model::PWD_Serv | model::PWD_User | model::PWD_Live;
constexpr std::uint32_t kMismatchAddressBits = model::IP4 | model::Subnet | model::Gateway;

const char16_t* mismatchText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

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
    if (text[0] == 0 || std::string_view(text) == model::kNotCheckedPasswordText) {
        return mismatchText(kMismatchNoPasswordText);
    }
    if (std::string_view(text) == model::kUnknownPasswordText) {
        return std::u16string(mismatchText(kMismatchValidPasswordText)) + u"\uE0E9";
    }
    return kMismatchMasked;
}

} // namespace

OverlayViewConfigMismatch::OverlayViewConfigMismatch(math::vec2 position, UISize size,
                                                     std::int32_t detailCode, model::ProjectModel* model)
    : ConfigurationOverlayView(position, size, detailCode), model_(model) {
    setBackgroundColor({1, 1, 1, 1});
}

OverlayViewConfigMismatch::~OverlayViewConfigMismatch() = default;

void OverlayViewConfigMismatch::refreshContent() {
    removeAllChildren(false);
    sheet_.reset();
    writeButton_.reset();
    importButton_.reset();
    incompleteLabel_.reset();
    model::DeviceData* device = model_ != nullptr ? model_->getSelectedDevice() : nullptr;
    if (device == nullptr) {
        return;
    }
    const UISize size = getSize();
    auto form = ui::makeSharedView<ui::UIFormView>("ovlmis0-1#UIFormView", math::vec2{0, 0}, size);
    form->setAutoresizingMask(15);
    form->setItemWidth(kMismatchTableWidth);
    form->setContentInsets({10, 50, 10, 10});
    addChild(form);

    sheet_ = ui::makeSharedView<ui::SheetView>("ovlmis0-2#SheetView", math::vec2{0, 0},
                                               UISize{kMismatchTableWidth, std::max(0.0f, size.height - 60)},
                                               0, 3);
    sheet_->setAutoresizingMask(15);
    sheet_->setDefaultLabelStyle(9, 0, kMismatchGrey);
    sheet_->setColumnFitsContent(0, true);
    sheet_->setRowColor(0, {1, 1, 1, 1});
    sheet_->setGridLineColor(kMismatchGrid);

    const model::DeviceConfiguration& stored = device->configuration(model::DCV_StoredValue);
    const model::DeviceConfiguration& camera = device->configuration(model::DCV_RetrievedValue);
    std::uint32_t differences = model::compareConfigurations(stored, camera);
    const bool storedDhcp = stored.dhcp == 1;
    const bool cameraDhcp = camera.dhcp == 1;
    if (storedDhcp || cameraDhcp) {
        differences &= ~kMismatchAddressBits;
    }
    const UIColor marker = ui::UIStyle::getCorporateColor(10);
    const auto row = [&](std::uint32_t parameter, const std::u16string& ours, const std::u16string& theirs,
                         bool marked) {
        const std::u16string caption = getDeviceParameterDisplayName(parameter);
        const int index = sheet_->addRow(caption.c_str(), ours.c_str(), theirs.c_str());
        if (marked) {
            sheet_->setRowColor(index, marker);
        }
    };

    const int header =
        sheet_->addRow(u"", mismatchText(kMismatchProjectText), mismatchText(kMismatchCameraText));
    sheet_->setRowFont(header, 8, 12, kMismatchGrey);
    row(DP_Name, stored.isSet(model::CameraName) ? stored.cameraName : u"",
        camera.isSet(model::CameraName) ? camera.cameraName : u"", (differences & model::CameraName) != 0);
    sheet_->addEmptyRow();
    const std::uint32_t accounts[] = {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live};
    for (int account = 0; account < 3; ++account) {
        row(accounts[account], mismatchStoredPassword(*device, account, account == 0 ? u"" : u"-"),
            mismatchCameraPassword(*device, account), false);
    }
    sheet_->addEmptyRow();
    row(DP_DHCP, mismatchText(storedDhcp ? kMismatchOnText : kMismatchOffText),
        mismatchText(cameraDhcp ? kMismatchOnText : kMismatchOffText), (differences & model::DHCP) != 0);
    row(DP_IPAddress, storedDhcp ? u"" : mismatchAddress(stored.ipAddress),
        cameraDhcp ? u"" : mismatchAddress(camera.ipAddress), (differences & model::IP4) != 0);
    row(DP_Subnet, !storedDhcp && stored.isSet(model::Subnet) ? mismatchAddress(stored.subnetMask) : u"",
        !cameraDhcp && camera.isSet(model::Subnet) ? mismatchAddress(camera.subnetMask) : u"",
        (differences & model::Subnet) != 0);
    row(DP_Gateway, !storedDhcp && stored.isSet(model::Gateway) ? mismatchAddress(stored.gateway) : u"",
        cameraDhcp ? u"" : mismatchAddress(camera.gateway), (differences & model::Gateway) != 0);
    row(DP_DNS, !storedDhcp && stored.isSet(model::DNS) ? mismatchAddress(stored.dnsServer) : u"",
        cameraDhcp ? u"" : mismatchAddress(camera.dnsServer), (differences & model::DNS) != 0);
    sheet_->addEmptyRow();
    const std::u16string storedServer = stored.isSet(model::NTP_URL) ? stored.ntpServer : u"";
    const std::u16string cameraServer = camera.isSet(model::NTP_URL) ? camera.ntpServer : u"";
    row(DP_TimeserverURL, storedServer, cameraServer,
        (differences & (model::NTP_Mode | model::NTP_URL)) != 0 &&
            (!storedServer.empty() || !cameraServer.empty()));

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
            return UIRect{x, 0, x + w, sheet->getPreferredSize(w).height()};
        },
        &tableRow);

    // The buttons' direction glyphs are not in the icon font: their titles are the texts alone.
    writeButton_ = form->addButton(mismatchText(kMismatchWriteText));
    writeButton_->setEnabled(device->getStatus().first == kMismatchWriteAction);
    model::ProjectModel* projectModel = model_;
    writeButton_->onClicked = [projectModel](ui::UIButton*, const ui::UIEvent&) {
        // The camera asked about is the one selected when the button is pressed.
        if (model::DeviceData* selected = projectModel->getSelectedDevice()) {
            projectModel->handleAction(selected, kMismatchWriteAction);
        }
    };
    if (device->getConnectionState() == kMismatchIncompleteState) {
        incompleteLabel_ = form->addLabel(mismatchText(kMismatchIncompleteText), 0);
    }
    importButton_ = form->addButton(mismatchText(kMismatchImportText));
    importButton_->setEnabled((differences & ~kMismatchPasswordBits) != 0);
    importButton_->onClicked = [projectModel](ui::UIButton*, const ui::UIEvent&) {
        if (model::DeviceData* selected = projectModel->getSelectedDevice()) {
            selected->copyConfiguration(model::DCV_RetrievedValue,
                                        model::DCV_StoredValue | model::DCV_WorkingValue, 0, 1);
        }
    };
}
