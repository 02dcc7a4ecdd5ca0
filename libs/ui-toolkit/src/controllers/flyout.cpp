#include "ui/flyout.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ui {

namespace {

constexpr UIColor kFlyoutOutlineColor{165.0f / 255, 166.0f / 255, 167.0f / 255, 1};
constexpr float kFlyoutFadeShare = 0.2f;
constexpr float kFlyoutGrowShare = 0.8f;
constexpr float kFlyoutEdgeGap = 5;
constexpr float kFlyoutTopLayerTopMargin = 65;
constexpr float kFlyoutTopLayerBottomMargin = 37;
constexpr float kFlyoutAboveBoundsExtra = 160;
constexpr int kFlyoutAnimationOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;
constexpr std::int32_t kFlyoutCancelEvent = 26;

bool flyoutRectContains(const UIRect& r, math::vec2 p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

bool flyoutItemVisible(const UIView& item) {
    return !item.isHidden() && item.getAlpha() > 0;
}

// Truncates towards zero into the 16-bit range, as the anchor point is kept.
float flyoutTruncate16(float v) {
    const float t = std::trunc(v);
    return std::clamp(t, -32768.0f, 32767.0f);
}

} // namespace

// ---- scroll view

UIFlyoutScrollView::UIFlyoutScrollView(math::vec2 position, UISize size, UIFlyout* flyout)
    : UIScrollView(position, size), flyout_(flyout) {}

UIFlyoutScrollView::~UIFlyoutScrollView() = default;

bool UIFlyoutScrollView::onPointerDown(const UIEvent& event) {
    dragged_ = false;
    if (!isEventInside(event, false)) {
        // The flyout's own handler decides on a press outside (it runs after the children).
        return false;
    }
    UIScrollView::onPointerDown(event);
    if (flyout_ != nullptr) {
        flyout_->onPointerDown(event);
    }
    return true;
}

void UIFlyoutScrollView::onPointerMove(const UIEvent& event) {
    UIScrollView::onPointerMove(event);
    if (isScrolling()) {
        dragged_ = true;
    }
}

void UIFlyoutScrollView::onPointerUp(const UIEvent& event) {
    UIScrollView::onPointerUp(event);
    if (flyout_ == nullptr) {
        return;
    }
    if (dragged_) {
        flyout_->onPointerCancel(event);
        flyout_->pressed_.reset();
    } else {
        flyout_->onPointerUp(event);
    }
}

bool UIFlyoutScrollView::onPointerHover(const UIEvent& event) {
    UIScrollView::onPointerHover(event);
    return false;
}

// ---- flyout

UIFlyout::UIFlyout(math::vec2 position, UISize size) : UIView(position, size) {
    setBackgroundColor(UIColor{1, 1, 1, 1});
    setHidden(true);
    setClipsToBounds(true);
    setCacheRenderMode(CRM_None);
    scrollView_ =
        makeSharedView<UIFlyoutScrollView>("flyout0-1#UIFlyoutScrollView", math::vec2{0, 0}, size, this);
    scrollView_->setHorizontalScrollEnabled(false);
    addChild(scrollView_);
}

UIFlyout::~UIFlyout() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

void UIFlyout::setNeedsItemLayout() {
    needsItemLayout_ = true;
    setNeedsLayout(false);
}

void UIFlyout::insertItem(const std::shared_ptr<UIView>& item, int index) {
    if (!item) {
        return;
    }
    const auto count = static_cast<int>(items_.size());
    const int at = index < 0 || index >= count ? count : index;
    items_.insert(items_.begin() + at, item.get());
    scrollView_->addChild(item);
    setNeedsItemLayout();
}

void UIFlyout::removeAllItems() {
    selected_.reset();
    pressed_.reset();
    highlighted_.reset();
    // Views shown elsewhere (the list's box) are no longer children of the content; leave those alone.
    for (UIView* item : items_) {
        if (item->getParent() == scrollView_->getContentView()) {
            if (const std::shared_ptr<UIView> keep = item->weak_from_this().lock()) {
                keep->removeFromParent(true);
            }
        }
    }
    items_.clear();
    separators_.clear();
    setNeedsItemLayout();
}

void UIFlyout::addSeparator(int id, int itemIndex) {
    separators_.push_back(Separator{id, itemIndex, -1});
}

void UIFlyout::shiftSeparators(int index) {
    for (Separator& s : separators_) {
        if (static_cast<unsigned>(s.itemIndex) >= static_cast<unsigned>(index)) {
            ++s.itemIndex;
        }
    }
}

void UIFlyout::raiseWidestItem(float width) {
    widestItem_ = std::max(widestItem_, width);
}

void UIFlyout::setAnchorView(const std::shared_ptr<UIView>& anchor, math::vec2 windowOrigin) {
    anchorView_ = anchor;
    anchorWindowOrigin_ = windowOrigin;
}

void UIFlyout::setHighlightedItem(const std::shared_ptr<UIView>& item) {
    if (highlighted_ != item) {
        highlighted_ = item;
        setNeedsDisplay(false);
    }
}

void UIFlyout::clearTransientItems() {
    pressed_.reset();
    highlighted_.reset();
}

std::shared_ptr<UIView> UIFlyout::itemAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(index)]->shared_from_this();
}

