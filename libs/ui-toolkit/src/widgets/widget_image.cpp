#include "widgets/widget_image.h"

namespace ui {

void fillRectWithImage(UIDrawContext& context, const UIImage& image, const UIRect& rect) {
    const float usedWidth = image.x1 - image.x0;
    const float usedHeight = image.y1 - image.y0;
    if (!image.isValid() || usedWidth == 0 || usedHeight == 0) {
        return;
    }
    const float fullWidth = rect.width() / usedWidth;
    const float fullHeight = rect.height() / usedHeight;
    const float left = rect.left - image.x0 * fullWidth;
    const float top = rect.top - image.y0 * fullHeight;
    const float placement[4] = {top, left, top + fullHeight, left + fullWidth};
    context.setPaint(UIPaint::makeImagePattern(image.handle(), 1.0f, placement, 1.0f));
    context.fillRect(rect);
}

} // namespace ui
