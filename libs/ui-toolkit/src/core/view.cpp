#include "ui/view.h"

#include "ui/event.h"
#include "ui/event_recognizer.h"
#include "ui/graphics_resources.h"
#include "ui/view_manager.h"
#include "utils/assert.h"

#include <algorithm>

namespace ui {

namespace {

bool viewSameVec(math::vec2 a, math::vec2 b) {
    return a.x == b.x && a.y == b.y;
}

// Every live descendant of the view, depth-first, each before its own children. The callback may change
// the tree: each child is held while it is visited.
template<class F>
void viewForEachDescendant(UIView& view, const F& f) {
    const auto& children = view.getChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].sort_index < 0 || !children[i].view) {
            continue;
        }
        const std::shared_ptr<UIView> child = children[i].view;
        f(*child);
        viewForEachDescendant(*child, f);
    }
}

} // namespace

UIView::UIView(math::vec2 position, UISize size) : position_(position), size_(size) {}

UIView::~UIView() {
    if (eventRecognizer_) {
        eventRecognizer_->detach();
        eventRecognizer_.reset();
    }
    for (ChildEntry& entry : children_) {
        if (entry.view && entry.view->parent_ == this) {
            entry.view->parent_ = nullptr;
        }
    }
    nextFirstResponder_.reset();
    commandListCache_.reset();
    drawSurfaceCache_.renderTarget.reset();
    children_.clear();
}

// ---- tree

UIView::ChildEntry* UIView::findLiveEntry(const UIView* child) {
    for (ChildEntry& entry : children_) {
        if (entry.sort_index >= 0 && entry.view.get() == child) {
            return &entry;
        }
    }
    return nullptr;
}

const UIView::ChildEntry* UIView::findLiveEntry(const UIView* child) const {
    return const_cast<UIView*>(this)->findLiveEntry(child);
}

int UIView::sortIndexOf(const UIView* child) const {
    const ChildEntry* entry = findLiveEntry(child);
    return entry != nullptr ? entry->sort_index : -1;
}

std::size_t UIView::liveChildCount() const {
    return static_cast<std::size_t>(std::count_if(children_.begin(), children_.end(),
                                                  [](const ChildEntry& e) { return e.sort_index >= 0; }));
}

void UIView::addChild(const std::shared_ptr<UIView>& child) {
    // Adding an ancestor (or the view itself) would make the tree a cycle that owns itself.
    if (!child || child->parent_ == this || isDescendantOf(child.get())) {
        return;
    }
    const bool fresh = child->parent_ == nullptr;
    if (!fresh) {
        child->parent_->removeChild(child, 0);
    }
    attachChild(child, fresh);
}

void UIView::attachChild(const std::shared_ptr<UIView>& child, bool fresh) {
    assertOnOwnerThread();
    child->parent_ = this;
    std::int32_t highest = -1;
    for (const ChildEntry& entry : children_) {
        highest = std::max(highest, entry.sort_index);
    }
    KV_CHECK(children_.pushBack(ChildEntry{highest + 1, child}) != nullptr);
    if (child->inheritsSafeAreaInsets_) {
        child->setSafeAreaInsets(child->overlapWithParent(false));
    }
    if (childObserver_ != nullptr) {
        childObserver_->onChildAdded(child.get());
    }
    child->onHierarchyChanged(HC_Attached, this);
    viewForEachDescendant(*child, [this](UIView& v) { v.onHierarchyChanged(HC_Attached, this); });
    onChildOrderChanged(child.get(), 0);
    markLayoutDirty(child.get(), kLayoutDirtyPosition, false);
    if (fresh || child->surfaceState_ != SS_Clean) {
        surfaceState_ = SS_Clean;
        invalidateSurfaceCache(true, fresh);
    }
}

