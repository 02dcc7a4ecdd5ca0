#include "imagesetup/focus_region_editor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kRegionFullScale = 65535.0f;

bool regionIsPointer(const video::VideoViewEvent& event) {
    return event.kind >= 1 && event.kind <= 7;
}

} // namespace

FocusRegionEditor::FocusRegionEditor() : clip_{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN} {
    setRegion(0.25f, 0.25f, 0.75f, 0.75f);
}

FocusRegionEditor::~FocusRegionEditor() {
    removeFromControl();
}

void FocusRegionEditor::setVisible(bool visible) {
    KV_ASSERT_OWNER_THREAD(thread_);
    visible_ = visible;
    if (!visible) {
        active_ = false;
        dragged_ = false;
        hover_ = false;
        grab_ = Grab::None;
    }
}

void FocusRegionEditor::setRegion(float left, float top, float right, float bottom) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float w = bounds_.width();
    const float h = bounds_.height();
    points_ = {math::vec2{left * w, top * h}, math::vec2{right * w, top * h},
               math::vec2{right * w, bottom * h}, math::vec2{left * w, bottom * h}};
}

void FocusRegionEditor::setBounds(const video::ViewRect& bounds) {
    const float sx = bounds_.width() > 0 ? bounds.width() / bounds_.width() : 1;
    const float sy = bounds_.height() > 0 ? bounds.height() / bounds_.height() : 1;
    for (math::vec2& p : points_) {
        p = {p.x * sx, p.y * sy};
    }
    bounds_ = bounds;
}

void FocusRegionEditor::setViewSize(math::vec2 size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clip_ = {0, 0, size.x, size.y};
    if (size.x > 0 && size.y > 0) {
        setBounds({0, 0, size.x, size.y});
    }
}

void FocusRegionEditor::attach(video::ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    instance_ = set != nullptr && set->size() > 0 ? set->at(0) : nullptr;
}

math::vec2 FocusRegionEditor::stateToView(math::vec2 point) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (instance_ == nullptr || bounds_.width() <= 0 || bounds_.height() <= 0) {
        return point;
    }
    const math::vec2 normalised{point.x / bounds_.width(), point.y / bounds_.height()};
    math::vec2 mapped = normalised;
    if (instance_->fromSource(&normalised, 1, &mapped) != 1) {
        mapped = normalised;
    }
    math::vec2 view{};
    instance_->normalizedToView(&mapped, 1, &view);
    return view;
}

math::vec2 FocusRegionEditor::viewToState(math::vec2 point) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (instance_ == nullptr) {
        return point;
    }
    math::vec2 normalised{};
    instance_->viewToNormalized(&point, 1, &normalised);
    math::vec2 source{};
    instance_->toSource(&normalised, 1, &source);
    return {source.x * bounds_.width(), source.y * bounds_.height()};
}

bool FocusRegionEditor::contains(math::vec2 p) const {
    const float left = std::min(points_[0].x, points_[2].x);
    const float right = std::max(points_[0].x, points_[2].x);
    const float top = std::min(points_[0].y, points_[2].y);
    const float bottom = std::max(points_[0].y, points_[2].y);
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

int FocusRegionEditor::cornerNear(math::vec2 p) const {
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(points_[i].x - p.x) <= kCornerGrab && std::fabs(points_[i].y - p.y) <= kCornerGrab) {
            return i;
        }
    }
    return -1;
}

video::ViewInstance* FocusRegionEditor::instanceAt(video::ViewInstanceSet* set, math::vec2 viewPoint) const {
    if (set == nullptr) {
        return instance_;
    }
    for (size_t i = 0; i < set->size(); ++i) {
        if (set->at(i)->getBounds().contains(viewPoint.x, viewPoint.y)) {
            return set->at(i);
        }
    }
    return instance_ != nullptr ? instance_ : (set->size() > 0 ? set->at(0) : nullptr);
}

void FocusRegionEditor::dragTo(math::vec2 p) {
    const math::vec2 delta{p.x - grabPoint_.x, p.y - grabPoint_.y};
    if (grab_ == Grab::Move) {
        for (int i = 0; i < 4; ++i) {
            points_[i] = {saved_[i].x + delta.x, saved_[i].y + delta.y};
        }
        return;
    }
    float left = saved_[0].x;
    float top = saved_[0].y;
    float right = saved_[2].x;
    float bottom = saved_[2].y;
    const math::vec2 corner{saved_[corner_].x + delta.x, saved_[corner_].y + delta.y};
    (corner_ == 0 || corner_ == 3 ? left : right) = corner.x;
    (corner_ == 0 || corner_ == 1 ? top : bottom) = corner.y;
    points_ = {math::vec2{left, top}, math::vec2{right, top}, math::vec2{right, bottom},
               math::vec2{left, bottom}};
}

