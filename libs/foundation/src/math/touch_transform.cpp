#include "math/touch_transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ui {
namespace {

constexpr float kTouchEpsilon = 1.1920929e-7f;
constexpr float kTapRadiusSquared = 1089.0f; // 33 pixels
constexpr float kTapTime = 0.04f;

float touchDistanceSquared(math::vec2 a, math::vec2 b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

bool touchIsNormal(float v) {
    return std::isnormal(v);
}

} // namespace

TouchTransform::TouchTransform() {
    reset();
}

void TouchTransform::resetSlots() {
    for (Slot& slot : slots_) {
        slot = Slot{};
    }
}

float TouchTransform::fitScale() const {
    if (alignment_ == 0 || contentSize_.x <= 0 || contentSize_.y <= 0) {
        return 1.0f;
    }
    const float fx = viewSize_.x / contentSize_.x;
    const float fy = viewSize_.y / contentSize_.y;
    return fill_ ? std::max(fx, fy) : std::min(fx, fy);
}

math::vec2 TouchTransform::fitOffset(float s) const {
    math::vec2 offset{(viewSize_.x - contentSize_.x * s) / 2, (viewSize_.y - contentSize_.y * s) / 2};
    if (alignment_ != 0) {
        if (alignment_ & kAlignRight) {
            offset.x = viewSize_.x - contentSize_.x * s;
        } else if (alignment_ & kAlignLeft) {
            offset.x = 0;
        }
        if (alignment_ & kAlignBottom) {
            offset.y = viewSize_.y - contentSize_.y * s;
        } else if (alignment_ & kAlignTop) {
            offset.y = 0;
        }
    }
    return offset;
}

void TouchTransform::recomputeValid() {
    valid_ = contentSize_.x > 0 && contentSize_.y > 0 && viewSize_.x > 0 && viewSize_.y > 0;
}

void TouchTransform::reset() {
    resetSlots();
    tapCount_ = -1;
    animating_ = false;
    snapState_ = 0;
    snapTimer_ = 0;
    const float s = fitScale();
    scaleX_ = s;
    scaleY_ = s;
    rotation_[0] = 1;
    rotation_[1] = 0;
    rotation_[2] = 0;
    rotation_[3] = 1;
    translation_ = fitOffset(s);
    pivot_ = {viewSize_.x / 2 - translation_.x, viewSize_.y / 2 - translation_.y};
}

void TouchTransform::setMode(int mode) {
    mode_ = mode;
    reset();
}

void TouchTransform::setLimits(bool rubberBand, float maxZoomFactor) {
    rubberBand_ = rubberBand;
    maxZoomFactor_ = maxZoomFactor;
}

bool TouchTransform::hasActiveTouch() const {
    for (const Slot& slot : slots_) {
        if (slot.state == kTouchDown || slot.state == kTouchMoved) {
            return true;
        }
    }
    return false;
}

bool TouchTransform::isAtRest(math::vec2* corners) const {
    const float cw = contentSize_.x, ch = contentSize_.y, vw = viewSize_.x, vh = viewSize_.y;
    if (corners != nullptr) {
        const float s = fitScale();
        const math::vec2 o = fitOffset(s);
        corners[0] = o;
        corners[1] = {o.x + cw * s, o.y};
        corners[2] = {o.x, o.y + ch * s};
        corners[3] = {o.x + cw * s, o.y + ch * s};
    }
    if (!valid_) {
        return true;
    }
    const float r = fill_ ? (vw / vh) * (ch / cw) : (vh / vw) * (cw / ch);
    const bool origin = std::fabs(translation_.x) < 0.001f || std::fabs(translation_.y) < 0.001f;
    return origin && ((std::fabs(cw * scaleX_ - vw) < 0.75f && r >= 1) ||
                      (std::fabs(ch * scaleY_ - vh) < 0.75f && r <= 1));
}

void TouchTransform::setViewSize(math::vec2 size, bool keepCentre, bool rescale) {
    if (size.x == viewSize_.x && size.y == viewSize_.y) {
        return;
    }
    const math::vec2 old = viewSize_;
    const bool atRest = isAtRest();
    viewSize_ = size;
    recomputeValid();
    if (rescale && rubberBand_) {
        if (atRest || old.y <= 0) {
            reset();
        } else {
            const float g = size.y / old.y;
            scaleX_ *= g;
            scaleY_ *= g;
            if (keepCentre) {
                translation_ = {translation_.x * g, translation_.y * g};
            }
        }
    } else if (keepCentre) {
        if (atRest) {
            reset();
        } else {
            const math::vec2 d{(size.x - old.x) / 2, (size.y - old.y) / 2};
            auto move = [&](math::vec2& p) { p = {p.x + d.x, p.y + d.y}; };
            move(translation_);
            move(pivot_);
            move(lastTapPos_);
            for (Slot& slot : slots_) {
                move(slot.position);
                move(slot.previous);
            }
            snapTimer_ = 0;
        }
    }
}

void TouchTransform::setContentSize(math::vec2 size) {
    const math::vec2 old = contentSize_;
    const bool larger = viewSize_.x > 0 && viewSize_.y > 0 && scaleX_ * old.x / viewSize_.x > 1 &&
                        scaleY_ * old.y / viewSize_.y > 1;
    if (size.x <= 0 || size.y <= 0 || !larger) {
        contentSize_ = size;
        recomputeValid();
        reset();
        return;
    }
    const float g = (viewSize_.x / size.x >= viewSize_.y / size.y) ? old.x / size.x : old.y / size.y;
    const math::vec2 before = displayedContentSize();
    contentSize_ = size;
    scaleX_ *= g;
    scaleY_ *= g;
    const math::vec2 after = displayedContentSize();
    const math::vec2 d{(after.x - before.x) / 2, (after.y - before.y) / 2};
    translation_ = {translation_.x - d.x, translation_.y - d.y};
    pivot_ = {pivot_.x + d.x, pivot_.y + d.y};
    resetSlots();
    recomputeValid();
}

void TouchTransform::touch(uint64_t id, math::vec2 position, int kind) {
    Slot* slot = nullptr;
    for (Slot& s : slots_) {
        if (s.state != 0 && s.id == id) {
            slot = &s;
        }
    }
    if (slot == nullptr) {
        for (Slot& s : slots_) {
            if (s.state == 0) {
                slot = &s;
                break;
            }
        }
        if (slot == nullptr) {
            return; // a third finger has no effect
        }
        slot->previous = slot->position;
        slot->drag = {0, 0};
        slot->hold = true;
        slot->tracked = false;
        slot->position = position;
        slot->state = kind;
        slot->id = id;
    } else if (kind == kTouchDown || kind == kTouchMoved) {
        const math::vec2 delta{position.x - slot->position.x, position.y - slot->position.y};
        if (delta.x * slot->lastStep.x + delta.y * slot->lastStep.y > 0) {
            slot->drag = {slot->drag.x + delta.x, slot->drag.y + delta.y};
        } else {
            slot->drag = delta;
        }
        slot->lastStep = kind == kTouchDown ? math::vec2{0, 0} : delta;
        slot->position = position;
    }
    if (kind == kTouchDown || kind == kTouchUp || kind == kTouchCancelled) {
        slot->state = kind;
        if (kind != kTouchCancelled) {
            slot->tracked = false;
        }
    } else if (kind == kTouchMoved && slot->tracked) {
        slot->state = kind;
    }
}

math::vec2 TouchTransform::displayedContentSize() const {
    return {contentSize_.x * scaleX_, contentSize_.y * scaleY_};
}

void TouchTransform::contentCorners(math::vec2 out[4]) const {
    const math::vec2 d = displayedContentSize();
    out[0] = translation_;
    out[1] = {translation_.x + rotation_[0] * d.x, translation_.y + rotation_[1] * d.x};
    out[2] = {translation_.x + rotation_[2] * d.y, translation_.y + rotation_[3] * d.y};
    out[3] = {out[1].x + rotation_[2] * d.y, out[1].y + rotation_[3] * d.y};
}

void TouchTransform::normalizedTransform(float out[6]) const {
    out[0] = scaleX_ * contentSize_.x / viewSize_.x;
    out[1] = 0;
    out[2] = 0;
    out[3] = scaleY_ * contentSize_.y / viewSize_.y;
    out[4] = translation_.x / viewSize_.x;
    out[5] = translation_.y / viewSize_.y;
}

math::vec2 TouchTransform::mapContentPoint(math::vec2 p) const {
    const float x = scaleX_ * (p.x - (viewSize_.x - contentSize_.x) / 2);
    const float y = scaleY_ * (p.y - (viewSize_.y - contentSize_.y) / 2);
    return {translation_.x + rotation_[0] * x + rotation_[2] * y,
            translation_.y + rotation_[1] * x + rotation_[3] * y};
}

void TouchTransform::update(float step) {
    if (!valid_) {
        return;
    }
    const float vw = viewSize_.x, vh = viewSize_.y, cw = contentSize_.x, ch = contentSize_.y;
    const float scaleXBefore = scaleX_, scaleYBefore = scaleY_;
    const math::vec2 translationBefore = translation_;
    animating_ = false;
    tapTimer_ += step;
    Slot* active[2] = {nullptr, nullptr};
    Slot* gliding[2] = {nullptr, nullptr};
    int activeCount = 0, glideCount = 0;
    bool down = false, moved = false;
    for (Slot& slot : slots_) {
        if (slot.state == 0) {
            if (!slot.hold && damping_ < 1 && slot.dragTime > kTouchEpsilon) {
                math::vec2 v{slot.drag.x / slot.dragTime, slot.drag.y / slot.dragTime};
                const float v2 = v.x * v.x + v.y * v.y;
                if (v2 < vw * vw + 2 * vh) {
                    slot.hold = true;
                } else {
                    const float cap = vw * vh / 2;
                    if (v2 > cap * cap) {
                        const float k = cap / std::sqrt(v2);
                        v = {v.x * k, v.y * k};
                    }
                    const math::vec2 p = slot.position;
                    slot.position = {p.x + (p.x - slot.previous.x) + v.x * step * step,
                                     p.y + (p.y - slot.previous.y) + v.y * step * step};
                    slot.previous = p;
                    slot.drag = {slot.drag.x * (1 - damping_), slot.drag.y * (1 - damping_)};
                    gliding[glideCount++] = &slot;
                }
            }
            continue;
        }
        if (slot.state == kTouchDown || (slot.drag.x == slot.lastStep.x && slot.drag.y == slot.lastStep.y)) {
            slot.dragTime = 0;
        } else {
            slot.dragTime += step * step;
        }
        switch (slot.state) {
        case kTouchMoved:
            if (slot.tracked) {
                slot.hold = true;
                active[activeCount++] = &slot;
                moved = true;
                if (touchDistanceSquared(slot.position, lastTapPos_) > kTapRadiusSquared) {
                    tapCount_ = -1;
                }
            }
            break;
        case kTouchUp:
            if (tapTimer_ < kTapTime &&
                touchDistanceSquared(slot.position, lastTapPos_) <= kTapRadiusSquared) {
                tapCount_ += 1;
            }
            lastTapPos_ = slot.position;
            if (tapCount_ >= 0) {
                tapTimer_ = 0;
            }
            slot.hold = false;
            slot.tracked = true;
            break;
        case kTouchCancelled:
            slot.hold = false;
            slot.tracked = true;
            break;
        case kTouchDown:
            slot.drag = {0, 0};
            if (tapCount_ < 0 || touchDistanceSquared(slot.position, lastTapPos_) > kTapRadiusSquared) {
                lastTapPos_ = slot.position;
                tapTimer_ = 0;
                tapCount_ = 0;
            }
            slot.tracked = true;
            down = true;
            break;
        default:
            break;
        }
    }
    if (tapTimer_ > 0 && tapCount_ > 1) {
        snapTimer_ = 0;
        snapState_ = -1;
        tapCount_ = -1;
        down = true;
    }
    if (!down) {
        for (int i = 0; i < glideCount && activeCount < 2; ++i) {
            active[activeCount++] = gliding[i];
        }
    }
    if (activeCount == 1) {
        if (!isAtRest()) {
            translation_ = {translation_.x + active[0]->position.x - active[0]->previous.x,
                            translation_.y + active[0]->position.y - active[0]->previous.y};
        }
    } else if (activeCount == 2) {
        const math::vec2 p0 = active[0]->previous, p1 = active[1]->previous;
        const math::vec2 c0 = active[0]->position, c1 = active[1]->position;
        const float previous = std::sqrt(touchDistanceSquared(p0, p1));
        const float current = std::sqrt(touchDistanceSquared(c0, c1));
        float fx = 1, fy = 1;
        bool apply = true;
        if (previous <= 0.001f) {
            apply = !isAtRest();
        } else if (mode_ == 2) {
            const math::vec2 shown = displayedContentSize();
            fx = 1 - (std::fabs(p0.x - p1.x) - std::fabs(c0.x - c1.x)) / shown.x;
            fy = 1 - (std::fabs(p0.y - p1.y) - std::fabs(c0.y - c1.y)) / shown.y;
        } else {
            fx = fy = current / previous;
        }
        if (apply) {
            const math::vec2 midPrevious{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
            const math::vec2 midCurrent{(c0.x + c1.x) / 2, (c0.y + c1.y) / 2};
            translation_ = {midCurrent.x - (midPrevious.x - translation_.x) * fx,
                            midCurrent.y - (midPrevious.y - translation_.y) * fy};
            scaleX_ *= fx;
            scaleY_ *= fy;
        }
    }
    if (activeCount > 0) {
        math::vec2 mid = active[0]->position;
        if (activeCount == 2) {
            mid = {(mid.x + active[1]->position.x) / 2, (mid.y + active[1]->position.y) / 2};
        }
        pivot_ = {mid.x - translation_.x, mid.y - translation_.y};
        animating_ = true;
        snapState_ = 0;
    }
    if (snapTimer_ > 0) {
        animating_ = true;
        snapTimer_ -= step;
    }
    // Zoom limits.
    const float fx = vw / cw, fy = vh / ch;
    float loX, loY, hiX, hiY;
    if (mode_ == 2) {
        loX = fx;
        loY = fy;
        hiX = (fx + 1) * maxZoomFactor_;
        hiY = (fy + 1) * maxZoomFactor_;
    } else {
        loX = loY = std::min(fx, fy);
        hiX = hiY = (loX + 1) * maxZoomFactor_;
    }
    if (snapState_ != 0 && glideCount == 0) {
        if (snapState_ == -1) {
            snapState_ = scaleX_ >= loX + 0.1f * std::max(fx, fy) ? 2 : 1;
            if (snapState_ == 1) {
                const bool alongX = fx > fy;
                const float view = alongX ? vw : vh;
                const float d = alongX ? cw * scaleX_ : ch * scaleY_;
                const float t = alongX ? translation_.x : translation_.y;
                float& coordinate = alongX ? lastTapPos_.x : lastTapPos_.y;
                coordinate =
                    (view / 2 <= d / 2 + t) ? t * 4 * d / view : view - (view - (t + d)) * 4 * d / view;
            }
        }
        if (snapState_ == 1) {
            loX = loY = std::max(fx, fy);
        } else {
            hiX = loX;
            hiY = loY;
        }
        pivot_ = {lastTapPos_.x - translation_.x, lastTapPos_.y - translation_.y};
    }
    const bool fingerActivity = down || moved;
    float energy = 0;
    auto spring = [&](float& scale, float before, float lo, float hi) {
        if (scale < lo) {
            const float s = fingerActivity ? (before - scale) * (1 - damping_) : (lo - scale) * damping_;
            if (rubberBand_ || s > 0) {
                scale += s;
            }
            energy += (lo - scale) * (lo - scale);
        } else if (scale > hi) {
            const float s = fingerActivity ? (before - scale) * (1 - damping_) : (hi - scale) * damping_;
            if (rubberBand_ || s < 0) {
                scale += s;
            }
            energy += (hi - scale) * (hi - scale);
        }
    };
    const float scaleXLimited = scaleX_, scaleYLimited = scaleY_;
    spring(scaleX_, scaleXBefore, loX, hiX);
    spring(scaleY_, scaleYBefore, loY, hiY);
    if (mode_ != 2 && scaleY_ != scaleX_) {
        scaleY_ = scaleX_;
    }
    // The pivot keeps its content point while the limits change the scale.
    if (scaleXLimited != 0 && scaleYLimited != 0 && (scaleX_ != scaleXLimited || scaleY_ != scaleYLimited)) {
        const math::vec2 pivotView{pivot_.x + translation_.x, pivot_.y + translation_.y};
        pivot_ = {pivot_.x * scaleX_ / scaleXLimited, pivot_.y * scaleY_ / scaleYLimited};
        translation_ = {pivotView.x - pivot_.x, pivotView.y - pivot_.y};
    }
    if (energy == 0) {
        snapState_ = 0;
    }
    if (energy > 0.001f) {
        animating_ = true;
    }
    if (!touchIsNormal(scaleX_) || !touchIsNormal(scaleY_)) {
        scaleX_ = scaleXBefore;
        scaleY_ = scaleYBefore;
        translation_ = translationBefore;
    }
    // Edge spring.
    bool edgeActed = false;
    if (mode_ != 0 && alignment_ != 0 && scaleX_ == scaleXBefore && scaleY_ == scaleYBefore) {
        const math::vec2 shown = displayedContentSize();
        auto edge = [&](float& t, float before, float view, float d, uint32_t low, uint32_t high) {
            float correction = 0;
            if (d < view) {
                if (alignment_ == kAlignCentre) {
                    return;
                }
                float wanted = (view - d) / 2;
                if (alignment_ & high) {
                    wanted = view - d;
                } else if (alignment_ & low) {
                    wanted = 0;
                }
                correction = fingerActivity ? 0 : (wanted - t) * damping_;
            } else {
                const float lead = t > 0.001f ? t : 0;
                const float trail = (t + d < view - 0.001f) ? t + d - view : 0;
                if (lead == 0 && trail == 0) {
                    return;
                }
                const float overshoot = (lead != 0 && trail != 0) ? (lead + trail) / 2 : lead + trail;
                correction = fingerActivity ? (before - t) * (1 - damping_) : -damping_ * overshoot;
            }
            t += correction;
            if (correction * correction > 0.01f) {
                animating_ = true;
            }
            edgeActed = edgeActed || correction != 0;
        };
        edge(translation_.x, translationBefore.x, vw, shown.x, kAlignLeft, kAlignRight);
        edge(translation_.y, translationBefore.y, vh, shown.y, kAlignTop, kAlignBottom);
    }
    for (Slot& slot : slots_) {
        if (slot.state == kTouchUp) {
            slot.state = 0;
            slot.hold = false;
        }
        slot.previous = slot.position;
    }
    if (down || (edgeActed && moved)) {
        slots_[0].hold = true;
        slots_[1].hold = true;
    }
}

bool TouchTransform::zoomAt(math::vec2 point, float factor) {
    const float target = factor * scaleX_;
    const float fit = std::min(viewSize_.y / contentSize_.y, viewSize_.x / contentSize_.x);
    float s = target;
    if (target < fit) {
        if (!rubberBand_) {
            if (factor <= 1) {
                return false;
            }
        } else {
            s = fit;
        }
    } else {
        const float limit = (fit + 1) * maxZoomFactor_;
        if (target > limit) {
            if (!rubberBand_) {
                return true;
            }
            s = limit;
        }
    }
    if (!(scaleX_ > 0) || !(scaleY_ > 0)) {
        return false;
    }
    const float gx = s / scaleX_, gy = s / scaleY_;
    translation_ = {point.x - (point.x - translation_.x) * gx, point.y - (point.y - translation_.y) * gy};
    scaleX_ = s;
    scaleY_ = s;
    pivot_ = {viewSize_.x / 2 - translation_.x, viewSize_.y / 2 - translation_.y};
    snapState_ = 0;
    return factor > 1;
}

void TouchTransform::zoomToRect(math::vec2 p, math::vec2 s, bool centre) {
    if (!(s.x > 0) || !(s.y > 0)) {
        return;
    }
    reset();
    const float cw = contentSize_.x, ch = contentSize_.y, vw = viewSize_.x, vh = viewSize_.y;
    if (mode_ == 1) {
        const float h = s.x * ch / cw;
        p.y -= (h - s.y) / 2;
        s.y = h;
    }
    float sx = vw / s.x, sy = vh / s.y;
    const float rx = vw / cw, ry = vh / ch;
    if (mode_ == 1) {
        const float cap = (std::min(rx, ry) + 1) * maxZoomFactor_;
        sx = std::min(sx, cap);
        sy = sx;
    } else {
        sx = std::min(sx, (rx + 1) * maxZoomFactor_);
        sy = std::min(sy, (ry + 1) * maxZoomFactor_);
    }
    const float v = vh / sy;
    if (centre) {
        const float shifted = p.y - (v - s.y) / 2;
        if (shifted >= 0 && shifted + v <= ch) {
            p.y = shifted;
        }
    }
    p.x = std::clamp(p.x, 0.0f, std::max(0.0f, cw - s.x));
    p.y = std::clamp(p.y, 0.0f, std::max(0.0f, ch - v));
    scaleX_ = sx;
    scaleY_ = sy;
    rotation_[0] = 1;
    rotation_[1] = 0;
    rotation_[2] = 0;
    rotation_[3] = 1;
    translation_ = {-p.x * sx, -p.y * sy};
    pivot_ = {vw / 2 - translation_.x, vh / 2 - translation_.y};
}

// ---- region-of-interest adaptor

RegionOfInterestZoom::RegionOfInterestZoom()
    : regionRect_{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN}, viewRect_{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN} {
    setAlignment(kAlignRight);
    setDamping(0.45f);
    reset();
}

bool RegionOfInterestZoom::handleEvent(TouchTransformInput& event) {
    const math::vec2 origin{viewRect_[0] < FLT_MAX ? viewRect_[0] : 0,
                            viewRect_[1] < FLT_MAX ? viewRect_[1] : 0};
    int kind = 0;
    switch (event.kind) {
    case 2:
        kind = kTouchDown;
        break;
    case 3:
        kind = kTouchUp;
        break;
    case 4:
        kind = kTouchMoved;
        break;
    case 6:
        kind = kTouchCancelled;
        break;
    case 8:
        if (event.fromPinch || event.count == 0) {
            return false;
        }
        zoomAt({event.pointers[0].x - origin.x, event.pointers[0].y - origin.y}, 1 + 0.3f * event.wheelDelta);
        event.handled = true;
        return true;
    default:
        return false;
    }
    for (uint32_t i = 0; i < event.count && i < 5; ++i) {
        touch(event.pointers[i].id, {event.pointers[i].x - origin.x, event.pointers[i].y - origin.y}, kind);
    }
    event.handled = true;
    return true;
}

void RegionOfInterestZoom::update(float frameTime, const float* pending) {
    TouchTransform::update(0.1f * frameTime);
    reportRegion(pending);
}

void RegionOfInterestZoom::setViewRect(float x, float y, float width, float height) {
    setViewSize({width, height}, true, true);
    viewRect_[0] = x;
    viewRect_[1] = y;
    viewRect_[2] = x + width;
    viewRect_[3] = y + height;
}

void RegionOfInterestZoom::setContentSize(float width, float height, bool resetAfter) {
    TouchTransform::setContentSize({width, height});
    if (resetAfter) {
        reset();
    }
}

bool RegionOfInterestZoom::zoomToRect(float x, float y, float width, float height) {
    if (x == 0 && y == 0 && width == 1 && height == 1) {
        reset();
        return true;
    }
    TouchTransform::zoomToRect({x * contentSize_.x, y * contentSize_.y},
                               {width * contentSize_.x, height * contentSize_.y}, true);
    return true;
}

void RegionOfInterestZoom::setAlignmentFromSigns(int h, int v, bool fillOn) {
    const uint32_t horizontal = h < 0 ? kAlignLeft : (h == 0 ? kAlignCentre : kAlignRight);
    const uint32_t vertical = v < 0 ? kAlignTop : (v == 0 ? kAlignCentre : kAlignBottom);
    setAlignment(horizontal | vertical);
    setFill(fillOn);
}

int RegionOfInterestZoom::verticalAlignment() const {
    if (alignment_ & kAlignTop) {
        return -1;
    }
    return (alignment_ & kAlignBottom) ? 1 : 0;
}

void RegionOfInterestZoom::setRegionCallback(RegionOfInterestCallback callback, void* user) {
    callback_ = callback;
    callbackUser_ = user;
}

void RegionOfInterestZoom::reportRegion(const float* pending) {
    if (!valid_) {
        return;
    }
    const float vw = viewSize_.x, vh = viewSize_.y, cw = contentSize_.x, ch = contentSize_.y;
    math::vec2 corners[4];
    contentCorners(corners);
    const math::vec2 shown = displayedContentSize();
    float rect[4] = {corners[0].x, corners[0].y, corners[3].x, corners[3].y};
    RegionOfInterestReport report;
    if (shown.x > vw && shown.y > vh) {
        float rw, rh;
        if (vw / vh <= cw / ch) {
            rh = vh;
            rw = vh * cw / ch;
            report.zoom = vh / shown.y;
        } else {
            rw = vw;
            rh = vw * ch / cw;
            report.zoom = vw / shown.x;
        }
        float left = (vw - rw) / 2, top = (vh - rh) / 2;
        left = std::clamp(left, corners[0].x, corners[0].x + shown.x - rw);
        top = std::clamp(top, corners[0].y, corners[0].y + shown.y - rh);
        rect[0] = left;
        rect[1] = top;
        rect[2] = left + rw;
        rect[3] = top + rh;
        report.centreX = std::clamp((vw / shown.x) * 0.5f - corners[0].x / shown.x, 0.0f, 1.0f);
        report.centreY = std::clamp((vh / shown.y) * 0.5f - corners[0].y / shown.y, 0.0f, 1.0f);
        regionActive_ = true;
    } else {
        regionActive_ = !isAtRest() && (shown.x > vw || shown.y > vh);
    }
    if (pending != nullptr && pending[2] > 0 && regionActive_ && pending[2] != report.zoom &&
        pending[3] != report.zoom) {
        const float dx = (pending[0] - report.centreX) * shown.x;
        const float dy = (pending[1] - report.centreY) * shown.y;
        const float gx = (pending[2] - report.zoom) * shown.x / 2;
        const float gy = (pending[3] - report.zoom) * shown.y / 2;
        rect[0] += dx - gx;
        rect[2] += dx + gx;
        rect[1] += dy - gy;
        rect[3] += dy + gy;
    }
    const bool taken = callback_ != nullptr ? callback_(callbackUser_, report) : true;
    if (!taken) {
        rect[0] = corners[0].x;
        rect[1] = corners[0].y;
        rect[2] = corners[3].x;
        rect[3] = corners[3].y;
    }
    for (int i = 0; i < 4; ++i) {
        regionRect_[i] = rect[i];
    }
}

} // namespace ui