bool UIView::removeChild(const std::shared_ptr<UIView>& child, int) {
    assertOnOwnerThread();
    ChildEntry* current = findLiveEntry(child.get());
    if (current == nullptr) {
        return false;
    }
    const std::int32_t removed = current->sort_index;
    for (ChildEntry& entry : children_) {
        if (entry.sort_index >= removed) {
            --entry.sort_index;
        }
    }
    current->sort_index = -1;
    KV_CHECK(current->view->parent_ == this);
    subtreeNeedsLayout_ = true;
    needsLayout_ = true;
    flagParent();
    if (childObserver_ != nullptr) {
        childObserver_->onChildRemoved(child.get());
    }
    notifyDetached(*child);
    child->parent_ = nullptr;
    if (hasBitmapCacheMode() && child->hasBitmapCacheMode() && !child->isSeparateLayer() &&
        (surfaceState_ == SS_Clean || surfaceState_ == SS_Descendant)) {
        markForRedraw();
    }
    return true;
}

void UIView::notifyDetached(UIView& top) {
    UIViewManager* manager = ui::getUIViewManager();
    auto detach = [&top, manager](UIView& v) {
        v.onHierarchyChanged(HC_Detached, &top);
        if (manager != nullptr) {
            if (auto self = v.weak_from_this().lock()) {
                manager->resignFirstResponder(self);
            }
        }
    };
    detach(top);
    viewForEachDescendant(top, detach);
}

bool UIView::removeFromParent(bool releaseCaches) {
    if (parent_ == nullptr) {
        return false;
    }
    const std::shared_ptr<UIView> self = weak_from_this().lock();
    KV_CHECK_MSG(self != nullptr, "a view must be owned by a shared pointer");
    const bool removed = parent_->removeChild(self, 0);
    if (removed && releaseCaches) {
        releaseSurfaceCache(true);
    }
    return removed;
}

void UIView::removeAllChildren(bool recursive) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index < 0 || !children_[i].view) {
            continue;
        }
        const std::shared_ptr<UIView> child = children_[i].view;
        if (recursive) {
            child->removeAllChildren(true);
        }
        if (removeChild(child, 1)) {
            child->releaseSurfaceCache(true);
            KV_CHECK(findLiveEntry(child.get()) == nullptr);
        }
    }
}

bool UIView::isDescendantOf(const UIView* view) const {
    for (const UIView* v = this; v != nullptr; v = v->parent_) {
        if (v == view) {
            return true;
        }
    }
    return false;
}

void UIView::compactChildren(bool recursive) {
    compact(true, false, recursive);
}

void UIView::compact(bool removeDead, bool needsSort, bool recursive) {
    if (removeDead || recursive) {
        needsSort = false;
        std::int32_t kept = 0;
        for (std::size_t i = 0; i < children_.size();) {
            if (recursive && children_[i].view) {
                const std::shared_ptr<UIView> child = children_[i].view;
                child->compact(true, false, true);
            }
            if (i >= children_.size()) {
                break;
            }
            if (children_[i].sort_index < 0 && removeDead) {
                children_.erase(i);
                continue;
            }
            if (children_[i].sort_index != kept) {
                needsSort = true;
            }
            ++kept;
            ++i;
        }
    }
    if (needsSort) {
        std::sort(children_.begin(), children_.end(), [](const ChildEntry& lhs, const ChildEntry& rhs) {
            KV_CHECK(lhs.sort_index >= 0 && (lhs.sort_index != rhs.sort_index || lhs.view == rhs.view));
            return lhs.sort_index < rhs.sort_index;
        });
    }
}

void UIView::notifyWindowResized() {
    onWindowResized();
    viewForEachDescendant(*this, [](UIView& v) { v.onWindowResized(); });
}

UIRect UIView::getContentBounds() const {
    UIRect bounds{0, 0, 0, 0};
    for (const ChildEntry& entry : children_) {
        if (entry.sort_index < 0 || !entry.view) {
            continue;
        }
        const UIRect frame = entry.view->getFrame();
        bounds.top = std::min(bounds.top, frame.top);
        bounds.left = std::min(bounds.left, frame.left);
        bounds.bottom = std::max(bounds.bottom, frame.bottom);
        bounds.right = std::max(bounds.right, frame.right);
    }
    return bounds;
}

