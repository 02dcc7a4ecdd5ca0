#include "ui/scroll_view.h"

#include "sys/clock.h"
#include "ui/animation.h"
#include "ui/event.h"
#include "ui/platform_metrics.h"
#include "ui/run_loop.h"
#include "ui/scroll_bar.h"
#include "ui/style.h"
#include "ui/view_manager.h"
#include "ui/visibility_transition.h"
#include "utils/profiler.h"
#include "widgets/scroll_view_event_filter.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr float kScrollRubberBand = 0.15f;
constexpr float kScrollBarBreadth = 8.0f;
constexpr float kScrollBarsShowSeconds = 0.35f;
constexpr float kScrollBarsHideDelay = 0.6f;
constexpr float kScrollWheelStep = 100.0f;
constexpr float kScrollWheelSeconds = 0.033f;
constexpr float kScrollFocusMargin = 20.0f;
constexpr float kScrollAnimationSeconds = 0.5f;
constexpr float kScrollShadowWidth = 5.0f;
constexpr float kScrollShadowSlack = 2.0f;
constexpr int kScrollAxisVertical = 1;
constexpr int kScrollAxisHorizontal = 0;

math::vec2 scrollVec(UISize s) {
    return {s.width, s.height};
}

} // namespace

UIScrollView::UIScrollView(math::vec2 position, UISize size)
    : UIView(position, size), effectiveSize_(size), contentSize_(size) {
    setClipsToBounds(true);
    setReceivesRawPointerEvents(false);
    contentView_ = makeSharedUIView("scroll0-1#UIView", {0, 0}, size);
    contentView_->setUserInteractionMode(UIM_UserInteractionDisabledForViewOnly);
    UIView::addChild(contentView_);
    filter_ = std::make_unique<UIScrollViewEventFilter>(this);
    setEventHandler(filter_.get());
    if (UIViewManager* manager = getUIViewManager()) {
        runLoop_ = manager->getRunLoop();
        if (runLoop_ != nullptr) {
            runLoop_->addItem(this);
        }
    }
    const UIScrollBarStyle& style = scrollBarStyle();
    verticalBar_ = UIScrollBar::makeShared("scroll0-3#UIScrollBar", {size.width - kScrollBarBreadth, 0},
                                           {kScrollBarBreadth, size.height}, UIScrollBar::Vertical);
    horizontalBar_ = UIScrollBar::makeShared("scroll0-4#UIScrollBar", {0, size.height - kScrollBarBreadth},
                                             {size.width, kScrollBarBreadth}, UIScrollBar::Horizontal);
    verticalBar_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight);
    horizontalBar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    for (UIScrollBar* bar : {verticalBar_.get(), horizontalBar_.get()}) {
        bar->setOwner(this);
        bar->setKnobColor(UIStyle::getColor(style.knobColorStyle));
        bar->setTrackColor(style.initialTrackColor);
        bar->setCacheRenderMode(CRM_None);
    }
    UIView::addChild(verticalBar_);
    UIView::addChild(horizontalBar_);
    verticalVisibility_ = UIVisibilityTransition::create(
        kScrollBarsShowSeconds, [this] { setBarShown(kScrollAxisVertical, false); },
        [this] { setBarShown(kScrollAxisVertical, true); }, UIEasing::CubicInOut);
    horizontalVisibility_ = UIVisibilityTransition::create(
        kScrollBarsShowSeconds, [this] { setBarShown(kScrollAxisHorizontal, false); },
        [this] { setBarShown(kScrollAxisHorizontal, true); }, UIEasing::CubicInOut);
    updateScrollBarRatios();
}

UIScrollView::~UIScrollView() {
    link_ = nullptr;
    setEventHandler(nullptr);
    filter_.reset();
    verticalVisibility_.reset();
    horizontalVisibility_.reset();
    if (runLoop_ != nullptr) {
        runLoop_->removeItem(this);
    }
    UIAnimation::manager().stopAnimationsForOwner(this);
    verticalBar_.reset();
    horizontalBar_.reset();
    contentView_.reset();
}

