#include "devicemanagement/device_list_cells.h"

#include "cloud/file_sync_status_view.h"
#include "devicemanagement/configuration/device_status_texts.h"
#include "devicemanagement/device_list_search.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <string>

namespace {

// "[no identifier]" has no text of its own yet: "Not available" stands in.
constexpr float kCellsIndicatorSize = 32;
constexpr char16_t kCellsWlanGlyph[] = u"\uE454";

UIColor cellsDark() {
    return ui::shadeColor(ui::UIStyle::getCorporateColor(9), 5);
}
UIColor cellsWhite() {
    return ui::UIStyle::getCorporateColor(12);
}

} // namespace

UIColor deviceListStatusColor(std::uint32_t code) {
    return getDeviceStatusColor(code);
}

// ---- SectionDataCell

SectionDataCell::SectionDataCell() : ui::UITableViewCell({0, 0}, {200, 40}, UIRect{0, 0, 2, 0}) {
    setUserInteractionMode(ui::UIM_UserInteractionDisabled);
    setBackgroundColor(cellsDark());
    const UISize size = getSize();
    title_ = ui::makeSharedView<ui::UILabel>("devlst1-1#UILabel", math::vec2{20, size.height - 30},
                                             UISize{0.75f * size.width, 20}, u"");
    title_->setFont(ui::kFontRegular, 0);
    title_->setTextColor(cellsWhite());
    title_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    addChild(title_);
}

SectionDataCell::~SectionDataCell() = default;

void SectionDataCell::setTitle(const char16_t* title) {
    title_->setText(title != nullptr ? title : u"");
}

// ---- DeviceDataCell

DeviceDataCell::DeviceDataCell(std::weak_ptr<RowCallback> rowCallback)
    : ui::UITableViewCell({0, 0}, {200, 50}, UIRect{0, 0, 0, 0}), rowCallback_(std::move(rowCallback)) {
    setBackgroundColor(cellsDark());
    setSelectedBackgroundColor(UIColor{0x52 / 255.0f, 0x5F / 255.0f, 0x6B / 255.0f, 1});
    ui::UITableViewCell::Separator separator;
    separator.thickness = 0;
    setSeparatorStyle(separator);
    const UISize size = getSize();
    const float w = size.width;
    const float h = size.height;

    name_ = ui::makeSharedView<ui::UILabel>("devlst2-1#UILabel", math::vec2{20, 4}, UISize{w - 65, 30}, u"");
    name_->setFont(ui::kFontRegular, 0);
    name_->setTextColor(cellsWhite());
    name_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(name_);

    mac_ = ui::makeSharedView<ui::UILabel>("devlst2-2#UILabel", math::vec2{20, 25}, UISize{w / 2, 25}, u"");
    mac_->setFont(ui::kFontRegularSmall, 0);
    mac_->setTextColor(cellsWhite());
    mac_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(mac_);

    sync_ = ui::makeSharedView<FileSyncStatusView>("devlst2-3#FileSyncStatusView",
                                                   math::vec2{w - 42, (h - kCellsIndicatorSize) / 2 + 1},
                                                   UISize{kCellsIndicatorSize, kCellsIndicatorSize});
    sync_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    sync_->setHidden(true);
    sync_->onTap = [this](FileSyncStatusView*, const ui::UIEvent&) {
        // The callback belongs to the list: after the list has gone the tap does nothing.
        if (std::shared_ptr<RowCallback> callback = rowCallback_.lock(); callback && *callback) {
            (*callback)(getCurrentIndex());
        }
    };
    addChild(sync_);

    wlan_ = ui::makeSharedView<ui::UILabel>(
        "devlst2-4#UILabel", math::vec2{w - 42, (h - kCellsIndicatorSize) / 2 - 2},
        UISize{kCellsIndicatorSize, kCellsIndicatorSize}, kCellsWlanGlyph);
    wlan_->setFont(ui::kFontSymbol24, 25);
    wlan_->setTextAlignment(2);
    wlan_->setVerticalAlignment(2);
    wlan_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight | ui::kResizeCentreVertically);
    wlan_->setHidden(true);
    addChild(wlan_);

    stripe_ = ui::makeSharedUIView("devlst2-5#UIView", {0, 0}, {5, h});
    stripe_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    stripe_->setBackgroundColor({1, 0, 0, 1});
    addChild(stripe_);
}

DeviceDataCell::~DeviceDataCell() = default;

void DeviceDataCell::onSelectionStateChanged() {
    mac_->setTextColor(cellsWhite());
}

void DeviceDataCell::setWlanGlyphColor(const UIColor& color) {
    wlan_->setTextColor(color);
}

void DeviceDataCell::update(const DeviceCellValues& values) {
    const UISize size = getSize();
    const float w = size.width;
    const float h = size.height;
    name_->setText(values.name.has_value() ? values.name->c_str() : ui::localized(ui::TextId::NoName));
    if (values.mac.has_value()) {
        const std::string mac = deviceListMacText(values.mac->data());
        const std::u16string wide(mac.begin(), mac.end());
        mac_->setText(wide.c_str());
    } else {
        mac_->setText(ui::localized(ui::TextId::NotAvailable));
    }
    if (values.finished) {
        stripe_->setHidden(true);
    } else {
        stripe_->setHidden(false);
        stripe_->setBackgroundColor(deviceListStatusColor(values.statusCode));
        // Dimmed until the camera is found.
        if (ui::UIView* content = getContentView()) {
            content->setAlpha(values.found ? 1.0f : 0.5f);
        }
        setAlpha(values.rebooting ? 0.5f : 1.0f);
    }
    switch (values.sync) {
    case DeviceCellSync::Busy:
        sync_->setHidden(false);
        sync_->setState(FileSyncStatusView::kBusy);
        break;
    case DeviceCellSync::Error:
        sync_->setHidden(false);
        sync_->setState(FileSyncStatusView::kError);
        break;
    case DeviceCellSync::None:
        sync_->setState(FileSyncStatusView::kSynchronised);
        sync_->setHidden(true);
        break;
    }
    const bool wlan = values.wlanReachable;
    wlan_->setHidden(!wlan);
    if (wlan) {
        const float y = (h - 30) / 2 - 2;
        wlan_->setPosition({sync_->isHidden() ? w - 40 : sync_->getPosition().x - 30, y});
    }
    float nameWidth = w - 30;
    if (!sync_->isHidden()) {
        nameWidth -= 32;
    }
    if (wlan) {
        nameWidth -= 32;
    }
    name_->setSize({nameWidth, name_->getSize().height});
}
