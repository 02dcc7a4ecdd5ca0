#pragma once
// The record of one drag-and-drop operation, filled by whoever starts it and held by the starter and the
// view manager (UIViewManager::beginDragAndDrop). Views that accept drops see the operation as UET_Drop
// events. Main thread only.

#include "math/types.h"
#include "utils/fixed_function.h"

#include <memory>

namespace ui {

class UIView;

struct UIDragAndDropData {
    // The pointer's latest position in window points.
    math::vec2 position{0, 0};
    // Where the image lands after a successful drop, in the drop target's coordinates; (0, 0) means no
    // landing animation.
    math::vec2 dropPoint{0, 0};
    std::shared_ptr<UIView> source;
    std::shared_ptr<void> payload;
    // The drag image; empty makes the view manager take one from the source.
    std::shared_ptr<UIView> image;
    // Added to the image's position relative to the pointer.
    math::vec2 imageOffset{0, 0};
    // Where the source was grabbed, in the source's coordinates.
    math::vec2 grabPoint{0, 0};
    bool trackTargets = true;
    bool lockX = false;
    bool lockY = false;
    // Called with animate-back when the operation ends without a completed drop.
    utils::FixedFunction<void(bool)> onEnd;
    utils::FixedFunction<bool(UIView*)> acceptTarget;
    utils::FixedFunction<void(UIView*)> onDropped;
};

} // namespace ui
