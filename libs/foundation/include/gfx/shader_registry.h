#pragma once

// Shaders come ready-made in shader library files (".shlb"). The registry loads every library of the
// shader folder at start-up and, in development builds, reloads a library when its file changes.

#include "gfx/gfx_fwd.h"
#include "gfx/render_types.h"
#include "io/io_fwd.h"
#include "utils/utils_fwd.h"

#include <cstddef>
#include <cstdint>

namespace gfx {

// The shader's name, zero-padded to 16 bytes (a 16-character name has no terminator).
struct ShaderID {
    std::uint8_t bytes[16] = {};
    friend bool operator==(const ShaderID& a, const ShaderID& b);
};

ShaderID& makeShaderID(ShaderID& out, const char* name);
inline ShaderID makeShaderID(const char* name) {
    ShaderID id;
    return makeShaderID(id, name);
}

// The handle registered under the id (registration happens when the creating context executes), or 0.
ResourceHandle rsFindShaderByID(const ShaderID& id);
// Copies the shader record (its total size is read from the record); re-creating a registered id keeps its
// handle. RENDER_RESOURCE_INVALID when the table is full or the record is malformed.
ResourceHandle rsCreateShader(ResourceContext* context, const void* shaderRecord);

// Layout of a shader record (the payload of a "shad" record).
inline constexpr std::uint32_t kShaderRecordHeaderSize = 36;
inline constexpr std::uint32_t kShaderVariantSize = 440;
inline constexpr std::uint32_t kShaderFeatureEntrySize = 32;
inline constexpr std::uint32_t kShaderProgramHeaderSize = 24;
inline constexpr std::uint32_t kShaderVariantMaxAttributes = 8;

// Checks that every table, program and count of a shader record lies inside `size` bytes and inside the
// record's own total size.
bool validateShaderRecord(const void* record, std::size_t size);

enum class ShaderLibraryStatus {
    Ok,
    BadMagic,
    BadVersion,
    Truncated,   // the header or an archive record runs past the end of the file
    BadArchive,  // a record of the wrong type or size, or a count that the content cannot hold
    BadRecord,   // a shader record whose tables, programs or counts do not fit
    NoLibraries, // no "slis" container
};
const char* shaderLibraryStatusText(ShaderLibraryStatus status);

inline constexpr std::uint32_t kShaderLibraryMagic = 0x6C646873; // "shdl"
inline constexpr std::uint32_t kShaderLibraryVersion = 1;

// Called for every shader record of the library whose interface tag matches; `record` is unaligned memory of
// `size` bytes inside the file data, already validated.
using ShaderRecordVisitor = void (*)(void* user, const void* record, std::size_t size);

// Reads a shader library held in memory. Shaders of other interfaces are skipped without being read. A
// malformed file yields an error status; records visited before the fault stay visited.
[[nodiscard]] ShaderLibraryStatus readShaderLibrary(const void* data, std::size_t size, std::uint32_t apiTag,
                                                    ShaderRecordVisitor visit, void* user);

// The interface tag that selects libraries on this device ("gles" on OpenGL).
std::uint32_t shaderApiTag();

class RenderShaderRegistry {
public:
    virtual ~RenderShaderRegistry() = default;
    // The file-system watcher reports changes here: kind 1 modified or renamed, 2 added, 3 removed.
    // Only ".shlb" files that were modified or added are (re)loaded.
    virtual void onFolderEvent(std::uint32_t kind, const char* fullPath) = 0;
    // Loads one library into a new resource context and commits it; false when the file cannot be read.
    virtual bool reloadLibrary(const char* fullPath) = 0;
    virtual const char* folder() const = 0;
};

struct RenderShaderRegistryDesc {
    io::IOManager* io_manager = nullptr;
    const char* folder = nullptr; // overrides the data folder's "shaders/"
};

RenderShaderRegistry* createRenderShaderRegistry(utils::IHeap* heap, const RenderShaderRegistryDesc& desc);
void destroyRenderShaderRegistry(RenderShaderRegistry* registry);

} // namespace gfx
