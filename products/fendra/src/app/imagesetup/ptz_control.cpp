#include "imagesetup/ptz_control.h"

#include "math/mat4.h"
#include "math/vector.h"
#include "video/video_frame.h"
#include "voqplus/client.h"
#include "voqplus/stream.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kPtzStepSize = 0.25f;
constexpr double kPtzTwoPi = 2 * std::numbers::pi;
constexpr float kPtzPi = std::numbers::pi_v<float>;
// Flag of the position builder: zoom unchanged (sent as zoom 0 with flag octet 0x01).
constexpr uint8_t kPtzKeepZoom = 0x04;

} // namespace

float PtzControl::speedCurve(float w) {
    if (w == 0) {
        return 0;
    }
    const float magnitude = (w * w + 0.078f) / 1.078f;
    return w > 0 ? magnitude : -magnitude;
}

void PtzControl::onPadMoved(float x, float y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    video::buildIbrelPtzSpeedCommand(buffer_, speedCurve(x), -speedCurve(y), 0);
    pendingRequest_ = video::kIbrelRequestCode;
}

void PtzControl::onZoomMoved(float v) {
    KV_ASSERT_OWNER_THREAD(thread_);
    video::buildIbrelPtzSpeedCommand(buffer_, 0, 0, -speedCurve(v));
    pendingRequest_ = video::kIbrelRequestCode;
}

void PtzControl::onStep(int zone) {
    KV_ASSERT_OWNER_THREAD(thread_);
    float pan = 0;
    float tilt = 0;
    float zoom = 0;
    switch (zone) {
    case 1:
        pan = -kPtzStepSize;
        break;
    case 2:
        pan = kPtzStepSize;
        break;
    case 3:
        tilt = kPtzStepSize;
        break;
    case 4:
        tilt = -kPtzStepSize;
        break;
    case 5:
        zoom = kPtzStepSize;
        break;
    case 6:
        zoom = -kPtzStepSize;
        break;
    default:
        return;
    }
    video::buildIbrelPtzStepCommand(buffer_, pan, tilt, zoom);
    pendingRequest_ = video::kIbrelRequestCode;
}

void PtzControl::onWheel(float delta) {
    KV_ASSERT_OWNER_THREAD(thread_);
    video::buildIbrelPtzStepCommand(buffer_, 0, 0, delta > 0 ? 1.0f : -1.0f);
    pendingRequest_ = video::kIbrelRequestCode;
}

void PtzControl::readFrame(const video::VideoFrame& frame, TapView& view) {
    const video::FrameMetadataHeader& meta = frame.metadata.header;
    view.hasPosition = (meta.flags & video::FrameMetadataHeader::FlagPanTilt) != 0;
    if (view.hasPosition) {
        view.pan = meta.pan;
        view.tilt = meta.tilt;
    }
    const float height = meta.values128[1];
    const float focal = meta.values128[2];
    view.hasLens = (meta.flags & video::FrameMetadataHeader::Flag128) != 0 && height > 0 && focal > 0 &&
                   frame.width > 0 && frame.height > 0;
    if (view.hasLens) {
        view.fieldOfView = 2 * std::atan(height / (2 * focal));
        view.width = frame.width;
        view.height = frame.height;
    }
}

void PtzControl::tapTarget(float a, float b, const TapView& view, float& pan, float& tilt) {
    float s = 1;
    switch (view.mode) {
    case 4:
        a = 1 - a;
        b = 1 - b;
        s = -1;
        break;
    case 5:
        b = 1 - b;
        s = -1;
        break;
    case 1:
        a = 1 - a;
        break;
    default:
        break;
    }
    math::mat4 projection;
    math::mat4Perspective(projection, view.fieldOfView, view.width / view.height, 0.1f, 10.0f);
    math::mat4 inverse;
    math::mat4Inverse(inverse, projection);
    math::mat4 rotY;
    math::mat4 rotX;
    math::mat4 rotation;
    math::mat4RotationY(rotY, view.pan);
    math::mat4RotationX(rotX, view.tilt);
    math::mat4Multiply(rotation, rotY, rotX);
    math::mat4 m;
    math::mat4Multiply(m, rotation, inverse);
    const math::vec4 p = math::mat4Transform(m, {2 * a - 1, 1 - 2 * b, 1, 1});
    math::vec3 d;
    math::vec3Normalize(d, {p.x, p.y, p.z});
    math::mat4 v;
    math::mat4LookAt(v, {0, 0, 0}, d, {0, s, 0});
    if (v.at(2, 1) > 0.999f) {
        tilt = -kPtzPi / 2;
        pan = std::atan2(v.at(0, 2), v.at(0, 0));
    } else if (v.at(2, 1) < -0.999f) {
        tilt = kPtzPi / 2;
        pan = std::atan2(v.at(0, 2), v.at(0, 0));
    } else {
        tilt = -std::asin(v.at(2, 1));
        pan = std::atan2(-v.at(2, 0), v.at(2, 2));
    }
    pan = -pan;
    // The camera's own orientation decides the turn, as the camera last published it.
    if (view.orientationKind != 2) {
        pan = static_cast<float>(std::fmod(kPtzTwoPi - pan, kPtzTwoPi));
        tilt = -tilt;
    }
}

void PtzControl::onTap(float a, float b, const TapView& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view.hasPosition && view.hasLens && view.height > 0 && view.width > 0) {
        float pan = 0;
        float tilt = 0;
        tapTarget(a, b, view, pan, tilt);
        video::buildIbrelPtzPositionCommand(buffer_, pan, tilt, 0, kPtzKeepZoom);
    } else {
        video::buildIbrelPtzPointCommand(buffer_, a, b);
    }
    pendingRequest_ = video::kIbrelRequestCode;
}

void PtzControl::sendNow() {
    if (client_ == nullptr) {
        return;
    }
    voqplus::VoqOutputStream payload;
    payload.write(buffer_.data(), buffer_.size());
    client_->sendRequest(0, video::kIbrelRequestCode, payload, voqplus::noResponse());
}

bool PtzControl::update(uint64_t nowMs) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (client_ == nullptr || pendingRequest_ == 0 || (sentOnce_ && nowMs - lastSend_ <= kSendIntervalMs)) {
        return false;
    }
    sendNow();
    lastSend_ = nowMs;
    sentOnce_ = true;
    pendingRequest_ = 0;
    return true;
}

void PtzControl::activate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    pendingRequest_ = 0;
    if (client_ == nullptr) {
        return;
    }
    video::buildIbrelPtzSpeedCommand(buffer_, 0, 0, 0);
    sendNow();
    pendingRequest_ = video::kIbrelRequestCode;
}

void PtzControl::deactivate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    pendingRequest_ = 0;
    if (client_ == nullptr) {
        return;
    }
    video::buildIbrelPtzSpeedCommand(buffer_, 0, 0, 0);
    sendNow();
}