// ---- geometry

math::vec2 UIScrollView::sizeVector() const {
    return scrollVec(getSize());
}

math::vec2 UIScrollView::effectiveVector() const {
    return scrollVec(effectiveSize_);
}

math::vec2 UIScrollView::getContentOffset() const {
    return contentView_->getPosition();
}

UISize UIScrollView::getContentViewSize() const {
    return contentView_->getSize();
}

void UIScrollView::addChild(const std::shared_ptr<UIView>& child) {
    contentView_->addChild(child);
}

UIRect UIScrollView::getContentBounds() const {
    return contentView_->getContentBounds();
}

bool UIScrollView::removeChild(const std::shared_ptr<UIView>& child, int mode) {
    if (mode == 1) {
        // A bulk removal keeps the content view and the bars; it empties the content view instead.
        if (child == contentView_) {
            contentView_->removeAllChildren(false);
        }
        return false;
    }
    return UIView::removeChild(child, mode);
}

void UIScrollView::applyEffectiveSize() {
    const UISize size = getSize();
    effectiveSize_ = {std::max(size.width, contentSize_.width), std::max(size.height, contentSize_.height)};
    contentView_->setSize(effectiveSize_);
}

void UIScrollView::setContentSize(UISize size) {
    if (size.width == contentSize_.width && size.height == contentSize_.height) {
        return;
    }
    applyContentSize(size);
}

void UIScrollView::applyContentSize(UISize size) {
    contentSize_ = size;
    applyEffectiveSize();
    const math::vec2 view = sizeVector();
    const math::vec2 limit{std::min(view.x - effectiveSize_.width, 0.0f),
                           std::min(view.y - effectiveSize_.height, 0.0f)};
    math::vec2 position = contentView_->getPosition();
    if (position.x < limit.x || position.y < limit.y) {
        if (position.x <= limit.x) {
            position.x = limit.x;
        }
        if (position.y <= limit.y) {
            position.y = limit.y;
        }
        contentView_->setPosition(position);
    }
    updateScrollBarRatios();
    updateScrollIndicators(position);
    kinetics_.stop();
    kinetics_.setPosition(position);
    kinetics_.setBounds(view, effectiveVector(), true);
    if (link_ != nullptr) {
        link_->contentSizeChanged(effectiveSize_);
        link_->contentOffsetChanged(position);
    }
}

void UIScrollView::fitContentSizeToContent() {
    const UIRect bounds = contentView_->getContentBounds();
    contentView_->setSize({bounds.width(), bounds.height()});
    const uint8_t mask = contentView_->getAutoresizingMask();
    const float width = (!horizontalEnabled_ && (mask & 2) != 0) ? 0.0f : bounds.width();
    const float height = (!verticalEnabled_ && (mask & 8) != 0) ? 0.0f : bounds.height();
    if (width == contentSize_.width && height == contentSize_.height) {
        return;
    }
    applyContentSize({width, height});
}

void UIScrollView::moveContent(math::vec2 position) {
    contentView_->setPosition(position);
    if (link_ != nullptr) {
        link_->contentOffsetChanged(position);
    }
}

