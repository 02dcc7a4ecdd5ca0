#pragma once
// The camera view's rays from the solved camera: the picture fills a view of the given size, and a view
// point's world ray is the camera model's ray through that picture point, lens included, in the camera
// model's world frame (the one the verification positions are kept in). Main thread only.

#include "calibration/ca_kernel_result.h"
#include "sys/thread_checker.h"
#include "tools/ca_camera_view_mode.h"
#include "video/camera_model.h"

#include <cstdint>
#include <memory>

class CaCameraModelView final : public CaCameraRenderView {
public:
    CaCameraModelView();

    // Takes the camera of a result whose perspective is solved, with its ground the camera height below the
    // camera (the model's frame puts the camera at the origin); any other result leaves the view without a
    // camera (no rays).
    void setResult(const CaKernelResult& result);
    // View pixels the picture fills; a size that is not above 0 gives no rays.
    void setViewSize(float width, float height);
    // Another ground than the result's (a floor above the ground, say).
    void setGroundReference(uint32_t mode, float height);

    bool hasCamera() const { return hasCamera_; }
    const video::CameraModel& model() const { return *model_; }

    bool worldRay(int32_t x, int32_t y, math::vec3* origin, math::vec3* direction) const override;
    uint32_t groundReferenceMode() const override { return groundMode_; }
    float referenceHeight() const override { return referenceHeight_; }

private:
    // The lens tables make the model large: on the heap.
    std::unique_ptr<video::CameraModel> model_;
    bool hasCamera_ = false;
    float width_ = 0;
    float height_ = 0;
    uint32_t groundMode_ = GroundAtZero;
    float referenceHeight_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