// ---- drawing order

void UIView::reorder(UIView& child, int newIndex) {
    ChildEntry* entry = findLiveEntry(&child);
    if (entry == nullptr || entry->sort_index == newIndex) {
        return;
    }
    const int oldIndex = entry->sort_index;
    for (ChildEntry& other : children_) {
        if (other.sort_index < 0 || &other == entry) {
            continue;
        }
        if (newIndex > oldIndex && other.sort_index > oldIndex && other.sort_index <= newIndex) {
            --other.sort_index;
        } else if (newIndex < oldIndex && other.sort_index >= newIndex && other.sort_index < oldIndex) {
            ++other.sort_index;
        }
    }
    entry->sort_index = newIndex;
    onChildOrderChanged(&child, newIndex - oldIndex);
    // The children overlap in another order: the window draws again.
    markForRedraw();
    needsLayout_ = true;
    subtreeNeedsLayout_ = true;
    flagParent();
}

void UIView::bringToFront() {
    if (parent_ == nullptr) {
        return;
    }
    const ChildEntry* current = parent_->findLiveEntry(this);
    KV_CHECK(current && current->sort_index >= 0);
    parent_->reorder(*this, static_cast<int>(parent_->liveChildCount()) - 1);
}

void UIView::sendToBack() {
    if (parent_ == nullptr) {
        return;
    }
    const ChildEntry* current = parent_->findLiveEntry(this);
    KV_CHECK(current && current->sort_index >= 0);
    parent_->reorder(*this, 0);
}

void UIView::sendChildToBack(const std::shared_ptr<UIView>& child) {
    if (child && child->parent_ == this) {
        child->sendToBack();
    }
}

void UIView::moveAbove(const std::shared_ptr<UIView>& sibling) {
    if (parent_ != nullptr && sibling) {
        parent_->placeChildAbove(weak_from_this().lock(), sibling);
    }
}

void UIView::moveBelow(const std::shared_ptr<UIView>& sibling) {
    if (parent_ != nullptr && sibling) {
        parent_->placeChildBelow(weak_from_this().lock(), sibling);
    }
}

void UIView::placeChildAbove(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& sibling) {
    const int b = child ? sortIndexOf(child.get()) : -1;
    const int s = sibling ? sortIndexOf(sibling.get()) : -1;
    if (b < 0 || s < 0 || b == s) {
        return;
    }
    reorder(*child, s < b ? s + 1 : s);
}

void UIView::placeChildBelow(const std::shared_ptr<UIView>& child, const std::shared_ptr<UIView>& sibling) {
    const int b = child ? sortIndexOf(child.get()) : -1;
    const int s = sibling ? sortIndexOf(sibling.get()) : -1;
    if (b < 0 || s < 0 || b == s) {
        return;
    }
    reorder(*child, s < b ? s : s - 1);
}

// ---- geometry

math::vec2 UIView::getCenter() const {
    const math::vec2 p = getPosition();
    const UISize s = getSize();
    return {p.x + s.width / 2, p.y + s.height / 2};
}

UIRect UIView::getFrame() const {
    const math::vec2 p = getPosition();
    const UISize s = getSize();
    return {p.y, p.x, p.y + s.height, p.x + s.width};
}

UIRect UIView::getWindowFrame() const {
    const UISize s = getSize();
    return {absoluteOrigin_.y, absoluteOrigin_.x, absoluteOrigin_.y + s.height, absoluteOrigin_.x + s.width};
}

math::vec2 UIView::convertToWindow(math::vec2 point) const {
    return {point.x + absoluteOrigin_.x, point.y + absoluteOrigin_.y};
}

math::vec2 UIView::convertFromWindow(const math::vec2& point) const {
    return {point.x - absoluteOrigin_.x, point.y - absoluteOrigin_.y};
}

