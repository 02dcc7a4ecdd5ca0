#include "devicemanagement/configuration/overlay_view_device_summary.h"

#include "common/device_parameters.h"
#include "devicemanagement/configuration/device_summary_text.h"
#include "devicemanagement/configuration/seal_view.h"
#include "helper/conversion_helpers.h"
#include "sys/clock.h"
#include "ui/date_format.h"
#include "ui/font_styles.h"
#include "ui/form_layouter.h"
#include "ui/icon_glyphs.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/legacy_toggle_button.h"
#include "ui/localized_strings.h"
#include "ui/scroll_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr UIColor kSummaryTitleColour{0.478f, 0.498f, 0.533f, 1};
constexpr float kSummaryFormWidth = 400;
constexpr float kSummaryColumnWidth = 700;
constexpr float kSummaryTitleFraction = 0.381f;
constexpr float kSummarySealHeight = 100;
constexpr char16_t kSummaryNone[] = u"-";

constexpr float kSummarySnapshotWidth = 360;
constexpr float kSummarySnapshotGap = 5;
// Icon-font glyphs before the capture date and time.
constexpr char16_t kSummaryDateGlyph = 0xE0C8;
constexpr char16_t kSummaryTimeGlyph = 0xE0EF;

std::u16string summaryMac(const std::array<std::uint8_t, 6>& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return std::u16string(text, text + 17);
}

std::u16string summaryOrNone(const std::u16string& text) {
    return text.empty() ? std::u16string(kSummaryNone) : text;
}

} // namespace

OverlayViewDeviceSummary::OverlayViewDeviceSummary(math::vec2 position, UISize size, std::int32_t detailCode,
                                                   const DeviceSummaryValues& device,
                                                   const std::vector<project::SnapshotEntry>& snapshots)
    : ConfigurationOverlayView(position, size, detailCode) {
    setBackgroundColor({1, 1, 1, 1});
    ui::UIFormLayouter layouter(0);
    std::shared_ptr<ui::UIScrollView> form =
        layouter.begin({0, 0}, {kSummaryFormWidth, size.height}, UIRect{30, 20, 50, 20},
                       kSummaryTitleFraction, kSummaryColumnWidth);
    form->setAutoresizingMask(ui::kResizeStretch);
    form->setSize(size);
    addChild(form);

    auto title = layouter.addText(ui::localized(ui::TextId::CameraSummary), false);
    title->setFont(ui::kFontHeading, ui::kFontLargeHeadingSize);
    title->setTextColor(kSummaryTitleColour);

    if (device.seal != SummarySeal::None) {
        sealView_ = ui::makeSharedView<SealView>("sumovl0-4#SealView", math::vec2{0, 0},
                                                 UISize{layouter.getWidth(), kSummarySealHeight}, device.seal,
                                                 device.sealSeconds);
        layouter.addView(sealView_, [](ui::UIView* view, float width) {
            return static_cast<SealView*>(view)->layoutForWidth(width);
        });
    }
    addSnapshotRows(layouter, device, snapshots);
    layouter.addSpacer(20);

    // A camera still before "Done" whose WLAN is on may have it switched off with the confirmation.
    const bool finished = device.finished;
    if (!finished && detailCode == kBeforeDone && device.wlanActive) {
        layouter.addHeader(ui::localized(ui::TextId::SetupOptions));
        ui::UIFormRowInfo info;
        info.infoText = ui::localized(ui::TextId::WlanDisabledCannotAccessCamera);
        wlanToggle_ = layouter.addLegacyToggleRow(ui::localized(ui::TextId::DisableWlan), 0, info);
        wlanToggle_->setOn(false, false);
    }

    layouter.addHeader(ui::localized(ui::TextId::CameraIdentification));
    addValueRow(layouter, DP_Name, getDeviceParameterDisplayName(DP_Name),
                device.name.has_value() ? summaryOrNone(*device.name) : kSummaryNone);
    addValueRow(layouter, DP_ID, getDeviceParameterDisplayName(DP_ID),
                device.mac.has_value() ? summaryMac(*device.mac) : kSummaryNone);
    addValueRow(layouter, DP_Comment, getDeviceParameterDisplayName(DP_Comment),
                summaryOrNone(device.comment));
    addValueRow(layouter, DP_SerialNumber, getDeviceParameterDisplayName(DP_SerialNumber),
                summaryOrNone(device.serialNumber));

    layouter.addHeader(ui::localized(ui::TextId::Network));
    if (device.dhcp) {
        addValueRow(layouter, DP_DHCP, ui::localized(ui::TextId::Dhcp), ui::localized(ui::TextId::On));
    } else {
        const std::pair<std::uint32_t, const std::optional<std::uint32_t>*> addresses[] = {
            {DP_IPAddress, &device.ipAddress},
            {DP_Subnet, &device.subnetMask},
            {DP_Gateway, &device.gateway},
        };
        for (const auto& [parameter, address] : addresses) {
            addValueRow(layouter, parameter, getDeviceParameterDisplayName(parameter),
                        address->has_value() ? helper::ipv4AddressToString(**address) : kSummaryNone);
        }
    }
    if (finished) {
        layouter.addSpacer(30);
    }
    layouter.end();
}

