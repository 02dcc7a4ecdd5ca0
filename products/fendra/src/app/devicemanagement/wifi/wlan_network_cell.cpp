#include "devicemanagement/wifi/wlan_network_cell.h"

#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "utils/assert.h"

#include <algorithm>

namespace devicemanagement {

namespace {

// Weak, medium and strong Wi-Fi signal.
constexpr std::uint32_t kWlanCellSignalIcons[3] = {104, 105, 106};
constexpr UIColor kWlanCellText{0.220f, 0.231f, 0.251f, 1}; // #383B40

} // namespace

WlanNetworkCell::WlanNetworkCell() : ui::UITableViewCell({0, 0}, UISize{200, 50}, UIRect{5, 10, 5, 10}) {
    name_ = ui::makeSharedView<ui::UILabel>("scanwl0-1#UILabel", math::vec2{20, 0}, UISize{170, 40}, u"");
    name_->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically);
    name_->setVerticalAlignment(2);
    name_->setTextColor(kWlanCellText);
    getContentView()->addChild(name_);
    signal_ = ui::makeSharedView<ui::UILabel>("scanwl0-2#UILabel", math::vec2{140, 0}, UISize{40, 40}, u"");
    signal_->setFont(ui::kFontSymbol32, 0);
    signal_->setAutoresizingMask(ui::kResizeKeepRight); // pinned to the right
    signal_->setVerticalAlignment(2);
    signal_->setTextColor(kWlanCellText);
    getContentView()->addChild(signal_);
}

void WlanNetworkCell::setSignalLevel(std::int32_t level) {
    if (level == kNoSignal) {
        signal_->setHidden(true);
        return;
    }
    KV_CHECK_MSG(level >= 0 && level < 3, "(s >= 0) && (s < 3)");
    signal_->setText(ui::getIconGlyph(kWlanCellSignalIcons[level]));
    signal_->setHidden(false);
}

std::int32_t WlanNetworkCell::levelForRssi(std::int32_t rssi) {
    const std::int32_t percent = std::clamp((rssi + 100) * 100 / 50, 0, 100);
    return std::clamp(static_cast<std::int32_t>(percent / 33.3), 0, 2);
}

} // namespace devicemanagement
