#include "calibration/ca_convex_hull.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

template<typename P>
float caHullCross(const P& origin, const P& a, const P& b) {
    return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

template<typename P>
float caHullDistance2(const P& a, const P& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return dx * dx + dy * dy;
}

template<typename P>
int32_t caGrahamScan(P* points, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    int32_t lowest = 0;
    for (int32_t i = 1; i < count; ++i) {
        if (points[i].y < points[lowest].y ||
            (points[i].y == points[lowest].y && points[i].x < points[lowest].x)) {
            lowest = i;
        }
    }
    std::swap(points[0], points[lowest]);
    const P pivot = points[0];
    if (count > 2) {
        // By angle around the pivot; points on one ray from the pivot nearest first, so that the compaction
        // below keeps the farthest, which is the one on the hull.
        std::sort(points + 1, points + count, [&pivot](const P& p, const P& q) {
            const float turn = caHullCross(pivot, p, q);
            if (turn != 0.0f) {
                return turn > 0.0f;
            }
            return caHullDistance2(pivot, p) < caHullDistance2(pivot, q);
        });
    }
    if (count <= 1) {
        return 0;
    }
    int32_t remaining = 1;
    for (int32_t i = 1; i < count; ++i) {
        if (i + 1 < count && caHullCross(pivot, points[i], points[i + 1]) == 0.0f) {
            continue;
        }
        points[remaining++] = points[i];
    }
    if (remaining <= 2) {
        return 0;
    }
    // The stack lives in the front of the array: position k is never read again once the stack reaches it.
    int32_t top = 2;
    for (int32_t i = 3; i < remaining; ++i) {
        const P next = points[i];
        while (top >= 2 && caHullCross(points[top - 1], points[top], next) <= 0.0f) {
            --top;
        }
        points[++top] = next;
    }
    const int32_t size = top + 1;
    std::reverse(points, points + size);
    return size;
}

} // namespace

int32_t convexHull2D(CaPoint* points, int32_t count) {
    return caGrahamScan(points, count);
}

int32_t convexHullWithValues(CaHullPoint* points, int32_t count) {
    return caGrahamScan(points, count);
}

bool isPointInPolygon(const CaPoint* polygon, int32_t count, const float* point, int32_t xIndex,
                      int32_t yIndex) {
    const float x = point[xIndex];
    const float y = point[yIndex];
    bool inside = false;
    for (int32_t i = 0, previous = count - 1; i < count; previous = i++) {
        const CaPoint& a = polygon[previous];
        const CaPoint& b = polygon[i];
        const bool crosses = (y >= b.y && y < a.y) || (y >= a.y && y < b.y);
        if (crosses && x < (a.x - b.x) * (y - b.y) / (a.y - b.y) + b.x) {
            inside = !inside;
        }
    }
    return inside;
}

void CaConvexHull::addPoint(CaConvexHull& hull, const CaHullPoint& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        return; // no place: it would spoil every later hull
    }
    if (hull.count > 3) {
        CaPoint polygon[kCaConvexHullCapacity];
        for (uint32_t i = 0; i < hull.count; ++i) {
            polygon[i] = {hull.points[i].x, hull.points[i].y};
        }
        const float xy[2] = {point.x, point.y};
        if (isPointInPolygon(polygon, static_cast<int32_t>(hull.count), xy, 0, 1)) {
            return;
        }
    }
    if (hull.count >= kCaConvexHullCapacity) {
        hull.points[kCaConvexHullCapacity - 1] = point;
        hull.count = static_cast<uint32_t>(convexHullWithValues(hull.points, kCaConvexHullCapacity));
        return;
    }
    hull.points[hull.count++] = point;
    if (hull.count >= 4) {
        hull.count =
            static_cast<uint32_t>(convexHullWithValues(hull.points, static_cast<int32_t>(hull.count)));
    }
}