bool FocusRegionEditor::pointsMoved() const {
    for (int i = 0; i < 4; ++i) {
        if (points_[i].x != saved_[i].x || points_[i].y != saved_[i].y) {
            return true;
        }
    }
    return false;
}

bool FocusRegionEditor::handleEvent(video::VideoViewEvent& event, video::ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!visible_) {
        return event.handled;
    }
    hover_ = false;
    if (regionIsPointer(event) && event.pointerCount > 1) {
        return dragged_; // pinch and zoom belong to the video view unless a drag runs
    }
    if (!event.hasPoint()) {
        return false;
    }
    const math::vec2 viewPoint{event.pointers[0].x, event.pointers[0].y};
    bool onPolygon = false;
    int corner = -1;
    const bool wasActive = active_;
    if (event.kind == video::kViewEventTouchBegin) {
        instance_ = instanceAt(set, viewPoint);
        active_ = true;
        reported_ = false;
        const math::vec2 p = viewToState(viewPoint);
        corner = cornerNear(p);
        onPolygon = corner >= 0 || contains(p);
    } else if (event.kind == video::kViewEventHover || event.kind == video::kViewEventMouse ||
               event.kind == video::kViewEventTouchEnd || event.kind == video::kViewEventCancel) {
        onPolygon = contains(viewToState(viewPoint));
    }
    if ((instance_ != nullptr || onPolygon) && !wasActive) {
        const math::vec2 first = stateToView(points_[0]);
        const math::vec2 third = stateToView(points_[2]);
        if (first.x < 0 || first.y < 0 || third.x > clip_.right || third.y > clip_.bottom) {
            active_ = false; // no view size yet, or the rectangle lies beyond the view
        } else if (event.kind == video::kViewEventHover) {
            hover_ = onPolygon;
        }
    }
    bool taken = false;
    if (active_) {
        if (event.kind == video::kViewEventTouchBegin) {
            saved_ = points_;
            if (onPolygon) {
                grab_ = corner >= 0 ? Grab::Corner : Grab::Move;
                corner_ = corner;
                grabPoint_ = viewToState(viewPoint);
                dragged_ = true;
            }
            taken = dragged_;
        } else if (dragged_) {
            if (event.kind == video::kViewEventTouchMove) {
                dragTo(viewToState(viewPoint));
            }
            if (!reported_ && pointsMoved()) {
                reported_ = true;
                if (editingStarted) {
                    editingStarted(this);
                }
            }
            taken = true;
        }
    }
    if (event.kind == video::kViewEventTouchEnd || event.kind == video::kViewEventCancel) {
        if (taken) {
            commit();
        }
        active_ = false;
        dragged_ = false;
        grab_ = Grab::None;
    }
    return taken;
}

void FocusRegionEditor::commit() {
    if (!regionChanged || !pointsMoved()) {
        return;
    }
    const float w = bounds_.width();
    const float h = bounds_.height();
    if (w <= 0 || h <= 0) {
        points_ = saved_;
        return;
    }
    float left = 1;
    float top = 1;
    float right = 0;
    float bottom = 0;
    for (const math::vec2& p : points_) {
        const float x = std::clamp(p.x, 0.0f, w) / w;
        const float y = std::clamp(p.y, 0.0f, h) / h;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    if ((right - left) * (bottom - top) < kMinimumArea) {
        points_ = saved_; // too small to focus on: the rectangle goes back
        return;
    }
    setRegion(left, top, right, bottom);
    regionChanged(
        this, static_cast<uint16_t>(left * kRegionFullScale), static_cast<uint16_t>(top * kRegionFullScale),
        static_cast<uint16_t>(right * kRegionFullScale), static_cast<uint16_t>(bottom * kRegionFullScale));
}

int FocusRegionEditor::draw(gfx::ICanvas* canvas, const video::VideoViewDrawInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)canvas;
    if (!visible_ || bounds_.width() <= 0 || bounds_.height() <= 0) {
        return 0;
    }
    video::ViewInstance* target = instance_;
    if (target == nullptr && info.instanceSet != nullptr && info.instanceSet->size() > 0) {
        target = info.instanceSet->at(0);
    }
    if (target == nullptr) {
        return 0;
    }
    math::vec2 normalised[4];
    for (int i = 0; i < 4; ++i) {
        normalised[i] = {points_[i].x / bounds_.width(), points_[i].y / bounds_.height()};
    }
    video::VideoViewShape shape;
    shape.kind = video::kShapePolygon;
    shape.count = 4;
    shape.points = normalised;
    shape.strokeColour = kOutlineColour;
    shape.fillColour = isFilled() ? kFillColour : 0;
    shape.width = 2;
    target->addShape(info.drawStyle, shape);
    return 0;
}
