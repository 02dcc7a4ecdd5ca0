#include "devicemanagement/wifi/wifi_info_view.h"

#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"

#include <algorithm>

namespace devicemanagement {

namespace {

constexpr UIColor kWifiInfoText{0.220f, 0.231f, 0.251f, 1};      // #383B40
constexpr UIColor kWifiInfoSeparator{0.749f, 0.753f, 0.761f, 1}; // #BFC0C2

} // namespace

WifiInfoView::WifiInfoView(math::vec2 position, UISize size) : ui::UIView(position, size) {
    setBorder(kWifiInfoSeparator, 8, 1);
    title_ =
        ui::makeSharedView<ui::UILabel>("connec0-1#UILabel", math::vec2{0, 0}, UISize{size.width, 15}, u"");
    title_->setFont(ui::kFontRegularSmall, 0);
    title_->setVerticalAlignment(2);
    title_->setTextColor(kWifiInfoText);
    addChild(title_);
    name_ =
        ui::makeSharedView<ui::UILabel>("connec0-2#UILabel", math::vec2{0, 15}, UISize{size.width, 15}, u"");
    name_->setFont(ui::kFontRegularSmall, 0);
    name_->setVerticalAlignment(2);
    name_->setTextColor(kWifiInfoText);
    addChild(name_);
    button_ = ui::makeSharedView<ui::UIButton>("connec0-3#UIButton", math::vec2{0, 0}, UISize{45, kRowHeight},
                                               ui::localized(ui::TextId::DisconnectWifiInfo));
    ui::UIStyle::applyActionButtonStyle(button_.get(), static_cast<int>(ui::UIActionButtonKind::Outlined),
                                        nullptr);
    button_->setHidden(true);
    button_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (!onDisconnect) {
            return;
        }
        // Disabled until the next values redraw the strip; a refusal enables it again.
        button_->setEnabled(!onDisconnect());
    };
    addChild(button_);
}

WifiInfoView::~WifiInfoView() = default;

void WifiInfoView::setValues(const WifiInfoValues& values) {
    button_->setHidden(true);
    switch (values.display) {
    case WifiInfoValues::WID_NotAvailable:
    case WifiInfoValues::WID_Disabled:
    case WifiInfoValues::WID_NotConnected:
        title_->setText(ui::localized(
            values.display == WifiInfoValues::WID_NotAvailable ? ui::TextId::WlanNotAvailable
            : values.display == WifiInfoValues::WID_Disabled   ? ui::TextId::WlanIsDisabledWifiInfo
                                                               : ui::TextId::NoWlanConnection));
        name_->setHidden(true);
        break;
    case WifiInfoValues::WID_Connection: {
        const bool camera = values.network == WifiInfoValues::Network::CameraAccessPoint;
        const bool tool = values.network == WifiInfoValues::Network::InstallationTool;
        title_->setText(ui::localized(camera ? ui::TextId::WlanCamera
                                      : tool ? ui::TextId::PortableInstallationToolLabel
                                             : ui::TextId::WlanNetwork));
        name_->setText(values.name.c_str());
        name_->setHidden(false);
        button_->setHidden(!camera && !tool);
        button_->setEnabled(true);
        break;
    }
    case WifiInfoValues::WID_ButtonOnly:
        button_->setHidden(false);
        break;
    default:
        title_->setText(ui::localized(ui::TextId::WlanStateUnknown));
        name_->setHidden(true);
        break;
    }
    fitButton();
}

void WifiInfoView::fitButton() {
    const float width = button_->measureText(false, 0).width() + 20;
    button_->setSize({width, kRowHeight});
    setNeedsLayout(false);
}

void WifiInfoView::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    const UISize size = getSize();
    const bool button = !button_->isHidden();
    const float labelWidth = std::max(0.0f, button ? size.width - button_->getSize().width - 5 : size.width);
    const bool name = !name_->isHidden();
    title_->setSize({labelWidth, kRowHeight / 2});
    title_->setPosition({0, name ? (size.height - kRowHeight) / 2 : (size.height - kRowHeight / 2) / 2});
    if (name) {
        name_->setPosition({0, size.height / 2});
        name_->setSize({labelWidth, kRowHeight / 2});
    }
    if (button) {
        button_->setPosition({labelWidth + 5, (size.height - kRowHeight) / 2});
    }
}

} // namespace devicemanagement
