#include "devicemanagement/configuration/status_presentation_view.h"

#include "ui/animation.h"
#include "ui/style.h"
#include "ui/view_manager.h"

#include <cstdint>

namespace {

constexpr UIColor kStatusPresentationCover{0x40 / 255.0f, 0x42 / 255.0f, 0x45 / 255.0f, 1};
constexpr std::uint8_t kStatusPresentationFollowSize = 15;
constexpr int kStatusPresentationAnimationOptions = 10;

} // namespace

StatusPresentationView::StatusPresentationView(math::vec2 position, UISize size)
    : ui::UIView(position, size) {}

StatusPresentationView::~StatusPresentationView() {
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
}

void StatusPresentationView::present(const std::shared_ptr<ui::UIView>& view, int transition) {
    if (view == nullptr) {
        return;
    }
    view->setAutoresizingMask(kStatusPresentationFollowSize);
    view->setSize(getSize());
    view->setPosition({0, 0});
    const std::shared_ptr<ui::UIView> old = current_.lock();
    if (old == nullptr) {
        addChild(view);
        current_ = view;
        return;
    }
    if (old == view) {
        return;
    }
    // A running slide ends first: its completion removes the head it replaced and its cover.
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    current_ = view;
    if (transition != T_SlideOut && transition != T_SlideIn) {
        addChild(view);
        old->removeFromParent(true);
        return;
    }
    auto cover = ui::makeSharedUIView("cfgpres-1#UIView", old->getPosition(), old->getSize());
    cover->setBackgroundColor(kStatusPresentationCover);
    const bool slideOut = transition == T_SlideOut;
    if (slideOut) {
        cover->setAlpha(1);
        addChild(cover);
        cover->sendToBack();
        addChild(view);
        view->sendToBack();
    } else {
        cover->setAlpha(0);
        addChild(cover);
        view->setPosition({0, -view->getSize().height});
        addChild(view);
    }
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kTransitionSeconds,
        [old, view, cover, slideOut](ui::UIAnimationController*) {
            if (slideOut) {
                old->setPosition({0, -old->getSize().height});
                cover->setAlpha(0);
            } else {
                view->setPosition({0, 0});
                cover->setAlpha(1);
            }
        },
        [old, cover](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            old->removeFromParent(false);
            cover->removeFromParent(true);
        },
        ui::UIEasing::CubicInOut, kStatusPresentationAnimationOptions, this);
}
