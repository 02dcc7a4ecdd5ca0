#include "devicemanagement/installtool/poe_reconnect_waiting_view.h"

#include "devicemanagement/installtool/poe_view_style.h"
#include "ui/activity_indicator.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/style.h"

#include <algorithm>

namespace devicemanagement {

namespace {

constexpr UIColor kPoeWaitingCover{1, 1, 1, 0.94f};

} // namespace

PoeReconnectWaitingView::PoeReconnectWaitingView(math::vec2 position, UISize size)
    : ui::UIView(position, size) {
    setAutoresizingMask(ui::kResizeStretch);
    setBackgroundColor(kPoeWaitingCover);
    const float iconY = size.height / 2 - 130;
    auto icon =
        ui::makeSharedView<ui::UILabel>("poe_co1-18#UILabel", math::vec2{(size.width - 200) / 2, iconY},
                                        UISize{200, 200}, ui::getIconGlyph(25));
    icon->setFont(ui::kFontSymbol150, 0);
    icon->setTextAlignment(2);
    icon->setVerticalAlignment(2);
    icon->setTextColor(kPoeViewsDarkText);
    icon->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically |
                              ui::kResizeCentreHorizontally);
    addChild(icon);
    message_ = ui::makeSharedView<ui::UILabel>("config1-5#UILabel", math::vec2{10, iconY + 210},
                                               UISize{size.width - 20, 20}, u"");
    message_->setFont(ui::kFontHeading, 0);
    message_->setTextAlignment(2);
    message_->setTextColor(kPoeViewsDarkText);
    message_->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically);
    addChild(message_);
    indicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "config1-6#UIActivityIndicatorView", math::vec2{10, iconY + 240}, UISize{size.width - 20, 12}, 2);
    indicator_->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically);
    indicator_->setHidden(true);
    addChild(indicator_);
}

PoeReconnectWaitingView::~PoeReconnectWaitingView() = default;

void PoeReconnectWaitingView::setText(const char16_t* text) {
    message_->setText(text);
}

void PoeReconnectWaitingView::setAnimating(bool animating) {
    indicator_->setHidden(!animating);
    if (animating) {
        indicator_->startAnimating();
    } else {
        indicator_->stopAnimating();
    }
}

} // namespace devicemanagement
