#include "stages/ca_stage_person_layer.h"

#include <cmath>

CaStagePersonLayer::CaStagePersonLayer(CaActorPerson* person, gfx::RenderScene* scene,
                                       CaKernelParameterSnapshot* verification, const char* identifier)
    : actor_(person, verification), scene_(scene), identifier_(identifier) {}

CaStagePersonLayer::~CaStagePersonLayer() {
    hide();
}

void CaStagePersonLayer::show(ui::UIView* parent) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!shown_) {
        actor_.activate();
        shown_ = true;
    }
    if (view_ != nullptr || parent == nullptr) {
        return;
    }
    view_ = ui::makeSharedView<CaPersonView>(identifier_, scene_, math::vec2{0, 0}, UISize{0, 0});
    view_->onPointer = [this](CaPersonView::Pointer kind, math::vec2 point) {
        const UISize size = view_->getSize();
        const auto x = static_cast<int16_t>(std::lround(point.x));
        const auto y = static_cast<int16_t>(std::lround(point.y));
        switch (kind) {
        case CaPersonView::Pointer::Down:
            return pointerDown(x, y, size.width, size.height);
        case CaPersonView::Pointer::Drag:
            pointerDrag(x, y, size.width, size.height);
            return true;
        case CaPersonView::Pointer::Release:
            pointerRelease(x, y);
            return true;
        case CaPersonView::Pointer::Cancel:
            pointerCancel();
            return true;
        }
        return false;
    };
    // Above the marking layer: the person takes the pointer first.
    parent->addChild(view_);
    cameraHanded_ = false;
}

void CaStagePersonLayer::hide() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (shown_) {
        actor_.deactivate();
        shown_ = false;
    }
    if (view_ != nullptr) {
        view_->onPointer = nullptr;
        view_->removeFromParent(false);
        view_.reset();
    }
}

void CaStagePersonLayer::setResult(const CaKernelResult& result) {
    KV_ASSERT_OWNER_THREAD(thread_);
    cameraView_.setResult(result);
    resultSerial_ = result.serial;
}

void CaStagePersonLayer::update(const CaBasicImageSourceView* picture, uint32_t elapsedMs) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view_ == nullptr) {
        return;
    }
    if (elapsedMs > 0) {
        actor_.update(elapsedMs);
    }
    refresh(picture);
}

void CaStagePersonLayer::refresh(const CaBasicImageSourceView* picture) {
    if (picture != nullptr) {
        const UIRect image = picture->imageRect();
        const math::vec2 at = picture->getPosition();
        view_->placeOver(
            UIRect{at.y + image.top, at.x + image.left, at.y + image.bottom, at.x + image.right});
    }
    if (!cameraHanded_ || cameraSerial_ != resultSerial_) {
        cameraHanded_ = true;
        cameraSerial_ = resultSerial_;
        view_->setCamera(cameraView_.hasCamera() ? &cameraView_.model() : nullptr);
    }
    view_->setPersonPlace(actor_.hasPlace(), actor_.place());
}

bool CaStagePersonLayer::pointerDown(int16_t x, int16_t y, float viewWidth, float viewHeight) {
    KV_ASSERT_OWNER_THREAD(thread_);
    cameraView_.setViewSize(viewWidth, viewHeight);
    return actor_.onPointerDown(cameraView_, {x, y});
}

void CaStagePersonLayer::pointerDrag(int16_t x, int16_t y, float viewWidth, float viewHeight) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (actor_.dragging()) {
        cameraView_.setViewSize(viewWidth, viewHeight);
        actor_.onPointerDrag(cameraView_, {x, y});
    }
}

void CaStagePersonLayer::pointerRelease(int16_t x, int16_t y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    actor_.onPointerRelease(cameraView_, {x, y});
}

void CaStagePersonLayer::pointerCancel() {
    KV_ASSERT_OWNER_THREAD(thread_);
    actor_.onPointerCancel(cameraView_, {0, 0});
}
