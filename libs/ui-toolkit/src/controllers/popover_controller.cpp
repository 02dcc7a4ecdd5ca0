#include "ui/popover_controller.h"

#include "ui/animation.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/style.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/assert.h"

#include <utility>

namespace ui {

namespace {

constexpr int kPopoverAnimationOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;

} // namespace

// ---- controller

UIPopoverController_Deprecated::UIPopoverController_Deprecated() {
    if (UIViewManager* manager = getUIViewManager()) {
        presenter_ = manager->getRootViewController();
    }
}

UIPopoverController_Deprecated::~UIPopoverController_Deprecated() {
    UIAnimation::manager().stopAnimationsForOwner(this);
    if (baseView_) {
        baseView_->detach();
    }
    if (shapeView_) {
        shapeView_->onOutsideTap = nullptr;
    }
}

void UIPopoverController_Deprecated::setContentViewController(
    const std::shared_ptr<UIViewController>& content, const UIPopoverOptions* options) {
    setContentView(content ? content->getView() : nullptr, options);
    contentController_ = content;
}

void UIPopoverController_Deprecated::setContentView(const std::shared_ptr<UIView>& view,
                                                    const UIPopoverOptions* options) {
    // A plain view has no controller: one set before must not hear this view's appearance.
    contentController_.reset();
    contentView_ = view;
    const UISize contentSize = contentView_ ? contentView_->getSize() : UISize{0, 0};
    if (options != nullptr) {
        options_ = *options;
        if (options_.contentSize.width == 0 && options_.contentSize.height == 0) {
            options_.contentSize = contentSize;
        }
    } else {
        options_.contentSize = contentSize;
        options_.backgroundColor = UIStyle::getColor(4);
        options_.permittedArrows = Arrow::All;
    }
}

UIView* UIPopoverController_Deprecated::placementRootView() const {
    if (const std::shared_ptr<UIView> root = options_.placementRoot.lock()) {
        return root.get();
    }
    UIViewManager* manager = getUIViewManager();
    return manager != nullptr ? manager->getRootView() : nullptr;
}

void UIPopoverController_Deprecated::updatePlacement() {
    UIView* root = placementRootView();
    UIPopoverPlacementRoot placement;
    if (root != nullptr) {
        placement.size = root->getSize();
        placement.padding = root->getSafeAreaInsets();
    }
    // The anchor view's frame, in the root's coordinates, as it is now; a removed anchor keeps the last one.
    if (const std::shared_ptr<UIView> anchor = options_.anchorView.lock(); anchor && root != nullptr) {
        const UIRect frame = anchor->getWindowFrame();
        const math::vec2 topLeft = root->convertFromWindow({frame.left, frame.top});
        const UISize size = anchor->getSize();
        options_.anchorRect = UIRect{topLeft.y, topLeft.x, topLeft.y + size.height, topLeft.x + size.width};
    }
    placePopover(options_, bestPartial_, placement);
    if (options_.layoutMode == 1 && options_.arrow == -1 && placement.size.width < 480 &&
        contentController_) {
        if (UIViewManager* manager = getUIViewManager();
            manager != nullptr && manager->getWindow() != nullptr) {
            manager->getWindow()->setPreferredStyle(contentController_->getPreferredWindowStyle());
        }
    }
    targetState_ = AnimationState{1, options_.position, options_.baseSize};
    startState_ = targetState_;
    switch (options_.appearAnimation) {
    case 0:
        startState_.alpha = 0;
        break;
    case 1:
        startState_.position.y = -(options_.baseSize.height + 10);
        break;
    case 2:
        startState_.position.y = placement.size.height;
        break;
    default:
        break;
    }
    endState_ = startState_;
    applyPlacement();
}

void UIPopoverController_Deprecated::applyPlacement() {
    if (baseView_) {
        baseView_->placing = true;
        baseView_->setPosition(options_.position);
        baseView_->setSize(options_.baseSize);
        baseView_->placing = false;
    }
    if (shapeView_) {
        shapeView_->setSize(options_.baseSize);
        shapeView_->setNeedsLayout(false);
        shapeView_->setNeedsDisplay(false);
    }
    if (contentView_) {
        contentView_->setPosition(options_.contentOffset);
        contentView_->setSize(options_.size);
    }
}

std::shared_ptr<UIView> UIPopoverController_Deprecated::onLoadView() {
    updatePlacement();
    baseView_ = makeSharedView<UIPopoverBaseView>("popcon9-1#UIPopoverBaseView", options_.position,
                                                  options_.baseSize, this);
    baseView_->setAutoresizingMask(ui::kResizeStretch);
    shapeView_ = makeSharedView<UIPopoverShapeView>("popcon9-2#UIPopoverShapeView", math::vec2{0, 0},
                                                    options_.baseSize, &options_);
    if (options_.shadowRadius != 0) {
        shapeView_->setShadow({0, 0}, options_.shadowRadius, -options_.shadowInset, UIColor{0, 0, 0, 0.25f});
    }
    shapeView_->setAutoresizingMask(ui::kResizeStretch);
    baseView_->addChild(shapeView_);
    if (!options_.modal) {
        const std::weak_ptr<UIViewController> weak = weak_from_this();
        shapeView_->onOutsideTap = [weak](const UIEvent&) {
            if (const std::shared_ptr<UIViewController> self = weak.lock()) {
                static_cast<UIPopoverController_Deprecated*>(self.get())->dismiss(0);
            }
        };
    }
    if (contentView_) {
        contentView_->setPosition(options_.contentOffset);
        contentView_->setSize(options_.size);
        baseView_->addChild(contentView_);
    }
    return baseView_;
}

bool UIPopoverController_Deprecated::present(bool animated) {
    const std::shared_ptr<UIViewController> self = shared_from_this(); // throws unless shared
    UIViewManager* manager = getUIViewManager();
    if (manager == nullptr) {
        return false;
    }
    (void)animated; // the view manager fades its dimming in; the popover animates itself on appearance
    manager->presentModalViewController(self, presenter_, options_.presentationKind, nullptr);
    presented_ = true;
    return true;
}

void UIPopoverController_Deprecated::dismiss(std::uint32_t reason) {
    const std::shared_ptr<UIViewController> keep = weak_from_this().lock();
    UIViewManager* manager = getUIViewManager();
    // Only this popover: a second dismissal, or one while another controller is on top, takes nothing else.
    if (presented_ && manager != nullptr && manager->isTopModalViewController(this)) {
        manager->dismissModalViewController(true);
    }
    presented_ = false;
    if (onDismiss) {
        onDismiss(reason);
    }
}

void UIPopoverController_Deprecated::setContentSize(UISize size) {
    options_.contentSize = size;
    if (options_.frame.right - options_.frame.left != 0 || options_.frame.bottom - options_.frame.top != 0) {
        options_.frame.right = options_.frame.left + size.width;
        options_.frame.bottom = options_.frame.top + size.height;
    }
    updatePlacement();
}

void UIPopoverController_Deprecated::animateBaseTo(const AnimationState& state, const void* owner) {
    if (!baseView_) {
        return;
    }
    const std::shared_ptr<UIPopoverBaseView> view = baseView_;
    UIAnimation::animate(
        UIAnimation::manager(), kAnimationDuration,
        [view, state](UIAnimationController*) {
            view->placing = true;
            view->setAlpha(state.alpha);
            view->setPosition(state.position);
            view->setSize(state.size);
            view->placing = false;
        },
        {}, UIEasing::CubicInOut, kPopoverAnimationOptions, owner);
}

void UIPopoverController_Deprecated::viewWillAppear(UIViewController* other, AnyData* transitionData) {
    if (contentController_) {
        contentController_->setAppearanceState(AS_WillAppear, other, transitionData);
    }
    if (baseView_) {
        baseView_->placing = true;
        baseView_->setAlpha(startState_.alpha);
        baseView_->setPosition(startState_.position);
        baseView_->setSize(startState_.size);
        baseView_->placing = false;
    }
    animateBaseTo(targetState_, this);
}

void UIPopoverController_Deprecated::viewDidAppear() {
    if (contentController_) {
        contentController_->setAppearanceState(AS_DidAppear, nullptr, nullptr);
    }
}

void UIPopoverController_Deprecated::viewWillDisappear(UIViewController* other) {
    if (contentController_) {
        contentController_->setAppearanceState(AS_WillDisappear, other, nullptr);
    }
    animateBaseTo(endState_, nullptr);
}

void UIPopoverController_Deprecated::viewDidDisappear() {
    if (contentController_) {
        contentController_->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
    }
    if (onDidDisappear) {
        const utils::FixedFunction<void()> handler = onDidDisappear;
        handler();
    }
}

void UIPopoverController_Deprecated::onViewLayout(UISize size, UISize previousSize) {
    if ((size.width < 480) != (previousSize.width < 480)) {
        updatePlacement();
    }
}

// ---- base view

UIPopoverController_Deprecated::UIPopoverBaseView::UIPopoverBaseView(
    math::vec2 position, UISize size, UIPopoverController_Deprecated* controller)
    : UIView(position, size), controller_(controller) {}

void UIPopoverController_Deprecated::UIPopoverBaseView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    const UISize size = getSize();
    const bool resized = size.width != record.previousWidth || size.height != record.previousHeight;
    if (controller_ != nullptr && !placing && resized && (record.mask & 1) != 0) {
        controller_->onViewLayout(size, UISize{record.previousWidth, record.previousHeight});
        controller_->updatePlacement();
        setNeedsDisplay(true);
    }
}