OverlayViewDeviceSummary::~OverlayViewDeviceSummary() = default;

void OverlayViewDeviceSummary::addSnapshotRows(ui::UIFormLayouter& layouter,
                                               const DeviceSummaryValues& device,
                                               const std::vector<project::SnapshotEntry>& snapshots) {
    std::vector<const project::SnapshotEntry*> sorted;
    for (const project::SnapshotEntry& entry : snapshots) {
        // A picture without pixels has no shape to size its row by.
        if (entry.image.width != 0 && entry.image.height != 0 &&
            entry.image.rgba.size() >= std::size_t{entry.image.width} * entry.image.height * 4) {
            sorted.push_back(&entry);
        }
    }
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const project::SnapshotEntry* a, const project::SnapshotEntry* b) { return a->line < b->line; });
    for (const project::SnapshotEntry* entry : sorted) {
        layouter.addSpacer(kSummarySnapshotGap);
        const float height = kSummarySnapshotWidth * static_cast<float>(entry->image.height) /
                             static_cast<float>(entry->image.width);
        auto imageView = ui::makeSharedView<ui::UIImageView>("sumovl0-6#UIImageView", math::vec2{0, 0},
                                                             UISize{kSummarySnapshotWidth, height});
        imageView->setShadow({0, 0}, 9, -4.5f, UIColor{0, 0, 0, 0.25f});
        imageView->setBackgroundColor({1, 1, 1, 1});
        imageView->setContentMode(3);
        ui::UIImage image;
        if (image.createFromPixels(entry->image.width, entry->image.height, entry->image.width * 4,
                                   reinterpret_cast<const std::uint32_t*>(entry->image.rgba.data()), 96,
                                   96)) {
            imageView->setImage(image);
        }
        layouter.addRow(u"", 0, {}, imageView);
        std::u16string caption;
        std::uint64_t time = 0;
        if (device.snapshotTime(entry->line, time)) {
            caption = std::u16string(1, kSummaryDateGlyph) + u" " + summaryFormat(time, u"MM/dd/yyyy") +
                      u" " + std::u16string(1, kSummaryTimeGlyph) + u" " + summaryFormat(time, u"HH:mm:ss");
            if (device.severalLines) {
                std::u16string prefix = ui::localized(ui::TextId::Line);
                prefix += u' ';
                for (char c : std::to_string(entry->line)) {
                    prefix += static_cast<char16_t>(c);
                }
                caption = prefix + u" - " + caption;
            }
            layouter.addText(caption.c_str(), true);
        }
        snapshotRows_.push_back({entry->line, imageView, caption});
    }
}

void OverlayViewDeviceSummary::addValueRow(ui::UIFormLayouter& layouter, std::uint32_t parameter,
                                           const std::u16string& title, const std::u16string& value) {
    auto label = summaryLabel("sumovl0-5#UILabel", value.c_str(), false);
    const UIRect content = label->measureContent(false, 0);
    label->setSize({std::max(1.0f, content.width()), std::max(20.0f, content.height())});
    layouter.addRow(title.c_str(), 0, {}, label);
    values_.emplace_back(parameter, label);
}

bool OverlayViewDeviceSummary::isDisableWlanSelected() const {
    return wlanToggle_ != nullptr && wlanToggle_->isOn();
}

const ui::UILabel* OverlayViewDeviceSummary::valueLabel(std::uint32_t parameter) const {
    for (const auto& [bit, label] : values_) {
        if (bit == parameter) {
            return label.get();
        }
    }
    return nullptr;
}
