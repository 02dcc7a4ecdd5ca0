#include "video/view/video_view_ptz_states.h"

#include "math/mat4.h"
#include "math/vector.h"
#include "video/deencap/vca_frame.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"
#include "video/view/vca_display.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace video {
namespace {

constexpr float kViewPtzSpringStep = 4.0f;
constexpr float kViewPtzPi = 3.14159265358979f;
constexpr float kViewPtzTwoPi = 6.28318530717959f;
constexpr float kViewPtzSpeedDivisor = 160.0f;
constexpr float kViewPtzZoomBarWidth = 40.0f;
constexpr float kViewPtzZoomBarInset = 20.0f;
// Where the joystick rests: the middle of the pad (pad coordinates, 0 to 1).
constexpr float kViewPtzPadCentre = 0.5f;
// The knob's radius under a finger and under the mouse, and the ring's distance from the press point.
constexpr float kViewPtzTouchKnobRadius = 30.0f;
constexpr float kViewPtzMouseKnobRadius = 7.0f;
constexpr float kViewPtzRingDistance = 80.0f;
// The zoom of one mouse wheel step.
constexpr float kViewPtzWheelZoom = 10.0f;
// The joystick's fade: its time left when shown, after a reset, and its opacity at full.
constexpr float kViewPtzFadeShown = 1.0f;
constexpr float kViewPtzFadeAfterReset = 1.5f;
constexpr float kViewPtzJoystickAlpha = 0.45f;
// Half the height of the zoom bar's knob.
constexpr float kViewPtzZoomKnobHalf = 15.0f;
// The green and blue of the red of an active chevron and of a pressed zoom knob.
constexpr float kViewPtzActiveTint = 0.2627451f;

gfx::CanvasRect ptzCircle(math::vec2 centre, float radius) {
    return {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
}

} // namespace

void ViewSpring::step() {
    distance = std::fabs(target - value);
    velocity += (-stiffness * (value - target) - damping * velocity) * kViewPtzSpringStep;
    value += velocity * kViewPtzSpringStep;
}

void ViewSpring::jumpTo(float v) {
    target = v;
    value = v;
    velocity = 0;
    distance = 0;
}

// ---- joystick

VideoViewRelativeJoystickControlState::VideoViewRelativeJoystickControlState() {
    knobSpringX_.jumpTo(kViewPtzPadCentre);
    knobSpringY_.jumpTo(kViewPtzPadCentre);
}

void VideoViewRelativeJoystickControlState::resetJoystick() {
    needsReset_ = true;
    knobSpringX_ = ViewSpring{};
    knobSpringY_ = ViewSpring{};
    knobSpringX_.jumpTo(kViewPtzPadCentre);
    knobSpringY_.jumpTo(kViewPtzPadCentre);
    fadeTime_ = kViewPtzFadeShown;
    zoomSpring_.jumpTo(0);
    panSpeed_ = 0;
    tiltSpeed_ = 0;
    pressed_ = false;
    pressPoint_ = {kViewPtzPadCentre, kViewPtzPadCentre};
    hasJoystickPointer_ = false;
    hasZoomPointer_ = false;
}

void VideoViewRelativeJoystickControlState::attach(ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)set;
    resetJoystick();
}

void VideoViewRelativeJoystickControlState::setViewSize(math::vec2 size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    padRect_ = {0, 0, size.x, size.y};
    zoomBarRect_ = {size.x - kViewPtzZoomBarWidth, kViewPtzZoomBarInset, size.x,
                    size.y - kViewPtzZoomBarInset};
    resetJoystick();
}

void VideoViewRelativeJoystickControlState::setZoomSpeed(float speed) {
    KV_ASSERT_OWNER_THREAD(thread_);
    zoomSpring_.jumpTo(-speed);
}

void VideoViewRelativeJoystickControlState::setEnabled(bool on) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (on != enabled_) {
        resetJoystick();
    }
    enabled_ = on;
}