int UIFlyout::indexOfItem(const UIView* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void UIFlyout::onLayout(const UILayoutRecord&) {
    if (needsItemLayout_) {
        layoutItems();
    }
}

void UIFlyout::layoutItems() {
    if (items_.empty()) {
        return;
    }
    const UISize current = scrollView_->getSize();
    const float w = widestItem_ > 0 ? widestItem_ : current.width;
    scrollView_->setSize({w, current.height});
    scrollView_->setContentSize({w, current.height});
    float y = margin_;
    UIRect united{0, 0, 0, 0};
    for (std::size_t i = 0; i < items_.size(); ++i) {
        UIView* item = items_[i];
        if (layoutMode_ == kLayoutVerticalList) {
            for (Separator& s : separators_) {
                if (s.itemIndex == static_cast<int>(i)) {
                    s.y = y;
                    y += separatorWidth_ + margin_;
                }
            }
            if (flyoutItemVisible(*item)) {
                item->setSize({w - 2 * margin_, item->getSize().height});
                item->setPosition({margin_, y});
                item->setAutoresizingMask(static_cast<std::uint8_t>((item->getAutoresizingMask() & 4) | 3));
                y += item->getSize().height + margin_;
            }
        } else {
            const UIRect f = item->getFrame();
            united = {std::min(united.top, f.top), std::min(united.left, f.left),
                      std::max(united.bottom, f.bottom), std::max(united.right, f.right)};
        }
    }
    needsItemLayout_ = false;
    if (layoutMode_ == kLayoutVerticalList) {
        float width = w;
        if (minimumWidth_ > 0) {
            width = std::max(width, minimumWidth_);
        }
        if (maximumWidth_ > 0) {
            width = std::min(width, maximumWidth_);
        }
        scrollView_->setSize({width, std::min(y, kMaxListHeight)});
        scrollView_->setContentSize({width, y});
    } else {
        scrollView_->setContentSize({united.width(), united.height()});
    }
    setSize(scrollView_->getSize());
}

UIRect UIFlyout::getItemHighlightRect(const UIView* item) const {
    if (item == nullptr) {
        return UIRect{};
    }
    const UIRect f = item->getFrame();
    const math::vec2 offset = scrollView_->getContentOffset();
    UIRect r{f.top + offset.y, f.left + offset.x, f.bottom + offset.y, f.right + offset.x};
    r.left -= margin_;
    if (layoutMode_ == kLayoutVerticalList) {
        r.right = r.left + scrollView_->getSize().width;
    } else {
        r.top -= margin_;
        r.right += margin_;
        r.bottom += margin_;
    }
    return r;
}

UIFlyout::HitResult UIFlyout::itemAtPoint(math::vec2 point) const {
    const math::vec2 offset = scrollView_->getContentOffset();
    const math::vec2 p{point.x - offset.x, point.y - offset.y};
    for (UIView* item : items_) {
        if (!flyoutItemVisible(*item) || !flyoutRectContains(item->getFrame(), p)) {
            continue;
        }
        if (item->handlesOwnEvents() || !item->isEnabled()) {
            return {};
        }
        return HitResult{item->shared_from_this(), getItemHighlightRect(item)};
    }
    return {};
}

bool UIFlyout::onBecomeFirstResponder(UIView*) {
    return !isHidden();
}

void UIFlyout::show(const UIRect& anchorRect, UIView* boundsView) {
    if (!isHidden()) {
        return;
    }
    needsItemLayout_ = true;
    ++openings_;
    math::vec2 p{anchorRect.left, anchorRect.top};
    if (layoutMode_ == kLayoutVerticalList) {
        p.x -= margin_;
        if (openStyle_ != kOpenGrowFromItem) {
            p.y -= margin_;
        }
    }
    setHidden(false);
    setAlpha(0);
    onLayout(UILayoutRecord{});
    const UISize z = scrollView_->getSize();

    highlighted_ = selected_;
    if (UIViewManager* manager = getUIViewManager()) {
        const std::shared_ptr<UIView> focus = selected_ ? selected_ : shared_from_this();
        manager->setFirstResponder(focus);
    }

    std::shared_ptr<UIView> from = selected_;
    if (!from && !items_.empty()) {
        from = items_.front()->shared_from_this();
    }
    const bool grows = openStyle_ == kOpenGrowFromItem && from != nullptr;
    UIRect fromRect{};
    if (grows) {
        // The scroll view shows the item in the small start frame (where a closing onto it leaves it), so
        // that the list grows out of the item and the item ends where the anchor is.
        fromRect = getItemHighlightRect(from.get());
        const float minX = std::min(0.0f, z.width - scrollView_->getContentSize().width);
        const float minY = std::min(0.0f, z.height - scrollView_->getContentSize().height);
        scrollView_->setPosition(
            {std::clamp(-fromRect.left, minX, 0.0f), std::clamp(-fromRect.top, minY, 0.0f)});
        setSize({fromRect.width(), fromRect.height()});
    } else {
        scrollView_->setPosition({0, 0});
        setSize(z);
    }
    // Grown lists and the other open styles centre over an anchor narrower than the list; style 0 keeps p.
    if (grows || (openStyle_ != 0 && openStyle_ != kOpenGrowFromItem)) {
        const float w = anchorRect.right - anchorRect.left;
        if (w > 0 && w < z.width) {
            p.x -= (z.width - w) / 2 - margin_;
        }
    }
    p = {flyoutTruncate16(p.x), flyoutTruncate16(p.y)};
    const math::vec2 scrollPos = scrollView_->getPosition();
    const math::vec2 t{scrollPos.x + p.x, scrollPos.y + p.y};

    float topMargin = kFlyoutEdgeGap;
    float bottomMargin = kFlyoutEdgeGap;
    UIView* bounds = boundsView;
    if (bounds == nullptr) {
        bounds = getParent();
        UIViewManager* manager = getUIViewManager();
        if (bounds != nullptr && manager != nullptr && bounds->getParent() != nullptr &&
            bounds->getParent() == manager->getRootView()) {
            // The top-level layer: keep clear of the caption bar and the bottom edge.
            topMargin = kFlyoutTopLayerTopMargin;
            bottomMargin = kFlyoutTopLayerBottomMargin;
        }
    }
    const UIRect f =
        bounds != nullptr ? bounds->getWindowFrame() : UIRect{t.y, t.x, t.y + z.height, t.x + z.width};

    float dx = 0;
    if (f.left > t.x - kFlyoutEdgeGap) {
        dx = f.left - (t.x - kFlyoutEdgeGap);
    }
    if (t.x + z.width + kFlyoutEdgeGap > f.right) {
        dx -= t.x + z.width + kFlyoutEdgeGap - f.right;
        if (f.left > t.x - kFlyoutEdgeGap + dx) {
            dx = (f.right - f.left - z.width) / 2 - t.x;
        }
    }
    float dy = 0;
    float finalHeight = z.height;
    if (f.top > t.y - topMargin) {
        dy = f.top - (t.y - topMargin) + kFlyoutAboveBoundsExtra;
    }
    if (z.height + t.y + bottomMargin > f.bottom) {
        dy -= z.height + t.y + bottomMargin - f.bottom;
        if (f.top > t.y - topMargin + dy) {
            finalHeight = f.bottom - 32;
            dy = 16 - t.y;
        }
    }

    // The rules above look at the lower edge before the upper one has moved the list (by 160 more than it
    // overflowed), so a list can still end up past the bounds: keep the final frame inside them.
    const float boundsHeight = f.bottom - f.top;
    float y = t.y + dy;
    if (finalHeight > boundsHeight - 32) {
        finalHeight = std::max(0.0f, boundsHeight - 32);
        y = f.top + 16;
    } else {
        if (y + finalHeight + bottomMargin > f.bottom) {
            y = f.bottom - bottomMargin - finalHeight;
        }
        y = std::max(y, f.top + kFlyoutEdgeGap);
    }
    dy = y - t.y;
    if (z.width <= f.right - f.left) {
        const float x = std::clamp(t.x + dx, f.left, f.right - z.width);
        dx = x - t.x;
    }

    UIView* parent = getParent();
    auto toParent = [parent](math::vec2 window) {
        return parent != nullptr ? parent->convertFromWindow(window) : window;
    };
    startPosition_ = toParent(p);
    setPosition(startPosition_);
    maximumWidth_ = f.right - f.left - 10;
    const math::vec2 tp = toParent(t);
    const math::vec2 finalPosition{tp.x + dx, tp.y + dy};
    const UISize finalSize{z.width, finalHeight};

    const std::weak_ptr<UIView> weak = weak_from_this();
    UIAnimation::animate(
        UIAnimation::manager(), kAnimationSeconds,
        [this, grows, finalPosition, finalSize](UIAnimationController* controller) {
            if (controller != nullptr) {
                controller->setRelativeDuration(kFlyoutFadeShare);
            }
            setAlpha(1);
            if (grows) {
                if (controller != nullptr) {
                    controller->setRelativeDuration(kFlyoutGrowShare);
                    controller->setRelativeStartTime(kFlyoutFadeShare);
                }
                scrollView_->setPosition({0, 0});
                scrollView_->setSize(finalSize);
                setPosition(finalPosition);
                setSize(finalSize);
            }
        },
        [weak](UIAnimationResult, UIAnimationTrack*) {
            if (const std::shared_ptr<UIView> self = weak.lock()) {
                auto* flyout = static_cast<UIFlyout*>(self.get());
                if (!flyout->isHidden()) {
                    flyout->shown_ = true;
                    flyout->setNeedsDisplay(false);
                }
            }
        },
        UIEasing::CubicInOut, kFlyoutAnimationOptions, this, this);
}

void UIFlyout::hide() {
    if (isHidden()) {
        return;
    }
    shown_ = false;
    const std::weak_ptr<UIView> weak = weak_from_this();
    const std::uint32_t openings = openings_;
    if (selected_) {
        const UIRect r = getItemHighlightRect(selected_.get());
        math::vec2 target = startPosition_;
        if (const std::shared_ptr<UIView> anchor = anchorView_.lock()) {
            const math::vec2 now = anchor->getAbsoluteOrigin();
            target.x += now.x - anchorWindowOrigin_.x;
            target.y += now.y - anchorWindowOrigin_.y;
        }
        const bool shrinks = openStyle_ == kOpenGrowFromItem;
        UIAnimation::animate(
            UIAnimation::manager(), kAnimationSeconds,
            [this, r, target, shrinks](UIAnimationController* controller) {
                if (shrinks) {
                    scrollView_->setPosition({-r.left, -r.top});
                    setPosition(target);
                    setSize({r.width(), r.height()});
                    if (controller != nullptr) {
                        controller->setRelativeStartTime(kFlyoutGrowShare);
                    }
                }
                setAlpha(0);
            },
            [weak, openings](UIAnimationResult result, UIAnimationTrack*) {
                UIFlyout::finishClosing(weak, openings, result);
            },
            UIEasing::CubicInOut, kFlyoutAnimationOptions, this, this);
    } else {
        UIAnimation::animate(
            UIAnimation::manager(), kAnimationSeconds, [this](UIAnimationController*) { setAlpha(0); },
            [weak, openings](UIAnimationResult result, UIAnimationTrack*) {
                UIFlyout::finishClosing(weak, openings, result);
            },
            UIEasing::CubicInOut, kFlyoutAnimationOptions, this, this);
    }
    highlighted_.reset();
    pressed_.reset();
}

void UIFlyout::finishClosing(const std::weak_ptr<UIView>& weak, std::uint32_t openings,
                             UIAnimationResult result) {
    // A newer opening took the flyout over: it stays open and nothing is reported.
    if (result == UIAnimationResult::EAS_Replaced) {
        return;
    }
    const std::shared_ptr<UIView> self = weak.lock();
    if (!self) {
        return;
    }
    auto* flyout = static_cast<UIFlyout*>(self.get());
    if (flyout->openings_ != openings) {
        return;
    }
    flyout->setHidden(true);
    if (flyout->onDidHide) {
        flyout->onDidHide(flyout, flyout->selected_, result);
    }
}

bool UIFlyout::chooseItem(const std::shared_ptr<UIView>& item) {
    if (!item) {
        return false;
    }
    selected_ = item;
    highlighted_ = item;
    setNeedsDisplay(false);
    bool answer = false;
    if (onItemChosen) {
        answer = onItemChosen(this, item);
    } else if (onDismissRequest) {
        answer = onDismissRequest(this);
    } else {
        return false;
    }
    if (answer) {
        hide();
    }
    return answer;
}

bool UIFlyout::askDismiss() {
    if (onDismissRequest && onDismissRequest(this)) {
        hide();
        return true;
    }
    return false;
}

void UIFlyout::onDraw(UIDrawContext& context) {
    if (!shown_ || !highlighted_) {
        return;
    }
    UIRect r = getItemHighlightRect(highlighted_.get());
    const math::vec2 s = scrollView_->getPosition();
    r = {r.top + s.y - 2, r.left + s.x + 3, r.bottom + s.y + 2, r.right + s.x - 3};
    context.fillRect(r, highlightColor_);
}

void UIFlyout::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes&, const UIRect&) {
    const UISize size = getPresentationSize();
    context.strokeRect(UIRect{0, 0, size.height, size.width}, kFlyoutOutlineColor, 1);
    if (layoutMode_ != kLayoutVerticalList) {
        return;
    }
    const float offsetY = scrollView_->getPresentationPosition().y + scrollView_->getContentOffset().y;
    for (const Separator& s : separators_) {
        if (s.y < 0) {
            continue;
        }
        const float y = s.y + offsetY;
        context.drawLine({margin_, y}, {size.width - margin_, y}, kFlyoutOutlineColor, separatorWidth_);
    }
}

