#pragma once
// What the event records and gesture recognisers need of the view they work on: window-point hit tests,
// the conversion into the view's own coordinates, and the pointer cancel. The view class implements it.
//
// Thread: main thread only.

#include "math/types.h"
#include "ui/ui_fwd.h"

#include <cstdint>

namespace ui {

// Flags of cancelPointer: bit 0 keeps the ancestors out of it, bit 1 includes the descendants.
inline constexpr uint32_t kCancelPointerNotAncestors = 1;
inline constexpr uint32_t kCancelPointerDescendants = 2;

class IUIEventTarget {
public:
    // Edges inclusive.
    virtual bool containsWindowPoint(const math::vec2& windowPoint) const = 0;
    virtual math::vec2 convertFromWindow(const math::vec2& windowPoint) const = 0;
    // Ends the view's handling of the current press (see the flags above).
    virtual void cancelPointer(const UIEvent* event, uint32_t flags) = 0;

protected:
    ~IUIEventTarget() = default;
};

} // namespace ui