bool UIScrollView::setContentOffset(math::vec2 target, bool animated, bool clamp) {
    const math::vec2 p0 = contentView_->getPosition();
    const math::vec2 low{sizeVector().x - effectiveSize_.width, sizeVector().y - effectiveSize_.height};
    bool result = true;
    math::vec2 applied = target;
    if (clamp) {
        for (int axis = 0; axis < 2; ++axis) {
            float& v = axis == 0 ? applied.x : applied.y;
            const float l = axis == 0 ? low.x : low.y;
            if (v > 0) {
                v = 0;
                result = false;
            } else if (v <= l) {
                result = result && v == l;
                v = l;
            }
        }
        offsetTarget_ = applied;
    } else {
        for (int axis = 0; axis < 2; ++axis) {
            const float t = axis == 0 ? target.x : target.y;
            const float p = axis == 0 ? p0.x : p0.y;
            const float l = axis == 0 ? low.x : low.y;
            if ((t > 0 && t > p) || (t < l && t < p)) {
                (axis == 0 ? applied.x : applied.y) = p - (p - t) * kScrollRubberBand;
                result = false;
            }
        }
        offsetTarget_ = target;
    }
    kinetics_.setPosition(applied);
    const math::vec2 change{applied.x - p0.x, applied.y - p0.y};
    if (change.x == 0 && change.y == 0) {
        return result;
    }
    if (animated) {
        UIAnimation::animate(
            UIAnimation::manager(), kScrollAnimationSeconds,
            [this, applied](UIAnimationController*) { moveContent(applied); }, {}, UIEasing::CubicOut,
            UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
    } else {
        moveContent(applied);
    }
    updateScrollIndicators(applied);
    onScrolled(change, {0, 0});
    return result;
}

void UIScrollView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    effectiveSize_ = contentSize_;
    if ((record.mask & kLayoutDirtySize) != 0) {
        onViewportSizeChanged(contentSize_);
    }
    applyEffectiveSize();
    kinetics_.setBounds(sizeVector(), effectiveVector(), true);
    setContentOffset(kinetics_.getPosition(), false, true);
    updateScrollBarRatios();
    updateScrollIndicators(contentView_->getPosition());
}

// ---- bars and shadows

void UIScrollView::setVerticalScrollEnabled(bool enabled) {
    verticalEnabled_ = enabled;
    verticalBar_->setHidden(!enabled);
}

void UIScrollView::setHorizontalScrollEnabled(bool enabled) {
    horizontalEnabled_ = enabled;
    horizontalBar_->setHidden(!enabled);
}

void UIScrollView::setScrollBarColor(const UIColor& color) {
    if (color.r == barColor_.r && color.g == barColor_.g && color.b == barColor_.b &&
        color.a == barColor_.a) {
        return;
    }
    barColor_ = color;
    setNeedsDisplay(false);
}

void UIScrollView::setBarShown(int axis, bool shown) {
    UIScrollBar& bar = axis == kScrollAxisVertical ? *verticalBar_ : *horizontalBar_;
    const float ratio = axis == kScrollAxisVertical ? verticalRatio_ : horizontalRatio_;
    const UIScrollBarStyle& style = scrollBarStyle();
    if (shown) {
        if (!(ratio < 1)) {
            return;
        }
        bar.setAlpha(1);
        bar.setThickness(style.fullThickness);
        bar.setTrackColor({barColor_.r, barColor_.g, barColor_.b, barColor_.a * 0.8f});
    } else {
        bar.setThickness(style.thinThickness);
        bar.setTrackColor({barColor_.r, barColor_.g, barColor_.b, 0});
    }
}

void UIScrollView::setScrollBarsShown(bool shown) {
    for (UIVisibilityTransition* t : {verticalVisibility_.get(), horizontalVisibility_.get()}) {
        if (shown) {
            t->animateIn(0);
        } else {
            t->animateOut(t->isShown() && t->state() == 2 ? kScrollBarsHideDelay : 0.0f);
        }
    }
}

void UIScrollView::updateScrollBarRatios() {
    const UISize size = getSize();
    if (verticalEnabled_ && effectiveSize_.height != 0) {
        verticalRatio_ = size.height / effectiveSize_.height;
        verticalBar_->setRatio(verticalRatio_);
        if (hovered_) {
            verticalRatio_ < 1 ? verticalVisibility_->animateIn(0) : verticalVisibility_->animateOut(0);
        }
    }
    if (horizontalEnabled_ && effectiveSize_.width != 0) {
        horizontalRatio_ = size.width / effectiveSize_.width;
        horizontalBar_->setRatio(horizontalRatio_);
        if (hovered_) {
            horizontalRatio_ < 1 ? horizontalVisibility_->animateIn(0) : horizontalVisibility_->animateOut(0);
        }
    }
}

