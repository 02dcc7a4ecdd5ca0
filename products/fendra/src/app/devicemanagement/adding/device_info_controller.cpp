#include "devicemanagement/adding/device_info_controller.h"

#include "devicemanagement/configuration/camera_snapshot_preview_controller.h"
#include "devicemanagement/configuration/camera_snapshot_preview_view.h"
#include "helper/conversion_helpers.h"
#include "model/device_data.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/sheet_view.h"

#include <algorithm>
#include <cstdio>

namespace devicemanagement {

namespace {

constexpr float kDeviceInfoFormTop = 50;
constexpr float kDeviceInfoTitleHeight = 50;
constexpr float kDeviceInfoSnapshotHeight = 200;
constexpr float kDeviceInfoSheetHeight = 170;
constexpr float kDeviceInfoKeyColumnWidth = 96;
constexpr UIColor kDeviceInfoTitleColor{0.2353f, 0.2549f, 0.2824f, 1};
constexpr UIColor kDeviceInfoKeyColor{0.4118f, 0.4392f, 0.4784f, 1};
constexpr UIColor kDeviceInfoValueColor{0.2353f, 0.2549f, 0.2824f, 1};

struct DeviceInfoRowLabels {
    const char* keyIdentifier;
    ui::TextId keyText;
    const char* valueIdentifier;
};

constexpr DeviceInfoRowLabels kDeviceInfoRows[DeviceInfoController::kRowCount] = {
    {"device4-C#UILabel", ui::TextId::NameLabel, "device4-B#UILabel"},
    {"device4-E#UILabel", ui::TextId::IpAddressLabel, "device4-D#UILabel"},
    {"device4-10#UILabel", ui::TextId::MacAddressLabel, "device4-F#UILabel"},
    {"device4-12#UILabel", ui::TextId::FirmwareVersionLabel, "device4-11#UILabel"},
    {"device4-12#UILabel", ui::TextId::CtnLabel, "device4-11#UILabel"},
    {"device5-14#UILabel", ui::TextId::ProductFamilyLabel, "device5-13#UILabel"},
    {"device6-15#UILabel", ui::TextId::SerialNumberLabel, "device6-16#UILabel"},
};

std::u16string deviceInfoWiden(const char* text) {
    std::u16string out;
    for (const char* c = text; *c != 0; ++c) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    return out;
}

// The text itself, or "Not available" when it is empty.
std::u16string deviceInfoOrNotAvailable(const std::u16string& text) {
    return text.empty() ? std::u16string(ui::localized(ui::TextId::NotAvailable)) : text;
}

} // namespace

DeviceInfoController::DeviceInfoController(const AppServices& services) : services_(services) {}

DeviceInfoController::~DeviceInfoController() {
    if (snapshot_) {
        snapshot_->setPreviewActive(false);
        snapshot_->setDevice(nullptr);
    }
}

std::u16string DeviceInfoController::formatFirmwareVersion(std::uint32_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.0%d", static_cast<int>(version >> 24),
                  static_cast<int>((version >> 16) & 0xFF), static_cast<int>(version & 0xFFFF));
    return deviceInfoWiden(text);
}

std::u16string DeviceInfoController::formatMacAddress(const std::uint8_t* mac) {
    char text[24];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return deviceInfoWiden(text);
}

std::shared_ptr<ui::UIView> DeviceInfoController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    const UISize size = root->getSize();
    form_ = ui::makeSharedView<ui::UIFormView>(
        "device4-6#UIFormView", math::vec2{0, kDeviceInfoFormTop},
        UISize{size.width, std::max(0.0f, size.height - kDeviceInfoFormTop)});
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets(contentInsets_);
    root->addChild(form_);
    const float contentWidth = std::max(0.0f, size.width - contentInsets_.left - contentInsets_.right);

    title_ = ui::makeSharedView<ui::UILabel>("device4-7#UILabel", math::vec2{0, 0},
                                             UISize{contentWidth, kDeviceInfoTitleHeight},
                                             ui::localized(ui::TextId::CameraStatus));
    title_->setFont(ui::kFontHeading, ui::kFontLargeHeadingSize);
    title_->setTextColor(kDeviceInfoTitleColor);
    title_->setVerticalAlignment(2);
    form_->addView(title_, ui::UIFormView::Insets{});

    snapshotView_ = ui::makeSharedView<CameraSnapshotPreviewView>(
        "-#CameraSnapshotPreviewView", math::vec2{0, 0}, UISize{contentWidth, kDeviceInfoSnapshotHeight},
        services_.runLoop);
    snapshotView_->setFormView(form_);
    snapshot_ = std::make_unique<CameraSnapshotPreviewController>(services_, snapshotView_);
    ui::UIFormView::RowMetrics flat;
    flat.minimumHeight = 0;
    form_->addCustomView(
        snapshotView_,
        [](ui::UIView* view, float width) {
            const std::array<float, 4> frame =
                static_cast<CameraSnapshotPreviewView*>(view)->getPreferredFrame(width);
            return UIRect{frame[0], frame[1], frame[2], frame[3]};
        },
        &flat);

    sheet_ = ui::makeSharedView<ui::SheetView>("device4-A#SheetView", math::vec2{0, 0},
                                               UISize{contentWidth, kDeviceInfoSheetHeight}, 0, 0);
    sheet_->setDefaultLabelStyle(9, 0, kDeviceInfoValueColor);
    for (int row = 0; row < kRowCount; ++row) {
        const DeviceInfoRowLabels& labels = kDeviceInfoRows[row];
        auto key = ui::makeSharedView<ui::UILabel>(labels.keyIdentifier, math::vec2{0, 0}, UISize{100, 20},
                                                   ui::localized(labels.keyText));
        auto value =
            ui::makeSharedView<ui::UILabel>(labels.valueIdentifier, math::vec2{0, 0}, UISize{100, 20},
                                            ui::localized(ui::TextId::NoCameraSelected));
        value->setMultiline(true);
        sheet_->setCellView(key, 0, row);
        sheet_->setCellView(value, 1, row);
        values_[static_cast<std::size_t>(row)] = value;
    }
    sheet_->setColumnFitsContent(0, true);
    sheet_->setColumnFont(0, 8, 12, kDeviceInfoKeyColor);
    sheet_->setPreferredColumnWidth(kDeviceInfoKeyColumnWidth);
    form_->addCustomView(
        sheet_,
        [](ui::UIView* view, float width) {
            auto* sheet = static_cast<ui::SheetView*>(view);
            if (sheet->isHidden()) {
                return UIRect{0, 0, 0, width};
            }
            const UIRect preferred = sheet->getPreferredSize(width);
            return UIRect{0, 0, preferred.bottom - preferred.top, width};
        },
        &flat);

    if (device_ != nullptr) {
        bindPreview(device_);
    }
    root->setHidden(!shown_);
    return root;
}

