#include "ui/scroll_bar.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/scroll_view.h"
#include "ui/visibility_transition.h"

#include <algorithm>

namespace ui {

namespace {

// The track and the knob keep this far from the bar's ends.
constexpr float kScrollBarEndMargin = 3.0f;
// A press this close to the knob along the bar grabs it.
constexpr float kScrollBarGrabSlack = 3.0f;
constexpr float kScrollBarPageFraction = 0.95f;

} // namespace

namespace {

UIScrollBarStyle& scrollBarStyleStorage() {
    static UIScrollBarStyle style{1.0f, 8.0f, 22, UIColor{1, 1, 1, 1}};
    return style;
}

} // namespace

const UIScrollBarStyle& scrollBarStyle() {
    return scrollBarStyleStorage();
}

void setScrollBarStyle(const UIScrollBarStyle& style) {
    scrollBarStyleStorage() = style;
}

UIScrollBar::UIScrollBar(math::vec2 position, UISize size, Orientation orientation)
    : UIView(position, size), orientation_(orientation), knob_{0, 0, size.height, size.width} {}

std::shared_ptr<UIScrollBar> UIScrollBar::makeShared(const char* identifier, math::vec2 position, UISize size,
                                                     Orientation orientation) {
    return makeSharedView<UIScrollBar>(identifier, position, size, orientation);
}

float UIScrollBar::barLength() const {
    const UISize s = getSize();
    return orientation_ == Vertical ? s.height : s.width;
}

void UIScrollBar::setRatio(float ratio) {
    ratio_ = ratio;
    if (ratio < 1) {
        if (orientation_ == Vertical) {
            knob_.bottom = knob_.top + ratio * getSize().height;
        } else {
            knob_.right = knob_.left + ratio * getSize().width;
        }
    }
    setNeedsDisplay(false);
}

void UIScrollBar::setKnobOffset(float offset) {
    const float start = -offset * ratio_;
    if (orientation_ == Vertical) {
        knob_.bottom += start - knob_.top;
        knob_.top = start;
    } else {
        knob_.right += start - knob_.left;
        knob_.left = start;
    }
    setNeedsDisplay(false);
}

void UIScrollBar::setTrackColor(const UIColor& color) {
    const UIColor& c = trackColor_.target();
    if (c.r == color.r && c.g == color.g && c.b == color.b && c.a == color.a) {
        return;
    }
    trackColor_.setValue(color);
    setNeedsDisplay(false);
}

void UIScrollBar::setThickness(float thickness) {
    if (thickness_.target() == thickness) {
        return;
    }
    thickness_.setValue(thickness);
    setNeedsDisplay(false);
}

void UIScrollBar::onDraw(UIDrawContext& context) {
    if (!(ratio_ < 1)) {
        return;
    }
    const UISize size = context.getCurrentSize();
    const float w = size.width;
    const float h = size.height;
    const float t = thickness_.get();
    UIRect track;
    UIRect knob = knob_;
    if (h > w) {
        track = {kScrollBarEndMargin, w - t, h - kScrollBarEndMargin, w};
        knob.top = std::max(knob.top, kScrollBarEndMargin);
        knob.bottom = std::min(knob.bottom, h - kScrollBarEndMargin);
        knob.left = w - t;
        knob.right = w;
    } else {
        track = {h - t, kScrollBarEndMargin, h, w - kScrollBarEndMargin};
        knob.top = h - t;
        knob.bottom = h;
        knob.left = std::max(knob.left, kScrollBarEndMargin);
        knob.right = std::min(knob.right, w - kScrollBarEndMargin);
    }
    context.setPaint(UIPaint::makeSolidColor(trackColor_.get(), 1.0f));
    context.fillRoundedRect(track, t / 2);
    context.setPaint(UIPaint::makeSolidColor(knobColor_, 1.0f));
    context.fillRoundedRect(knob, t / 2);
}

math::vec2 UIScrollBar::localPointer(const UIEvent& event) const {
    return convertFromWindow(event.firstPointer().position());
}

bool UIScrollBar::onPointerDown(const UIEvent& event) {
    if (!reacts() || !isPointerInside(event, nullptr, 0)) {
        return false;
    }
    const math::vec2 q = localPointer(event);
    const bool onKnob =
        orientation_ == Vertical
            ? (knob_.top - kScrollBarGrabSlack <= q.y && q.y <= knob_.bottom + kScrollBarGrabSlack)
            : (knob_.left - kScrollBarGrabSlack <= q.x && q.x <= knob_.right + kScrollBarGrabSlack);
    if (!onKnob) {
        return true;
    }
    dragging_ = true;
    grabOffset_ = {q.x - knob_.left, q.y - knob_.top};
    if (owner_ != nullptr) {
        owner_->verticalVisibility_->animateIn(0);
        owner_->horizontalVisibility_->animateIn(0);
        owner_->kinetics_.stop();
    }
    return true;
}

void UIScrollBar::onPointerMove(const UIEvent& event) {
    if (!dragging_ || owner_ == nullptr) {
        return;
    }
    const math::vec2 q = localPointer(event);
    math::vec2 pos = owner_->getContentOffset();
    if (orientation_ == Vertical) {
        const float d = std::max(q.y - grabOffset_.y, 0.0f);
        pos.y = -std::min(d, getSize().height - knob_.height()) / ratio_;
    } else {
        const float d = std::max(q.x - grabOffset_.x, 0.0f);
        pos.x = -std::min(d, getSize().width - knob_.width()) / ratio_;
    }
    owner_->setContentOffset(pos, false, true);
}

void UIScrollBar::onPointerUp(const UIEvent& event) {
    if (!dragging_ && owner_ != nullptr && isPointerInside(event, nullptr, 0)) {
        const math::vec2 q = localPointer(event);
        const UISize s = owner_->getSize();
        const UISize content = owner_->getContentViewSize();
        math::vec2 pos = owner_->getContentOffset();
        if (orientation_ == Vertical) {
            if (q.y < knob_.top) {
                pos.y += std::min(kScrollBarPageFraction * s.height, -pos.y);
            } else if (q.y > knob_.bottom) {
                pos.y -= std::min(kScrollBarPageFraction * s.height, pos.y + content.height - s.height);
            }
        } else {
            if (q.x < knob_.left) {
                pos.x += std::min(kScrollBarPageFraction * s.width, -pos.x);
            } else if (q.x > knob_.right) {
                pos.x -= std::min(kScrollBarPageFraction * s.width, pos.x + content.width - s.width);
            }
        }
        owner_->setContentOffset(pos, false, true);
    }
    dragging_ = false;
}

bool UIScrollBar::onPointerHover(const UIEvent& event) {
    if (!reacts() || owner_ == nullptr || !isPointerInside(event, nullptr, 0)) {
        return false;
    }
    owner_->verticalVisibility_->animateIn(0);
    owner_->horizontalVisibility_->animateIn(0);
    return true;
}

void UIScrollBar::onPointerCancel(const UIEvent&) {
    dragging_ = false;
}

} // namespace ui
