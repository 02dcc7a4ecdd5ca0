#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace video {
namespace {

constexpr float kDwoPi = 3.14159265f;
// The lens editor's ring: three points of the handle, then the rest of the circle in kDwoRingSegments.
constexpr int kDwoHandlePoints = 3;
constexpr int kDwoRingSegments = 34;
constexpr int kDwoRingPoints = kDwoHandlePoints + kDwoRingSegments;
// How near (in points) a touch must come to the handle or the rim to take it.
constexpr float kDwoTouchTolerance = 10.0f;
// The turn of the lens about its first axis per wheel step (radians).
constexpr float kDwoWheelTurn = 0.05f;

// m = m × rotation about z (axis 2) or x (axis 0) by `angle`.
void dwoRotate(float m[3][3], int axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (axis == 2) {
        r[0][0] = c;
        r[0][1] = -s;
        r[1][0] = s;
        r[1][1] = c;
    } else {
        r[1][1] = c;
        r[1][2] = -s;
        r[2][1] = s;
        r[2][2] = c;
    }
    float out[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = m[i][0] * r[0][j] + m[i][1] * r[1][j] + m[i][2] * r[2][j];
        }
    }
    std::memcpy(m, out, sizeof(out));
}

math::vec3 dwoApply(const float m[3][3], math::vec3 v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

float dwoWrapAngle(float a) {
    while (a > kDwoPi) {
        a -= 2.0f * kDwoPi;
    }
    while (a < -kDwoPi) {
        a += 2.0f * kDwoPi;
    }
    return a;
}

} // namespace

DewarpViewInstanceOriginal::DewarpViewInstanceOriginal(const ViewInstanceDescriptor& descriptor,
                                                       DewarpVideoViewStateCompositing* compositing)
    : DewarpViewInstance(descriptor, compositing) {}

void DewarpViewInstanceOriginal::getParameters(float out[3]) const {
    out[0] = 0;
    out[1] = 0;
    out[2] = 0;
}

void DewarpViewInstanceOriginal::setLensData(const math::DewarpLensData* data) {
    lensData_ = data;
    if (data == nullptr) {
        return;
    }
    centre_ = {data->lens.centreX + 0.5f, data->lens.centreY + 0.5f};
    aspect_ = data->lens.aspect;
    radius_ = data->lens.radius;
    scale_ = data->lens.scale;
    std::memcpy(rotation_, data->lens.rows, sizeof(rotation_));
}

void DewarpViewInstanceOriginal::fitFrame(float sourceAspect) {
    const float w = bounds_.width();
    const float h = bounds_.height();
    if (!(w > 0.0f && h > 0.0f && sourceAspect > 0.0f)) {
        frameRect_ = bounds_;
        return;
    }
    float fw = w;
    float fh = w / sourceAspect;
    if (fh > h) {
        fh = h;
        fw = h * sourceAspect;
    }
    const float x = bounds_.left + (w - fw) * 0.5f;
    const float y = bounds_.top + (h - fh) * 0.5f;
    frameRect_ = {x, y, x + fw, y + fh};
}

void DewarpViewInstanceOriginal::viewToSource(const math::vec2* points, size_t count, math::vec2* out) const {
    const float bw = bounds_.width();
    const float bh = bounds_.height();
    const ViewRect frame = frameRect_.isEmpty() ? bounds_ : frameRect_;
    const float fx = bw > 0.0f ? (frame.left - bounds_.left) / bw : 0.0f;
    const float fy = bh > 0.0f ? (frame.top - bounds_.top) / bh : 0.0f;
    const float fw = bw > 0.0f ? frame.width() / bw : 1.0f;
    const float fh = bh > 0.0f ? frame.height() / bh : 1.0f;
    for (size_t i = 0; i < count; ++i) {
        out[i] = {fw > 0.0f ? (points[i].x - fx) / fw : 0.0f, fh > 0.0f ? (points[i].y - fy) / fh : 0.0f};
    }
}

