#pragma once

// The extent of a mesh or of a draw in canvas units, as its edges: x0 <= x <= x1, y0 <= y <= y1. The damage
// code compares, unites and clips extents in this form; scissors and the damage itself are whole canvas
// units (CanvasRect).

#include "vg/vg.h"

#include <algorithm>

namespace vg {

struct MeshBounds {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // No area (NaN edges included).
    bool empty() const { return !(x0 < x1) || !(y0 < y1); }
    // The smallest bounds holding both.
    MeshBounds united(const MeshBounds& other) const {
        return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1),
                std::max(y1, other.y1)};
    }
    // The portion inside a rectangle; empty when they do not meet.
    MeshBounds clippedTo(const CanvasRect& rect) const {
        return {std::max(x0, static_cast<float>(rect.x)), std::max(y0, static_cast<float>(rect.y)),
                std::min(x1, static_cast<float>(rect.right())),
                std::min(y1, static_cast<float>(rect.bottom()))};
    }
    // Whether the bounds reach into a rectangle's inside.
    bool meets(const CanvasRect& rect) const {
        return !rect.empty() && x0 < static_cast<float>(rect.right()) && x1 > static_cast<float>(rect.x) &&
               y0 < static_cast<float>(rect.bottom()) && y1 > static_cast<float>(rect.y);
    }
};

} // namespace vg
