#include "scn/mesh_intersector.h"

#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace gfx {

namespace {

constexpr std::uint32_t kIntersectorTagIndexCount = utils::fourCC("ntid");
constexpr std::uint32_t kIntersectorTagVertexCount = utils::fourCC("ntvx");
constexpr std::uint32_t kIntersectorTagLeafCount = utils::fourCC("nbvi");
constexpr std::uint32_t kIntersectorTagNodeCount = utils::fourCC("nbvn");
constexpr std::uint32_t kIntersectorTagIndices = utils::fourCC("tind");
constexpr std::uint32_t kIntersectorTagVertices = utils::fourCC("tvtx");
constexpr std::uint32_t kIntersectorTagLeaves = utils::fourCC("bvhi");
constexpr std::uint32_t kIntersectorTagNodes = utils::fourCC("bvhn");
constexpr std::uint32_t kIntersectorLeafSize = 4;
// 1 + 2^-22: the far slab plane is pushed out so that rounding cannot lose a box the ray only touches.
constexpr float kIntersectorFarWiden = 1.00000024f;

float intersectorComponent(const math::vec3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

math::vec3 intersectorSubtract(const math::vec3& a, const math::vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

template<class T>
bool intersectorReadArray(io::Unarchiver& in, std::uint32_t tag, std::vector<T>& out, std::uint32_t count) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!in.findRecord(tag, &size, &type, &extra) || (type & io::kArchiveCompressedBit) != 0 ||
        static_cast<std::uint64_t>(count) * sizeof(T) != size) {
        return false;
    }
    out.resize(count);
    return count == 0 || in.readPayload(out.data(), size, 0) == size;
}

// Children and leaf ranges inside their arrays, every node reached once from the root (no cycles, no
// sharing) and the traversal stack within its room.
bool intersectorHierarchyIsSound(const MeshIntersector& mesh) {
    const auto nodeCount = static_cast<std::uint32_t>(mesh.nodes.size());
    const std::uint64_t triangleCount = mesh.indices.size() / 3;
    for (const std::uint32_t triangle : mesh.leafTriangles) {
        if (triangle >= triangleCount) {
            return false;
        }
    }
    if (nodeCount == 0) {
        return true;
    }
    std::vector<std::uint8_t> seen(nodeCount, 0);
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        if (seen[index] != 0) {
            return false;
        }
        seen[index] = 1;
        const MeshBvhNode& node = mesh.nodes[index];
        if (node.leaf != 0) {
            if (static_cast<std::uint64_t>(node.b) + node.a > mesh.leafTriangles.size()) {
                return false;
            }
            continue;
        }
        if (node.a >= nodeCount || node.b >= nodeCount || node.axis > 2 ||
            stack.size() + 2 > kMeshBvhStackSize) {
            return false;
        }
        stack.push_back(node.b);
        stack.push_back(node.a);
    }
    return true;
}

struct IntersectorBuildItem {
    math::vec3 centre;
    std::uint32_t triangle;
};

void intersectorBounds(const MeshIntersector& mesh, std::uint32_t triangle, float* min, float* max) {
    for (int c = 0; c < 3; ++c) {
        const math::vec3& p = mesh.vertices[mesh.indices[triangle * 3 + static_cast<std::uint32_t>(c)]];
        const float v[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            min[axis] = std::min(min[axis], v[axis]);
            max[axis] = std::max(max[axis], v[axis]);
        }
    }
}

