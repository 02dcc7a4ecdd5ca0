#include "imagesetup/grid_view.h"

#include "ui/draw_context.h"

namespace {

constexpr UIColor kGridSwatchOutline{206 / 255.0f, 209 / 255.0f, 215 / 255.0f, 1};

} // namespace

void GridView::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    for (int i = 1; i <= 3; ++i) {
        const float x = size.width * static_cast<float>(i) / 4;
        const float y = size.height * static_cast<float>(i) / 4;
        context.drawLine({x, 0}, {x, size.height}, color, 2);
        context.drawLine({0, y}, {size.width, y}, color, 2);
    }
}

void GridColorSwatch::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    const UIRect inner{8, 0, size.height - 8, size.width - 20};
    context.fillAndStrokeRect(inner, kGridSwatchOutline, colour_, 1);
}

void GridColorSwatch::setColour(const UIColor& colour) {
    if (colour.r == colour_.r && colour.g == colour_.g && colour.b == colour_.b && colour.a == colour_.a) {
        return;
    }
    colour_ = colour;
    setNeedsDisplay(false);
}
