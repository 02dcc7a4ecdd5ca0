#pragma once

#include "gfx/shader_registry.h"
#include "math/types.h"
#include "sys/uuid.h"

#include <cstdint>
#include <string>
#include <vector>

// Mesh asset files ("mshf"): a 40-byte header {magic, version, uuid, payload size, payload offset} and a
// tagged-archive payload with the ray-intersection structure ("mbvh"), the materials ("mtll"), the indices
// ("idat"), the vertex streams ("vdat") and the submeshes ("mesh").

namespace gfx {

inline constexpr std::uint32_t kMeshFileHeaderSize = 40;
inline constexpr std::uint32_t kMeshFileMinVersion = 4;

struct MeshFileHeader {
    std::uint32_t version = 0;
    sys::uuid_t uuid{};
    std::uint64_t payloadSize = 0;
    std::uint64_t payloadOffset = 0;
};

// False unless the bytes are longer than the header and start with the magic.
bool readMeshFileHeader(const void* data, std::uint64_t size, MeshFileHeader* out);

struct MeshFileStream {
    const std::uint8_t* data = nullptr; // null: the stream is absent
    std::uint64_t size = 0;
    std::uint32_t stride = 0;
};

struct MeshFileMaterial {
    ShaderID shader;
    // Colour r, g, b, alpha, second colour r, g, b, then 1, 0, 1, 0.
    float constants[11];
};

struct MeshFileSubmesh {
    std::uint32_t materialIndex = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    math::aabb bounds{};
};

// A parsed file; its pointers point into the parsed bytes.
struct MeshFileContent {
    MeshFileHeader header;
    const std::uint8_t* intersector = nullptr;
    std::uint32_t intersectorSize = 0;
    std::vector<MeshFileMaterial> materials;
    const std::uint8_t* indices = nullptr;
    std::uint32_t indexCount = 0;
    std::uint32_t indexSize = 0;
    MeshFileStream position, normal, texcoord;
    std::uint32_t vertexCount = 0;
    std::vector<MeshFileSubmesh> submeshes;
};

// Parses and checks every count, size, offset and index against the bytes and the arrays it names. Returns
// null on success, otherwise what is wrong (`out` then holds what was read before).
const char* parseMeshFile(const void* data, std::uint64_t size, MeshFileContent& out);

// Vertex normals for content without a normal stream: each vertex gets the normalised sum of the face normals
// of the triangles that use it (weighted by their area); a vertex in no triangle, or only in degenerate
// ones, gets (0, 0, 1). One normal per position.
std::vector<math::vec3> meshVertexNormals(const MeshFileContent& content);

// What a mesh file is written from.
struct MeshFileSource {
    sys::uuid_t uuid{};
    std::uint32_t version = kMeshFileMinVersion;
    std::vector<math::vec3> positions;
    std::vector<math::vec3> normals;   // empty, or one per position
    std::vector<math::vec2> texcoords; // empty, or one per position
    std::vector<std::uint32_t> indices;
    std::uint32_t bytesPerIndex = 4; // 2 or 4
    struct Material {
        std::string shader = "mesh/default";
        float colour[3] = {1, 1, 1};
        float secondColour[3] = {0, 0, 0};
        float alpha = 1;
    };
    std::vector<Material> materials;
    struct Submesh {
        std::uint32_t materialIndex = 0;
        std::uint32_t firstIndex = 0;
        std::uint32_t indexCount = 0;
    };
    std::vector<Submesh> submeshes; // empty: one submesh over every index with material 0
    bool withIntersector = true;
};

// Writes a valid mesh file (the boxes of the submeshes are computed from their triangles).
std::vector<std::uint8_t> writeMeshFile(const MeshFileSource& source);

} // namespace gfx