std::uint32_t intersectorBuildNode(MeshIntersector& mesh, std::vector<IntersectorBuildItem>& items,
                                   std::uint32_t first, std::uint32_t count) {
    const auto index = static_cast<std::uint32_t>(mesh.nodes.size());
    mesh.nodes.push_back(MeshBvhNode{});
    MeshBvhNode node{};
    std::fill(node.min, node.min + 3, std::numeric_limits<float>::max());
    std::fill(node.max, node.max + 3, -std::numeric_limits<float>::max());
    float centreMin[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::max()};
    float centreMax[3] = {-centreMin[0], -centreMin[1], -centreMin[2]};
    for (std::uint32_t i = first; i < first + count; ++i) {
        intersectorBounds(mesh, items[i].triangle, node.min, node.max);
        for (int axis = 0; axis < 3; ++axis) {
            centreMin[axis] = std::min(centreMin[axis], intersectorComponent(items[i].centre, axis));
            centreMax[axis] = std::max(centreMax[axis], intersectorComponent(items[i].centre, axis));
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (centreMax[a] - centreMin[a] > centreMax[axis] - centreMin[axis]) {
            axis = a;
        }
    }
    if (count <= kIntersectorLeafSize || centreMax[axis] <= centreMin[axis]) {
        node.leaf = 1;
        node.a = count;
        node.b = static_cast<std::uint32_t>(mesh.leafTriangles.size());
        for (std::uint32_t i = first; i < first + count; ++i) {
            mesh.leafTriangles.push_back(items[i].triangle);
        }
        mesh.nodes[index] = node;
        return index;
    }
    const std::uint32_t half = count / 2;
    std::nth_element(items.begin() + first, items.begin() + first + half, items.begin() + first + count,
                     [axis](const IntersectorBuildItem& l, const IntersectorBuildItem& r) {
                         return intersectorComponent(l.centre, axis) < intersectorComponent(r.centre, axis);
                     });
    node.axis = static_cast<std::uint32_t>(axis);
    node.a = intersectorBuildNode(mesh, items, first, half);
    node.b = intersectorBuildNode(mesh, items, first + half, count - half);
    mesh.nodes[index] = node;
    return index;
}

} // namespace

void meshIntersectorRelease(MeshIntersector& intersector) {
    intersector = MeshIntersector{};
}

bool meshIntersectorReadFromMemory(MeshIntersector& intersector, const void* bytes, std::uint64_t size) {
    meshIntersectorRelease(intersector);
    io::BufferRWStream stream(const_cast<void*>(bytes), size);
    io::TaggedUnarchiver in(&stream);
    std::uint32_t indexCount = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t leafCount = 0;
    std::uint32_t nodeCount = 0;
    bool read = in.readValue(kIntersectorTagIndexCount, &indexCount) &&
                in.readValue(kIntersectorTagVertexCount, &vertexCount) &&
                in.readValue(kIntersectorTagLeafCount, &leafCount) &&
                in.readValue(kIntersectorTagNodeCount, &nodeCount) && indexCount % 3 == 0;
    // The counts cannot claim more than the bytes hold: each array is read from a record of exactly its size.
    read = read && intersectorReadArray(in, kIntersectorTagIndices, intersector.indices, indexCount) &&
           intersectorReadArray(in, kIntersectorTagVertices, intersector.vertices, vertexCount) &&
           intersectorReadArray(in, kIntersectorTagLeaves, intersector.leafTriangles, leafCount) &&
           intersectorReadArray(in, kIntersectorTagNodes, intersector.nodes, nodeCount);
    if (read) {
        for (const std::uint32_t index : intersector.indices) {
            if (index >= vertexCount) {
                read = false;
                break;
            }
        }
    }
    if (!read || !intersectorHierarchyIsSound(intersector)) {
        meshIntersectorRelease(intersector);
        return false;
    }
    return true;
}