bool UIPopoverController_Deprecated::UIPopoverBaseView::onEvent(const UIEvent& event) {
    if (controller_ == nullptr) {
        return false;
    }
    const UIPopoverOptions& options = controller_->getOptions();
    const std::int32_t type = static_cast<std::int32_t>(event.type);
    if (type == UET_ScaleChanged) {
        controller_->updatePlacement();
        return false;
    }
    if (options.modal) {
        return false;
    }
    const bool escape = type == UET_KeyDownUnhandled && event.key.keyCode == UIKeyCode::Escape;
    const bool deactivated = type == UET_WindowDeactivated && options.dismissOnDeactivation;
    if (escape || type == kCancelEvent || deactivated) {
        controller_->dismiss(1);
        return true;
    }
    return false;
}

// ---- shape view

UIPopoverController_Deprecated::UIPopoverShapeView::UIPopoverShapeView(math::vec2 position, UISize size,
                                                                       const UIPopoverOptions* options)
    : UIView(position, size), options_(options) {}

UIRect UIPopoverController_Deprecated::UIPopoverShapeView::getRectRegion() const {
    const UISize size = getSize();
    float x = 0;
    float y = 0;
    float w = size.width;
    float h = size.height;
    switch (options_->arrow) {
    case Arrow::Up:
        y += kArrowBand;
        h -= kArrowBand;
        break;
    case Arrow::Down:
        h -= kArrowBand;
        break;
    case Arrow::Left:
        x += kArrowBand;
        w -= kArrowBand;
        break;
    case Arrow::Right:
        w -= kArrowBand;
        break;
    default:
        break;
    }
    return UIRect{y, x, y + h, x + w};
}

