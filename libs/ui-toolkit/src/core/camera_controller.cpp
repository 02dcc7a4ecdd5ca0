#include "ui/camera_controller.h"

namespace ui {

bool CameraController::handlePointerDown(const UIEvent&, const math::vec4&, gfx::RenderView*) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

bool CameraController::handlePointerMove(const UIEvent&, const math::vec4&, gfx::RenderView*) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

bool CameraController::handlePointerUp(const UIEvent&, const math::vec4&, gfx::RenderView*) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

bool CameraController::handleScroll(const UIEvent&, const math::vec4&, gfx::RenderView*) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

bool CameraController::handleKey(const UIEvent&, bool, const math::vec4&, gfx::RenderView*) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

void CameraController::update(std::uint32_t, std::uint64_t, gfx::RenderView*) {}

void CameraController::onAttached(gfx::RenderView*, CameraController*) {}

void CameraController::onDetached(gfx::RenderView*, CameraController*) {}

} // namespace ui