bool meshIntersectorWrite(const MeshIntersector& intersector, std::vector<std::uint8_t>& out) {
    io::DynamicBufferRWStream stream(nullptr, 4096, 65536);
    io::TaggedArchiver archiver(&stream);
    const auto indexCount = static_cast<std::uint32_t>(intersector.indices.size());
    const auto vertexCount = static_cast<std::uint32_t>(intersector.vertices.size());
    const auto leafCount = static_cast<std::uint32_t>(intersector.leafTriangles.size());
    const auto nodeCount = static_cast<std::uint32_t>(intersector.nodes.size());
    const bool written =
        archiver.writeInteger(kIntersectorTagIndexCount, indexCount) &&
        archiver.writeInteger(kIntersectorTagVertexCount, vertexCount) &&
        archiver.writeInteger(kIntersectorTagLeafCount, leafCount) &&
        archiver.writeInteger(kIntersectorTagNodeCount, nodeCount) &&
        archiver.writeData(kIntersectorTagIndices, intersector.indices.data(), indexCount * 4,
                           io::kArchiveRaw) &&
        archiver.writeData(kIntersectorTagVertices, intersector.vertices.data(), vertexCount * 12,
                           io::kArchiveRaw) &&
        archiver.writeData(kIntersectorTagLeaves, intersector.leafTriangles.data(), leafCount * 4,
                           io::kArchiveRaw) &&
        archiver.writeData(kIntersectorTagNodes, intersector.nodes.data(), nodeCount * 40, io::kArchiveRaw);
    if (!written) {
        return false;
    }
    const std::uint64_t size = stream.tell();
    out.resize(size);
    stream.seek(0, io::kSeekSet);
    return stream.read(out.data(), size) == size;
}

void meshIntersectorBuild(MeshIntersector& intersector, const math::vec3* vertices, std::uint32_t vertexCount,
                          const std::uint32_t* indices, std::uint32_t indexCount) {
    meshIntersectorRelease(intersector);
    intersector.vertices.assign(vertices, vertices + vertexCount);
    intersector.indices.assign(indices, indices + (indexCount / 3) * 3);
    const auto triangleCount = static_cast<std::uint32_t>(intersector.indices.size() / 3);
    if (triangleCount == 0) {
        return;
    }
    std::vector<IntersectorBuildItem> items(triangleCount);
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const math::vec3& a = vertices[indices[t * 3]];
        const math::vec3& b = vertices[indices[t * 3 + 1]];
        const math::vec3& c = vertices[indices[t * 3 + 2]];
        items[t] = {{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3}, t};
    }
    intersector.nodes.reserve(triangleCount);
    intersectorBuildNode(intersector, items, 0, triangleCount);
}

WatertightRay::WatertightRay(const math::vec3& rayOrigin, const math::vec3& d) : origin(rayOrigin) {
    const float ax = std::fabs(d.x);
    const float ay = std::fabs(d.y);
    const float az = std::fabs(d.z);
    kz = az > ax && az > ay ? 2 : (ay > ax ? 1 : 0);
    kx = (kz + 1) % 3;
    ky = (kz + 2) % 3;
    const float dz = intersectorComponent(d, kz);
    if (dz < 0) {
        std::swap(kx, ky);
    }
    sx = intersectorComponent(d, kx) / dz;
    sy = intersectorComponent(d, ky) / dz;
    sz = 1.0f / dz;
}

bool WatertightRay::intersect(const math::vec3& p0, const math::vec3& p1, const math::vec3& p2, float tmin,
                              float best, float* outT) const {
    const math::vec3 q0 = intersectorSubtract(p0, origin);
    const math::vec3 q1 = intersectorSubtract(p1, origin);
    const math::vec3 q2 = intersectorSubtract(p2, origin);
    const float x0 = intersectorComponent(q0, kx) - sx * intersectorComponent(q0, kz);
    const float y0 = intersectorComponent(q0, ky) - sy * intersectorComponent(q0, kz);
    const float x1 = intersectorComponent(q1, kx) - sx * intersectorComponent(q1, kz);
    const float y1 = intersectorComponent(q1, ky) - sy * intersectorComponent(q1, kz);
    const float x2 = intersectorComponent(q2, kx) - sx * intersectorComponent(q2, kz);
    const float y2 = intersectorComponent(q2, ky) - sy * intersectorComponent(q2, kz);
    float u = x2 * y1 - y2 * x1;
    float v = x0 * y2 - y0 * x2;
    float w = x1 * y0 - y1 * x0;
    if (u == 0.0f || v == 0.0f || w == 0.0f) {
        u = static_cast<float>(static_cast<double>(x2) * y1 - static_cast<double>(y2) * x1);
        v = static_cast<float>(static_cast<double>(x0) * y2 - static_cast<double>(y0) * x2);
        w = static_cast<float>(static_cast<double>(x1) * y0 - static_cast<double>(y1) * x0);
    }
    if ((u < 0 || v < 0 || w < 0) && (u > 0 || v > 0 || w > 0)) {
        return false;
    }
    const float det = u + v + w;
    if (det == 0.0f) {
        return false;
    }
    const float t = sz *
                    (u * intersectorComponent(q0, kz) + v * intersectorComponent(q1, kz) +
                     w * intersectorComponent(q2, kz)) /
                    det;
    if (!(t > tmin && t <= best)) {
        return false;
    }
    *outT = t;
    return true;
}

