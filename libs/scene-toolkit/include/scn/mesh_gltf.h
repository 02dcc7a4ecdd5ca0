#pragma once

#include "io/io_fwd.h"
#include "math/types.h"
#include "scn/mesh.h"
#include "scn/skeletal_animation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

struct GltfImportResult {
    std::vector<MeshId> meshIds;                 // one entry when the mesh was created
    std::vector<scn::AnimationClip*> animations; // owned by the animation context's caller, in file order
    std::vector<scn::Skeleton*> skeletons;       // likewise, one per skin in file order
    math::mat4 rootTransform{};
    std::string error; // why nothing was imported
};

// Imports the geometry, textures, samplers and metallic-roughness materials of a glTF 2.0 file (text or
// binary) as one mesh of the manager, turned from Y-up to Z-up. Files the model names are read only from the
// model's own folder and below; every accessor is checked against its buffer and every index against the
// vertex count; primitives without indices get a generated list. The caller owns the mesh's reference.
// With an animation context, every skin becomes a skeleton and every animation a clip resampled at 30 frames
// a second; node links, joint lists and keys are checked first, so a bad file creates none of them.
GltfImportResult importGltf(const char* path, MeshManager& meshManager,
                            scn::AnimationContext* animationContext, io::IOManager* ioManager);

// Parses and checks a glTF 2.0 file held in memory exactly as importGltf does, creating nothing and reading
// no file beside it (a text file's buffers must be embedded, a binary file's in its chunk): why the import
// would refuse it, empty when it would take it.
std::string checkGltf(const std::uint8_t* data, std::size_t size);

} // namespace gfx
