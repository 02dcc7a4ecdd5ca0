#include "devicemanagement/wifi/wifi_info_view.h"

#include "devicemanagement/wifi/wifi_connection_module.h"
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

WifiInfoView::WifiInfoView(math::vec2 position, UISize size, ConnectionModule_Wifi* module)
    : ui::UIView(position, size), module_(module) {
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
        if (module_ == nullptr) {
            return;
        }
        // Disabled until the module's next connection event redraws the strip; a refusal enables it again.
        button_->setEnabled(!module_->disconnect());
    };
    addChild(button_);
    if (module_ == nullptr) {
        return;
    }
    module_->addConnectionListener(&WifiInfoView::onConnectionEvent, this);
    switch (module_->getRadioState()) {
    case 0:
        update(WID_NotAvailable);
        break;
    case 1:
        update(WID_Disabled);
        break;
    default: {
        const WifiConnectionInfo& info = module_->getConnectionInfo(true);
        if (info.state == WifiConnectionState::Connected) {
            update(WID_Connection);
        } else if (info.state == WifiConnectionState::NotConnected) {
            showNotConnected();
        }
        break;
    }
    }
}

WifiInfoView::~WifiInfoView() {
    if (module_ != nullptr) {
        module_->removeConnectionListener(nullptr, this);
    }
}

void WifiInfoView::onConnectionEvent(void* self, std::int32_t event) {
    auto* view = static_cast<WifiInfoView*>(self);
    if (event == ConnectionModule_Wifi::Connected) {
        view->update(WID_Connection);
    } else if (event == ConnectionModule_Wifi::Disconnected) {
        view->showNotConnected();
    }
}

void WifiInfoView::showNotConnected() {
    button_->setHidden(true);
    title_->setText(ui::localized(ui::TextId::NoWlanConnection));
    name_->setHidden(true);
    fitButton();
}

void WifiInfoView::update(std::int32_t display) {
    button_->setHidden(true);
    switch (display) {
    case WID_NotAvailable:
    case WID_Disabled:
    case WID_NotConnected:
        title_->setText(ui::localized(display == WID_NotAvailable ? ui::TextId::WlanNotAvailable
                                      : display == WID_Disabled   ? ui::TextId::WlanIsDisabledWifiInfo
                                                                  : ui::TextId::NoWlanConnection));
        name_->setHidden(true);
        break;
    case WID_Connection: {
        if (module_ == nullptr) {
            break;
        }
        const WifiConnectionInfo& info = module_->getConnectionInfo(true);
        const bool camera = info.kind == WifiConnectionKind::CameraAccessPoint;
        const bool tool = info.kind == WifiConnectionKind::ClaimedByConsumer;
        title_->setText(ui::localized(camera ? ui::TextId::WlanCamera
                                      : tool ? ui::TextId::PortableInstallationToolLabel
                                             : ui::TextId::WlanNetwork));
        name_->setText(info.displayName);
        name_->setHidden(false);
        button_->setHidden(!camera && !tool);
        button_->setEnabled(true);
        break;
    }
    case WID_ButtonOnly:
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