bool VideoViewRelativeJoystickControlState::handleEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)set;
    if (!enabled_) {
        return false;
    }
    event.handled = true;
    if (event.isTouch()) {
        for (uint32_t i = 0; i < event.pointerCount && i < kMaxViewEventPointers; ++i) {
            const VideoViewPointer& pointer = event.pointers[i];
            if (hasZoomPointer_ && pointer.id == zoomPointer_) {
                handleZoomPointer(pointer);
            } else if (hasJoystickPointer_ && pointer.id == joystickPointer_) {
                handleJoystickPointer(pointer);
            } else if (pointer.state == kViewPointerDown) {
                if (isInZoomBar(pointer.x, pointer.y)) {
                    zoomPointer_ = pointer.id;
                    hasZoomPointer_ = true;
                    handleZoomPointer(pointer);
                } else {
                    joystickPointer_ = pointer.id;
                    hasJoystickPointer_ = true;
                    handleJoystickPointer(pointer);
                }
            }
        }
        if (!hasZoomPointer_) {
            zoomSpring_.jumpTo(0);
        }
        if (!hasJoystickPointer_) {
            panSpeed_ = 0;
            tiltSpeed_ = 0;
        }
        knobRadius_ =
            event.deviceKind == kViewDeviceTouch ? kViewPtzTouchKnobRadius : kViewPtzMouseKnobRadius;
    } else if (event.kind == kViewEventMouse) {
        onPressed();
        zoomStep(event.wheel * kViewPtzWheelZoom);
        onReleased();
    }
    return event.handled;
}

void VideoViewRelativeJoystickControlState::handleJoystickPointer(const VideoViewPointer& pointer) {
    const float padWidth = padRect_.width();
    const float padHeight = padRect_.height();
    if (!(padWidth > 0) || !(padHeight > 0)) {
        return; // no pad yet: the view has no size
    }
    const float u = (pointer.x - padRect_.left) / padWidth;
    const float v = (pointer.y - padRect_.top) / padHeight;
    switch (pointer.state) {
    case kViewPointerDown:
        pressPoint_ = {u, v};
        pressed_ = true;
        fadeTime_ = kViewPtzFadeShown;
        knobSpringX_.jumpTo(u);
        knobSpringY_.jumpTo(v);
        needsReset_ = false;
        onPressed();
        break;
    case kViewPointerMoved:
        if (pressed_) {
            knobSpringX_.jumpTo(u);
            knobSpringY_.jumpTo(v);
            fadeTime_ = kViewPtzFadeShown;
            panSpeed_ = (u - pressPoint_.x) * padWidth / kViewPtzSpeedDivisor;
            tiltSpeed_ = -(v - pressPoint_.y) * padHeight / kViewPtzSpeedDivisor;
        }
        break;
    case kViewPointerUp:
    case kViewPointerCancelled:
        knobSpringX_.target = pressPoint_.x;
        knobSpringY_.target = pressPoint_.y;
        panSpeed_ = 0;
        tiltSpeed_ = 0;
        hasJoystickPointer_ = false;
        pressed_ = false;
        onReleased();
        break;
    default:
        break;
    }
}

void VideoViewRelativeJoystickControlState::handleZoomPointer(const VideoViewPointer& pointer) {
    switch (pointer.state) {
    case kViewPointerDown:
        onPressed();
        [[fallthrough]];
    case kViewPointerMoved: {
        const float half = zoomBarRect_.height() / 2;
        const float centre = (zoomBarRect_.top + zoomBarRect_.bottom) / 2;
        const float s = half > 0 ? std::clamp((pointer.y - centre) / half, -1.0f, 1.0f) : 0.0f;
        zoomSpring_.jumpTo(s);
        break;
    }
    case kViewPointerUp:
    case kViewPointerCancelled:
        hasZoomPointer_ = false;
        zoomSpring_.target = 0;
        onReleased();
        break;
    default:
        break;
    }
}

void VideoViewRelativeJoystickControlState::update(float seconds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!enabled_) {
        return;
    }
    knobSpringX_.step();
    knobSpringY_.step();
    zoomSpring_.step();
    if (needsReset_) {
        fadeTime_ = kViewPtzFadeAfterReset;
        pressed_ = false;
        knobSpringX_.jumpTo(kViewPtzPadCentre);
        knobSpringY_.jumpTo(kViewPtzPadCentre);
        pressPoint_ = {kViewPtzPadCentre, kViewPtzPadCentre};
        needsReset_ = false;
    }
    if (!pressed_) {
        fadeTime_ -= seconds;
    }
    sendMove(panSpeed_, tiltSpeed_, -zoomSpring_.target, true);
}

