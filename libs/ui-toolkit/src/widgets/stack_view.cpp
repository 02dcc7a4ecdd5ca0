#include "ui/stack_view.h"

#include "ui/animation.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kStackAnimationSeconds = 0.3f;
constexpr int kStackAnimationOptions = 10;

} // namespace

UIStackView::UIStackView(math::vec2 position, UISize size) : UIView(position, size) {}

UIStackView::~UIStackView() = default;

float UIStackView::mainLength(const ArrangedEntry& entry) const {
    return axis_ == kVertical ? entry.height : entry.width;
}

float UIStackView::availableLength() const {
    const UISize size = getSize();
    return axis_ == kVertical ? size.height - insets_.top - insets_.bottom
                              : size.width - insets_.left - insets_.right;
}

UISize UIStackView::getContentSize() const {
    const UISize size = getSize();
    return {size.width - insets_.left - insets_.right, size.height - insets_.top - insets_.bottom};
}

UIStackView::ArrangedEntry& UIStackView::addArrangedView(const std::shared_ptr<UIView>& view) {
    for (ArrangedEntry& entry : arrangedViews_) {
        if (entry.view == view) {
            return entry;
        }
    }
    ArrangedEntry& entry = arrangedViews_.emplace_back();
    entry.view = view;
    addChild(view);
    if (!batching_) {
        measure(availableLength(), kMeasureRequestLayout);
    }
    return entry;
}

void UIStackView::removeAllArrangedViews() {
    for (ArrangedEntry& entry : arrangedViews_) {
        if (entry.view) {
            entry.view->removeFromParent(true);
        }
    }
    arrangedViews_.clear();
}

void UIStackView::endUpdates() {
    batching_ = false;
    measure(availableLength(), kMeasureRequestLayout);
}

void UIStackView::setAxis(int32_t axis) {
    if (axis != axis_) {
        axis_ = axis;
        setNeedsLayout(false);
    }
}

void UIStackView::setSpacing(float spacing) {
    if (spacing != spacing_) {
        spacing_ = spacing;
        setNeedsLayout(false);
    }
}

void UIStackView::setInsets(float left, float top, float right, float bottom) {
    const UIInsets insets{left, top, right, bottom};
    if (!(insets == insets_)) {
        insets_ = insets;
        setNeedsLayout(false);
    }
}

void UIStackView::setAlignment(int32_t alignment) {
    if (alignment != alignment_) {
        alignment_ = alignment;
        animateNextLayout_ = true;
        setNeedsLayout(true);
    }
}

void UIStackView::setAnimatesNextLayout(bool animates) {
    animateNextLayout_ = animates;
    setNeedsLayout(true);
}

void UIStackView::measure(float available, int flags) {
    int flexible = 0;
    int fixed = 0;
    int collapsible = 0;
    float total = 0;
    for (ArrangedEntry& entry : arrangedViews_) {
        if (!entry.view || entry.view->isHidden()) {
            continue;
        }
        const float length = mainLength(entry);
        if (length == kFlexible) {
            ++flexible;
        } else {
            total += length;
            ++fixed;
        }
        if ((entry.flags & kEntryCollapsible) != 0) {
            ++collapsible;
        }
        entry.flags &= ~kEntryCollapsed;
    }
    if (flexible + fixed > 1) {
        total += static_cast<float>(flexible + fixed - 1) * spacing_;
    }
    if (total > available && (flags & kMeasureAllowCollapse) != 0) {
        for (auto it = arrangedViews_.rbegin(); it != arrangedViews_.rend() && total > available; ++it) {
            if (!it->view || it->view->isHidden() || (it->flags & kEntryCollapsible) == 0) {
                continue;
            }
            it->flags |= kEntryCollapsed;
            // A flexible entry held no length of its own, only its spacing.
            total -= std::max(0.0f, mainLength(*it)) + spacing_;
        }
    }
    flexibleCount_ = flexible;
    fixedCount_ = fixed;
    collapsibleCount_ = collapsible;
    totalLength_ = total;
    collapsing_ = (flags & kMeasureAllowCollapse) != 0;
    if ((flags & kMeasureRequestLayout) != 0) {
        setNeedsLayout(false);
    }
}

void UIStackView::onLayout(const UILayoutRecord&) {
    const float available = availableLength();
    const UISize size = getSize();
    if (collapsing_ && (size.width > lastLayoutSize_.width || size.height > lastLayoutSize_.height)) {
        measure(available, 0);
    }
    lastLayoutSize_ = size;
    factor_ = 1;
    if (available <= totalLength_) {
        measure(available, kMeasureAllowCollapse);
        if (totalLength_ > available) {
            factor_ = totalLength_ > 0 ? std::max(0.0f, available) / totalLength_ : 1;
        }
    }
    if (animateNextLayout_) {
        animateNextLayout_ = false;
        UIAnimation::animate(
            UIAnimation::manager(), kStackAnimationSeconds, [this](UIAnimationController*) { place(); }, {},
            UIEasing::CubicInOut, kStackAnimationOptions);
    } else {
        place();
    }
}

void UIStackView::place() {
    const float available = availableLength();
    const bool vertical = axis_ == kVertical;
    const float flexibleLength =
        flexibleCount_ > 0 ? std::max(0.0f, (available - totalLength_) / static_cast<float>(flexibleCount_))
                           : 0;
    const UISize size = getSize();
    const float breadth =
        vertical ? size.width - insets_.left - insets_.right : size.height - insets_.top - insets_.bottom;
    float cursor = vertical ? insets_.top : insets_.left;
    for (ArrangedEntry& entry : arrangedViews_) {
        if (!entry.view || entry.view->isHidden()) {
            continue;
        }
        if (collapsing_ && (entry.flags & kEntryCollapsed) != 0) {
            entry.view->removeFromParent(false);
            continue;
        }
        if (entry.view->getParent() != this) {
            addChild(entry.view);
        }
        const float length = mainLength(entry);
        const float mainSize = length != kFlexible ? length * factor_ : flexibleLength;
        placeEntry(entry, cursor, mainSize, breadth);
        cursor += entry.advance != 0 ? (entry.advance + spacing_) * factor_ : spacing_ * factor_ + mainSize;
    }
}

void UIStackView::placeEntry(ArrangedEntry& entry, float cursor, float mainSize, float breadth) {
    const bool vertical = axis_ == kVertical;
    const float fixedCross = vertical ? entry.width : entry.height;
    const UISize current = entry.view->getSize();
    float cross = fixedCross;
    if (fixedCross == kFlexible) {
        cross = alignment_ == kAlignFill ? breadth : (vertical ? current.width : current.height);
    }
    const float start = vertical ? insets_.left : insets_.top;
    float crossPosition = start;
    if (alignment_ == kAlignFill || alignment_ == kAlignCentre) {
        crossPosition = start + (breadth - cross) * 0.5f;
    } else if (alignment_ == kAlignEnd) {
        crossPosition = start + breadth - cross;
    }
    if (vertical) {
        entry.view->setPosition({crossPosition, cursor});
        entry.view->setSize({cross, mainSize});
    } else {
        entry.view->setPosition({cursor, crossPosition});
        entry.view->setSize({mainSize, cross});
    }
}

} // namespace ui
