#include "ui/popover_view.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/view_manager.h"
#include "utils/assert.h"
#include "widgets/widget_log.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kPopoverViewArrow = 10;

bool popoverViewOverlaps(const UIRect& a, const UIRect& b) {
    // Ranges that touch at an edge count as overlapping.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

float popoverViewVerticalCost(float d, float height) {
    return d <= height / 2 ? 0.2f : 0.4f;
}

} // namespace

UIPopoverView::UIPopoverView(const std::shared_ptr<UIView>& content)
    : UIViewControllerRootView({0, 0}, {200, 48}), content_(content) {
    setShadow({0, 0}, 3, 0, UIColor{0, 0, 0, 0.25f});
    if (content_) {
        content_->setAutoresizingMask(ui::kResizeStretch);
        addChild(content_);
    }
}

UIPopoverView::~UIPopoverView() = default;

UISize UIPopoverView::containerSize() const {
    if (const UIView* parent = getParent()) {
        return parent->getSize();
    }
    UIViewManager* manager = getUIViewManager();
    return manager != nullptr && manager->getRootView() != nullptr ? manager->getRootView()->getSize()
                                                                   : UISize{0, 0};
}

void UIPopoverView::applyOptions(const UIPopoverViewOptions& options) {
    options_ = options;
    const float margin = options.wideMargins ? 4.0f : 2.0f;
    margins_ = UIInsets{margin, margin, margin, margin};
    geometryDirty_ = true;
    updateGeometry();
    scoreAndChoose();
    setNeedsDisplay(false);
}

void UIPopoverView::setAnchorRect(const UIRect& anchor, const std::vector<UIRect>* avoid, UIRect* frame) {
    avoid_ = avoid != nullptr ? *avoid : std::vector<UIRect>{};
    const UIRect& current = options_.anchorRect;
    if (anchor.top != current.top || anchor.left != current.left || anchor.bottom != current.bottom ||
        anchor.right != current.right) {
        options_.anchorRect = anchor;
        updateGeometry();
        scoreAndChoose();
    }
    if (frame != nullptr) {
        const math::vec2 p = getPosition();
        const UISize s = getSize();
        *frame = UIRect{p.y, p.x, p.y + s.height, p.x + s.width};
    }
}

void UIPopoverView::relayout() {
    geometryDirty_ = true;
    updateGeometry();
    scoreAndChoose();
    setNeedsDisplay(false);
}

void UIPopoverView::onLayout(const UILayoutRecord& record) {
    UIViewControllerRootView::onLayout(record);
    geometryDirty_ = true;
    updateGeometry();
    scoreAndChoose();
}

void UIPopoverView::updateGeometry() {
    if (!geometryDirty_) {
        return;
    }
    const UISize contentSize = content_ ? content_->getSize() : UISize{0, 0};
    contentRect_ = UIRect{0, 0, contentSize.height, contentSize.width};
    UISize size = contentSize;
    switch (arrow_) {
    case Arrow::Up:
        contentRect_.top += kPopoverViewArrow;
        contentRect_.bottom += kPopoverViewArrow;
        size.height += kPopoverViewArrow;
        break;
    case Arrow::Down:
        size.height += kPopoverViewArrow;
        break;
    case Arrow::Left:
        contentRect_.left += kPopoverViewArrow;
        contentRect_.right += kPopoverViewArrow;
        size.width += kPopoverViewArrow;
        break;
    case Arrow::Right:
        size.width += kPopoverViewArrow;
        break;
    default:
        break;
    }
    if (content_) {
        // The content keeps its size: the frame grows around it.
        const std::uint8_t mask = content_->getAutoresizingMask();
        content_->setAutoresizingMask(ui::kResizeNone);
        content_->setPosition({contentRect_.left, contentRect_.top});
        setSizeValue(size);
        content_->setAutoresizingMask(mask);
    } else {
        setSizeValue(size);
    }
    geometryDirty_ = false;
}