int VideoViewRelativeJoystickControlState::draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info.instanceSet != nullptr && info.instanceSet->size() == 1) {
        const ViewRect picture = info.instanceSet->at(0)->getPictureRect();
        padRect_ = picture;
        zoomBarRect_ = {picture.right - kViewPtzZoomBarWidth, picture.top + kViewPtzZoomBarInset,
                        picture.right, picture.bottom - kViewPtzZoomBarInset};
    }
    const math::vec2 origin{padRect_.left, padRect_.top};
    const math::vec2 size{padRect_.width(), padRect_.height()};
    const math::vec2 knob{origin.x + size.x * knobSpringX_.value, origin.y + size.y * knobSpringY_.value};
    const math::vec2 press{origin.x + size.x * pressPoint_.x, origin.y + size.y * pressPoint_.y};
    if (drawStyle_ != nullptr && canvas != nullptr) {
        drawStyle_->drawJoystick(canvas, std::min(kViewPtzFadeShown, fadeTime_) * kViewPtzJoystickAlpha,
                                 press, knob, knobRadius_, kViewPtzRingDistance);
        if (zoomBarShown_) {
            drawStyle_->drawZoomBar(canvas, 1.0f, zoomSpring_.value, kViewPtzZoomKnobHalf, zoomBarRect_,
                                    hasZoomPointer_);
        }
    }
    return (fadeTime_ != kViewPtzFadeShown || pressed_) ? 1 : 0;
}

// ---- relative PTZ

void VideoViewRelativePTZControlState::sendMove(float panSpeed, float tiltSpeed, float zoomSpeed,
                                                bool skipRepeats) {
    if (video() != nullptr) {
        video()->ptzMoveContinuous(panSpeed, tiltSpeed, zoomSpeed, skipRepeats);
    }
}

void VideoViewRelativePTZControlState::zoomStep(float amount) {
    if (video() != nullptr) {
        video()->ptzStep(0, 0, amount);
    }
}

void VideoViewRelativePTZControlState::setEnabled(bool on) {
    const bool changed = on != enabled();
    VideoViewRelativeJoystickControlState::setEnabled(on);
    if (changed && video() != nullptr) {
        video()->ptzMoveContinuous(0, 0, 0, false);
    }
}

void VideoViewRelativePTZControlStateDrawStyleDefault::drawJoystick(gfx::ICanvas* canvas, float alpha,
                                                                    math::vec2 press, math::vec2 knob,
                                                                    float knobRadius, float ringDistance) {
    if (!(alpha > 0)) {
        return;
    }
    const gfx::CanvasColor white{1, 1, 1, alpha};
    const gfx::CanvasColor red{1, kViewPtzActiveTint, kViewPtzActiveTint, alpha};
    canvas->strokeEllipse(ptzCircle(press, ringDistance - 10), white, 1);
    canvas->drawEllipse(ptzCircle(knob, knobRadius), gfx::CanvasColor{1, 1, 1, alpha / 2},
                        gfx::CanvasColor{0, 0, 0, alpha}, 1);
    struct Chevron {
        math::vec2 offset;
        math::vec2 points[3];
        bool active;
    };
    const Chevron chevrons[4] = {
        {{0, -ringDistance}, {{-10, 0}, {0, -10}, {10, 0}}, knob.y < press.y},
        {{ringDistance, 0}, {{0, -10}, {10, 0}, {0, 10}}, knob.x > press.x},
        {{0, ringDistance}, {{-10, 0}, {0, 10}, {10, 0}}, knob.y > press.y},
        {{-ringDistance, 0}, {{0, -10}, {-10, 0}, {0, 10}}, knob.x < press.x},
    };
    for (const Chevron& c : chevrons) {
        math::vec2 line[3];
        for (int i = 0; i < 3; ++i) {
            line[i] = {press.x + c.offset.x + c.points[i].x, press.y + c.offset.y + c.points[i].y};
        }
        canvas->drawPolyline(line, 3, 1, c.active ? red : white);
    }
}