size_t DewarpViewInstanceOriginal::sourceToView(const math::vec2* points, size_t count,
                                                math::vec2* out) const {
    const float bw = bounds_.width();
    const float bh = bounds_.height();
    const ViewRect frame = frameRect_.isEmpty() ? bounds_ : frameRect_;
    const float fx = bw > 0.0f ? (frame.left - bounds_.left) / bw : 0.0f;
    const float fy = bh > 0.0f ? (frame.top - bounds_.top) / bh : 0.0f;
    const float fw = bw > 0.0f ? frame.width() / bw : 1.0f;
    const float fh = bh > 0.0f ? frame.height() / bh : 1.0f;
    for (size_t i = 0; i < count; ++i) {
        out[i] = {fx + points[i].x * fw, fy + points[i].y * fh};
    }
    return count;
}

void DewarpViewInstanceOriginal::pointerMetrics(math::vec2 point, math::vec2& relative, float& distance,
                                                float& angle) const {
    const float fw = frameRect_.width();
    const float fh = frameRect_.height();
    relative = {(point.x - frameRect_.left) / fw, (point.y - frameRect_.top) / fh};
    const float dx = (centre_.x - relative.x) * fw / fh;
    const float dy = centre_.y - relative.y;
    distance = std::sqrt(dx * dx + dy * dy);
    angle = distance > 0.0f ? std::atan2(dy / distance, dx / distance) : 0.0f;
}

// The angular-scale handle relative to the centre, in frame heights.
math::vec2 DewarpViewInstanceOriginal::handlePoint() const {
    const float kr = scale_ * radius_;
    const math::vec3 p =
        dwoApply(rotation_, {std::cos(handleDirection_) * kr, std::sin(handleDirection_) * kr, 0.0f});
    return {p.x, p.y};
}