math::vec2 UIView::convertFromView(math::vec2 point, const UIView* view) const {
    if (view == nullptr) {
        UIViewManager* manager = ui::getUIViewManager();
        view = manager != nullptr ? manager->getContentView() : nullptr;
    }
    const math::vec2 other = view != nullptr ? view->absoluteOrigin_ : math::vec2{0, 0};
    return {point.x - absoluteOrigin_.x + other.x, point.y - absoluteOrigin_.y + other.y};
}

// ---- properties

void UIView::setAlpha(float alpha) {
    const float previous = alpha_.target();
    if (previous == alpha) {
        return;
    }
    if (hidden_) {
        alpha_.setImmediate(alpha);
    } else {
        alpha_.setValue(alpha);
    }
    if (cacheRenderMode_ != CRM_None && !(isSeparateLayer() && previous != 0)) {
        markForRedraw();
    }
}

void UIView::setHidden(bool hidden) {
    if (hidden_ == hidden) {
        return;
    }
    hidden_ = hidden;
    markForRedraw();
}

void UIView::setEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    onEnabledChanged(enabled);
}

bool UIView::isVisible(bool withAncestors) const {
    if (hidden_ || !(alpha_.target() > 0)) {
        return false;
    }
    if (!withAncestors) {
        return true;
    }
    float product = alpha_.target();
    const UIView* top = this;
    for (const UIView* v = parent_; v != nullptr; v = v->parent_) {
        if (v->hidden_ || !(v->alpha_.target() > 0)) {
            return false;
        }
        product *= v->alpha_.target();
        top = v;
    }
    UIViewManager* manager = ui::getUIViewManager();
    return product > 0 && manager != nullptr && manager->getRootView() == top;
}

bool UIView::isRenderable() const {
    const UISize s = getPresentationSize();
    return !hidden_ && alpha_.get() > 0 && s.width > 0 && s.height > 0;
}

void UIView::setPosition(math::vec2 position) {
    if (!viewSameVec(position, position_.target())) {
        if (hidden_) {
            position_.setImmediate(position);
        } else {
            position_.setValue(position);
        }
        raiseLayoutDirty(kLayoutDirtyPosition);
        flagParent();
    }
    unsigned mask = 0;
    updateInheritedSafeArea(mask);
    if (mask != 0) {
        raiseLayoutDirty(mask);
        flagParent();
    }
}

void UIView::setCenter(math::vec2 center) {
    const UISize s = getSize();
    setPosition({center.x - s.width / 2, center.y - s.height / 2});
}

} // namespace ui

namespace ui {

void UIView::setHelpAnnotation(const UIHelpAnnotation& annotation) {
    if (!annotation.isGiven()) {
        return;
    }
    helpProvider_ = [annotation](UIHelpAnnotation* out, int capacity) {
        if (capacity <= 0) {
            return 0;
        }
        out[0] = annotation;
        return 1;
    };
}

namespace {

// Children in their stored order, so that a later (higher) one overrides what an earlier one found; a view
// that swallows input clears what lies beneath it, itself included.
void viewSearchToolTip(const UIView& view, math::vec2 windowPoint, const UIView* excluded, UIView*& found) {
    const auto& children = view.getChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const UIView::ChildEntry& entry = children[i];
        UIView* child = entry.view.get();
        if (entry.sort_index < 0 || child == nullptr || child == excluded || !child->isVisible(false) ||
            !child->containsWindowPoint(windowPoint)) {
            continue;
        }
        if (child->hasHelpProvider()) {
            found = child;
        }
        if (child->getUserInteractionMode() == UIM_UserInteractionBlocking) {
            found = nullptr;
        }
        viewSearchToolTip(*child, windowPoint, excluded, found);
    }
}

} // namespace

UIView* UIView::findToolTipView(math::vec2 windowPoint, const UIView* excluded) {
    UIView* found = nullptr;
    viewSearchToolTip(*this, windowPoint, excluded, found);
    return found;
}

} // namespace ui
