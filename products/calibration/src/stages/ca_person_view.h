#pragma once
// The layer over a stage's picture that shows the verification person: a render view of the application's
// render scene, seen through the solved camera (its pose and its pinhole projection, the lens applied to
// where the figure lands), with a clear background so that the picture shows through. It lies exactly over
// the picture the owner places it on, so its points are the picture's pixels, and it hands the pointer to
// the owner. It draws nothing before the person was put somewhere, and without a render scene it draws
// nothing and still takes the pointer.
//
// Main thread only.

#include "math/types.h"
#include "ui/render_view.h"
#include "utils/fixed_function.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <memory>

// The render views that show the person; the person's instances carry only this bit.
inline constexpr uint32_t kCaPersonRenderMask = 0x40000000u;

class CaPersonView final : public ui::UIRenderView {
public:
    enum class Pointer : int32_t { Down = 0, Drag = 1, Release = 2, Cancel = 3 };
    // A pointer over the view in its own units (0 to its width and height); for Down, whether the owner
    // took the pointer.
    using PointerCallback = utils::FixedFunction<bool(Pointer, math::vec2)>;

    // The far end of what the camera sees, in metres.
    static constexpr float kFarPlane = 2000.0f;
    // How tall the person stands, in metres.
    static constexpr float kPersonHeight = 1.8f;

    CaPersonView(gfx::RenderScene* scene, math::vec2 position, UISize size);
    ~CaPersonView() override;

    // The camera the person is seen through; null: none, the view shows nothing.
    void setCamera(const video::CameraModel* model);
    // Where the person's feet stand in the camera's world frame; only there does the lens move the figure.
    void setPersonPlace(bool placed, const math::vec3& feet);
    // Puts the view over the picture (its parent's units); the render view follows its size.
    void placeOver(const UIRect& picture);
    bool hasCamera() const { return hasCamera_; }

    // Where the figure's image lands in the view: the whole view, moved and scaled so that the person's feet
    // and head stand where the lens puts them.
    UIRect figureRect() const;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const ui::UILayoutRecord& record) override;
    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerMove(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    PointerCallback onPointer;

private:
    void applyCamera();
    bool pointer(Pointer kind, const ui::UIEvent& event);

    // The lens tables make the model large: on the heap.
    std::unique_ptr<video::CameraModel> model_;
    bool hasCamera_ = false;
    bool placed_ = false;
    math::vec3 feet_{0, 0, 0};
    bool tracking_ = false;
};