bool DewarpViewInstanceOriginal::handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) {
    (void)source;
    if (!overlay_ || frameRect_.isEmpty() || !(frameRect_.width() > 0.0f && frameRect_.height() > 0.0f)) {
        return false;
    }
    math::vec2 relative{0, 0};
    float distance = 0;
    float angle = 0;
    pointerMetrics(point, relative, distance, angle);
    const float fw = frameRect_.width();
    const float fh = frameRect_.height();
    bool handled = true;
    switch (event.kind) {
    case kViewEventTouchBegin: {
        editMode_ = EditMode::None;
        const float tolerance = kDwoTouchTolerance / fh; // contact size 0: a mouse or a fine touch
        const math::vec2 handle = handlePoint();
        const float px = (relative.x - centre_.x) * fw / fh;
        const float py = relative.y - centre_.y;
        if (std::hypot(px - handle.x, py - handle.y) < tolerance) {
            editMode_ = EditMode::Scale;
        } else if (std::fabs(distance - radius_) < tolerance) {
            editMode_ = EditMode::Radius;
        } else if (distance < radius_) {
            const float handleAngle = std::atan2(handle.y, handle.x);
            const bool onRotation =
                std::fabs(dwoWrapAngle(angle - (handleAngle + kDwoPi))) < handleHalfAngle_;
            editMode_ = onRotation ? EditMode::Rotation : EditMode::Centre;
        }
        handled = editMode_ != EditMode::None;
        break;
    }
    case kViewEventTouchMove:
        switch (editMode_) {
        case EditMode::Centre:
            centre_.x += relative.x - lastPoint_.x;
            centre_.y += relative.y - lastPoint_.y;
            break;
        case EditMode::Radius:
            radius_ += distance - lastDistance_;
            break;
        case EditMode::Scale:
            scale_ += distance - lastDistance_;
            break;
        case EditMode::Rotation:
            dwoRotate(rotation_, 2, lastAngle_ - angle);
            break;
        case EditMode::None:
            break;
        }
        break;
    case kViewEventTouchEnd:
    case kViewEventCancel:
        if (event.action == 4) {
            static constexpr float kReset[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
            std::memcpy(rotation_, kReset, sizeof(rotation_));
        }
        if (editMode_ != EditMode::None) {
            writeLens();
        }
        editMode_ = EditMode::None;
        break;
    case kViewEventMouse:
        if (event.action != kViewMouseWheel) {
            return false;
        }
        dwoRotate(rotation_, 0, kDwoWheelTurn * event.wheel);
        if (editMode_ == EditMode::None) {
            writeLens();
        }
        break;
    default:
        return false;
    }
    lastPoint_ = relative;
    lastDistance_ = distance;
    lastAngle_ = angle;
    return handled;
}

void DewarpViewInstanceOriginal::writeLens() {
    if (state_ == nullptr) {
        return;
    }
    math::DewarpLens lens = state_->lensData().lens;
    const bool tablesChanged = lens.radius != radius_ || lens.scale != scale_;
    lens.radius = radius_;
    lens.scale = scale_;
    std::memcpy(lens.rows, rotation_, sizeof(rotation_));
    lens.centreX = centre_.x - 0.5f;
    lens.centreY = centre_.y - 0.5f;
    lens.aspect = frameRect_.height() > 0.0f ? frameRect_.width() / frameRect_.height() : 1.0f;
    state_->setLensGeometry(lens, tablesChanged);
}

int DewarpViewInstanceOriginal::draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) {
    if (params.size.x > 0.0f && params.size.y > 0.0f) {
        fitFrame(params.size.x / params.size.y);
    } else if (frameRect_.isEmpty()) {
        frameRect_ = bounds_;
    }
    if (style == nullptr) {
        return overlay_ ? 1 : 0;
    }
    gfx::ICanvas* canvas = style->canvas;
    const gfx::CanvasRect frame{frameRect_.left, frameRect_.top, frameRect_.right, frameRect_.bottom};
    if (video_ != nullptr && canvas != nullptr) {
        canvas->strokeRect(frame, {1, 1, 1, 1}, 1);
    }
    if (params.image != 0) {
        style->drawImage(params, frameRect_);
    }
    if (!overlay_ || canvas == nullptr) {
        return overlay_ ? 1 : 0;
    }
    canvas->strokeRect(frame, {0, 0, 1, 1}, 1);
    const float fh = frameRect_.height();
    const math::vec2 centre{frameRect_.left + centre_.x * frameRect_.width(),
                            frameRect_.top + centre_.y * fh};
    const float r = radius_ * fh;
    const gfx::CanvasRect circle{centre.x - r, centre.y - r, centre.x + r, centre.y + r};
    canvas->strokeEllipse(circle, {0, 0, 1, 1}, 2);
    if (editMode_ == EditMode::Centre) {
        canvas->fillEllipse(circle, {0, 0, 1, 0.4f});
    } else if (editMode_ == EditMode::Radius) {
        canvas->strokeEllipse(circle, {0, 0, 1, 0.4f}, -3);
    }
    // The angular-scale ring, turned with the lens; its far side fainter.
    const float ringRadius = scale_ * radius_ * fh;
    math::vec2 ring[kDwoRingPoints];
    float depth[kDwoRingPoints];
    for (int i = 0; i < kDwoRingPoints; ++i) {
        const float a = i < kDwoHandlePoints
                            ? handleDirection_ - handleHalfAngle_ + static_cast<float>(i) * handleHalfAngle_
                            : handleDirection_ + handleHalfAngle_ +
                                  static_cast<float>(i - (kDwoHandlePoints - 1)) *
                                      (2.0f * kDwoPi - 2.0f * handleHalfAngle_) /
                                      static_cast<float>(kDwoRingSegments);
        const math::vec3 p = dwoApply(rotation_, {std::cos(a) * ringRadius, std::sin(a) * ringRadius, 0.0f});
        ring[i] = {centre.x + p.x, centre.y + p.y};
        depth[i] = p.z;
    }
    const gfx::CanvasColor cyan{0, 1, 1, 1};
    if (editMode_ != EditMode::Scale) {
        const math::vec2 first[2] = {centre, ring[0]};
        const math::vec2 third[2] = {centre, ring[2]};
        canvas->drawPolyline(first, 2, 1, cyan);
        canvas->drawPolyline(third, 2, 1, cyan);
    }
    canvas->strokeRect({ring[1].x - 3, ring[1].y - 3, ring[1].x + 3, ring[1].y + 3}, cyan, 1);
    for (int i = kDwoHandlePoints; i < kDwoRingPoints; ++i) {
        const float span = 2.0f * (ringRadius > 0.0f ? ringRadius : 1.0f);
        const float alpha = ((depth[i - 1] + depth[i]) / span + 1.0f) * 0.375f + 0.25f;
        const math::vec2 segment[2] = {ring[i - 1], ring[i]};
        canvas->drawPolyline(segment, 2, editMode_ == EditMode::Scale ? 3.0f : 1.0f, {1, 1, 0, alpha});
    }
    return 1;
}

} // namespace video
