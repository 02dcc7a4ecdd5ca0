#include "ui/animation.h"
#include "ui/image_view.h"
#include "ui/view_manager_impl.h"
#include "ui/window.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kDragLandingSeconds = 0.25f;
constexpr float kDragFlyHomeSeconds = 0.6f;
constexpr int kDragAnimationOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;

math::vec2 dragAdd(math::vec2 a, math::vec2 b) {
    return {a.x + b.x, a.y + b.y};
}

} // namespace

bool UIViewManagerImpl::beginDragAndDrop(const std::shared_ptr<UIDragAndDropData>& data,
                                         const UIEvent* event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!data) {
        return false;
    }
    if (const std::shared_ptr<UIView> current = firstResponder_.lock()) {
        UIEvent cancel = event != nullptr ? *event : UIEvent();
        if (event != nullptr) {
            cancel.type = UET_PointerCancel;
        }
        current->cancelPointer(&cancel, 0);
        resignFirstResponder(current);
    }
    dropTarget_.reset();
    const bool hasPointer =
        event != nullptr && isPointerClassEvent(event->type) && event->pointer.pointerCount > 0;
    if (data->source && !data->image && hasPointer) {
        data->image = makeDragImage(*data, event);
        data->grabPoint = data->source->convertFromWindow(event->firstPointer().position());
        data->imageOffset = {-data->grabPoint.x, -data->grabPoint.y};
    }
    if (!data->source || !data->image) {
        return false;
    }
    drag_ = data;
    data->image->setPosition(dragHomePosition(*data));
    data->position = hasPointer ? event->firstPointer().position() : math::vec2{0, 0};
    data->image->setUserInteractionMode(UIM_UserInteractionDisabled);
    root_->addChild(data->image);
    data->image->becomeFirstResponder();
    return true;
}

// The source's screenshot, stretched over the source's size: the bitmap is that size in view units, so it
// shows pixel for pixel at any scale. Without a screenshot (a headless window) the image is an empty view.
std::shared_ptr<UIView> UIViewManagerImpl::makeDragImage(UIDragAndDropData& data, const UIEvent*) {
    auto image =
        makeSharedView<UIImageView>("viewma0-7#UIImageView", math::vec2{0, 0}, data.source->getSize());
    image->setContentMode(UIImageView::kModeStretch);
    image->setImageBelongsToDrawingContext(true);
    if (window_ != nullptr) {
        image->setBitmap(window_->createScreenshot(data.source.get(), 0));
    }
    return image;
}

math::vec2 UIViewManagerImpl::dragHomePosition(const UIDragAndDropData& data) const {
    const math::vec2 window = data.source ? data.source->convertToWindow(data.grabPoint) : data.grabPoint;
    return dragAdd(root_->convertFromWindow(window), data.imageOffset);
}

void UIViewManagerImpl::releaseGraphicsResources() {
    if (!root_) {
        return; // torn down: the tree is gone
    }
    // A drag in progress ends where it is: its picture would fly home on a context that is gone.
    const std::shared_ptr<UIView> dragged = drag_ ? drag_->image : nullptr;
    endDragAndDrop(false);
    if (dragged) {
        dragged->releaseSurfaceCache(true);
    }
    root_->releaseSurfaceCache(true);
}

bool UIViewManagerImpl::endDragAndDrop(bool animateBack) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!drag_) {
        return false;
    }
    const std::shared_ptr<UIDragAndDropData> data = drag_;
    if (data->onEnd) {
        data->onEnd(animateBack);
    }
    const math::vec2 home = animateBack ? dragHomePosition(*data) : math::vec2{0, 0};
    if (const std::shared_ptr<UIView> image = data->image) {
        if (animateBack) {
            UIAnimation::animate(
                UIAnimation::manager(), kDragFlyHomeSeconds,
                [&image, home](UIAnimationController*) {
                    image->setPosition(home);
                    image->setAlpha(0);
                },
                [image](UIAnimationResult, UIAnimationTrack*) { image->removeFromParent(true); },
                UIEasing::CubicOut, kDragAnimationOptions, this);
        } else {
            image->removeFromParent(true);
        }
    }
    sendDrop(5, home, *root_, true);
    dropTarget_.reset();
    if (drag_ == data) {
        drag_.reset();
    }
    return false;
}