bool meshIntersectorRaycast(const MeshIntersector& mesh, const math::vec3& origin,
                            const math::vec3& direction, float maxDistance, float* outDistance,
                            math::vec3* outNormal) {
    if (mesh.nodes.empty()) {
        return false;
    }
    const WatertightRay ray(origin, direction);
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float inv[3] = {1.0f / d[0], 1.0f / d[1], 1.0f / d[2]};
    const float tmin = 0.0f;
    float best = maxDistance;
    std::uint32_t hitTriangle = 0xFFFFFFFFu;
    std::uint32_t stack[kMeshBvhStackSize];
    std::uint32_t depth = 0;
    stack[depth++] = 0;
    while (depth != 0) {
        const MeshBvhNode& node = mesh.nodes[stack[--depth]];
        float entry = tmin;
        float exit = best;
        for (int axis = 0; axis < 3; ++axis) {
            const float nearPlane = d[axis] >= 0 ? node.min[axis] : node.max[axis];
            const float farPlane = d[axis] >= 0 ? node.max[axis] : node.min[axis];
            float tNear = (nearPlane - o[axis]) * inv[axis];
            float tFar = (farPlane - o[axis]) * inv[axis] * kIntersectorFarWiden;
            // A ray in a slab's plane (0 × infinity) neither enters nor leaves through that slab.
            if (std::isnan(tNear)) {
                tNear = -std::numeric_limits<float>::infinity();
            }
            if (std::isnan(tFar)) {
                tFar = std::numeric_limits<float>::infinity();
            }
            entry = std::max(entry, tNear);
            exit = std::min(exit, tFar);
        }
        if (!(entry <= exit)) {
            continue;
        }
        if (node.leaf != 0) {
            for (std::uint32_t i = 0; i < node.a; ++i) {
                const std::uint32_t triangle = mesh.leafTriangles[node.b + i];
                const std::uint32_t* corner = &mesh.indices[triangle * 3];
                float t = 0;
                if (ray.intersect(mesh.vertices[corner[0]], mesh.vertices[corner[1]],
                                  mesh.vertices[corner[2]], tmin, best, &t)) {
                    best = t;
                    hitTriangle = triangle;
                }
            }
            continue;
        }
        // Reading checked the depth; the guard keeps a hand-made record from overrunning the stack.
        if (depth + 2 > kMeshBvhStackSize) {
            continue;
        }
        if (d[node.axis] >= 0) {
            stack[depth++] = node.b;
            stack[depth++] = node.a;
        } else {
            stack[depth++] = node.a;
            stack[depth++] = node.b;
        }
    }
    if (!(best < maxDistance) || hitTriangle == 0xFFFFFFFFu) {
        return false;
    }
    const std::uint32_t* corner = &mesh.indices[hitTriangle * 3];
    const math::vec3& p0 = mesh.vertices[corner[0]];
    const math::vec3 e1 = intersectorSubtract(mesh.vertices[corner[1]], p0);
    const math::vec3 e2 = intersectorSubtract(mesh.vertices[corner[2]], p0);
    math::vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0) {
        n = {n.x / length, n.y / length, n.z / length};
    }
    if (n.x * direction.x + n.y * direction.y + n.z * direction.z > 0) {
        n = {-n.x, -n.y, -n.z};
    }
    *outDistance = best;
    *outNormal = n;
    return true;
}

} // namespace gfx