int UIPopoverView::buildPolygon(math::vec2* points) const {
    const UIRect& r = contentRect_;
    const float horizontal = (r.width() - 20) * arrowPosition_ + 10;
    const float vertical = (r.height() - 20) * arrowPosition_ + 10;
    const float ax = r.left + horizontal;
    const float ay = r.top + vertical;
    int i = 0;
    points[i++] = {r.left, r.top};
    if (arrow_ == Arrow::Up) {
        points[i++] = {ax - 10, r.top};
        points[i++] = {ax, r.top - 10};
        points[i++] = {ax + 10, r.top};
    }
    points[i++] = {r.right, r.top};
    if (arrow_ == Arrow::Right) {
        points[i++] = {r.right, ay - 10};
        points[i++] = {r.right + 10, ay};
        points[i++] = {r.right, ay + 10};
    }
    points[i++] = {r.right, r.bottom};
    if (arrow_ == Arrow::Down) {
        points[i++] = {ax + 10, r.bottom};
        points[i++] = {ax, r.bottom + 10};
        points[i++] = {ax - 10, r.bottom};
    }
    points[i++] = {r.left, r.bottom};
    if (arrow_ == Arrow::Left) {
        points[i++] = {r.left, ay + 10};
        points[i++] = {r.left - 10, ay};
        points[i++] = {r.left, ay - 10};
    }
    KV_CHECK_MSG(i <= 7, "i <= 7");
    return i;
}

void UIPopoverView::scoreAndChoose() {
    if (const std::shared_ptr<UIView> anchor = options_.anchorView.lock()) {
        const UIRect frame = anchor->getWindowFrame();
        const UIView* parent = getParent();
        const math::vec2 topLeft = parent != nullptr ? parent->convertFromWindow({frame.left, frame.top})
                                                     : math::vec2{frame.left, frame.top};
        const UISize s = anchor->getSize();
        options_.anchorRect =
            UIRect{topLeft.y + 5, topLeft.x + 5, topLeft.y + s.height - 5, topLeft.x + s.width - 5};
    }
    const UIRect& A = options_.anchorRect;
    const UISize content = content_ ? content_->getSize() : UISize{0, 0};
    const float W = content.width;
    const float H = content.height;
    const UISize container = containerSize();
    const float L = margins_.left;
    const float T = margins_.top;
    const float R = container.width - margins_.right;
    const float B = container.height - margins_.bottom;
    const float centreX = A.left + (A.right - A.left) / 2 - W / 2;
    const float centreY = A.top + (A.bottom - A.top) / 2 - H / 2;
    static constexpr int kSides[4] = {Arrow::Down, Arrow::Up, Arrow::Left, Arrow::Right};
    for (int slot = 0; slot < 4; ++slot) {
        const int side = kSides[slot];
        Candidate c;
        if ((options_.permittedArrows & side) == 0) {
            candidates_[slot] = c;
            continue;
        }
        c.arrow = side;
        c.score = side == Arrow::Down ? 1.0f : 0.9f;
        const bool vertical = side == Arrow::Down || side == Arrow::Up;
        if (vertical) {
            c.x = centreX;
            c.y = side == Arrow::Down ? A.top - H - kPopoverViewArrow : A.bottom;
            const float height = H + kPopoverViewArrow;
            if (c.y < T) {
                const float d = T - c.y;
                c.y += d;
                c.score -= popoverViewVerticalCost(d, height);
            }
            if (c.y + height > B) {
                const float d = c.y + height - B;
                c.y -= d;
                c.score -= popoverViewVerticalCost(d, height);
            }
            if (c.x < L) {
                const float d = L - c.x;
                c.x += d;
                c.score -= 0.2f;
                c.arrowPosition = W > 0 ? 0.5f - d / W : 0.5f;
            } else if (c.x + W > R) {
                const float d = c.x + W - R;
                c.x -= d;
                c.score -= 0.2f;
                c.arrowPosition = W > 0 ? 0.5f + d / W : 0.5f;
            }
            if (side == Arrow::Down) {
                const UIRect area{c.y, c.x, c.y + height, c.x + W};
                for (const UIRect& avoid : avoid_) {
                    if (popoverViewOverlaps(area, avoid)) {
                        c.score -= 0.2f;
                    }
                }
            }
        } else {
            c.x = side == Arrow::Left ? A.right : A.left - W - kPopoverViewArrow;
            c.y = centreY;
            if (c.y < T) {
                const float d = T - c.y;
                c.y += d;
                c.score -= popoverViewVerticalCost(d, H);
                c.arrowPosition = H > 0 ? 0.5f - d / H : 0.5f;
            } else if (c.y + H > B) {
                const float d = c.y + H - B;
                c.y -= d;
                c.score -= popoverViewVerticalCost(d, H);
                c.arrowPosition = H > 0 ? 0.5f + d / H : 0.5f;
            }
            if (c.x < L) {
                c.x = L;
                c.score -= 0.2f;
            }
            if (c.x + W + kPopoverViewArrow > R) {
                c.x = R - W - kPopoverViewArrow;
                c.score -= 0.2f;
            }
            if (side == Arrow::Left) {
                if (c.x < L || c.x + W + kPopoverViewArrow > R) {
                    logWidgetWarning("Popover does not fit with Arrow::Left\n");
                    c.score = 0;
                }
                c.score = std::clamp(c.score, 0.0f, 1.0f);
            }
        }
        c.arrowPosition = std::clamp(c.arrowPosition, 0.1f, 0.9f);
        candidates_[slot] = c;
    }
    int best = -1;
    for (int slot = 0; slot < 4; ++slot) {
        if (candidates_[slot].arrow != Arrow::None && candidates_[slot].score > 0 &&
            (best < 0 || candidates_[slot].score > candidates_[best].score)) {
            best = slot;
        }
    }
    if (best >= 0) {
        const Candidate& c = candidates_[best];
        if (c.arrow != arrow_ || c.arrowPosition != arrowPosition_) {
            arrow_ = c.arrow;
            arrowPosition_ = c.arrowPosition;
            geometryDirty_ = true;
            updateGeometry();
            setNeedsDisplay(false);
        }
        setPosition({c.x, c.y});
    }
    // Whatever won (or nothing did), the frame stays inside the container.
    const UISize size = getSize();
    const math::vec2 p = getPosition();
    const float x = std::max(0.0f, std::min(p.x, container.width - size.width));
    const float y = std::max(0.0f, std::min(p.y, container.height - size.height));
    if (x != p.x || y != p.y) {
        setPosition({x, y});
    }
}

