#include "ui/graphics_types.h"

UIPaint UIPaint::makeSolidColor(const UIColor& color, float width) {
    UIPaint paint;
    paint.kind = SolidColor;
    paint.color0 = color;
    paint.strokeWidth = width;
    return paint;
}

UIPaint UIPaint::makeImagePattern(UIBitmapHandle bitmap, float alpha, const float rect[4], float width) {
    UIPaint paint;
    paint.kind = ImagePattern;
    paint.bitmap = bitmap;
    paint.patternAlpha = alpha;
    for (int i = 0; i < 4; ++i) {
        paint.imageRect[i] = rect[i];
    }
    paint.strokeWidth = width;
    return paint;
}

UIPaint UIPaint::makeLinearGradient(const UIColor& start, math::vec2 startPoint, const UIColor& end,
                                    math::vec2 endPoint, float width) {
    UIPaint paint;
    paint.kind = LinearGradient;
    paint.color0 = start;
    paint.color1 = end;
    paint.point1 = startPoint;
    paint.point2 = endPoint;
    paint.strokeWidth = width;
    return paint;
}

UIPaint UIPaint::makeRadialGradient(const UIColor& inner, const UIColor& outer, math::vec2 centre,
                                    float innerRadius, float outerRadius, float width) {
    UIPaint paint;
    paint.kind = RadialGradient;
    paint.color0 = inner;
    paint.color1 = outer;
    paint.point1 = centre;
    paint.point2 = {innerRadius, outerRadius};
    paint.strokeWidth = width;
    return paint;
}

bool UIPaint::isVisible() const {
    switch (kind) {
    case SolidColor:
        return color0.a > 0;
    case ImagePattern:
        return patternAlpha > 0;
    default:
        return color0.a > 0 || color1.a > 0;
    }
}
