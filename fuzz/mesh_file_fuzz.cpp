// Mesh asset files from arbitrary bytes: parsing either fails or gives submeshes, streams and indices that
// lie inside the bytes and the arrays they name; a ray-intersection structure either fails to read or
// answers ray casts without leaving its arrays.
#include "scn/mesh_file.h"
#include "scn/mesh_intersector.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void meshFuzzRequire(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool meshFuzzInside(const std::uint8_t* base, std::size_t size, const std::uint8_t* at,
                    std::uint64_t length) {
    return at >= base && at <= base + size && length <= static_cast<std::uint64_t>(base + size - at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gfx::MeshFileContent content;
    if (gfx::parseMeshFile(data, size, content) != nullptr) {
        return 0;
    }
    for (const gfx::MeshFileSubmesh& submesh : content.submeshes) {
        meshFuzzRequire(static_cast<std::uint64_t>(submesh.firstIndex) + submesh.indexCount <=
                        content.indexCount);
    }
    if (content.indices != nullptr) {
        meshFuzzRequire(meshFuzzInside(data, size, content.indices,
                                       static_cast<std::uint64_t>(content.indexCount) * content.indexSize));
    }
    const gfx::MeshFileStream* streams[3] = {&content.position, &content.normal, &content.texcoord};
    for (const gfx::MeshFileStream* stream : streams) {
        if (stream->data != nullptr) {
            meshFuzzRequire(meshFuzzInside(data, size, stream->data, stream->size));
        }
    }
    if (content.intersector != nullptr) {
        meshFuzzRequire(meshFuzzInside(data, size, content.intersector, content.intersectorSize));
        gfx::MeshIntersector intersector;
        if (gfx::meshIntersectorReadFromMemory(intersector, content.intersector, content.intersectorSize)) {
            const math::vec3 directions[3] = {{0, 0, -1}, {0.6f, 0.8f, 0}, {-0.48f, 0.6f, 0.64f}};
            for (const math::vec3& direction : directions) {
                float distance = 0;
                math::vec3 normal{};
                gfx::meshIntersectorRaycast(intersector, {0.25f, 0.5f, 3}, direction, 100, &distance,
                                            &normal);
            }
        }
    }
    return 0;
}
