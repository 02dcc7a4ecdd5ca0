#include "scn/mesh.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"
#include "io/io_manager.h"
#include "scn/mesh_file.h"
#include "sys/log.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace gfx {

struct MeshManager::Slot {
    Mesh mesh;
    std::uint32_t generation = 0; // 0 while free
    std::uint32_t references = 0;
    std::uint32_t borrows = 0;
    std::unique_ptr<MeshIntersector> intersector;
};

namespace {

scn::Uuid16 meshKey(const sys::uuid_t& uuid) {
    scn::Uuid16 key;
    std::memcpy(key.word, &uuid, sizeof key.word);
    return key;
}

bool meshUuidIsZero(const sys::uuid_t& uuid) {
    return uuid.half[0] == 0 && uuid.half[1] == 0;
}

void meshLogError(const char* what, const char* where) {
    char text[512];
    const int length = std::snprintf(text, sizeof text, "Mesh %s: %s", where, what);
    sys::logger().log(sys::LogLevel::Error, text, static_cast<std::uint64_t>(std::max(length, 0)));
}

std::u16string meshWidePath(const char* path) {
    std::u16string wide(std::strlen(path) + 1, u'\0');
    utils::utf8ToUtf16(path, wide.data(), static_cast<int>(wide.size()));
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

// Reads the header of a registered file: at least 40 bytes, the magic and version 4 or above.
bool meshReadFileUuid(const char* path, sys::uuid_t* uuid) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t head[4096];
    const std::size_t read = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    MeshFileHeader header;
    // The header test wants more than the header; a registry check needs only the header itself.
    if (read < kMeshFileHeaderSize ||
        !readMeshFileHeader(head, read + (read == kMeshFileHeaderSize ? 1 : 0), &header) ||
        header.version < kMeshFileMinVersion) {
        return false;
    }
    *uuid = header.uuid;
    return true;
}

} // namespace

MeshManager::MeshManager(const MeshManagerDesc& desc)
    : ioManager_(desc.ioManager), maxMeshes_(std::min<std::uint32_t>(desc.maxMeshes, 0xFFFF)),
      uuidIndex_(scn::UuidHashMap<MeshId>::capacityFor(maxMeshes_)), fileIndex_(128) {}

// Slot 0 is handed out first, then 1, and so on while none is freed.
void MeshManager::setUpSlots() {
    slots_.resize(maxMeshes_);
    freeList_.reserve(maxMeshes_);
    for (std::uint32_t i = maxMeshes_; i > 0; --i) {
        freeList_.push_back(i - 1);
    }
}

MeshManager::~MeshManager() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].generation != 0) {
            const std::vector<ResourceHandle>& resources = slots_[i].mesh.resources;
            if (!resources.empty() &&
                !rsDestroyResources(static_cast<std::uint32_t>(resources.size()), resources.data())) {
                meshLogError("its resources could not be queued for destruction", "manager");
            }
        }
    }
}

MeshManager::Slot* MeshManager::slotOf(MeshId id) {
    const std::uint32_t index = id & 0xFFFF;
    if (id == 0 || index >= slots_.size() || slots_[index].generation == 0 ||
        slots_[index].generation != (id >> 16)) {
        return nullptr;
    }
    return &slots_[index];
}

const MeshManager::Slot* MeshManager::slotOf(MeshId id) const {
    return const_cast<MeshManager*>(this)->slotOf(id);
}

MeshId MeshManager::handOut() {
    if (slots_.empty()) {
        setUpSlots();
    }
    if (freeList_.empty()) {
        return 0;
    }
    const std::uint32_t index = freeList_.back();
    freeList_.pop_back();
    Slot& slot = slots_[index];
    slot.mesh = Mesh{};
    slot.intersector.reset();
    // 16 bits of generation, never 0.
    generationCounter_ = (generationCounter_ + 1) & 0xFFFF;
    if (generationCounter_ == 0) {
        generationCounter_ = 1;
    }
    slot.generation = generationCounter_;
    slot.references = 1;
    slot.borrows = 0;
    slot.mesh.id = index | (generationCounter_ << 16);
    return slot.mesh.id;
}

