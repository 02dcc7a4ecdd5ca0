#include "ui/orbit_camera_controller.h"

#include "gfx/render_scene.h"
#include "math/mat4.h"
#include "math/vector.h"
#include "ui/event.h"

#include <algorithm>
#include <numbers>

namespace ui {

namespace {

constexpr float kOrbitFieldOfView = std::numbers::pi_v<float> / 3.0f;
constexpr float kOrbitNear = 1.0f;
constexpr float kOrbitFar = 10000.0f;
constexpr float kOrbitRotatePerPoint = 0.001f;
constexpr float kOrbitPanPerPoint = 0.01f;
constexpr float kOrbitFastPanPerPoint = 0.1f;
constexpr float kOrbitDistancePerWheelUnit = 3.0f;
constexpr float kOrbitKeySpeed = 1.0f;
constexpr float kOrbitFastKeySpeed = 10.0f;
constexpr math::vec3 kOrbitUp{0, 0, 1};

// Axis i (0 x, 1 y, 2 z) of the camera in world space: the i-th basis vector of the camera matrix.
math::vec3 orbitCameraAxis(const math::mat4& camera, int i) {
    return {camera.m[i * 4], camera.m[i * 4 + 1], camera.m[i * 4 + 2]};
}

math::vec3 orbitAdd(const math::vec3& a, const math::vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

math::vec3 orbitScaled(const math::vec3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

math::vec3 orbitRotated(const math::mat4& rotation, const math::vec3& v) {
    const math::vec4 r = math::mat4Transform(rotation, {v.x, v.y, v.z, 0.0f});
    return {r.x, r.y, r.z};
}

} // namespace

void OrbitCameraController::setOrbit(const math::vec3& target, const math::vec3& direction, float distance,
                                     gfx::RenderView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    target_ = target;
    math::vec3Normalize(direction_, direction);
    distance_ = std::clamp(distance, kMinDistance, kMaxDistance);
    applyOrbit(view);
}

void OrbitCameraController::applyOrbit(gfx::RenderView* view) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view == nullptr) {
        return;
    }
    const math::vec3 eye = orbitAdd(target_, orbitScaled(direction_, -distance_));
    math::mat4 lookAt;
    math::mat4LookAt(lookAt, eye, target_, kOrbitUp);
    view->setViewMatrix(lookAt);
}

bool OrbitCameraController::handlePointerDown(const UIEvent&, const math::vec4&, gfx::RenderView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view != nullptr) {
        savedCamera_ = view->getCameraMatrix();
    }
    pan_ = {0, 0, 0};
    yaw_ = 0;
    pitch_ = 0;
    savedTarget_ = target_;
    savedDirection_ = direction_;
    savedDistance_ = distance_;
    return true;
}

bool OrbitCameraController::handlePointerMove(const UIEvent& event, const math::vec4& rect,
                                              gfx::RenderView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (event.pointer.pointerCount == 0) {
        return false;
    }
    const UIPointerEntry& pointer = event.firstPointer();
    const float dx = static_cast<float>(pointer.x - pointer.prevX);
    const float dy = static_cast<float>(pointer.y - pointer.prevY);
    const float width = rect.z - rect.x;
    const float height = rect.w - rect.y;
    if (view != nullptr && width > 0 && height > 0) {
        math::mat4 projection;
        math::mat4Perspective(projection, kOrbitFieldOfView, width / height, kOrbitNear, kOrbitFar);
        view->setProjectionMatrix(projection);
    }
    if ((event.pointer.buttons & kPointerButtonSecondary) != 0) {
        pan(dx, dy, (event.pointer.modifiers & kModifierShift) != 0);
    } else {
        rotate(dx, dy, view);
    }
    applyOrbit(view);
    return true;
}

void OrbitCameraController::pan(float dx, float dy, bool fast) {
    math::vec3 right;
    math::vec3 up;
    math::vec3Normalize(right, orbitCameraAxis(savedCamera_, 0));
    math::vec3Normalize(up, orbitCameraAxis(savedCamera_, 1));
    const float factor = fast ? kOrbitFastPanPerPoint : kOrbitPanPerPoint;
    pan_ = orbitAdd(pan_, orbitScaled(orbitAdd(orbitScaled(right, -dx), orbitScaled(up, dy)), factor));
    target_ = orbitAdd(savedTarget_, pan_);
}

void OrbitCameraController::rotate(float dx, float dy, gfx::RenderView* view) {
    yaw_ -= dx * kOrbitRotatePerPoint;
    pitch_ += dy * kOrbitRotatePerPoint;
    math::vec3 right{1, 0, 0};
    if (view != nullptr) {
        math::vec3Normalize(right, orbitCameraAxis(view->getCameraMatrix(), 0));
    }
    math::mat4 yawRotation;
    math::mat4 pitchRotation;
    math::mat4RotationAxisAngle(yawRotation, yaw_, kOrbitUp);
    math::mat4RotationAxisAngle(pitchRotation, pitch_, orbitScaled(right, -1.0f));
    direction_ = orbitRotated(pitchRotation, orbitRotated(yawRotation, savedDirection_));
}

bool OrbitCameraController::handleScroll(const UIEvent& event, const math::vec4& rect,
                                         gfx::RenderView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (event.type != UET_Wheel) {
        return false;
    }
    const float x = static_cast<float>(event.wheel.x);
    const float y = static_cast<float>(event.wheel.y);
    if (x < rect.x || x > rect.z || y < rect.y || y > rect.w) {
        return false;
    }
    distance_ =
        std::clamp(distance_ - event.wheel.deltaY * kOrbitDistancePerWheelUnit, kMinDistance, kMaxDistance);
    applyOrbit(view);
    return true;
}

bool OrbitCameraController::handleKey(const UIEvent& event, bool pressed, const math::vec4&,
                                      gfx::RenderView*) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float speed = (event.key.modifiers & kModifierShift) != 0 ? kOrbitFastKeySpeed : kOrbitKeySpeed;
    const float value = pressed ? speed : 0.0f;
    switch (event.key.keyCode) {
    case UIKeyCode::Left:
        velocity_.x = -value;
        break;
    case UIKeyCode::Right:
        velocity_.x = value;
        break;
    case UIKeyCode::Up:
        velocity_.z = -value;
        break;
    case UIKeyCode::Down:
        velocity_.z = value;
        break;
    default:
        break;
    }
    return false;
}

void OrbitCameraController::update(std::uint32_t elapsedMs, std::uint64_t, gfx::RenderView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view == nullptr) {
        return;
    }
    const math::mat4& camera = view->getCameraMatrix();
    const math::vec3 motion = orbitAdd(orbitAdd(orbitScaled(orbitCameraAxis(camera, 0), velocity_.x),
                                                orbitScaled(orbitCameraAxis(camera, 1), velocity_.y)),
                                       orbitScaled(orbitCameraAxis(camera, 2), velocity_.z));
    target_ = orbitAdd(target_, orbitScaled(motion, static_cast<float>(elapsedMs) / 1000.0f));
    applyOrbit(view);
}

} // namespace ui
