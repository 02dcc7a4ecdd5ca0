// Files dropped on the window from outside, delivered as one drag-and-drop operation.

#include "app/platform/ui_window_sdl.h"

#include "platform/ui_window_sdl_input.h"
#include "sys/clock.h"
#include "ui/drag_and_drop.h"

#include <SDL.h>

namespace ui {

void UIWindowSDL::handleDrop(SDL_Event& event) {
    switch (event.type) {
    case SDL_DROPBEGIN:
        droppedFiles_.clear();
        dropping_ = true;
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            droppedFiles_.emplace_back(event.drop.file);
        }
        if (!dropping_) {
            deliverDroppedFiles(); // a drop without begin and complete: one file on its own
        }
        break;
    case SDL_DROPCOMPLETE:
        dropping_ = false;
        deliverDroppedFiles();
        break;
    default:
        break;
    }
    if (event.drop.file != nullptr) {
        SDL_free(event.drop.file); // SDL hands the string to the receiver
        event.drop.file = nullptr;
    }
}

// Files dropped from outside become one drag-and-drop operation that ends where the pointer was last seen:
// a pointer move there finds the drop target, the release delivers the paths.
void UIWindowSDL::deliverDroppedFiles() {
    if (droppedFiles_.empty()) {
        return;
    }
    auto payload = std::make_shared<UIDragAndDropDataURI>();
    payload->paths = std::move(droppedFiles_);
    droppedFiles_.clear();
    auto data = std::make_shared<UIDragAndDropData>();
    data->source = root_;
    data->payload = payload;
    data->image = makeSharedUIView("uiwind0-2#UIView", {0, 0}, {32, 32});
    data->image->setBackgroundColor(UIColor{0.2f, 0.4f, 0.8f, 0.5f});
    data->imageOffset = {-16, -16};
    if (!viewManager_->beginDragAndDrop(data, nullptr)) {
        return;
    }
    const std::int16_t x = sdl_window::coordinate(lastPointer_.x);
    const std::int16_t y = sdl_window::coordinate(lastPointer_.y);
    const std::uint64_t now = sys::ticksNow();
    UIPointerEntry entry{
        sdl_window::kMousePointer, UIPointerPhase::MovedInContact, x, y, x, y, 1, 1, now, now};
    UIEvent move = UIEvent::makePointer(UET_PointerMove, UIPointerDevice::Mouse, &entry, 1);
    dispatch(move);
    entry.phase = UIPointerPhase::Up;
    UIEvent up = UIEvent::makePointer(UET_PointerUp, UIPointerDevice::Mouse, &entry, 1);
    dispatch(up);
    viewManager_->endDragAndDrop(true);
}

} // namespace ui