void VideoViewRelativePTZControlStateDrawStyleDefault::drawZoomBar(gfx::ICanvas* canvas, float alpha,
                                                                   float zoomValue, float half,
                                                                   const ViewRect& bar, bool pressed) {
    (void)alpha;
    const float x = (bar.left + bar.right) / 2;
    const float knobY = bar.top + (bar.bottom - bar.top) * (zoomValue + 1) / 2;
    const gfx::CanvasColor line{1, 1, 1, 0.5f};
    const gfx::CanvasColor shadow{0, 0, 0, 0.5f};
    const math::vec2 upper[2] = {{x, bar.top}, {x, knobY - half}};
    const math::vec2 lower[2] = {{x, knobY + half}, {x, bar.bottom}};
    for (const math::vec2* segment : {upper, lower}) {
        const math::vec2 shifted[2] = {{segment[0].x - 1, segment[0].y}, {segment[1].x - 1, segment[1].y}};
        canvas->drawPolyline(shifted, 2, 1, shadow);
        canvas->drawPolyline(segment, 2, 1, line);
    }
    const gfx::CanvasColor outline =
        pressed ? gfx::CanvasColor{1, kViewPtzActiveTint, kViewPtzActiveTint, 0.75f} : line;
    canvas->drawEllipse(ptzCircle({x, knobY}, half), outline, shadow, 1);
    if (pressed) {
        canvas->strokeEllipse(ptzCircle({x, knobY}, half + 3), outline, 1);
    }
}

// ---- PTZ state

bool VideoViewPTZState::framePosition(IVideo* video, PtzPosition& out) {
    if (video == nullptr) {
        return false;
    }
    auto frame = std::make_unique<VideoFrame>();
    if (!video->copyCurrentFrame(*frame) || (frame->flags & VFF_CameraPosition) == 0) {
        return false;
    }
    out = {frame->cameraPosition[0], frame->cameraPosition[1], frame->cameraPosition[2]};
    return true;
}

void VideoViewPTZState::setEnabled(bool on) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (on != enabled_) {
        touchedInstance_ = nullptr;
    }
    enabled_ = on;
}

void VideoViewPTZState::attach(ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)set;
    if (video() != nullptr) {
        framePosition(video(), position_);
    }
    touchedInstance_ = nullptr;
    target_ = position_;
}

int VideoViewPTZState::draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)canvas;
    (void)info;
    framePosition(video(), position_);
    return 0;
}

math::vec2 VideoViewPTZState::toSourcePoint(math::vec2 point) const {
    if (touchedInstance_ == nullptr) {
        return point;
    }
    math::vec2 out{};
    touchedInstance_->viewToNormalized(&point, 1, &out);
    touchedInstance_->toSource(&out, 1, &out);
    return out;
}

bool VideoViewPTZState::objectAt(math::vec2 point, uint32_t& id) const {
    if (touchedInstance_ == nullptr || video() == nullptr) {
        return false;
    }
    auto record = std::make_unique<VcaFrame>();
    if (!video()->copyCurrentAnalytics(*record)) {
        return false;
    }
    record->objectCount = std::min(record->objectCount, VcaFrame::kMaxObjects);
    const math::vec2 source = toSourcePoint(point);
    const VcaObject* object = record->findObjectAt(source.x, source.y);
    if (object == nullptr) {
        return false;
    }
    id = object->id;
    return true;
}

bool VideoViewPTZState::handleEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!enabled_) {
        return event.handled;
    }
    if (!event.handled) {
        event.handled = consumeEvents_;
    }
    PtzPosition framePtz;
    if (!framePosition(video(), framePtz) || !event.hasPoint()) {
        return event.handled;
    }
    const math::vec2 point{event.pointers[0].x, event.pointers[0].y};
    if (event.kind == kViewEventTouchBegin) {
        touchedInstance_ = nullptr;
        for (size_t i = 0; set != nullptr && i < set->size(); ++i) {
            if (set->at(i)->getBounds().contains(point.x, point.y)) {
                touchedInstance_ = set->at(i);
                break;
            }
        }
    }
    if (event.kind != kViewEventTouchBegin && event.kind != kViewEventTouchEnd &&
        event.kind != kViewEventTouchMove) {
        return event.handled;
    }
    if (event.pointerCount == 1) {
        if (event.kind == kViewEventTouchBegin) {
            uint32_t id = 0;
            if (display_ != nullptr) {
                if (objectAt(point, id)) {
                    display_->selectObjects(&id, 1);
                } else {
                    display_->clearSelection();
                }
            }
            beginGesture(event, point);
        }
    } else if (video() != nullptr) {
        video()->ptzMoveAbsolute(0, 0, 0, true);
        startPoint_ = currentPoint_;
    }
    if (event.kind == kViewEventTouchEnd && display_ != nullptr) {
        display_->clearSelection();
    }
    return event.handled;
}