void UIScrollView::updateScrollIndicators(math::vec2 offset) {
    verticalBar_->setKnobOffset(offset.y);
    horizontalBar_->setKnobOffset(offset.x);
    if (edgeMask_ == 0) {
        return;
    }
    const UIRect f = contentView_->getFrame();
    const UISize size = getSize();
    UIRect widths;
    if ((edgeMask_ & kEdgeTop) != 0 && f.top < -kScrollShadowSlack) {
        widths.top = kScrollShadowWidth;
    }
    if ((edgeMask_ & kEdgeLeft) != 0 && f.left < -kScrollShadowSlack) {
        widths.left = kScrollShadowWidth;
    }
    if ((edgeMask_ & kEdgeBottom) != 0 && f.bottom > size.height + kScrollShadowSlack) {
        widths.bottom = kScrollShadowWidth;
    }
    if ((edgeMask_ & kEdgeRight) != 0 && f.right > size.width + kScrollShadowSlack) {
        widths.right = kScrollShadowWidth;
    }
    setOutline(widths, {0, 0, 0, 0.25f});
}

void UIScrollView::setEdgeShadows(uint32_t mask) {
    if (mask == edgeMask_) {
        return;
    }
    edgeMask_ = mask;
    if (mask != 0) {
        updateScrollIndicators(contentView_->getPosition());
    } else {
        setOutline(UIRect{}, UIColor{});
    }
}

// ---- pointer tracking

bool UIScrollView::pointerOnBar(const UIScrollBar& bar, math::vec2 window) const {
    return !bar.isHidden() && bar.containsWindowPoint(window) && bar.getThicknessTarget() > 0 &&
           bar.getRatio() < 1;
}

bool UIScrollView::onPointerDown(const UIEvent& event) {
    if (!isPointerInside(event, nullptr, 0)) {
        return false;
    }
    const math::vec2 p = event.firstPointer().position();
    if (pointerOnBar(*verticalBar_, p) || pointerOnBar(*horizontalBar_, p)) {
        return true;
    }
    lastEventTime_ = event.firstPointer().timestamp;
    dragging_ = true;
    lastPointer_ = p;
    offsetTarget_ = contentView_->getPosition();
    path_ = {0, 0};
    kinetics_.beginDrag(lastEventTime_);
    return true;
}

bool UIScrollView::isScrolling() const {
    const float threshold = UIPlatformMetrics::touchSlop() * 0.5f;
    const UISize content = contentView_->getSize();
    const UISize size = getSize();
    const bool travelled =
        (verticalEnabled_ && path_.y > threshold) || (horizontalEnabled_ && path_.x > threshold);
    const bool overflows = (horizontalEnabled_ && content.width > size.width) ||
                           (verticalEnabled_ && content.height > size.height);
    return travelled && overflows;
}

void UIScrollView::onPointerMove(const UIEvent& event) {
    if (!dragging_) {
        return;
    }
    const math::vec2 p = event.firstPointer().position();
    const float ax = std::fabs(p.x - lastPointer_.x);
    const float ay = std::fabs(p.y - lastPointer_.y);
    if (ax <= 1 && ay <= 1) {
        return;
    }
    path_.x += ax;
    path_.y += ay;
    const uint64_t now = event.firstPointer().timestamp;
    if (isScrolling()) {
        const float ms =
            now > lastEventTime_ ? static_cast<float>(sys::ticksToMilliseconds(now - lastEventTime_)) : 0.0f;
        const UISize content = contentView_->getSize();
        const UISize size = getSize();
        const float dx = (horizontalEnabled_ && content.width > size.width) ? lastPointer_.x - p.x : 0.0f;
        const float dy = (verticalEnabled_ && content.height > size.height) ? lastPointer_.y - p.y : 0.0f;
        if (dx != 0 || dy != 0) {
            if (setContentOffset({offsetTarget_.x - dx, offsetTarget_.y - dy}, false, false)) {
                if (!hovered_) {
                    verticalVisibility_->animateIn(0);
                    horizontalVisibility_->animateIn(0);
                }
                kinetics_.addSample({dx, dy}, ms, now);
            }
        }
    }
    lastPointer_ = p;
    lastEventTime_ = now;
}