int UIPopoverController_Deprecated::UIPopoverShapeView::buildPolygon(math::vec2* points) const {
    const UIRect r = getRectRegion();
    const float x = r.left;
    const float y = r.top;
    const float w = r.width();
    const float h = r.height();
    const float cx = x + w / 2 - options_->arrowOffset.x;
    const float cy = y + h / 2 - options_->arrowOffset.y;
    const int arrow = options_->arrow;
    int i = 0;
    points[i++] = {x, y};
    if (arrow == Arrow::Up) {
        points[i++] = {cx - 10, y};
        points[i++] = {cx, y - 10};
        points[i++] = {cx + 10, y};
    }
    points[i++] = {x + w, y};
    if (arrow == Arrow::Right) {
        points[i++] = {x + w, cy - 10};
        points[i++] = {x + w + 10, cy};
        points[i++] = {x + w, cy + 10};
    }
    points[i++] = {x + w, y + h};
    if (arrow == Arrow::Down) {
        points[i++] = {cx + 10, y + h};
        points[i++] = {cx, y + h + 10};
        points[i++] = {cx - 10, y + h};
    }
    points[i++] = {x, y + h};
    if (arrow == Arrow::Left) {
        points[i++] = {x, cy + 10};
        points[i++] = {x - 10, cy};
        points[i++] = {x, cy - 10};
    }
    KV_CHECK_MSG(i <= 7, "i <= 7");
    return i;
}

void UIPopoverController_Deprecated::UIPopoverShapeView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    setNeedsDisplay(false);
}

void UIPopoverController_Deprecated::UIPopoverShapeView::onDrawShadow(UIDrawContext& context,
                                                                      math::vec2 offset, UISize) {
    const float radius = getShadowRadius();
    if (radius == 0) {
        return;
    }
    const UIRect r = getRectRegion();
    context.drawShadow({offset.x + r.left, offset.y + r.top}, UISize{r.width(), r.height()}, radius,
                       getShadowSpread(), getShadowColor(), UIColor{0, 0, 0, 0});
}

void UIPopoverController_Deprecated::UIPopoverShapeView::onDraw(UIDrawContext& context) {
    math::vec2 points[7];
    const int count = buildPolygon(points);
    UIColor fill =
        options_->permittedArrows == Arrow::None ? options_->backgroundColor : options_->arrowColor;
    if (options_->permittedArrows != Arrow::None) {
        fill.a = 1;
    }
    const UIPolygonHandle polygon = context.createPolygon(points, count, 0);
    if (polygon != nullptr) {
        context.drawPolygon(polygon, fill, fill, 0, {0, 0}, 1);
        context.releasePolygon(polygon);
    }
}

