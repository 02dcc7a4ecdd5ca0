#pragma once

// The packer's input: a JSON manifest naming, per graphics interface, the shaders of one shader library
// file with their stage programs and pipeline-state variants.
//
// {"libraries": [{"target": "gles", "shaders": [{
//     "name": "debugvis/solid",
//     "programs": [{"name": "vs", "stage": "vertex", "file": "solid.vert"}, ...],
//     "variants": [{"vertexShader": "vs", "pixelShader": "ps", "attributes": [...], "blend": {...}, ...}]
// }]}]}
//
// Every field of a variant has a default (see the parser); names of enumerated values are those of the
// RHI's enumerations ("TriangleList", "SrcAlpha", "RG32_FLOAT", ...).

#include "gfx/rhi/rhi_pipeline.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shlbpack {

enum class Stage { Vertex, Pixel, Geometry };

struct ProgramDef {
    std::string name;
    Stage stage = Stage::Vertex;
    std::string file;   // absolute path, or empty for inline source
    std::string source; // the program text (read from file by the packer)
};

struct AttributeDef {
    std::string semantic;
    std::uint32_t semanticIndex = 0;
    gfx::ERHIFormat format = gfx::ERHIFormat::UNKNOWN;
    std::uint16_t inputSlot = 0;
    std::uint16_t offset = gfx::kRHIAppendAlignedElement;
};

struct VariantDef {
    std::string tag;
    std::uint32_t flags = 0;
    std::uint8_t order = 0;
    std::uint64_t requiredCaps = 0;
    std::uint32_t minTier = 0;
    std::vector<std::string> features;
    std::optional<std::string> vertexShader, pixelShader, geometryShader;
    std::vector<AttributeDef> attributes;
    gfx::RHIRenderStates states{};
    gfx::ERHIPrimitiveTopology topology = gfx::ERHIPrimitiveTopology::TriangleList;
    std::vector<std::uint32_t> renderTargetMasks; // empty: the default (all channels)
    std::uint32_t word = 0;
};

struct ShaderDef {
    std::string name;
    std::vector<ProgramDef> programs;
    std::vector<VariantDef> variants;
};

struct LibraryDef {
    std::string target; // four characters: "gles", "d3d_", "mtl_"
    std::vector<ShaderDef> shaders;
};

struct Manifest {
    std::vector<LibraryDef> libraries;
};

// Parses the manifest text; program files are resolved against baseDir but not read. On failure returns
// false with a message naming the offending entry.
[[nodiscard]] bool parseManifest(const std::string& json, const std::string& baseDir, Manifest* out,
                                 std::string* error);

// The render states a variant starts from: no blending (one, zero, add), no culling, solid fill, depth test
// off with compare Always, stencil off with masks 0xFF and keep/keep/keep/always on both faces.
gfx::RHIRenderStates defaultRenderStates();

} // namespace shlbpack
