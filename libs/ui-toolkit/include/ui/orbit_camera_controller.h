#pragma once

#include "math/types.h"
#include "ui/camera_controller.h"

// The render view's built-in camera: it orbits a target point at a distance, looking along a direction,
// with the world's z axis up. Dragging rotates about the target (yaw about world z, pitch about the
// camera's right axis), dragging with the secondary button pans the target in the camera's plane (ten
// times faster with Shift), the wheel moves the eye towards or away from the target (0.1 to 1000, one
// notch a unit), and the arrow keys fly the target along the camera's axes at one unit per second (ten
// with Shift) while they are held. Every change sets the render view's view matrix at once.
//
// A drag is computed from the state saved at pointer down plus the movement accumulated since, so that the
// camera follows the pointer without drift.
//
// Thread: main thread only.

namespace ui {

class OrbitCameraController : public CameraController {
public:
    static constexpr float kMinDistance = 0.1f;
    static constexpr float kMaxDistance = 1000.0f;

    bool handlePointerDown(const UIEvent& event, const math::vec4& rect, gfx::RenderView* view) override;
    bool handlePointerMove(const UIEvent& event, const math::vec4& rect, gfx::RenderView* view) override;
    bool handleScroll(const UIEvent& event, const math::vec4& rect, gfx::RenderView* view) override;
    bool handleKey(const UIEvent& event, bool pressed, const math::vec4& rect,
                   gfx::RenderView* view) override;
    void update(std::uint32_t elapsedMs, std::uint64_t sinceStartMs, gfx::RenderView* view) override;

    const math::vec3& getTarget() const { return target_; }
    const math::vec3& getDirection() const { return direction_; }
    float getDistance() const { return distance_; }
    // Velocity along the camera's x, y and z axes, in units per second.
    const math::vec3& getVelocity() const { return velocity_; }

    // Sets the orbit and applies it to the view (when given).
    void setOrbit(const math::vec3& target, const math::vec3& direction, float distance,
                  gfx::RenderView* view);
    // eye := target - distance x direction; the view looks from the eye at the target, z up.
    void applyOrbit(gfx::RenderView* view) const;

private:
    void pan(float dx, float dy, bool fast);
    void rotate(float dx, float dy, gfx::RenderView* view);

    math::vec3 target_{0, 0, 0};
    math::vec3 direction_{-0.57735026f, -0.57735026f, -0.57735026f};
    float distance_ = 10.0f;
    math::vec3 savedTarget_{0, 0, 0};
    math::vec3 savedDirection_{-0.57735026f, -0.57735026f, -0.57735026f};
    float savedDistance_ = 10.0f;
    math::vec3 pan_{0, 0, 0};
    float yaw_ = 0;
    float pitch_ = 0;
    math::mat4 savedCamera_{};
    math::vec3 velocity_{0, 0, 0};
};

} // namespace ui
