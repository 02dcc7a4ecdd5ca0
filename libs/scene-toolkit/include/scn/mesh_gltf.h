#pragma once

#include "math/types.h"
#include "scn/mesh.h"

#include <string>
#include <vector>

namespace io {
class IOManager;
}

namespace gfx {

struct GltfImportResult {
    std::vector<MeshId> meshIds; // one entry when the mesh was created
    math::mat4 rootTransform{};
    std::string error; // why nothing was imported
};

// Imports the geometry, textures, samplers and metallic-roughness materials of a glTF 2.0 file (text or
// binary) as one mesh of the manager, turned from Y-up to Z-up. Files the model names are read only from the
// model's own folder and below; every accessor is checked against its buffer and every index against the
// vertex count; primitives without indices get a generated list. The caller owns the mesh's reference.
GltfImportResult importGltf(const char* path, MeshManager& meshManager, io::IOManager* ioManager);

} // namespace gfx
