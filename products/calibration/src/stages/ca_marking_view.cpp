#include "stages/ca_marking_view.h"

#include "ui/draw_context.h"
#include "ui/event.h"

#include <algorithm>
#include <cmath>

namespace {

// The calibration's blue for kept elements, its light grey for the stroke being drawn.
constexpr UIColor kMarkingViewElement{0, 0.5569f, 0.8118f, 1};
constexpr UIColor kMarkingViewStroke{0.7490f, 0.7529f, 0.7608f, 1};
constexpr float kMarkingViewLineWidth = 2;

bool markingViewSamePoint(const CaPoint& a, const CaPoint& b) {
    return a.x == b.x && a.y == b.y;
}

} // namespace

CaMarkingView::CaMarkingView(math::vec2 position, UISize size,
                             std::weak_ptr<const CaBasicImageSourceView> picture)
    : ui::UIView(position, size), picture_(std::move(picture)) {}

UIRect CaMarkingView::pictureRect() const {
    const std::shared_ptr<const CaBasicImageSourceView> picture = picture_.lock();
    return picture != nullptr ? picture->imageRect() : UIRect{};
}

bool CaMarkingView::toImage(const UIRect& picture, math::vec2 local, CaPoint* out) {
    if (picture.width() <= 0 || picture.height() <= 0 || local.x < picture.left || local.x > picture.right ||
        local.y < picture.top || local.y > picture.bottom) {
        return false;
    }
    out->x = (local.x - picture.left) / picture.width();
    out->y = (local.y - picture.top) / picture.height();
    return true;
}

CaMarkingView::Stroke CaMarkingView::thinned(const Stroke& stroke, uint32_t limit) {
    if (stroke.size() <= limit || limit < 2) {
        return stroke;
    }
    Stroke kept;
    kept.reserve(limit);
    const double step = static_cast<double>(stroke.size() - 1) / static_cast<double>(limit - 1);
    for (uint32_t i = 0; i < limit; ++i) {
        kept.push_back(stroke[static_cast<size_t>(std::lround(step * i))]);
    }
    return kept;
}

void CaMarkingView::addPathPoint(const ui::UIEvent& event) {
    if (event.pointer.pointerCount == 0) {
        return;
    }
    CaPoint point;
    // Points past the picture's edge are left out; the stroke goes on where the pointer comes back.
    if (toImage(pictureRect(), convertFromWindow(event.firstPointer().position()), &point) &&
        (path_.empty() || !markingViewSamePoint(path_.back(), point))) {
        path_.push_back(point);
        setNeedsDisplay(false);
    }
}

bool CaMarkingView::onPointerDown(const ui::UIEvent& event) {
    if (event.pointer.pointerCount == 0) {
        return false;
    }
    CaPoint point;
    if (!toImage(pictureRect(), convertFromWindow(event.firstPointer().position()), &point)) {
        return false;
    }
    tracking_ = true;
    path_.assign(1, point);
    return true;
}

void CaMarkingView::onPointerMove(const ui::UIEvent& event) {
    if (tracking_) {
        addPathPoint(event);
    }
}

void CaMarkingView::onPointerUp(const ui::UIEvent& event) {
    if (!tracking_) {
        return;
    }
    addPathPoint(event);
    tracking_ = false;
    const Stroke stroke = thinned(path_, kMaxStrokePoints);
    path_.clear();
    setNeedsDisplay(false);
    // A tap marks nothing.
    if (stroke.size() >= 2 && onStroke) {
        onStroke(stroke);
    }
}

void CaMarkingView::onPointerCancel(const ui::UIEvent& event) {
    (void)event;
    tracking_ = false;
    path_.clear();
    setNeedsDisplay(false);
}

void CaMarkingView::setMarks(const std::vector<Stroke>& marks) {
    const bool same =
        marks.size() == marks_.size() &&
        std::equal(marks.begin(), marks.end(), marks_.begin(), [](const Stroke& a, const Stroke& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), markingViewSamePoint);
        });
    if (!same) {
        marks_ = marks;
        setNeedsDisplay(false);
    }
}

void CaMarkingView::onDraw(UIDrawContext& context) {
    ui::UIView::onDraw(context);
    const UIRect picture = pictureRect();
    if (picture.width() <= 0 || picture.height() <= 0) {
        return;
    }
    std::vector<math::vec2> points;
    const auto draw = [&](const Stroke& stroke, const UIColor& color) {
        points.clear();
        for (const CaPoint& p : stroke) {
            points.push_back({picture.left + p.x * picture.width(), picture.top + p.y * picture.height()});
        }
        if (points.size() >= 2) {
            context.drawPolyline(points.data(), static_cast<int>(points.size()), color,
                                 kMarkingViewLineWidth);
        }
    };
    for (const Stroke& mark : marks_) {
        draw(mark, kMarkingViewElement);
    }
    draw(path_, kMarkingViewStroke);
}
