#include "ui/view.h"

#include <algorithm>

namespace ui {

namespace {

bool layoutSameSize(UISize a, UISize b) {
    return a.width == b.width && a.height == b.height;
}

} // namespace

// ---- dirty flags

void UIView::raiseLayoutDirty(unsigned bits) {
    if (bits == 0) {
        return;
    }
    const unsigned target = layoutDirtyMask_.target();
    const unsigned raised = target | bits;
    if (layoutDirtyMask_.status() == UIAnimatableDirtyMask::Idle || raised > target) {
        layoutDirtyMask_.setValue(raised);
    }
}

void UIView::markLayoutDirty(UIView* view, unsigned bits, bool markAll) {
    if (view == nullptr) {
        return;
    }
    view->raiseLayoutDirty(bits);
    for (UIView* ancestor = view->parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
        if (markAll) {
            ancestor->subtreeNeedsLayout_ = true;
            ancestor->needsLayout_ = true;
            continue;
        }
        if (ancestor->subtreeNeedsLayout_) {
            break;
        }
        ancestor->subtreeNeedsLayout_ = true;
    }
}

void UIView::flagParent() {
    markLayoutDirty(this, 0, false);
}

void UIView::setNeedsLayout(bool allAncestors) {
    assertOnOwnerThread();
    needsLayout_ = true;
    subtreeNeedsLayout_ = true;
    markLayoutDirty(this, 0, allAncestors);
}

void UIView::recomputeAbsoluteOrigin() {
    const math::vec2 p = getPosition();
    if (parent_ == nullptr) {
        absoluteOrigin_ = p;
    } else {
        absoluteOrigin_ = {parent_->absoluteOrigin_.x + p.x, parent_->absoluteOrigin_.y + p.y};
    }
}

// ---- layout pass

void UIView::runOwnLayout(const UILayoutRecord& record) {
    inLayout_ = true;
    onLayout(record);
    inLayout_ = false;
}

bool UIView::updateLayout(bool force) {
    // A forced pass still honours a pending move: the mask is cleared below, and the absolute origins of
    // this view and its subtree would otherwise stay where they were.
    // A move asked for while a track holds the mask shows in its target before its current value: the
    // window origins follow at this pass, not only when that track ends (a track that never ends would
    // leave them where the view was, and the pointer would miss what is drawn).
    const unsigned pending = layoutDirtyMask_.get() | (layoutDirtyMask_.target() & kLayoutDirtyPosition);
    unsigned working = force ? kLayoutDirtySize | (pending & kLayoutDirtyPosition) : pending;
    bool changed = false;
    if (!force && working == 0 && !subtreeNeedsLayout_) {
        return false;
    }
    if ((working & kLayoutDirtyPosition) != 0) {
        recomputeAbsoluteOrigin();
        changed = true;
    }
    if (needsLayout_ || force) {
        const math::vec2 position = getPosition();
        const UISize size = getSize();
        if (!inLayout_) {
            if (!force) {
                needsLayout_ = false;
            }
            runOwnLayout({working, size.width, size.height});
        }
        const math::vec2 after = getPosition();
        const bool moved = after.x != position.x || after.y != position.y;
        if (moved || !layoutSameSize(size, getSize())) {
            recomputeAbsoluteOrigin();
            changed = true;
            if (moved) {
                working |= kLayoutDirtyPosition;
            }
        }
    }

    bool childDirty = false;
    bool removeDead = false;
    bool needsSort = false;
    // Index walk: a child's layout may add or remove siblings, which may move the array.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index < 0 || !children_[i].view) {
            removeDead = true;
            continue;
        }
        // Held while it lays out: its onLayout may remove it from this view.
        const std::shared_ptr<UIView> child = children_[i].view;
        if ((working & kLayoutDirtyPosition) != 0) {
            child->raiseLayoutDirty(kLayoutDirtyPosition);
        }
        if (child->updateLayout(force)) {
            changed = true;
        }
        if (child->hasLayoutDirtyBits(kLayoutDirtySize | kLayoutDirtyPosition | kLayoutDirtySafeArea) ||
            child->subtreeNeedsLayout_) {
            childDirty = true;
        }
        if (i < children_.size() && children_[i].sort_index != static_cast<std::int32_t>(i)) {
            needsSort = true;
        }
    }
    compact(removeDead, needsSort, false);
    layoutDirtyMask_.setValue(0);
    if (!childDirty && !needsLayout_) {
        subtreeNeedsLayout_ = false;
    }
    if ((cacheRenderMode_ & CRM_ModeMask) == CRM_BitmapRedrawOnResize && layoutDirtyMask_.target() == 0 &&
        (working & kLayoutDirtySize) != 0) {
        markForRedraw();
    }
    return changed;
}

// ---- size

void UIView::setSizeValue(UISize size) {
    if (hidden_) {
        size_.setImmediate(size);
    } else {
        size_.setValue(size);
    }
}