bool UIPopoverView::pointInside(math::vec2 local, const UIEvent*, int) const {
    if (!content_) {
        return false;
    }
    const UIRect f = content_->getFrame();
    return local.x >= f.left && local.x <= f.right && local.y >= f.top && local.y <= f.bottom;
}

bool UIPopoverView::onPointerDown(const UIEvent& event) {
    UIEvent local;
    if (toLocalEvent(event, local) && pointInside(local.firstPointer().position(), nullptr, 0)) {
        return true;
    }
    if (onOutsideTap) {
        const utils::FixedFunction<void(const UIEvent&)> handler = onOutsideTap;
        handler(event);
    }
    return false;
}

void UIPopoverView::onDrawShadow(UIDrawContext& context, math::vec2 offset, UISize) {
    updateGeometry();
    const float radius = getShadowRadius();
    if (radius == 0) {
        return;
    }
    const UIRect& r = contentRect_;
    context.drawShadow({offset.x + r.left, offset.y + r.top}, UISize{r.width(), r.height()}, radius,
                       getShadowSpread(), getShadowColor(), UIColor{0, 0, 0, 0});
}

void UIPopoverView::onDraw(UIDrawContext& context) {
    updateGeometry();
    math::vec2 points[7];
    const int count = buildPolygon(points);
    const UIPolygonHandle polygon = context.createPolygon(points, count, 0);
    if (polygon != nullptr) {
        context.drawPolygon(polygon, options_.fillColor, options_.fillColor, 0, {0, 0}, 1);
        context.releasePolygon(polygon);
    }
}

} // namespace ui
