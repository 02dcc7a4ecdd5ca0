#pragma once

#include "gfx/gfx_fwd.h"
#include "math/types.h"
#include "ui/graphics_types.h"
#include "ui/orbit_camera_controller.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>

// A view that shows a 3-D render view of a render scene inside the interface. It owns a render view of the
// scene sized to the view in device pixels (4 samples, RGBA8), draws the render view's colour image as its
// content on every frame, and hands pointer, wheel and key input to its current camera controller, which
// moves the camera. The built-in orbit controller is current until another is set.
//
// The scene renders its views in the main loop's render step, before the view tree is drawn; this view
// only shows the image the scene rendered last.
//
// Per frame: the controller's update runs from the window's run loop (reached through the view manager
// when the view is made; without a view manager nothing updates the camera by itself).
//
// Ownership: the scene owns the render view; this view creates it, and destroys it through the scene in
// releaseRenderView or its destructor, so the scene must outlive the view. Controllers set with
// setCameraController are not owned and must outlive their use.
//
// Thread: main thread only.

namespace ui {

// A ray in world space from its origin along its (unit) direction.
struct UIRay {
    math::vec3 origin{0, 0, 0};
    math::vec3 direction{0, 0, 0};
};

class UIRenderView : public UIView {
public:
    // The render view's size is the view's size in whole units (negative as 0) until the first layout.
    UIRenderView(gfx::RenderScene* scene, math::vec2 position, UISize size, const UIColor& clearColor);
    ~UIRenderView() override;

    // The previous controller is told onDetached, then the new one onAttached; null leaves the input unused.
    void setCameraController(CameraController* controller);
    CameraController* getCameraController() const { return controller_; }
    OrbitCameraController& getOrbitCameraController() { return orbit_; }

    // Null after releaseRenderView.
    gfx::RenderView* getRenderView() const { return renderView_; }
    gfx::RenderScene* getRenderScene() const { return scene_; }
    // The scene destroys the render view; the view then draws nothing and passes no input on.
    void releaseRenderView();

    // Whether the world point projects into the view in front of the camera; the point in view units.
    bool projectToView(const math::vec3& world, math::vec2* viewPoint) const;
    // The same projection; answers the depth w (0 without a render view).
    float projectPointDepth(const math::vec3& world, math::vec2* viewPoint) const;
    // The ray through a point in view units; false outside the view.
    bool viewPointToRay(math::vec2 viewPoint, UIRay& ray) const;
    // The ray through a normalised point (0 to 1 on both axes, y down); false without a render view.
    bool screenPointToRay(math::vec2 normalisedPoint, UIRay& ray) const;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    bool onKeyUp(const UIEvent& event) override;

    // Smaller views keep the render view's previous size.
    static constexpr float kMinRenderPixels = 32.0f;

private:
    static std::int32_t runLoopUpdate(void* object, std::uint32_t elapsedMs, std::uint64_t sinceStartMs);
    // The view's rectangle in window points: x0, y0, x1, y1.
    math::vec4 windowRect() const;
    // The controller that receives input: null without a controller or a render view.
    CameraController* inputController() const;
    bool pointerInside(const UIEvent& event) const;

    CameraController* controller_ = nullptr;
    OrbitCameraController orbit_;
    gfx::RenderView* renderView_ = nullptr;
    gfx::RenderScene* scene_ = nullptr;
    UIRunLoop* runLoop_ = nullptr;
};

} // namespace ui