void MeshManager::freeSlot(std::uint32_t index) {
    Slot& slot = slots_[index];
    slot.generation = 0;
    slot.mesh = Mesh{};
    slot.intersector.reset();
    generationCounter_ = (generationCounter_ + 1) & 0xFFFF;
    freeList_.push_back(index);
}

void MeshManager::notify(std::uint32_t kind, MeshId id, const sys::uuid_t& uuid) {
    if (!listeners_.empty()) {
        const MeshEvent event{kind, id, uuid};
        listeners_.dispatch(this, &event);
    }
}

MeshId MeshManager::createMesh(const sys::uuid_t& uuid, Mesh** outMesh) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(outMesh != nullptr);
    const MeshId id = handOut();
    if (id == 0) {
        *outMesh = nullptr;
        return 0;
    }
    Slot& slot = slots_[id & 0xFFFF];
    slot.mesh.uuid = uuid;
    *outMesh = &slot.mesh;
    notify(MeshEvent::Loaded, id, uuid);
    return id;
}

bool MeshManager::fill(std::uint32_t index, const void* data, std::uint64_t size) {
    MeshFileContent content;
    const char* error = parseMeshFile(data, size, content);
    if (error != nullptr) {
        lastError_ = error;
        return false;
    }
    std::unique_ptr<MeshIntersector> intersector;
    if (content.intersector != nullptr) {
        intersector = std::make_unique<MeshIntersector>();
        if (!meshIntersectorReadFromMemory(*intersector, content.intersector, content.intersectorSize)) {
            lastError_ = "the ray-intersection structure is damaged";
            return false;
        }
    }
    Mesh& mesh = slots_[index].mesh;
    mesh.uuid = content.header.uuid;
    ResourceContext* context = rsAcquireResourceContext();
    if (context == nullptr) {
        lastError_ = "no resource context";
        return false;
    }
    for (const MeshFileMaterial& material : content.materials) {
        const auto offset = static_cast<std::uint32_t>(mesh.constantData.size());
        const auto blockSize = static_cast<std::uint32_t>(sizeof material.constants);
        mesh.constantData.resize(offset + ((blockSize + 15) & ~15u), 0);
        std::memcpy(mesh.constantData.data() + offset, material.constants, blockSize);
        mesh.constantRanges.push_back({offset, blockSize});
        // A material whose shader is not loaded is kept and drawn as nothing.
        mesh.shaders.push_back(rsFindShaderByID(material.shader));
        mesh.resourceDescriptors.push_back(RENDER_RESOURCE_INVALID);
    }
    if (content.indices != nullptr && content.indexCount != 0) {
        BufferDescriptor desc;
        desc.type = 1;
        desc.stride = content.indexSize;
        desc.sizeInBytes = static_cast<std::uint64_t>(content.indexCount) * content.indexSize;
        desc.initialData = content.indices;
        mesh.indexBuffer = rsCreateBuffer(context, desc);
        mesh.indexSize = content.indexSize;
        mesh.resources.push_back(mesh.indexBuffer);
    }
    if (content.vertexCount != 0) {
        // The mesh programs read the normal from the second stream: a file without normals gets normals
        // computed from its triangles.
        std::vector<math::vec3> computedNormals;
        MeshFileStream normal = content.normal;
        if (normal.data == nullptr) {
            computedNormals = meshVertexNormals(content);
            normal = {reinterpret_cast<const std::uint8_t*>(computedNormals.data()),
                      computedNormals.size() * sizeof(math::vec3), sizeof(math::vec3)};
        }
        const MeshFileStream* streams[3] = {&content.position, &normal, &content.texcoord};
        std::uint64_t total = 0;
        for (int s = 0; s < 3; ++s) {
            if (streams[s]->data != nullptr) {
                mesh.streamOffset[s] = total;
                mesh.streamStride[s] = streams[s]->stride;
                total += streams[s]->size;
            }
        }
        BufferDescriptor desc;
        desc.type = 0;
        desc.sizeInBytes = total;
        void* mapped = nullptr;
        mesh.vertexBuffer = rsCreateMappedBuffer(context, desc, &mapped);
        if (mapped != nullptr) {
            for (int s = 0; s < 3; ++s) {
                if (streams[s]->data != nullptr) {
                    std::memcpy(static_cast<std::uint8_t*>(mapped) + mesh.streamOffset[s], streams[s]->data,
                                streams[s]->size);
                }
            }
        }
        mesh.resources.push_back(mesh.vertexBuffer);
    }
    for (const MeshFileSubmesh& submesh : content.submeshes) {
        mesh.submeshes.push_back(
            {submesh.materialIndex, submesh.firstIndex, submesh.indexCount, submesh.bounds});
    }
    slots_[index].intersector = std::move(intersector);
    if (!rsCommitResourceContext(context)) {
        lastError_ = "the resource context could not be committed";
        return false;
    }
    return true;
}

