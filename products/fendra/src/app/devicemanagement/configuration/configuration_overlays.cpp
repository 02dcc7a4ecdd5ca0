#include "devicemanagement/configuration/configuration_overlays.h"

#include "devicemanagement/configuration/device_status_texts.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/platform_metrics.h"
#include "ui/style_targets.h"

namespace {

constexpr UIColor kOverlayWhite{1, 1, 1, 1};
constexpr UIColor kOverlayGrey{0.478f, 0.498f, 0.533f, 1};
constexpr UIColor kOverlayBlue{0.224f, 0.753f, 1.0f, 1};
constexpr UIColor kOverlayBluePressed{0.0f, 0.604f, 0.929f, 1};
constexpr UIColor kOverlayDisabledBackground{0.784f, 0.784f, 0.784f, 1};
constexpr UIColor kOverlayDisabledText{0.592f, 0.612f, 0.643f, 1};
constexpr UIColor kOverlayShadow{0, 0, 0, 0.25f};
constexpr UIColor kOverlayNoShadow{0, 0, 0, 0};
constexpr float kOverlayIconSize = 200;
constexpr std::uint8_t kOverlayCentred = 63;
constexpr int kOverlayIndicatorStyle = 2;
constexpr float kOverlayButtonWidth = 200;
constexpr float kOverlayTextGap = 10;
constexpr char16_t kOverlaySearchGlyph[] = u"\uE449";

std::shared_ptr<ui::UILabel> overlayIcon(math::vec2 position, const char16_t* glyph, const UIColor& colour) {
    auto label = ui::makeSharedView<ui::UILabel>("config1-1#UILabel", position,
                                                 UISize{kOverlayIconSize, kOverlayIconSize}, glyph);
    label->setAutoresizingMask(kOverlayCentred);
    label->setTextAlignment(2);
    label->setVerticalAlignment(2);
    label->setFont(ui::kFontSymbol150, 0);
    label->setTextColor(colour);
    return label;
}

const char16_t* overlayWaitingGlyph(std::int32_t detailCode) {
    switch (detailCode) {
    case 26:
        return ui::getIconGlyph(89);
    case 28:
        return ui::getIconGlyph(25);
    case 29:
        return kOverlaySearchGlyph;
    default:
        return nullptr;
    }
}

} // namespace

ConfigurationOverlayView::ConfigurationOverlayView(math::vec2 position, UISize size, std::int32_t detailCode)
    : ui::UIView(position, size), detailCode_(detailCode) {
    setBackgroundColor(kOverlayWhite);
}

ConfigurationOverlayView::~ConfigurationOverlayView() = default;

OverlayViewGenericBlocker::OverlayViewGenericBlocker(math::vec2 position, UISize size)
    : ConfigurationOverlayView(position, size, kDetailCode) {
    setBackgroundColor({1, 1, 1, 0.6f});
    iconLabel_ = overlayIcon({(size.width - kOverlayIconSize) / 2, (size.height - kOverlayIconSize) / 2},
                             ui::getIconGlyph(103), kOverlayWhite);
    addChild(iconLabel_);
}

OverlayViewWaiting::OverlayViewWaiting(math::vec2 position, UISize size, std::int32_t detailCode)
    : ConfigurationOverlayView(position, size, detailCode) {
    float y = size.height / 2 - 30;
    if (const char16_t* glyph = overlayWaitingGlyph(detailCode)) {
        iconLabel_ = overlayIcon({(size.width - kOverlayIconSize) / 2, y - 100}, glyph, kOverlayGrey);
        addChild(iconLabel_);
        y = iconLabel_->getPosition().y + kOverlayIconSize + 20;
    }
    messageLabel_ = ui::makeSharedView<ui::UILabel>("config1-2#UILabel", math::vec2{10, y - 10},
                                                    UISize{size.width - 20, 20}, u"");
    messageLabel_->setAutoresizingMask(kOverlayCentred);
    messageLabel_->setTextAlignment(2);
    messageLabel_->setVerticalAlignment(2);
    messageLabel_->setFont(ui::kFontHeading, 0);
    messageLabel_->setTextColor(kOverlayGrey);
    activityIndicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "config1-3#UIActivityIndicatorView", math::vec2{10, messageLabel_->getPosition().y + 30},
        UISize{size.width - 20, 12}, kOverlayIndicatorStyle);
    activityIndicator_->setAutoresizingMask(kOverlayCentred);
    activityIndicator_->setColor(kOverlayBlue);
    addChild(messageLabel_);
    addChild(activityIndicator_);
}

OverlayViewWaiting::~OverlayViewWaiting() {
    activityIndicator_->stopAnimating();
}

void OverlayViewWaiting::setMessage(const char16_t* text) {
    messageLabel_->setText(text != nullptr ? text : u"");
}

void OverlayViewWaiting::setBusy(bool busy) {
    activityIndicator_->setHidden(!busy);
    if (busy) {
        activityIndicator_->startAnimating();
    } else {
        activityIndicator_->stopAnimating();
    }
}

OverlayViewConnectAP::OverlayViewConnectAP(math::vec2 position, UISize size, std::int32_t detailCode)
    : ConfigurationOverlayView(position, size, detailCode) {
    const float height = ui::UIPlatformMetrics::defaultControlHeight();
    const float buttonY = (size.height - height) / 2;
    // The text stands in the 100 units above the button, bottom-aligned, so that a long translation grows
    // upwards instead of running under the button.
    auto label = ui::makeSharedView<ui::UILabel>(
        "config1-4#UILabel", math::vec2{30, buttonY - kOverlayTextGap - 100}, UISize{size.width - 60, 100},
        ui::localized(ui::TextId::DeviceDetectedNearbyConnectVia));
    label->setTextAlignment(2);
    label->setVerticalAlignment(1);
    label->setMultiline(true);
    label->setAutoresizingMask(kOverlayCentred);
    addChild(label);
    const std::u16string action = getDeviceStatusActionText(static_cast<std::uint32_t>(detailCode));
    actionButton_ = ui::makeSharedView<ui::UIButton>(
        "config1-5#UIButton", math::vec2{(size.width - kOverlayButtonWidth) / 2, buttonY},
        UISize{kOverlayButtonWidth, height}, action.c_str());
    actionButton_->setAutoresizingMask(kOverlayCentred);
    actionButton_->setFont(ui::kFontHeading, 0, ui::kButtonStateAll);
    actionButton_->setTextColor(kOverlayWhite, ui::kButtonStateAll);
    actionButton_->setBackgroundColor(kOverlayBlue, ui::kButtonStateAll);
    actionButton_->setShadow({0, 0}, 6, -3, kOverlayShadow, ui::kButtonStateAll);
    actionButton_->setBackgroundColor(kOverlayBluePressed, ui::kButtonStateHover);
    actionButton_->setBackgroundColor(kOverlayDisabledBackground, ui::kButtonStateDisabled);
    actionButton_->setTextColor(kOverlayDisabledText, ui::kButtonStateDisabled);
    actionButton_->setShadow({0, 0}, 6, -3, kOverlayNoShadow, ui::kButtonStateDisabled);
    actionButton_->onClicked = [this](ui::UIButton* button, const ui::UIEvent&) {
        if (onAction) {
            onAction(button);
        }
    };
    addChild(actionButton_);
}

OverlayViewConnectAP::~OverlayViewConnectAP() = default;
