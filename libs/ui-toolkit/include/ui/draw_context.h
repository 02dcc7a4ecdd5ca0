#pragma once

#include "ui/ui_rect.h"

// The abstract drawing context that views draw through; implemented on the vector renderer.
// Thread: main UI thread only.
class UIDrawContext {
public:
    virtual ~UIDrawContext() = default;

    // True when the rectangle (view units, current origin) intersects the current clip.
    virtual bool isRectVisible(const UIRect& rect) const = 0;
};
