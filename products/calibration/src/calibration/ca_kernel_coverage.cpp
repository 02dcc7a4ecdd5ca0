#include "calibration/ca_convex_hull.h"
#include "calibration/ca_kernel.h"
#include "math/mat4.h"
#include "utils/memory.h"
#include "video/camera_model.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Drops the points that are not finite, keeping the order of the others; returns how many are left.
int32_t caCoverageKeepFinite(CaPoint* points, int32_t count) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) {
            points[kept++] = points[i];
        }
    }
    return kept;
}

} // namespace

void CaKernel::computeCoverage(CaKernelResult& result) {
    if ((result.flags & kCaFlagsPerspectiveBasis) != kCaFlagsPerspectiveBasis) {
        return;
    }
    utils::IHeap* heap = utils::defaultHeap();
    void* modelMemory = heap->allocate(sizeof(video::CameraModel), alignof(video::CameraModel));
    if (modelMemory == nullptr) {
        return;
    }
    auto* model = new (modelMemory) video::CameraModel{};
    CaKernelResult::buildCameraModel(result, *model);
    const CaElementSet& elements = result.input.elements;
    const CaKernelParameterSnapshot& verification = result.input.verification;
    const uint32_t angles = std::min(elements.angleCount, kCaElementCapacity);
    const uint32_t grounds = std::min(elements.groundLineCount, kCaElementCapacity);
    const uint32_t verticals = std::min(elements.verticalLineCount, kCaElementCapacity);
    const uint32_t positions = std::min(verification.positionCount, kCaVerificationCapacity);
    const uint32_t capacity = 3 * angles + 2 * grounds + verticals + positions;
    auto* points =
        capacity > 0 ? static_cast<CaPoint*>(heap->allocate(capacity * sizeof(CaPoint), 8)) : nullptr;
    int32_t count = 0;
    if (points != nullptr) {
        for (uint32_t i = 0; i < angles; ++i) {
            const CaAngleElement& a = elements.angles[i];
            points[count++] = {a.x0, a.y0};
            points[count++] = {a.x1, a.y1};
            points[count++] = {a.x2, a.y2};
        }
        for (uint32_t i = 0; i < grounds; ++i) {
            points[count++] = {elements.groundLines[i].x0, elements.groundLines[i].y0};
            points[count++] = {elements.groundLines[i].x1, elements.groundLines[i].y1};
        }
        for (uint32_t i = 0; i < verticals; ++i) {
            points[count++] = {elements.verticalLines[i].x0, elements.verticalLines[i].y0};
        }
        for (uint32_t i = 0; i < positions; ++i) {
            // A position behind the camera, at the camera itself or not a number has no picture point.
            const CaVerificationPosition& p = verification.positions[i];
            math::vec2 image = {0, 0};
            if (video::CameraModel::projectPoint(*model, {p.x, p.y, p.z}, math::mat4IdentityRef(), image,
                                                 false)) {
                points[count++] = {image.x, image.y};
            }
        }
        count = caCoverageKeepFinite(points, count);
        const int32_t size = convexHull2D(points, count);
        result.hullCount = static_cast<uint32_t>(std::min(size, static_cast<int32_t>(kCaHullCapacity)));
        std::copy(points, points + result.hullCount, result.hull);
        heap->dealloc(points);
    }
    model->~CameraModel();
    heap->dealloc(modelMemory);
}