UIRect UIFlyout::getContentBounds() const {
    float width = 0;
    float height = 0;
    for (UIView* item : items_) {
        if (item->handlesOwnEvents()) {
            continue;
        }
        const UIRect b = item->getContentBounds();
        width = std::max(width, b.width());
        height = std::max(height, b.height());
    }
    return UIRect{0, 0, height, width};
}

void UIFlyout::moveHighlight(int step) {
    if (items_.empty()) {
        return;
    }
    const int count = static_cast<int>(items_.size());
    const int current = indexOfItem(highlighted_.get());
    int next = 0;
    if (current < 0) {
        next = step < 0 ? count - 1 : 0;
    } else {
        next = (current + step + count) % count;
    }
    highlighted_ = items_[static_cast<std::size_t>(next)]->shared_from_this();
    setNeedsDisplay(false);
}

bool UIFlyout::onKeyDown(const UIEvent& event) {
    switch (event.key.keyCode) {
    case UIKeyCode::Up:
        moveHighlight(-1);
        return true;
    case UIKeyCode::Down:
        moveHighlight(1);
        return true;
    case UIKeyCode::Enter: {
        if (!highlighted_ || pressed_) {
            return true;
        }
        const std::shared_ptr<UIView> item = highlighted_;
        if (item->handlesOwnEvents()) {
            highlighted_.reset();
            setNeedsDisplay(false);
            item->becomeFirstResponder();
            return true;
        }
        selected_ = item;
        setNeedsDisplay(false);
        if (!onItemChosen) {
            askDismiss();
            return true;
        }
        if (onItemChosen(this, item)) {
            hide();
        }
        return true;
    }
    case UIKeyCode::Escape:
        askDismiss();
        return true;
    default:
        return false;
    }
}

