#include "stages/ca_person_view.h"

#include "gfx/render_scene.h"
#include "math/mat4.h"
#include "math/vector.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "video/camera_model.h"

#include <algorithm>
#include <cmath>

namespace {

// A lens that moves the figure by more than this factor is not believed: the figure keeps the pinhole's
// place.
constexpr float kPersonViewMaxLensScale = 4.0f;

bool personViewFinite(const math::vec2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Where a world point lands through the pinhole the render view draws with (no lens), in image units.
bool personViewPinhole(const math::mat4& viewProjection, const math::vec3& world, math::vec2* out) {
    const math::vec4 c = math::mat4Transform(viewProjection, {world.x, world.y, world.z, 1.0f});
    if (!(c.w > 0.0f)) {
        return false;
    }
    *out = {(c.x / c.w + 1.0f) / 2.0f, (1.0f - c.y / c.w) / 2.0f};
    return personViewFinite(*out);
}

} // namespace

CaPersonView::CaPersonView(gfx::RenderScene* scene, math::vec2 position, UISize size)
    : ui::UIRenderView(scene, position, size, UIColor{0, 0, 0, 0}),
      model_(std::make_unique<video::CameraModel>()) {
    // The pointer places the person; no camera controller turns the view.
    setCameraController(nullptr);
    if (gfx::RenderView* view = getRenderView()) {
        view->setRenderMask(kCaPersonRenderMask);
    }
}

CaPersonView::~CaPersonView() = default;

void CaPersonView::setCamera(const video::CameraModel* model) {
    hasCamera_ = model != nullptr;
    if (hasCamera_) {
        *model_ = *model;
        applyCamera();
    }
}

void CaPersonView::setPersonPlace(bool placed, const math::vec3& feet) {
    placed_ = placed;
    feet_ = feet;
}

void CaPersonView::applyCamera() {
    gfx::RenderView* view = getRenderView();
    if (view == nullptr || !hasCamera_) {
        return;
    }
    math::mat4 world = video::CameraModel::getCameraToWorld(*model_);
    math::mat4 toCamera;
    math::mat4Inverse(toCamera, world);
    view->setMatrices(toCamera, video::CameraModel::getProjection(*model_, kFarPlane));
}

void CaPersonView::placeOver(const UIRect& picture) {
    const math::vec2 position{picture.left, picture.top};
    const UISize size{std::max(0.0f, picture.width()), std::max(0.0f, picture.height())};
    const math::vec2 was = getPosition();
    const UISize sized = getSize();
    if (was.x != position.x || was.y != position.y) {
        setPosition(position);
    }
    if (sized.width != size.width || sized.height != size.height) {
        setSize(size);
        setNeedsLayout(true);
    }
}

UIRect CaPersonView::figureRect() const {
    const UISize size = getSize();
    const UIRect whole{0, 0, size.height, size.width};
    if (!hasCamera_ || !placed_ || !(size.width > 0.0f) || !(size.height > 0.0f)) {
        return whole;
    }
    math::mat4 toCamera;
    math::mat4Inverse(toCamera, video::CameraModel::getCameraToWorld(*model_));
    math::mat4 viewProjection;
    math::mat4Multiply(viewProjection, video::CameraModel::getProjection(*model_, kFarPlane), toCamera);
    const math::vec3 head{feet_.x, feet_.y, feet_.z + kPersonHeight};
    math::vec2 pinFeet{}, pinHead{}, lensFeet{}, lensHead{};
    if (!personViewPinhole(viewProjection, feet_, &pinFeet) ||
        !personViewPinhole(viewProjection, head, &pinHead) ||
        !video::CameraModel::projectPoint(*model_, feet_, math::mat4IdentityRef(), lensFeet, false) ||
        !video::CameraModel::projectPoint(*model_, head, math::mat4IdentityRef(), lensHead, false) ||
        !personViewFinite(lensFeet) || !personViewFinite(lensHead)) {
        return whole;
    }
    const float pinLength =
        std::hypot((pinHead.x - pinFeet.x) * size.width, (pinHead.y - pinFeet.y) * size.height);
    const float lensLength =
        std::hypot((lensHead.x - lensFeet.x) * size.width, (lensHead.y - lensFeet.y) * size.height);
    const float scale = pinLength > 0.0f ? lensLength / pinLength : 0.0f;
    if (!(scale > 1.0f / kPersonViewMaxLensScale && scale < kPersonViewMaxLensScale)) {
        return whole;
    }
    // The pinhole's feet go where the lens puts them, and the figure grows or shrinks as the lens does there.
    const float left = (lensFeet.x - scale * pinFeet.x) * size.width;
    const float top = (lensFeet.y - scale * pinFeet.y) * size.height;
    return UIRect{top, left, top + scale * size.height, left + scale * size.width};
}

void CaPersonView::onDraw(UIDrawContext& context) {
    gfx::RenderView* view = getRenderView();
    // The person shows once it was put somewhere; before, it stands at the camera itself.
    if (hasCamera_ && placed_ && view != nullptr && view->getColorImage().valid()) {
        const gfx::ImageDescriptor& image = view->getColorImageDescriptor();
        context.drawBitmap(static_cast<int>(view->getColorImage().id), image.desc.width, image.desc.height,
                           figureRect(), UIRect{0, 0, 1, 1}, 1.0f, 0.0f);
    }
    // The scene renders a new image every frame: the person's animation goes on.
    markForRedraw();
}

void CaPersonView::onLayout(const ui::UILayoutRecord& record) {
    ui::UIRenderView::onLayout(record);
    // A new size gives the render view the default aspect again.
    applyCamera();
}

bool CaPersonView::pointer(Pointer kind, const ui::UIEvent& event) {
    if (event.pointer.pointerCount == 0 || !onPointer) {
        return false;
    }
    return onPointer(kind, convertFromWindow(event.firstPointer().position()));
}

bool CaPersonView::onPointerDown(const ui::UIEvent& event) {
    tracking_ = pointer(Pointer::Down, event);
    return tracking_;
}

void CaPersonView::onPointerMove(const ui::UIEvent& event) {
    if (tracking_) {
        (void)pointer(Pointer::Drag, event);
    }
}

void CaPersonView::onPointerUp(const ui::UIEvent& event) {
    if (tracking_) {
        tracking_ = false;
        (void)pointer(Pointer::Release, event);
    }
}

void CaPersonView::onPointerCancel(const ui::UIEvent& event) {
    if (tracking_) {
        tracking_ = false;
        if (onPointer) {
            (void)onPointer(Pointer::Cancel, {0, 0});
        }
    }
    (void)event;
}
