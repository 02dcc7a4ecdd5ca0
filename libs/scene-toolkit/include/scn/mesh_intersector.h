#pragma once

#include "math/types.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <vector>

namespace gfx {

// A node of a mesh's bounding-volume hierarchy, 40 bytes as stored. A leaf lists `a` triangles from
// leafTriangles[b]; an inner node has the children `a` and `b` and splits along `axis`.
struct MeshBvhNode {
    float min[3];
    float max[3];
    std::uint32_t leaf;
    std::uint32_t axis;
    std::uint32_t a;
    std::uint32_t b;
};
static_assert(sizeof(MeshBvhNode) == 40);

// The ray-intersection structure of a triangle mesh: indexed triangles and their hierarchy. Every count,
// child, leaf range and index is checked when the structure is read, so the ray cast needs no checks.
struct MeshIntersector {
    std::vector<MeshBvhNode> nodes;
    std::vector<std::uint32_t> leafTriangles;
    std::vector<std::uint32_t> indices;
    std::vector<math::vec3> vertices;
};

// The largest hierarchy depth the ray cast's stack holds; deeper hierarchies are refused when read.
inline constexpr std::uint32_t kMeshBvhStackSize = 512;

void meshIntersectorRelease(MeshIntersector& intersector);
// Reads the stored form (a tagged archive); false, with the record released, for anything inconsistent.
bool meshIntersectorReadFromMemory(MeshIntersector& intersector, const void* bytes, std::uint64_t size);
// Writes the stored form into `out`.
bool meshIntersectorWrite(const MeshIntersector& intersector, std::vector<std::uint8_t>& out);
// Builds the hierarchy over the triangles (median split on the longest axis, up to 4 triangles a leaf).
void meshIntersectorBuild(MeshIntersector& intersector, const math::vec3* vertices, std::uint32_t vertexCount,
                          const std::uint32_t* indices, std::uint32_t indexCount);
// The nearest triangle hit with 0 < t <= maxDistance (strictly closer than maxDistance to count as a hit);
// the normal faces the ray.
bool meshIntersectorRaycast(const MeshIntersector& intersector, const math::vec3& origin,
                            const math::vec3& direction, float maxDistance, float* outDistance,
                            math::vec3* outNormal);

// The watertight ray/triangle test on its own (for callers that test every triangle): t of the hit in
// (tmin, best], or false.
struct WatertightRay {
    explicit WatertightRay(const math::vec3& origin, const math::vec3& direction);
    bool intersect(const math::vec3& p0, const math::vec3& p1, const math::vec3& p2, float tmin, float best,
                   float* outT) const;

    math::vec3 origin;
    int kx, ky, kz;
    float sx, sy, sz;
};

} // namespace gfx
