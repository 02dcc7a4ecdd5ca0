#include "imagesetup/live_view_status_overlay.h"

#include "ui/activity_indicator.h"
#include "ui/animation.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

namespace {

constexpr int32_t kStatusOverlayIndicatorStyle = 3;
constexpr float kStatusOverlayFadeSeconds = 0.3f;
constexpr float kStatusOverlayShowDelay = 0.2f;
constexpr float kStatusOverlayLabelHeight = 30;

} // namespace

LiveViewControllerStatusOverlay::LiveViewControllerStatusOverlay(math::vec2 position, UISize size)
    : ui::UIView(position, size) {
    setBackgroundColor({0, 0, 0, LiveViewOverlayState::kBusyAlpha / 255.0f});
    setAutoresizingMask(ui::kResizeStretch);
    indicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "liveov1-1#UIActivityIndicatorView", math::vec2{0, 0}, UISize{kIndicatorSize, kIndicatorSize},
        kStatusOverlayIndicatorStyle);
    indicator_->setColor({1, 1, 1, 1});
    addChild(indicator_);
    label_ = ui::makeSharedView<ui::UILabel>("liveov1-2#UILabel", math::vec2{0, 0},
                                             UISize{size.width, kStatusOverlayLabelHeight},
                                             ui::localized(ui::TextId::WaitingForCameraToReboot));
    label_->setTextAlignment(2);
    label_->setTextColor({1, 1, 1, 1});
    label_->setHidden(true);
    addChild(label_);
    setAlpha(0);
    setHidden(true);
}

LiveViewControllerStatusOverlay::~LiveViewControllerStatusOverlay() {
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    indicator_->stopAnimating();
}

void LiveViewControllerStatusOverlay::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const UISize size = getSize();
    indicator_->setPosition({(size.width - kIndicatorSize) / 2, (size.height - kIndicatorSize) / 2});
    label_->setPosition({0, (size.height + kIndicatorSize) / 2 + 10});
    label_->setSize({size.width, kStatusOverlayLabelHeight});
}

void LiveViewControllerStatusOverlay::apply(const LiveViewOverlayState& state) {
    setBackgroundColor({0, 0, 0, state.backgroundAlpha() / 255.0f});
    label_->setHidden(!state.isRebootNoticeShown());
    if (state.isIndicatorRunning()) {
        indicator_->startAnimating();
    } else {
        indicator_->stopAnimating();
    }
    if (state.isShown() != shown_) {
        fade(state.isShown());
    }
}

void LiveViewControllerStatusOverlay::fade(bool shown) {
    shown_ = shown;
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    if (shown) {
        setHidden(false);
        ui::UIAnimation::animateWithDelay(
            ui::UIAnimation::manager(), kStatusOverlayShowDelay, kStatusOverlayFadeSeconds,
            [this](ui::UIAnimationController*) { setAlpha(1); }, {}, ui::UIEasing::CubicInOut, 0, this);
        return;
    }
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kStatusOverlayFadeSeconds,
        [this](ui::UIAnimationController*) { setAlpha(0); },
        [this](ui::UIAnimationResult result, ui::UIAnimationTrack*) {
            if (result == ui::UIAnimationResult::EAS_Completed && !shown_) {
                setHidden(true);
            }
        },
        ui::UIEasing::CubicInOut, 0, this);
}
