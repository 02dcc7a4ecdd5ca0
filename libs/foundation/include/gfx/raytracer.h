#pragma once

// Ray casting: rays from a camera through pixels, intersections with planes and spheres, and the grid
// surfaces that callers cast rays against.
//
// Threads: any; objects are used by one thread at a time.

#include "math/types.h"
#include "utils/utils_fwd.h"

#include <cstdint>

namespace gfx {

struct Ray {
    math::vec3 origin;
    math::vec3 direction;
};

struct RayHit {
    float distance;
    math::vec3 normal;
};

struct RayHits {
    std::uint32_t count = 0;
    RayHit hits[2] = {};
};

class IRayIntersectable {
public:
    virtual ~IRayIntersectable() = default;
    // Fills `hits`; true when the object lies ahead of the ray's origin.
    virtual bool intersect(const Ray& ray, RayHits& hits) const = 0;
};

// Plane a·x + b·y + c·z + d = 0: always one hit at |t| with the normal (a, b, c); true when t > 1e-10.
class RayPlaneIntersection final : public IRayIntersectable {
public:
    explicit RayPlaneIntersection(const math::vec4& plane) : plane_(plane) {}
    bool intersect(const Ray& ray, RayHits& hits) const override;

private:
    math::vec4 plane_;
};

// Sphere: two hits (near, far) from outside, one (far) from inside; none when the ray misses or the sphere
// lies behind.
class RaySphereIntersection final : public IRayIntersectable {
public:
    RaySphereIntersection(const math::vec3& centre, float radius) : centre_(centre), radius_(radius) {}
    bool intersect(const Ray& ray, RayHits& hits) const override;

private:
    math::vec3 centre_;
    float radius_;
};

// A sphere around the ray's own origin: always one hit at the radius.
class RaySimpleSphereIntersection final : public IRayIntersectable {
public:
    explicit RaySimpleSphereIntersection(float radius) : radius_(radius) {}
    bool intersect(const Ray& ray, RayHits& hits) const override;

private:
    float radius_;
};

class RayCaster {
public:
    // A grid of vertices {x, y, z, three free floats, u, v} and u16 triangle indices.
    struct Surface {
        static constexpr std::uint32_t MAX_VERTICES = 9216;
        static constexpr std::uint32_t MAX_INDICES = 54150;
        struct Vertex {
            float x, y, z;
            float free[3]; // not written by the grid builder; callers keep their own data here
            float u, v;
        };
        std::uint32_t num_vertices = 0;
        std::uint32_t num_indices = 0;
        Vertex vertices[MAX_VERTICES];
        std::uint16_t indices[MAX_INDICES];
    };

    void init(utils::IHeap* heap);
    void setCamera(const math::mat4& camera, const math::mat4& projection, float width, float height);
    // Ray through the pixel (x, y), y counting down from the top.
    Ray makeRay(float x, float y) const;
    // Grids beyond the surface's room are internal errors; nothing is written past the room.
    static void buildGridSurface(Surface* surf, std::uint32_t columns, std::uint32_t rows,
                                 const math::vec2& min, const math::vec2& max, float z);

private:
    math::mat4 unprojection_ = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    math::vec3 origin_ = {0, 0, 0};
    float height_ = 0;
    float width_ = 0;
    utils::IHeap* heap_ = nullptr;
};

} // namespace gfx