void MeshManager::finishLoad(MeshId id) {
    const Mesh& mesh = slots_[id & 0xFFFF].mesh;
    if (!meshUuidIsZero(mesh.uuid)) {
        uuidIndex_.insert(meshKey(mesh.uuid), id);
    }
    notify(MeshEvent::Loaded, id, mesh.uuid);
}

MeshId MeshManager::loadMeshFromMemory(const void* data, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const MeshId id = handOut();
    if (id == 0) {
        lastError_ = "no free mesh record";
        return 0;
    }
    if (!fill(id & 0xFFFF, data, size)) {
        meshLogError(lastError_, "from memory");
        releaseMesh(id);
        return 0;
    }
    finishLoad(id);
    return id;
}

MeshId MeshManager::loadMeshFromFile(const char* path) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const MeshId id = handOut();
    if (id == 0) {
        lastError_ = "no free mesh record";
        return 0;
    }
    io::MappedFile mapped =
        ioManager_ != nullptr ? ioManager_->mapFile(path, io::kIOFlagRead, 0, 0) : io::MappedFile{};
    if (mapped.data != nullptr) {
        const bool filled = fill(id & 0xFFFF, mapped.data, mapped.length);
        ioManager_->unmapFile(&mapped);
        if (!filled) {
            meshLogError(lastError_, path);
            releaseMesh(id);
            return 0;
        }
    }
    finishLoad(id);
    return id;
}

MeshId MeshManager::loadMeshByName(const char* name) {
    KV_ASSERT_OWNER_THREAD(thread_);
    utils::InlineString<512> path;
    if (ioManager_ == nullptr || !ioManager_->pathInLocation(kMeshFolderKind, name, path)) {
        return 0;
    }
    return loadMeshFromFile(path.c_str());
}

MeshId MeshManager::findOrLoadMesh(const sys::uuid_t& uuid) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const MeshId* loaded = uuidIndex_.find(meshKey(uuid));
    if (loaded != nullptr) {
        Slot* slot = slotOf(*loaded);
        if (slot != nullptr) {
            ++slot->references;
            return *loaded;
        }
    }
    const char* path = findMeshFilePath(uuid);
    return path == nullptr ? 0 : loadMeshFromFile(path);
}

void MeshManager::releaseMesh(MeshId id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Slot* slot = slotOf(id);
    if (slot == nullptr || --slot->references != 0) {
        return;
    }
    const sys::uuid_t uuid = slot->mesh.uuid;
    notify(MeshEvent::Released, id, uuid);
    const MeshId* indexed = uuidIndex_.find(meshKey(uuid));
    if (indexed != nullptr && *indexed == id) {
        uuidIndex_.remove(meshKey(uuid));
    }
    const std::vector<ResourceHandle>& resources = slot->mesh.resources;
    if (!resources.empty() &&
        !rsDestroyResources(static_cast<std::uint32_t>(resources.size()), resources.data())) {
        meshLogError("its resources could not be queued for destruction", "release");
    }
    freeSlot(id & 0xFFFF);
}