std::shared_ptr<UIView> UIViewManagerImpl::sendDrop(int phase, math::vec2 point, UIView& to,
                                                    bool toChildren) {
    UIEvent event;
    event.type = UET_Drop;
    event.handled = 0;
    event.drop.phase = phase;
    event.drop.payload = drag_ ? drag_->payload.get() : nullptr;
    event.drop.x = point.x;
    event.drop.y = point.y;
    event.drop.target = dropTarget_.get();
    UIEventDispatch dispatch(&event);
    const std::shared_ptr<UIView> keepAlive = to.weak_from_this().lock();
    if (to.dispatchEvent(dispatch, toChildren) == DR_NotHandled) {
        return nullptr;
    }
    return dispatch.handlerView ? dispatch.handlerView : keepAlive;
}

bool UIViewManagerImpl::handleDragEvent(UIEventDispatch& dispatch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIEvent& event = *dispatch.getEvent(false);
    const std::shared_ptr<UIDragAndDropData> data = drag_;
    const bool hasPointer = isPointerClassEvent(event.type) && event.pointer.pointerCount > 0;
    switch (event.type) {
    case UET_PointerMove:
        if (hasPointer) {
            const UIRect bounds = contentView_->getWindowFrame();
            const math::vec2 raw = event.firstPointer().position();
            const math::vec2 point{std::clamp(raw.x, bounds.left, std::max(bounds.left, bounds.right)),
                                   std::clamp(raw.y, bounds.top, std::max(bounds.top, bounds.bottom))};
            const math::vec2 previous = data->position;
            data->position = point;
            moveDragImage(*data, point);
            if (data->trackTargets) {
                trackDropTarget(point, previous);
            }
        }
        break;
    case UET_PointerUp:
        if (hasPointer) {
            data->position = event.firstPointer().position();
        }
        if (!dropTarget_) {
            endDragAndDrop(true);
        } else {
            dropAt(data->position);
        }
        break;
    case UET_PointerCancel:
        endDragAndDrop(true);
        break;
    case UET_KeyDown:
        if (event.key.keyCode == UIKeyCode::Escape) {
            endDragAndDrop(true);
        }
        break;
    default:
        break;
    }
    return true;
}

void UIViewManagerImpl::moveDragImage(UIDragAndDropData& data, math::vec2 point) {
    if (!data.image) {
        return;
    }
    math::vec2 position = dragAdd(root_->convertFromWindow(point), data.imageOffset);
    const math::vec2 current = data.image->getPosition();
    if (data.lockX) {
        position.x = current.x;
    }
    if (data.lockY) {
        position.y = current.y;
    }
    data.image->setPosition(position);
    data.image->setNeedsDisplay(false);
}

void UIViewManagerImpl::trackDropTarget(math::vec2 point, math::vec2 previous) {
    if (const std::shared_ptr<UIView> target = dropTarget_) {
        const std::shared_ptr<UIView> claimer = sendDrop(3, point, *root_, true);
        int lost = 5;
        if (!claimer || claimer == target) {
            if (sendDrop(1, point, *target, true)) {
                return;
            }
            lost = 2;
        }
        sendDrop(lost, previous, *target, false);
        dropTarget_.reset();
    }
    dropTarget_ = sendDrop(0, point, *root_, true);
}

void UIViewManagerImpl::dropAt(math::vec2 point) {
    const std::shared_ptr<UIView> target = dropTarget_;
    const std::shared_ptr<UIDragAndDropData> data = drag_;
    if (!sendDrop(4, point, *target, true)) {
        endDragAndDrop(true);
    } else if (target->hasDropHandler()) {
        if ((data->acceptTarget && !data->acceptTarget(target.get())) ||
            !target->callDropHandler(data.get())) {
            endDragAndDrop(true);
        } else {
            if (data->onDropped) {
                data->onDropped(target.get());
            }
            const std::shared_ptr<UIView> image = data->image;
            if ((data->dropPoint.x == 0 && data->dropPoint.y == 0) || !image) {
                if (image) {
                    image->removeFromParent(true);
                }
                if (drag_ == data) {
                    drag_.reset();
                }
            } else {
                const math::vec2 landing = root_->convertFromWindow(target->convertToWindow(data->dropPoint));
                UIAnimation::animate(
                    UIAnimation::manager(), kDragLandingSeconds,
                    [&image, landing](UIAnimationController*) {
                        image->setPosition(landing);
                        image->setAlpha(1);
                    },
                    [this, image, data](UIAnimationResult, UIAnimationTrack*) {
                        if (drag_ == data) {
                            drag_.reset();
                        }
                        image->removeFromParent(true);
                    },
                    UIEasing::CubicOut, kDragAnimationOptions, this);
            }
        }
    }
    dropTarget_.reset();
}

} // namespace ui
