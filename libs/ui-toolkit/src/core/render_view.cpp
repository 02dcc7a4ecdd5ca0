#include "ui/render_view.h"

#include "gfx/render_scene.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/run_loop.h"
#include "ui/view_manager.h"
#include "utils/profiler.h"

#include <cmath>

namespace ui {

namespace {

constexpr std::uint32_t kRenderViewSampleCount = 4;

// Whole units of a view extent; negative and non-finite extents give 0.
std::uint32_t renderViewExtent(float value) {
    return value > 0 && std::isfinite(value) ? static_cast<std::uint32_t>(value) : 0u;
}

float renderViewWindowScale() {
    const UIViewManager* manager = getUIViewManager();
    return manager != nullptr ? manager->getWindowScale() : 1.0f;
}

} // namespace

UIRenderView::UIRenderView(gfx::RenderScene* scene, math::vec2 position, UISize size,
                           const UIColor& clearColor)
    : UIView(position, size), scene_(scene) {
    gfx::RenderViewDesc desc;
    desc.colorFormat = static_cast<std::uint32_t>(gfx::ERHIFormat::RGBA8_UNORM);
    desc.width = renderViewExtent(size.width);
    desc.height = renderViewExtent(size.height);
    desc.sampleCount = kRenderViewSampleCount;
    desc.clearColor[0] = clearColor.r;
    desc.clearColor[1] = clearColor.g;
    desc.clearColor[2] = clearColor.b;
    desc.clearColor[3] = clearColor.a;
    if (scene_ != nullptr) {
        renderView_ = scene_->createView(desc);
    }
    setNeedsLayout(true);
    if (UIViewManager* manager = getUIViewManager()) {
        runLoop_ = manager->getRunLoop();
    }
    if (runLoop_ != nullptr) {
        runLoop_->addCallback(&UIRenderView::runLoopUpdate, this);
    }
    controller_ = &orbit_;
}

UIRenderView::~UIRenderView() {
    if (runLoop_ != nullptr) {
        runLoop_->removeCallback(&UIRenderView::runLoopUpdate, this);
    }
    releaseRenderView();
}

std::int32_t UIRenderView::runLoopUpdate(void* object, std::uint32_t elapsedMs, std::uint64_t sinceStartMs) {
    auto* self = static_cast<UIRenderView*>(object);
    if (CameraController* controller = self->inputController()) {
        controller->update(elapsedMs, sinceStartMs, self->renderView_);
    }
    return IUIRunLoopItem::kKeepRunning;
}

void UIRenderView::setCameraController(CameraController* controller) {
    CameraController* previous = controller_;
    if (previous != nullptr) {
        previous->onDetached(renderView_, controller);
    }
    controller_ = controller;
    if (controller != nullptr) {
        controller->onAttached(renderView_, previous);
    }
}

void UIRenderView::releaseRenderView() {
    if (renderView_ != nullptr && scene_ != nullptr) {
        scene_->destroyView(renderView_);
    }
    renderView_ = nullptr;
}

CameraController* UIRenderView::inputController() const {
    return renderView_ != nullptr ? controller_ : nullptr;
}

// ---- projection and rays

float UIRenderView::projectPointDepth(const math::vec3& world, math::vec2* viewPoint) const {
    if (renderView_ == nullptr) {
        return 0;
    }
    float w = 0;
    const math::vec2 n = renderView_->projectPoint(world, &w);
    if (viewPoint != nullptr) {
        const UISize size = getSize();
        *viewPoint = {n.x * size.width, n.y * size.height};
    }
    return w;
}

bool UIRenderView::projectToView(const math::vec3& world, math::vec2* viewPoint) const {
    if (renderView_ == nullptr) {
        return false;
    }
    float w = 0;
    const math::vec2 n = renderView_->projectPoint(world, &w);
    if (viewPoint != nullptr) {
        const UISize size = getSize();
        *viewPoint = {n.x * size.width, n.y * size.height};
    }
    return w > 0 && n.x >= 0 && n.x <= 1 && n.y >= 0 && n.y <= 1;
}

bool UIRenderView::viewPointToRay(math::vec2 viewPoint, UIRay& ray) const {
    const UISize size = getSize();
    if (!(size.width > 0 && size.height > 0)) {
        return false;
    }
    const math::vec2 n{viewPoint.x / size.width, viewPoint.y / size.height};
    if (!(n.x >= 0 && n.x <= 1 && n.y >= 0 && n.y <= 1)) {
        return false;
    }
    return screenPointToRay(n, ray);
}

bool UIRenderView::screenPointToRay(math::vec2 normalisedPoint, UIRay& ray) const {
    if (renderView_ == nullptr) {
        return false;
    }
    renderView_->screenPointToRay(normalisedPoint.x, normalisedPoint.y, ray.origin, ray.direction);
    return true;
}

// ---- drawing and layout

void UIRenderView::onDraw(UIDrawContext& context) {
    KV_PROFILE_ZONE("UIRenderView::onDraw");
    if (renderView_ != nullptr && renderView_->getColorImage().valid()) {
        const gfx::ImageDescriptor& image = renderView_->getColorImageDescriptor();
        const UISize size = context.getCurrentSize();
        context.drawBitmap(static_cast<int>(renderView_->getColorImage().id), image.desc.width,
                           image.desc.height, UIRect{0, 0, size.height, size.width}, UIRect{0, 0, 1, 1}, 1.0f,
                           0.0f);
    }
    // The scene renders a new image every frame.
    markForRedraw();
}

void UIRenderView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    if (renderView_ == nullptr) {
        return;
    }
    const UISize size = getSize();
    const float scale = renderViewWindowScale();
    const float width = size.width * scale;
    const float height = size.height * scale;
    if (width > kMinRenderPixels && height > kMinRenderPixels) {
        renderView_->resize(renderViewExtent(width), renderViewExtent(height));
    }
}

// ---- input

math::vec4 UIRenderView::windowRect() const {
    const math::vec2 origin = getAbsoluteOrigin();
    const UISize size = getSize();
    return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
}

bool UIRenderView::pointerInside(const UIEvent& event) const {
    return isPointerInside(event, nullptr, 0);
}

bool UIRenderView::onEvent(const UIEvent& event) {
    CameraController* controller = inputController();
    return controller != nullptr && controller->handleScroll(event, windowRect(), renderView_);
}

bool UIRenderView::onPointerDown(const UIEvent& event) {
    CameraController* controller = inputController();
    return controller != nullptr && pointerInside(event) &&
           controller->handlePointerDown(event, windowRect(), renderView_);
}

void UIRenderView::onPointerMove(const UIEvent& event) {
    CameraController* controller = inputController();
    if (controller != nullptr && pointerInside(event)) {
        controller->handlePointerMove(event, windowRect(), renderView_);
    }
}

void UIRenderView::onPointerUp(const UIEvent& event) {
    if (CameraController* controller = inputController()) {
        controller->handlePointerUp(event, windowRect(), renderView_);
    }
}

void UIRenderView::onPointerCancel(const UIEvent& event) {
    if (CameraController* controller = inputController()) {
        controller->handlePointerUp(event, windowRect(), renderView_);
    }
}

bool UIRenderView::onKeyDown(const UIEvent& event) {
    CameraController* controller = inputController();
    return controller != nullptr && controller->handleKey(event, true, windowRect(), renderView_);
}

bool UIRenderView::onKeyUp(const UIEvent& event) {
    CameraController* controller = inputController();
    return controller != nullptr && controller->handleKey(event, false, windowRect(), renderView_);
}

} // namespace ui