void VideoViewPTZState::beginGesture(VideoViewEvent& event, math::vec2 point) {
    startPoint_ = point;
    currentPoint_ = point;
    framePosition(video(), position_);
    target_ = position_;
    if (event.pointers[0].tapCount != 2) {
        return;
    }
    event.handled = true;
    uint32_t id = 0;
    if (objectAt(startPoint_, id)) {
        video()->ptzTrackObject(id);
    } else {
        centreOn(point);
    }
}

void VideoViewPTZState::centreOn(math::vec2 point) {
    auto frame = std::make_unique<VideoFrame>();
    if (video() == nullptr || !video()->copyCurrentFrame(*frame)) {
        return;
    }
    const math::vec2 uv = toSourcePoint(point);
    const FrameMetadataHeader& meta = frame->metadata.header;
    float pan = 0;
    float tilt = 0;
    float zoom = target_.zoom;
    const uint32_t perspective = FrameMetadataHeader::Flag128 | FrameMetadataHeader::FlagPanTilt;
    const float focal = meta.values128[2];
    if ((meta.flags & perspective) == perspective && focal > 0 && frame->width > 0 && frame->height > 0) {
        math::mat4 projection;
        math::mat4Perspective(projection, 2.0f * std::atan(meta.values128[1] / focal * 0.5f),
                              float(frame->width) / float(frame->height), 0.1f, 10.0f);
        math::mat4 rotationY, rotationX, rotation, inverse, combined;
        math::mat4RotationY(rotationY, meta.pan);
        math::mat4RotationX(rotationX, meta.tilt);
        math::mat4Multiply(rotation, rotationY, rotationX);
        math::mat4Inverse(inverse, projection);
        math::mat4Multiply(combined, rotation, inverse);
        const math::vec4 p = math::mat4Transform(combined, {2 * uv.x - 1, 1 - 2 * uv.y, 1, 1});
        math::vec3 d{};
        math::vec3Normalize(d, math::vec3{p.x, p.y, p.z});
        math::mat4 look;
        math::mat4LookAt(look, {0, 0, 0}, d, {0, 1, 0});
        auto t = [&](int i, int j) { return look.at(i, j); };
        if (t(2, 1) > 0.999f) {
            tilt = -kViewPtzPi / 2;
            pan = -std::atan2(t(0, 2), t(0, 0));
        } else if (t(2, 1) < -0.999f) {
            tilt = kViewPtzPi / 2;
            pan = -std::atan2(t(0, 2), t(0, 0));
        } else {
            tilt = -std::asin(t(2, 1));
            pan = -std::atan2(-t(2, 0), t(2, 2));
        }
    } else {
        const float w = frame->width;
        const float h = frame->height;
        const float f = position_.zoom;
        const float aspect =
            frame->pixelAspectY != 0 ? float(frame->pixelAspectX) / float(frame->pixelAspectY) : 1.0f;
        const PtzPosition p0{frame->cameraPosition[0], frame->cameraPosition[1], frame->cameraPosition[2]};
        zoom = p0.zoom;
        pan = p0.pan - std::atan2(w * uv.x - std::floor(w / 2), w * f);
        tilt = p0.tilt - std::atan2(h * uv.y - std::floor(h / 2), aspect * w * f);
    }
    if (!std::isfinite(pan) || !std::isfinite(tilt)) {
        return; // degenerate metadata: no defined direction to turn to
    }
    pan = std::fmod(pan + kViewPtzTwoPi, kViewPtzTwoPi);
    tilt = std::clamp(tilt, -kViewPtzPi / 2, kViewPtzPi / 2);
    // Option bytes (0, 0, 1): no request flags, zoom not kept by the camera, zoom left unchanged.
    video()->ptzMoveToPosition(pan, tilt, zoom, 0, false, true);
}

} // namespace video
