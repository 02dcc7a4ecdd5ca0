#pragma once

#include "gfx/render_types.h"
#include "io/io_fwd.h"
#include "math/types.h"
#include "scn/entity_map.h"
#include "scn/mesh_intersector.h"
#include "scn/scn_fwd.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"
#include "utils/callback_list.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

// Bits 0-15 the record's slot, bits 16-31 its generation; 0 is no mesh.
using MeshId = std::uint32_t;

// Vertex stream slots: position, normal, first and second texture coordinates, joint indices, joint weights.
inline constexpr int kMeshStreamCount = 6;

struct MeshSubmesh {
    std::uint32_t materialIndex;
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    math::aabb bounds;
};

struct MeshConstantRange {
    std::uint32_t offset;
    std::uint32_t size;
};

struct Mesh {
    MeshId id = 0;
    ResourceHandle vertexBuffer;
    ResourceHandle indexBuffer;
    std::uint32_t indexSize = 0;
    std::uint64_t streamOffset[kMeshStreamCount] = {};
    std::uint64_t streamStride[kMeshStreamCount] = {}; // 0: the stream is absent
    std::vector<MeshSubmesh> submeshes;
    std::vector<std::uint8_t> constantData; // every material's constant block, each on a 16-byte boundary
    std::vector<MeshConstantRange> constantRanges;
    std::vector<ResourceHandle> shaders;
    std::vector<ResourceHandle> resourceDescriptors;
    std::vector<ResourceHandle> resources; // destroyed with the mesh
    sys::uuid_t uuid{};
};

struct MeshEvent {
    enum Kind : std::uint32_t { Loaded = 0, Released = 1 };
    std::uint32_t kind;
    MeshId meshId;
    sys::uuid_t uuid;
};

using MeshCallback = void (*)(void* userData, MeshManager* manager, const MeshEvent* event);

struct MeshManagerDesc {
    io::IOManager* ioManager = nullptr;
    std::uint32_t maxMeshes = 1024;
};

// Every static mesh the scene can draw: GPU buffers, submeshes, materials and the optional ray-intersection
// structure, with reference counts and a registry of mesh files by uuid. Main thread only; the render system
// must exist while meshes are loaded and released.
class MeshManager {
public:
    static constexpr std::uint32_t kMaxListeners = 64;
    // The folder kind of the IO manager that loadMeshByName looks in.
    static constexpr std::int32_t kMeshFolderKind = 4;

    explicit MeshManager(const MeshManagerDesc& desc);
    ~MeshManager();
    MeshManager(const MeshManager&) = delete;
    MeshManager& operator=(const MeshManager&) = delete;

    MeshId createMesh(const sys::uuid_t& uuid, Mesh** outMesh);
    MeshId loadMeshByName(const char* name);
    MeshId findOrLoadMesh(const sys::uuid_t& uuid);
    // A file that cannot be mapped gives an empty mesh; a damaged one gives 0 and lastError() says why.
    MeshId loadMeshFromFile(const char* path);
    MeshId loadMeshFromMemory(const void* data, std::uint64_t size);
    void releaseMesh(MeshId id);

    sys::uuid_t getMeshUuid(MeshId id) const;
    bool getMeshBounds(MeshId id, math::aabb* out) const;
    const MeshIntersector* getMeshIntersector(MeshId id) const;
    Mesh* borrowMesh(MeshId id);
    void returnMesh(MeshId id);
    std::uint32_t referenceCount(MeshId id) const;

    void scanMeshFolder(const char* folder);
    void clearMeshFiles();
    void registerMeshFile(const char* path, const char16_t* widePath, const sys::uuid_t& uuid);
    const char* findMeshFilePath(const sys::uuid_t& uuid) const;
    int getMeshFileCount() const { return static_cast<int>(files_.size()); }
    sys::uuid_t getMeshFileUuid(int index) const { return files_[static_cast<std::size_t>(index)].uuid; }
    const char* getMeshFilePath(int index) const {
        return files_[static_cast<std::size_t>(index)].path.c_str();
    }
    const char16_t* getMeshFileWidePath(int index) const {
        return files_[static_cast<std::size_t>(index)].widePath.c_str();
    }

    bool addListener(MeshCallback callback, void* userData) { return listeners_.add(callback, userData); }
    void removeListener(MeshCallback callback, void* userData) { listeners_.remove(callback, userData); }

    // Why the last load failed.
    const char* lastError() const { return lastError_; }

private:
    struct Slot;
    struct FileEntry {
        std::string path;
        std::u16string widePath;
        sys::uuid_t uuid;
    };

    Slot* slotOf(MeshId id);
    const Slot* slotOf(MeshId id) const;
    // The slots are set up by the first mesh: a session without a 3D view keeps none of them.
    void setUpSlots();
    MeshId handOut();
    void freeSlot(std::uint32_t index);
    // Parses the bytes into the slot's record and creates its GPU resources in one resource context.
    bool fill(std::uint32_t index, const void* data, std::uint64_t size);
    void finishLoad(MeshId id);
    void notify(std::uint32_t kind, MeshId id, const sys::uuid_t& uuid);

    io::IOManager* ioManager_;
    std::uint32_t maxMeshes_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> freeList_;
    std::uint32_t generationCounter_ = 1;
    scn::UuidHashMap<MeshId> uuidIndex_;
    std::vector<FileEntry> files_;
    scn::UuidHashMap<std::uint32_t> fileIndex_;
    utils::CallbackList<MeshCallback, kMaxListeners> listeners_;
    const char* lastError_ = "";
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace gfx
