#include "devicemanagement/configuration/device_action_panel_parent.h"

#include "ui/animation.h"

namespace {

constexpr UIColor kPanelParentCover{64 / 255.0f, 66 / 255.0f, 69 / 255.0f, 1};
constexpr int kPanelParentAnimationOptions = 10;
constexpr float kPanelParentBarGap = 10;

} // namespace

DeviceActionPanelParent::DeviceActionPanelParent(math::vec2 position, UISize size)
    : ui::UIView(position, size) {}

DeviceActionPanelParent::~DeviceActionPanelParent() = default;

UIRect DeviceActionPanelParent::contentFrame() const {
    const UISize size = getSize();
    return UIRect{contentInsets_.top, contentInsets_.left, size.height - contentInsets_.bottom,
                  size.width - contentInsets_.right};
}

void DeviceActionPanelParent::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const std::shared_ptr<ui::UIView> content = contentView_.lock();
    if (content == nullptr) {
        return;
    }
    const UIRect frame = contentFrame();
    // Small areas take the new frame at once, even inside an animation block.
    ui::UIAnimationController* controller = ui::UIAnimation::manager().currentController();
    const bool immediate =
        getSize().width < kAnimatedLayoutMinimum || record.previousHeight < kAnimatedLayoutMinimum;
    if (immediate && controller != nullptr) {
        controller->setAnimationsSuspended(true);
    }
    content->setSize({frame.width(), frame.bottom - frame.top});
    content->setPosition({frame.left, frame.top});
    if (immediate && controller != nullptr) {
        controller->setAnimationsSuspended(false);
    }
}

void DeviceActionPanelParent::resizeContent(float bottomInset) {
    if (const std::shared_ptr<ui::UIView> content = contentView_.lock()) {
        const UISize size = getSize();
        content->setSize({size.width, size.height - bottomInset - kPanelParentBarGap});
    }
}

void DeviceActionPanelParent::transitionToContent(const std::shared_ptr<ui::UIView>& view, int transition) {
    if (view == nullptr) {
        return;
    }
    const UIRect frame = contentFrame();
    view->setAutoresizingMask(ui::kResizeNone);
    view->setSize({frame.width(), frame.bottom - frame.top});
    view->setPosition({frame.left, frame.top});
    const std::shared_ptr<ui::UIView> old = contentView_.lock();
    if (old == nullptr) {
        addChild(view);
        view->sendToBack();
        contentView_ = view;
        return;
    }
    if (old == view) {
        return;
    }
    // A running slide ends first: its completion removes the page it uncovered and its cover.
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    contentView_ = view;
    if (transition != T_SlideDown && transition != T_SlideUp) {
        old->removeFromParent(true);
        addChild(view);
        view->sendToBack();
        return;
    }
    auto cover = ui::makeSharedUIView("device2-1#UIView", old->getPosition(), old->getSize());
    cover->setBackgroundColor(kPanelParentCover);
    const float oldHeight = old->getSize().height;
    if (transition == T_SlideDown) {
        addChild(view);
        view->sendToBack();
        cover->setPosition(view->getPosition());
        cover->setSize(view->getSize());
        cover->setAlpha(1);
        addChild(cover);
        cover->moveAbove(view);
    } else {
        addChild(view);
        view->moveAbove(old);
        view->setPosition({0, oldHeight});
        cover->setAlpha(0);
        addChild(cover);
        cover->moveAbove(old);
    }
    const bool slideDown = transition == T_SlideDown;
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kTransitionSeconds,
        [old, view, cover, slideDown, oldHeight](ui::UIAnimationController*) {
            if (slideDown) {
                old->setPosition({0, oldHeight});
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
        ui::UIEasing::CubicInOut, kPanelParentAnimationOptions, this);
}

bool OverlayView::removeChild(const std::shared_ptr<ui::UIView>& child, int mode) {
    const std::shared_ptr<ui::UIView> tracked = currentOverlay_.lock();
    if (tracked == child || tracked == nullptr) {
        currentOverlay_.reset();
    }
    return ui::UIView::removeChild(child, mode);
}
