#include "tools/ca_camera_model_view.h"

#include <cmath>

CaCameraModelView::CaCameraModelView() : model_(std::make_unique<video::CameraModel>()) {}

void CaCameraModelView::setResult(const CaKernelResult& result) {
    KV_ASSERT_OWNER_THREAD(thread_);
    hasCamera_ = (result.flags & kCaFlagsCompletePerspective) == kCaFlagsCompletePerspective;
    if (hasCamera_) {
        // The model stands the camera at the origin: its ground lies its height below.
        CaKernelResult::buildCameraModel(result, *model_);
        groundMode_ = GroundBelowCamera;
        referenceHeight_ = result.height;
    }
}

void CaCameraModelView::setViewSize(float width, float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    width_ = width;
    height_ = height;
}

void CaCameraModelView::setGroundReference(uint32_t mode, float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    groundMode_ = mode;
    referenceHeight_ = height;
}

bool CaCameraModelView::worldRay(int32_t x, int32_t y, math::vec3* origin, math::vec3* direction) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!hasCamera_ || !(width_ > 0.0f) || !(height_ > 0.0f)) {
        return false;
    }
    const math::vec2 picture = {static_cast<float>(x) / width_, static_cast<float>(y) / height_};
    const gfx::Ray ray = video::CameraModel::imagePointToRay(*model_, picture, true);
    if (!std::isfinite(ray.direction.x) || !std::isfinite(ray.direction.y) ||
        !std::isfinite(ray.direction.z)) {
        return false;
    }
    *origin = ray.origin;
    *direction = ray.direction;
    return true;
}