bool UIPopoverController_Deprecated::UIPopoverShapeView::isInArrowBand(math::vec2 local) const {
    const UISize size = getSize();
    switch (options_->arrow) {
    case Arrow::Up:
        return local.y < kArrowBand;
    case Arrow::Down:
        return local.y >= size.height - kArrowBand;
    case Arrow::Left:
        return local.x < kArrowBand;
    case Arrow::Right:
        return local.x >= size.width - kArrowBand;
    default:
        return local.x == 0 && local.y == 0;
    }
}

bool UIPopoverController_Deprecated::UIPopoverShapeView::onPointerDown(const UIEvent& event) {
    UIEvent local;
    if (!toLocalEvent(event, local) || isInArrowBand(local.firstPointer().position())) {
        if (onOutsideTap) {
            const utils::FixedFunction<void(const UIEvent&)> handler = onOutsideTap;
            handler(event);
        }
        return false;
    }
    return true;
}

// ---- the lighter popover

UIPopoverController_2::UIPopoverController_2(const std::shared_ptr<UIViewController>& content,
                                             const UIPopoverViewOptions* options)
    : contentController_(content) {
    if (options != nullptr) {
        options_ = *options;
    }
    if (contentController_) {
        addChildViewController(contentController_);
    }
}

UIPopoverController_2::~UIPopoverController_2() {
    UIAnimation::manager().stopAnimationsForOwner(this);
    if (popoverView_) {
        popoverView_->onOutsideTap = nullptr;
    }
    if (contentController_) {
        removeChildViewController(contentController_.get());
    }
}

std::shared_ptr<UIView> UIPopoverController_2::onLoadView() {
    contentView_ = contentController_ ? contentController_->getView()
                                      : makeSharedUIView("popcon9-3#UIView", {0, 0}, {300, 200});
    popoverView_ = makeSharedView<UIPopoverView>("popcon9-4#UIPopoverView", contentView_);
    popoverView_->setSize({300, 200});
    popoverView_->setAutoresizingMask(ui::kResizeStretch);
    popoverView_->setController(this);
    return popoverView_;
}

bool UIPopoverController_2::present(bool animated) {
    const std::shared_ptr<UIViewController> self = shared_from_this(); // throws unless shared
    UIViewManager* manager = getUIViewManager();
    if (manager == nullptr) {
        return false;
    }
    getView();
    if (UIView* root = manager->getRootView(); root != nullptr && popoverView_->getParent() == nullptr) {
        // Placed against the window before it is shown in the modal layer.
        root->addChild(popoverView_);
        popoverView_->applyOptions(options_);
        popoverView_->removeFromParent(false);
    } else {
        popoverView_->applyOptions(options_);
    }
    const std::weak_ptr<UIViewController> weak = self;
    popoverView_->onOutsideTap = [weak](const UIEvent&) {
        const std::shared_ptr<UIViewController> popover = weak.lock();
        UIViewManager* current = getUIViewManager();
        if (popover && current != nullptr && current->isTopModalViewController(popover.get())) {
            current->dismissModalViewController(true);
        }
        if (popover) {
            static_cast<UIPopoverController_2*>(popover.get())->presented_ = false;
        }
    };
    (void)animated;
    manager->presentModalViewController(self, manager->getRootViewController(), options_.presentationKind,
                                        nullptr);
    if (const std::shared_ptr<UIView> anchor = options_.anchorView.lock()) {
        const UIRect frame = anchor->getWindowFrame();
        anchorCentre_ = {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    }
    presented_ = true;
    return true;
}

void UIPopoverController_2::fadeTo(float alpha, const void* owner) {
    if (!popoverView_) {
        return;
    }
    const std::shared_ptr<UIPopoverView> view = popoverView_;
    UIAnimation::animate(
        UIAnimation::manager(), UIPopoverController_Deprecated::kAnimationDuration,
        [view, alpha](UIAnimationController*) { view->setAlpha(alpha); }, {}, UIEasing::CubicInOut,
        kPopoverAnimationOptions, owner);
}

void UIPopoverController_2::viewWillAppear(UIViewController*, AnyData*) {
    if (popoverView_) {
        popoverView_->setAlpha(0);
    }
    fadeTo(1, this);
}

void UIPopoverController_2::viewWillDisappear(UIViewController*) {
    fadeTo(0, nullptr);
}

void UIPopoverController_2::onViewLayout(UISize, UISize) {
    if (popoverView_) {
        popoverView_->relayout();
    }
}

} // namespace ui