sys::uuid_t MeshManager::getMeshUuid(MeshId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Slot* slot = slotOf(id);
    return slot == nullptr ? sys::uuid_t{} : slot->mesh.uuid;
}

bool MeshManager::getMeshBounds(MeshId id, math::aabb* out) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Slot* slot = slotOf(id);
    if (slot == nullptr || slot->mesh.submeshes.empty()) {
        return false;
    }
    math::aabb box = slot->mesh.submeshes[0].bounds;
    for (const MeshSubmesh& submesh : slot->mesh.submeshes) {
        box.min = {std::min(box.min.x, submesh.bounds.min.x), std::min(box.min.y, submesh.bounds.min.y),
                   std::min(box.min.z, submesh.bounds.min.z)};
        box.max = {std::max(box.max.x, submesh.bounds.max.x), std::max(box.max.y, submesh.bounds.max.y),
                   std::max(box.max.z, submesh.bounds.max.z)};
    }
    *out = box;
    return true;
}

const MeshIntersector* MeshManager::getMeshIntersector(MeshId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Slot* slot = slotOf(id);
    return slot == nullptr ? nullptr : slot->intersector.get();
}

Mesh* MeshManager::borrowMesh(MeshId id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Slot* slot = slotOf(id);
    if (slot == nullptr) {
        return nullptr;
    }
    ++slot->borrows;
    return &slot->mesh;
}

void MeshManager::returnMesh(MeshId id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Slot* slot = slotOf(id);
    if (slot != nullptr && slot->borrows != 0) {
        --slot->borrows;
    }
}

std::uint32_t MeshManager::referenceCount(MeshId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Slot* slot = slotOf(id);
    return slot == nullptr ? 0 : slot->references;
}

void MeshManager::registerMeshFile(const char* path, const char16_t* widePath, const sys::uuid_t& uuid) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::uuid_t fileUuid = uuid;
    if (meshUuidIsZero(fileUuid) && !meshReadFileUuid(path, &fileUuid)) {
        return;
    }
    FileEntry entry{path, widePath != nullptr ? std::u16string(widePath) : meshWidePath(path), fileUuid};
    const std::uint32_t* known = fileIndex_.find(meshKey(fileUuid));
    if (known != nullptr) {
        files_[*known] = std::move(entry);
        return;
    }
    fileIndex_.insert(meshKey(fileUuid), static_cast<std::uint32_t>(files_.size()));
    files_.push_back(std::move(entry));
}

void MeshManager::scanMeshFolder(const char* folder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (ioManager_ == nullptr) {
        return;
    }
    io::IOPathEnumerator* enumerator = ioManager_->createPathEnumerator(folder);
    if (enumerator == nullptr) {
        return;
    }
    std::string base = folder;
    if (!base.empty() && base.back() != '/') {
        base.push_back('/');
    }
    while (enumerator->next()) {
        if (!enumerator->hasExtension("mesh")) {
            continue;
        }
        const std::string path = base + enumerator->name();
        sys::uuid_t uuid{};
        if (meshReadFileUuid(path.c_str(), &uuid)) {
            registerMeshFile(path.c_str(), nullptr, uuid);
        }
    }
    ioManager_->destroyPathEnumerator(enumerator);
}

void MeshManager::clearMeshFiles() {
    KV_ASSERT_OWNER_THREAD(thread_);
    files_.clear();
    fileIndex_.clear();
}

const char* MeshManager::findMeshFilePath(const sys::uuid_t& uuid) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t* index = fileIndex_.find(meshKey(uuid));
    return index == nullptr ? nullptr : files_[*index].path.c_str();
}

} // namespace gfx