void UIView::setSize(UISize size) {
    const UISize old = getSize();
    if (layoutSameSize(size, old) && !needsLayout_) {
        return;
    }
    setSizeValue(size);
    const bool nowPositive = size.width > 0 && size.height > 0;
    const bool wasPositive = old.width > 0 && old.height > 0;
    if (nowPositive && !wasPositive) {
        markForRedraw();
    } else if ((cacheRenderMode_ & CRM_ModeMask) == CRM_BitmapRedrawOnResize) {
        if (size.width > old.width || size.height > old.height) {
            markForRedraw();
        } else {
            raiseLayoutDirty(kLayoutDirtySize);
            flagParent();
        }
    }
    UILayoutRecord record{kLayoutDirtySize, old.width, old.height};
    updateInheritedSafeArea(record.mask);
    if (!inLayout_) {
        needsLayout_ = false;
        runOwnLayout(record);
    }
}

// ---- autoresizing

void UIView::onLayout(const UILayoutRecord& record) {
    const UISize size = getSize();
    if (liveChildCount() == 0 ||
        (size.width == record.previousWidth && size.height == record.previousHeight)) {
        return;
    }
    const float dw = size.width - record.previousWidth;
    const float dh = size.height - record.previousHeight;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index < 0 || !children_[i].view) {
            continue;
        }
        const std::shared_ptr<UIView> child = children_[i].view;
        autoresizeChild(*child, dw, dh);
    }
}

void UIView::autoresizeChild(UIView& child, float dw, float dh) {
    const unsigned m = child.autoresizingMask_;
    const bool centreX = (m & kResizeCentreHorizontally) != 0;
    const bool centreY = (m & kResizeCentreVertically) != 0;
    const bool moveX = (m & kResizeKeepLeftRight) == kResizeKeepRight || centreX;
    const bool moveY = (m & kResizeKeepTopBottom) == kResizeKeepBottom || centreY;
    if (moveX || moveY) {
        math::vec2 p = child.getPosition();
        if (moveX) {
            p.x += centreX ? dw / 2 : dw;
        }
        if (moveY) {
            p.y += centreY ? dh / 2 : dh;
        }
        child.setPosition(p);
    }
    const bool growX = (m & kResizeKeepLeftRight) == kResizeKeepLeftRight && !centreX;
    const bool growY = (m & kResizeKeepTopBottom) == kResizeKeepTopBottom && !centreY;
    if (growX || growY) {
        UISize s = child.getSize();
        if (growX) {
            s.width += dw;
        }
        if (growY) {
            s.height += dh;
        }
        child.setSize(s);
    }
}

// ---- safe area

UIInsets UIView::overlapWithParent(bool zeroWhenParentPlain) const {
    if (parent_ == nullptr) {
        return {};
    }
    const UIInsets& margins = parent_->safeAreaInsets_;
    if (zeroWhenParentPlain && margins == UIInsets{}) {
        return {};
    }
    const math::vec2 p = getPosition();
    const UISize s = getSize();
    const UISize parentSize = parent_->getSize();
    return {std::max(0.0f, margins.left - p.x), std::max(0.0f, margins.top - p.y),
            std::max(0.0f, p.x + s.width - (parentSize.width - margins.right)),
            std::max(0.0f, p.y + s.height - (parentSize.height - margins.bottom))};
}

void UIView::updateInheritedSafeArea(unsigned& mask) {
    if (inheritsSafeAreaInsets_ && parent_ != nullptr && setSafeAreaInsets(overlapWithParent(true))) {
        mask |= kLayoutDirtySafeArea;
    }
}

bool UIView::setSafeAreaInsets(const UIInsets& insets) {
    if (insets == safeAreaInsets_) {
        return false;
    }
    safeAreaInsets_ = insets;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index < 0 || !children_[i].view) {
            continue;
        }
        UIView* child = children_[i].view.get();
        child->setSafeAreaInsets(child->overlapWithParent(false));
    }
    raiseLayoutDirty(kLayoutDirtySafeArea);
    flagParent();
    needsLayout_ = true;
    subtreeNeedsLayout_ = true;
    flagParent();
    return true;
}

// ---- fitting

void UIView::fitToContent(bool runLayout, const UIRect& margins) {
    UIRect bounds = getContentBounds();
    if (bounds.right < bounds.left || bounds.bottom < bounds.top) {
        return;
    }
    const UISize current = getSize();
    bounds.left = margins.left >= 0 ? bounds.left - margins.left : std::min(bounds.left, 0.0f);
    bounds.top = margins.top >= 0 ? bounds.top - margins.top : std::min(bounds.top, 0.0f);
    bounds.right = margins.right >= 0 ? bounds.right + margins.right : std::max(bounds.right, current.width);
    bounds.bottom =
        margins.bottom >= 0 ? bounds.bottom + margins.bottom : std::max(bounds.bottom, current.height);
    needsLayout_ = true;
    subtreeNeedsLayout_ = true;
    flagParent();
    const UISize size{bounds.right - bounds.left, bounds.bottom - bounds.top};
    if (runLayout) {
        setSize(size);
    } else {
        setSizeValue(size);
    }
    const math::vec2 p = getPosition();
    setPosition({p.x + bounds.left, p.y + bounds.top});
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index < 0 || !children_[i].view) {
            continue;
        }
        UIView* child = children_[i].view.get();
        const math::vec2 c = child->getPosition();
        child->setPosition({c.x - bounds.left, c.y - bounds.top});
    }
}

} // namespace ui