void DeviceInfoController::setContentInsets(const ui::UIFormView::Insets& insets) {
    contentInsets_ = insets;
    if (form_) {
        form_->setContentInsets(insets);
    }
}

void DeviceInfoController::setDevice(model::DeviceData* device) {
    bindPreview(device);
    device_ = device;
    if (shown_) {
        update();
    }
}

void DeviceInfoController::setShown(bool shown) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    if (isViewLoaded()) {
        getView()->setHidden(!shown);
    }
    setPreviewActive(shown && previewBound_ && device_ != nullptr);
    deviceDidUpdate();
    // A camera let go of while the panel was hidden leaves no values of its own behind.
    if (shown && device_ == nullptr) {
        update();
    }
}

void DeviceInfoController::deviceDidUpdate() {
    if (device_ == nullptr || !shown_ || getCurrentState() != ui::AS_DidAppear) {
        return;
    }
    if ((device_->getStateFlags() & model::SF_NoServiceAccess) != 0) {
        setPreviewActive(false);
    } else if ((device_->getStateFlags() & model::SF_Rebooting) != 0) {
        setPreviewActive(false);
        bindPreview(nullptr);
        // The camera stays selected while it restarts: the preview says so, not that none is selected.
        if (snapshot_) {
            snapshot_->releaseRebootingDevice();
        }
    } else {
        if (previewBound_) {
            if (snapshot_) {
                snapshot_->refresh();
            }
        } else {
            bindPreview(device_);
        }
        setPreviewActive(true);
    }
    update();
}

void DeviceInfoController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (previewBound_ && device_ != nullptr && shown_) {
        update();
        setPreviewActive(true);
    }
    relayoutSheet();
}

void DeviceInfoController::viewDidDisappear() {
    UIViewController::viewDidDisappear();
    setPreviewActive(false);
}

void DeviceInfoController::setPreviewActive(bool active) {
    if (snapshot_) {
        snapshot_->setPreviewActive(active);
    }
}

void DeviceInfoController::bindPreview(model::DeviceData* device) {
    previewBound_ = device != nullptr;
    if (snapshot_) {
        snapshot_->setDevice(device);
        if (device == nullptr) {
            snapshot_->setPreviewActive(false);
        }
    }
}

void DeviceInfoController::update() {
    if (!sheet_) {
        return;
    }
    if (device_ == nullptr) {
        for (const std::shared_ptr<ui::UILabel>& value : values_) {
            value->setText(u"");
        }
        sheet_->setHidden(true);
        relayoutSheet();
        return;
    }
    const model::DeviceData& device = *device_;
    const std::u16string notAvailable = ui::localized(ui::TextId::NotAvailable);
    constexpr std::uint32_t kLayer = model::DCV_RetrievedValue;
    bool set = false;
    const char16_t* name = device.getCameraName(kLayer, &set);
    std::u16string texts[kRowCount];
    texts[kName] = set && name != nullptr ? std::u16string(name) : notAvailable;
    const std::uint32_t address = device.getIpAddress(kLayer, &set);
    texts[kIpAddress] = set ? helper::ipv4AddressToString(address) : notAvailable;
    const std::uint8_t* mac = device.getMacAddress(kLayer, &set);
    texts[kMacAddress] =
        mac != nullptr && helper::isMacAddressSet(mac) ? formatMacAddress(mac) : notAvailable;
    texts[kFirmware] = formatFirmwareVersion(device.getFirmwareVersion());
    texts[kTypeNumber] = deviceInfoOrNotAvailable(device.getCommercialTypeNumber());
    texts[kProductFamily] = deviceInfoOrNotAvailable(device.getProductName());
    texts[kSerialNumber] = deviceInfoOrNotAvailable(device.getSerialNumber());
    for (int row = 0; row < kRowCount; ++row) {
        values_[static_cast<std::size_t>(row)]->setText(texts[row].c_str());
    }
    sheet_->setHidden(false);
    relayoutSheet();
}

void DeviceInfoController::relayoutSheet() {
    if (!sheet_) {
        return;
    }
    sheet_->relayout();
    form_->setNeedsLayout();
}

} // namespace devicemanagement