bool UIFlyout::onEvent(const UIEvent& event) {
    switch (event.type) {
    case UET_KeyDownUnhandled:
        return onKeyDown(event);
    case UET_KeyUpUnhandled:
        return onKeyUp(event);
    case UET_WindowDeactivated:
        askDismiss();
        return true;
    default:
        if (event.type == kFlyoutCancelEvent) {
            askDismiss();
            return true;
        }
        return false;
    }
}

bool UIFlyout::isInsideBounds(const UIEvent& event, math::vec2* local) const {
    return isPointerInside(event, local, 0);
}

bool UIFlyout::onPointerDown(const UIEvent& event) {
    math::vec2 local{0, 0};
    if (isInsideBounds(event, &local)) {
        const HitResult hit = itemAtPoint(local);
        highlighted_ = hit.item;
        pressed_ = hit.item;
        setNeedsDisplay(false);
        return true;
    }
    if (onDismissRequest && onDismissRequest(this)) {
        hide();
        return false;
    }
    return true;
}

void UIFlyout::onPointerMove(const UIEvent& event) {
    math::vec2 local{0, 0};
    if (isInsideBounds(event, &local)) {
        const HitResult hit = itemAtPoint(local);
        if (hit.item) {
            setHighlightedItem(hit.item);
        }
    }
}

