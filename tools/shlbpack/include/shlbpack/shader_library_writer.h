#pragma once

// Writes shader library files (".shlb"): the header {"shdl", version 1, archive offset 12} followed by a
// tagged archive: container "slis" with one container "slib" per library, each holding "targ" (the four-
// character interface tag) and container "shds" with one "shad" record per shader.

#include "shlbpack/manifest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace shlbpack {

inline constexpr std::uint32_t kShaderRecordHeaderSize = 36;
inline constexpr std::uint32_t kVariantSize = 440;
inline constexpr std::uint32_t kFeatureSize = 32;
inline constexpr std::uint32_t kMaxRecordAttributes = 8;

// The "shad" payload of one shader: id, sizes, then variant table, program table and feature table.
// False when the shader does not fit the record (too many programs, variants, attributes or features, a
// variant naming an unknown program, a name or tag too long).
[[nodiscard]] bool buildShaderRecord(const ShaderDef& shader, std::vector<std::uint8_t>* out,
                                     std::string* error);

// The whole file for the manifest's libraries (program sources already loaded).
[[nodiscard]] bool buildShaderLibraryFile(const Manifest& manifest, std::vector<std::uint8_t>* out,
                                          std::string* error);

} // namespace shlbpack
