#pragma once

#include "math/types.h"

#include <cstdint>

// Value types of the drawing interfaces.

struct UISize {
    float width = 0;
    float height = 0;
};

struct UIColor {
    float r = 0, g = 0, b = 0, a = 0;
};

// Opaque handles of the drawing and graphics contexts' own resources.
struct UIPolygonHandle_;
struct UISurface_;
struct UICommandListCache_;
struct UIBitmapHandle_;
using UIPolygonHandle = UIPolygonHandle_*;
using UISurfaceHandle = UISurface_*;
using UICommandListCacheHandle = UICommandListCache_*;
using UIBitmapHandle = UIBitmapHandle_*;

// The current paint of a drawing context.
struct UIPaint {
    enum Kind : std::int32_t { SolidColor = 0, ImagePattern = 1, LinearGradient = 2, RadialGradient = 3 };

    Kind kind = SolidColor;
    UIColor color0;      // solid colour; start or inner colour of gradients
    UIColor color1;      // end or outer colour of gradients
    math::vec2 point1{}; // linear: start point; radial: centre
    math::vec2 point2{}; // linear: end point; radial: inner radius, outer radius
    float strokeWidth = 1.0f;
    UIBitmapHandle bitmap = nullptr; // image pattern
    float imageRect[4] = {};         // image pattern placement: top, left, bottom, right
    float patternAlpha = 0;

    static UIPaint makeSolidColor(const UIColor& color, float width);
    static UIPaint makeImagePattern(UIBitmapHandle bitmap, float alpha, const float rect[4], float width);
    static UIPaint makeLinearGradient(const UIColor& start, math::vec2 startPoint, const UIColor& end,
                                      math::vec2 endPoint, float width);
    static UIPaint makeRadialGradient(const UIColor& inner, const UIColor& outer, math::vec2 centre,
                                      float innerRadius, float outerRadius, float width);

    // A paint draws nothing when its alpha is not positive.
    bool isVisible() const;
};
