#include "devicemanagement/configuration/registration_status_view.h"

#include "ui/activity_indicator.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/style.h"

#include <cstdint>

namespace {

constexpr std::uint8_t kRegistrationStatusFollowWidthTop = 7;
constexpr std::uint8_t kRegistrationStatusFollowAll = 63;
constexpr std::int32_t kRegistrationStatusTop = 0;
constexpr std::int32_t kRegistrationStatusCentre = 2;

} // namespace

RegistrationStatusView::RegistrationStatusView() : ui::UIView(math::vec2{0, 0}, UISize{300, 300}) {
    const float width = getSize().width;
    glyphLabel_ = ui::makeSharedView<ui::UILabel>("regsta0-1#UILabel", math::vec2{0, -20},
                                                  UISize{width, kHeight}, u"\uEB0A");
    glyphLabel_->setFont(ui::kFontIcon150, 0);
    glyphLabel_->setTextColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGreen));
    glyphLabel_->setAutoresizingMask(kRegistrationStatusFollowWidthTop);
    glyphLabel_->setTextAlignment(kRegistrationStatusCentre);
    glyphLabel_->setVerticalAlignment(kRegistrationStatusTop);
    addChild(glyphLabel_);
    activityIndicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "regsta0-2#UIActivityIndicatorView", math::vec2{(width - 50) / 2, 150}, UISize{50, 50},
        ui::UIActivityIndicatorView::kLargeSquares);
    activityIndicator_->setAutoresizingMask(kRegistrationStatusFollowAll);
    addChild(activityIndicator_);
}

RegistrationStatusView::~RegistrationStatusView() = default;