void UIScrollView::hideBarsAfterTracking() {
    setScrollBarsShown(false);
}

void UIScrollView::onPointerUp(const UIEvent& event) {
    kinetics_.endDrag(event.firstPointer().timestamp);
    dragging_ = false;
    path_ = {0, 0};
    if (hovered_) {
        updateScrollBarRatios();
    } else {
        hideBarsAfterTracking();
    }
}

void UIScrollView::onPointerCancel(const UIEvent& event) {
    if (redispatching_) {
        return;
    }
    if (dragging_) {
        kinetics_.endDrag(event.pointer.pointerCount > 0 ? event.firstPointer().timestamp : lastEventTime_);
    }
    hideBarsAfterTracking();
    dragging_ = false;
    hovered_ = false;
}

bool UIScrollView::onPointerHover(const UIEvent& event) {
    const bool inside = isPointerInside(event, nullptr, 0);
    if (inside != hovered_) {
        setScrollBarsShown(inside);
        hovered_ = inside;
    }
    return inside;
}

bool UIScrollView::onEvent(const UIEvent& event) {
    if (event.type == UET_Wheel) {
        const math::vec2 at{static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)};
        if (!containsWindowPoint(at)) {
            return false;
        }
        math::vec2 d{0, 0};
        if (verticalEnabled_ && horizontalEnabled_) {
            d = {-kScrollWheelStep * event.wheel.deltaX, -kScrollWheelStep * event.wheel.deltaY};
        } else if (verticalEnabled_) {
            d = {0, -kScrollWheelStep * event.wheel.deltaY};
        } else if (horizontalEnabled_) {
            const float larger = std::fabs(event.wheel.deltaY) > std::fabs(event.wheel.deltaX)
                                     ? event.wheel.deltaY
                                     : event.wheel.deltaX;
            d = {-kScrollWheelStep * larger, 0};
        }
        kinetics_.fling(d, kScrollWheelSeconds);
        return true;
    }
    if (event.type == UET_KeyboardShift && dragging_ && event.keyboardShift.shiftKind != 2) {
        kinetics_.endDrag(lastEventTime_);
    }
    return false;
}

// ---- per frame

int32_t UIScrollView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
    KV_PROFILE_ZONE("UIScrollView::onRunLoopUpdate");
    math::vec2 p = kinetics_.getPosition();
    bool moved = false;
    if (!kinetics_.step(static_cast<float>(elapsedMs), moved)) {
        kinetics_.setPosition(contentView_->getPosition());
        p = kinetics_.getPosition();
    } else if (moved) {
        const math::vec2 before = contentView_->getPosition();
        p = kinetics_.getPosition();
        moveContent(p);
        updateScrollIndicators(p);
        onScrolled({p.x - before.x, p.y - before.y}, kinetics_.getVelocity());
    }
    offsetTarget_ = p;
    return kKeepRunning;
}

void UIScrollView::onDescendantBecameFirstResponder(UIView* view) {
    if (view == nullptr) {
        return;
    }
    const UIRect d = view->getWindowFrame();
    const UIRect w = getWindowFrame();
    math::vec2 pos = contentView_->getPosition();
    if (verticalEnabled_) {
        if (d.bottom > w.bottom) {
            pos.y -= d.bottom - w.bottom + kScrollFocusMargin;
        } else if (w.top > d.top) {
            pos.y += w.top - d.top + kScrollFocusMargin;
        }
    }
    if (horizontalEnabled_) {
        if (d.right > w.right) {
            pos.x -= d.right - w.right + kScrollFocusMargin;
        } else if (w.left > d.left) {
            pos.x += w.left - d.left + kScrollFocusMargin;
        }
    }
    const math::vec2 now = contentView_->getPosition();
    if (pos.x != now.x || pos.y != now.y) {
        setContentOffset(pos, true, true);
        if (dragging_) {
            kinetics_.endDrag(lastEventTime_);
        }
    }
}

} // namespace ui
