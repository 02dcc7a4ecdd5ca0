#pragma once
// Image drawing shared by the widgets: fills a rectangle with the used region of an image (an image-pattern
// paint placed so that the used region lands on the rectangle).
//
// Thread: main thread only.

#include "ui/draw_context.h"
#include "ui/image.h"
#include "ui/ui_rect.h"

namespace ui {

void fillRectWithImage(UIDrawContext& context, const UIImage& image, const UIRect& rect);

} // namespace ui