void UIFlyout::onPointerUp(const UIEvent& event) {
    math::vec2 local{0, 0};
    const std::shared_ptr<UIView> pressed = pressed_;
    pressed_.reset();
    if (pressed && isInsideBounds(event, &local) && itemAtPoint(local).item == pressed) {
        chooseItem(pressed);
    }
}

bool UIFlyout::onPointerHover(const UIEvent& event) {
    math::vec2 local{0, 0};
    if (isInsideBounds(event, &local)) {
        const HitResult hit = itemAtPoint(local);
        if (hit.item) {
            setHighlightedItem(hit.item);
            return true;
        }
    }
    highlighted_.reset();
    setNeedsDisplay(false);
    return false;
}

// ---- modal controller

UIModalFlyout::UIModalFlyout(const std::shared_ptr<UIFlyout>& flyout) : flyout_(flyout) {
    if (flyout_) {
        flyout_->onDismissRequest = [this](UIFlyout*) { return handleDismissRequest(); };
    }
}

UIModalFlyout::~UIModalFlyout() {
    if (flyout_) {
        flyout_->onDismissRequest = {};
    }
}

std::shared_ptr<UIView> UIModalFlyout::onLoadView() {
    return flyout_;
}

void UIModalFlyout::viewWillAppear(UIViewController* replaced, AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    presented_ = true;
    dismissedWithoutChoice_ = false;
    if (flyout_) {
        flyout_->show(anchorRect_, nullptr);
    }
}

void UIModalFlyout::viewWillDisappear(UIViewController* replacing) {
    UIViewController::viewWillDisappear(replacing);
    if (flyout_) {
        flyout_->hide();
    }
}

void UIModalFlyout::viewDidDisappear() {
    presented_ = false;
}

bool UIModalFlyout::handleDismissRequest() {
    // Once the dismissal is under way (or for a flyout shown without this controller) nothing more to ask:
    // a second request must not take down the controller below.
    if (!presented_ || getCurrentState() == AS_WillDisappear || getCurrentState() == AS_DidDisappear) {
        return false;
    }
    if (onDismissRequest) {
        onDismissRequest(this);
    }
    dismissedWithoutChoice_ = true;
    if (UIViewManager* manager = getUIViewManager()) {
        if (manager->isTopModalViewController(this)) {
            manager->dismissModalViewController(true);
        }
    }
    return false;
}

} // namespace ui
