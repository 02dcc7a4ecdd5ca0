#pragma once

// Voronoi diagram of a set of points inside a rectangle, by a sweep line over the points (Fortune's
// algorithm), with every cell closed along the rectangle. Equal points count once; points outside a given
// rectangle are left out. Geometry is computed in double precision from the f32 input, so collinear,
// cocircular and nearly equal points give a consistent diagram.
//
// Threads: one thread at a time per diagram.

#include "utils/utils_fwd.h"

#include <cstdint>

namespace gfx {

class VoronoiDiagram {
public:
    struct Point {
        float x, y;
    };
    struct Rect {
        float minX, minY, maxX, maxY;
    };
    // Called for every kept site in sweep order (y, then x, ascending) and every edge of its cell in
    // counter-clockwise order: the site's index in the caller's array, its {x, y}, the edge's number within
    // the cell, and the edge's ends {x0, y0, x1, y1} (the cell lies to the left of x0,y0 → x1,y1).
    using CellEdgeCallback = void (*)(void* user, int siteIndex, const float* site, int edgeNumber,
                                      const float* ends);

    explicit VoronoiDiagram(utils::IHeap* heap);
    ~VoronoiDiagram();
    VoronoiDiagram(const VoronoiDiagram&) = delete;
    VoronoiDiagram& operator=(const VoronoiDiagram&) = delete;

    // Replaces the diagram (reusing its memory). Without a rectangle: the points' bounding box rounded
    // outwards to whole numbers and widened by 10 on every side.
    void generate(const Point* points, int count, const Rect* rect);
    // Nothing before the first generate.
    void forEachCellEdge(CellEdgeCallback callback, void* user) const;

    std::uint32_t siteCount() const;
    Rect rect() const;

    struct Impl;

private:
    utils::IHeap* heap_;
    Impl* pimpl_;
};

} // namespace gfx
