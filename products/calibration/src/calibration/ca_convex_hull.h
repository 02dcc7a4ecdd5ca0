#pragma once
// Convex hulls by Graham scan, the even-odd point-in-polygon test, and CaConvexHull, an incremental hull of
// up to 64 points that drawing tools grow one point at a time. Points are image units; the hull is computed
// on x and y, and a point's third value travels with it. Any thread.

#include "data/ca_kernel_input.h"

#include <cstdint>

inline constexpr uint32_t kCaConvexHullCapacity = 64;

// A hull point with a value that the geometry does not read (a tool's own use, such as a height).
struct CaHullPoint {
    float x = 0;
    float y = 0;
    uint32_t value = 0;
};

// The hull of `count` points, written into the first entries of `points`; returns its size, 0 when the
// points span no area (fewer than three, or all on one line).
int32_t convexHull2D(CaPoint* points, int32_t count);
int32_t convexHullWithValues(CaHullPoint* points, int32_t count);

// Even-odd test of `point` against the polygon of `count` vertices (given as x, y pairs), reading the
// point's component `xIndex` as x and `yIndex` as y.
bool isPointInPolygon(const CaPoint* polygon, int32_t count, const float* point, int32_t xIndex,
                      int32_t yIndex);

struct CaConvexHull {
    CaHullPoint points[kCaConvexHullCapacity];
    uint32_t count = 0;

    // Ignores a point inside a hull of more than three points; a point outside a full hull replaces the last
    // stored one. From four points on the stored points are the hull.
    static void addPoint(CaConvexHull& hull, const CaHullPoint& point);
};
