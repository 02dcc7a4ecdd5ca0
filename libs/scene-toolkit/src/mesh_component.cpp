#include "scn/mesh_component.h"

#include "archive_records.h"
#include "io/asset_bundle.h"
#include "math/mat4.h"
#include "scn/spatial_component.h"
#include "scn/transform_component.h"
#include "slot_arrays.h"
#include "utils/assert.h"
#include "utils/four_cc.h"

#include <cfloat>
#include <cstring>

namespace scn {

namespace {

constexpr std::uint32_t kMeshComponentTagCount = utils::fourCC("icnt");
constexpr std::uint32_t kMeshComponentTagEntities = utils::fourCC("enty");
constexpr std::uint32_t kMeshComponentTagLocal = utils::fourCC("mtm_");
constexpr std::uint32_t kMeshComponentTagWorld = utils::fourCC("etm_");
constexpr std::uint32_t kMeshComponentTagPrev = utils::fourCC("iprv");
constexpr std::uint32_t kMeshComponentTagNext = utils::fourCC("inxt");
constexpr std::uint32_t kMeshComponentTagUuids = utils::fourCC("ruid");
constexpr std::uint32_t kMeshComponentNoLink = 0xFFFFFFFFu;
constexpr std::uint32_t kMeshAssetType = utils::fourCC("mesh");

math::mat4 meshComponentProduct(const math::mat4& a, const math::mat4& b) {
    math::mat4 out;
    math::mat4Multiply(out, a, b);
    return out;
}

// Saved chains: links inside the list, agreeing both ways between instances of one entity, every instance
// reached once from a head and no chain longer than the per-entity limit.
bool meshComponentChainsAreSound(const std::vector<EntityId>& entities,
                                 const std::vector<std::uint32_t>& prev,
                                 const std::vector<std::uint32_t>& next) {
    const auto n = static_cast<std::uint32_t>(entities.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        if ((next[i] != kMeshComponentNoLink &&
             (next[i] >= n || prev[next[i]] != i || entities[next[i]] != entities[i])) ||
            (prev[i] != kMeshComponentNoLink &&
             (prev[i] >= n || next[prev[i]] != i || entities[prev[i]] != entities[i]))) {
            return false;
        }
    }
    std::uint32_t reached = 0;
    for (std::uint32_t head = 0; head < n; ++head) {
        if (prev[head] != kMeshComponentNoLink) {
            continue;
        }
        std::uint32_t length = 0;
        for (std::uint32_t i = head; i != kMeshComponentNoLink; i = next[i]) {
            if (++length > MeshComponent::kMaxPerEntity) {
                return false;
            }
        }
        reached += length;
    }
    return reached == n;
}

} // namespace

MeshComponent::MeshComponent(const MeshComponentDesc& desc)
    : maxInstances_(desc.maxInstances < 2 ? 2 : desc.maxInstances), meshManager_(desc.meshManager),
      meshRenderer_(desc.meshRenderer), assetRegistry_(desc.assetRegistry),
      map_(EntityHashMap<std::uint32_t>::capacityFor(maxInstances_)) {
    KV_CHECK(desc.meshManager != nullptr);
    KV_CHECK(desc.meshRenderer != nullptr);
    reserveSlotArray(entity_, maxInstances_, EntityId{0});
    reserveSlotArray(local_, maxInstances_, math::mat4IdentityRef());
    reserveSlotArray(world_, maxInstances_, math::mat4IdentityRef());
    reserveSlotArray(meshId_, maxInstances_, gfx::MeshId{0});
    reserveSlotArray(rendererHandle_, maxInstances_, gfx::MeshInstanceHandle{0});
    reserveSlotArray(next_, maxInstances_, 0u);
    reserveSlotArray(prev_, maxInstances_, 0u);
    meshManager_->addListener(&MeshComponent::onMeshEvent, this);
}

void MeshComponent::prepareSlots() {
    if (entity_.size() == maxInstances_) {
        return;
    }
    fillSlotArray(entity_, maxInstances_, EntityId{0});
    fillSlotArray(local_, maxInstances_, math::mat4IdentityRef());
    fillSlotArray(world_, maxInstances_, math::mat4IdentityRef());
    fillSlotArray(meshId_, maxInstances_, gfx::MeshId{0});
    fillSlotArray(rendererHandle_, maxInstances_, gfx::MeshInstanceHandle{0});
    fillSlotArray(next_, maxInstances_, 0u);
    fillSlotArray(prev_, maxInstances_, 0u);
}

MeshComponent::~MeshComponent() {
    meshManager_->removeListener(&MeshComponent::onMeshEvent, this);
}

bool MeshComponent::linkComponents(EntityDB& db) {
    KV_ASSERT_OWNER_THREAD(thread_);
    spatial_ = static_cast<SpatialComponent*>(db.findComponent(kSpatialComponentType));
    return true;
}

void MeshComponent::dropRendering(std::uint32_t index) {
    if (rendererHandle_[index] != 0) {
        meshRenderer_->removeInstance(rendererHandle_[index]);
        rendererHandle_[index] = 0;
    }
    if (meshId_[index] != 0) {
        meshManager_->releaseMesh(meshId_[index]);
        meshId_[index] = 0;
    }
}

void MeshComponent::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t index = 1; index < top_; ++index) {
        dropRendering(index);
    }
    map_.clear();
    generation_ = 1;
    top_ = 1;
}

void MeshComponent::onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < count; ++i) {
        destroyAllOfEntity(ids[i]);
    }
}

std::uint32_t MeshComponent::create(EntityId entity, std::uint32_t count, const math::mat4* locals,
                                    MeshInstanceId* outIds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (static_cast<std::uint64_t>(top_) + count >= maxInstances_) {
        return 0;
    }
    prepareSlots();
    std::uint32_t last = 0;
    math::mat4 world = math::mat4IdentityRef();
    const std::uint32_t* first = map_.find(entity);
    if (first != nullptr) {
        std::uint32_t length = 1;
        last = *first;
        while (next_[last] != 0) {
            last = next_[last];
            ++length;
        }
        if (length + count > kMaxPerEntity) {
            return 0;
        }
        world = world_[*first];
    } else if (count > kMaxPerEntity) {
        return 0;
    }
    if (first == nullptr && count > 0) {
        map_.insert(entity, top_);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t index = top_++;
        if (outIds != nullptr) {
            outIds[i] = makeId(index, generation_);
        }
        entity_[index] = entity;
        local_[index] = locals != nullptr ? locals[i] : math::mat4IdentityRef();
        world_[index] = world;
        next_[index] = i + 1 < count ? index + 1 : 0;
        prev_[index] = i == 0 ? last : index - 1;
        meshId_[index] = 0;
        rendererHandle_[index] = 0;
        if (i == 0 && last != 0) {
            next_[last] = index;
        }
    }
    return count;
}

MeshInstanceId MeshComponent::createOne(EntityId entity, const math::mat4& local) {
    KV_ASSERT_OWNER_THREAD(thread_);
    MeshInstanceId id = 0;
    return create(entity, 1, &local, &id) == 1 ? id : 0;
}

void MeshComponent::removeIndex(std::uint32_t index) {
    dropRendering(index);
    const EntityId entity = entity_[index];
    // Unlink from the entity's chain.
    if (prev_[index] != 0) {
        next_[prev_[index]] = next_[index];
    } else if (next_[index] != 0) {
        map_.set(entity, next_[index]);
    } else {
        map_.remove(entity);
    }
    if (next_[index] != 0) {
        prev_[next_[index]] = prev_[index];
    }
    // Keep the arrays dense: the last instance moves into the hole.
    const std::uint32_t last = top_ - 1;
    if (index != last) {
        entity_[index] = entity_[last];
        local_[index] = local_[last];
        world_[index] = world_[last];
        meshId_[index] = meshId_[last];
        rendererHandle_[index] = rendererHandle_[last];
        next_[index] = next_[last];
        prev_[index] = prev_[last];
        if (prev_[index] != 0) {
            next_[prev_[index]] = index;
        } else {
            map_.set(entity_[index], index);
        }
        if (next_[index] != 0) {
            prev_[next_[index]] = index;
        }
    }
    meshId_[last] = 0;
    rendererHandle_[last] = 0;
    top_ = last;
}

void MeshComponent::destroy(MeshInstanceId id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t index = idOffset(id);
    if (index == 0 || index >= top_) {
        return;
    }
    generation_ = nextGeneration(generation_);
    removeIndex(index);
}

std::uint32_t MeshComponent::destroyAllOfEntity(EntityId entity) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const std::uint32_t* first = map_.find(entity); first != nullptr; first = map_.find(entity)) {
        removeIndex(*first);
    }
    generation_ = nextGeneration(generation_);
    return generation_;
}

std::uint32_t MeshComponent::getIds(EntityId entity, MeshInstanceId* out, std::uint32_t max) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t* first = map_.find(entity);
    std::uint32_t count = 0;
    for (std::uint32_t index = first == nullptr ? 0 : *first; index != 0 && count < max;
         index = next_[index]) {
        out[count++] = makeId(index, generation_);
    }
    return count;
}

MeshInstanceId MeshComponent::getFirstId(EntityId entity) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t* first = map_.find(entity);
    return first == nullptr ? 0 : makeId(*first, generation_);
}

std::uint32_t MeshComponent::checkedIndex(MeshInstanceId id) const {
    KV_CHECK_MSG(idGeneration(id) == generation_, "Id might be invalid. Generation mismatch!");
    const std::uint32_t index = idOffset(id);
    KV_CHECK(index != 0 && index < top_);
    return index;
}

gfx::MeshInstanceHandle MeshComponent::rendererHandleOf(MeshInstanceId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return rendererHandle_[checkedIndex(id)];
}

gfx::MeshId MeshComponent::meshIdOf(MeshInstanceId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return meshId_[checkedIndex(id)];
}

void MeshComponent::attachRenderer(std::uint32_t index, gfx::MeshId mesh) {
    meshId_[index] = mesh;
    rendererHandle_[index] =
        mesh == 0 ? 0
                  : meshRenderer_->addInstance(mesh, meshComponentProduct(world_[index], local_[index]), 1);
}

void MeshComponent::setMesh(MeshInstanceId id, gfx::MeshId mesh) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t index = checkedIndex(id);
    if (meshId_[index] == mesh) {
        return;
    }
    dropRendering(index);
    attachRenderer(index, mesh);
}

gfx::MeshId MeshComponent::resolve(const sys::uuid_t& uuid) {
    const gfx::MeshId found = meshManager_->findOrLoadMesh(uuid);
    if (found != 0 || assetRegistry_ == nullptr) {
        return found;
    }
    const utils::AssetLocation location = assetRegistry_->findAsset(uuid, kMeshAssetType);
    if (location.bundle == nullptr) {
        return 0;
    }
    const utils::MappedAsset asset = utils::mapAsset(location.bundle, location);
    const gfx::MeshId loaded =
        asset.data == nullptr ? 0 : meshManager_->loadMeshFromMemory(asset.data, asset.size);
    utils::unmapAsset(location.bundle);
    return loaded;
}

void MeshComponent::setMeshByUuid(MeshInstanceId id, const sys::uuid_t& uuid) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t index = checkedIndex(id);
    if (meshId_[index] != 0 && meshManager_->getMeshUuid(meshId_[index]) == uuid) {
        return;
    }
    setMesh(id, resolve(uuid));
}

void MeshComponent::setMeshByName(MeshInstanceId id, const char* name) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setMesh(id, meshManager_->loadMeshByName(name));
}

math::aabb MeshComponent::getBounds(MeshInstanceId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    math::aabb box{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    const gfx::MeshId mesh = meshId_[checkedIndex(id)];
    math::aabb meshBox;
    if (mesh != 0 && meshManager_->getMeshBounds(mesh, &meshBox)) {
        box = meshBox;
    }
    return box;
}

void MeshComponent::setLocalTransform(MeshInstanceId id, const math::mat4& local) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t index = checkedIndex(id);
    local_[index] = local;
    if (rendererHandle_[index] != 0) {
        meshRenderer_->setInstanceTransform(rendererHandle_[index],
                                            meshComponentProduct(world_[index], local));
    }
}

void MeshComponent::updateTransforms(const TransformBatch& batch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (batch.stamp == lastTransformStamp_) {
        return;
    }
    for (std::uint32_t i = 0; i < batch.count; ++i) {
        const std::uint32_t* first = map_.find(batch.entities[i]);
        std::uint32_t visited = 0;
        for (std::uint32_t index = first == nullptr ? 0 : *first; index != 0 && visited < kMaxPerEntity;
             index = next_[index], ++visited) {
            world_[index] = batch.worlds[i];
            if (rendererHandle_[index] != 0) {
                meshRenderer_->setInstanceTransform(rendererHandle_[index],
                                                    meshComponentProduct(world_[index], local_[index]));
            }
        }
    }
    lastTransformStamp_ = batch.stamp;
}

void MeshComponent::onMeshEvent(void* self, gfx::MeshManager* manager, const gfx::MeshEvent* event) {
    KV_ASSERT_OWNER_THREAD(static_cast<const MeshComponent*>(self)->thread_);
    auto* component = static_cast<MeshComponent*>(self);
    const gfx::MeshIntersector* intersector = manager->getMeshIntersector(event->meshId);
    if (component->spatial_ == nullptr || intersector == nullptr) {
        return;
    }
    if (event->kind == gfx::MeshEvent::Loaded) {
        component->spatial_->registerShape(event->uuid, intersector);
    } else {
        const std::uint64_t shape = component->spatial_->findShape(event->uuid);
        if (shape != 0) {
            component->spatial_->unregisterShape(shape);
        }
    }
}

bool MeshComponent::save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t* first = map_.find(ids[i]);
        for (std::uint32_t index = first == nullptr ? 0 : *first; index != 0; index = next_[index]) {
            order.push_back(index);
        }
    }
    const auto n = static_cast<std::uint32_t>(order.size());
    std::vector<EntityId> entities(n);
    std::vector<math::mat4> locals(n);
    std::vector<math::mat4> worlds(n);
    std::vector<std::uint32_t> prev(n);
    std::vector<std::uint32_t> next(n);
    std::vector<sys::uuid_t> uuids(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t index = order[k];
        entities[k] = entity_[index];
        locals[k] = local_[index];
        worlds[k] = world_[index];
        // Chains are saved whole and in order: neighbours are the adjacent positions.
        prev[k] = prev_[index] == 0 ? kMeshComponentNoLink : k - 1;
        next[k] = next_[index] == 0 ? kMeshComponentNoLink : k + 1;
        uuids[k] = meshId_[index] == 0 ? sys::uuid_t{} : meshManager_->getMeshUuid(meshId_[index]);
    }
    return archiver.writeInteger(kMeshComponentTagCount, n) &&
           writeRecordArray(archiver, kMeshComponentTagEntities, entities.data(), n, io::kArchiveRaw) &&
           writeRecordArray(archiver, kMeshComponentTagLocal, locals.data(), n, io::kArchiveRaw) &&
           writeRecordArray(archiver, kMeshComponentTagWorld, worlds.data(), n, io::kArchiveRaw) &&
           writeRecordArray(archiver, kMeshComponentTagPrev, prev.data(), n, io::kArchiveInteger) &&
           writeRecordArray(archiver, kMeshComponentTagNext, next.data(), n, io::kArchiveInteger) &&
           archiver.writeData(kMeshComponentTagUuids, uuids.data(), n * 16, io::kArchiveRaw);
}

bool MeshComponent::load(io::Unarchiver& in, std::uint32_t /*version*/, EntityRemapFn remap,
                         void* remapContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t n = 0;
    if (!in.readValue(kMeshComponentTagCount, &n) || static_cast<std::uint64_t>(top_) + n >= maxInstances_) {
        return false;
    }
    std::vector<EntityId> entities(n);
    std::vector<math::mat4> locals(n);
    std::vector<math::mat4> worlds(n);
    std::vector<std::uint32_t> prev(n);
    std::vector<std::uint32_t> next(n);
    std::vector<sys::uuid_t> uuids(n);
    std::uint32_t uuidBytes = 0;
    if (!readRecordArray(in, kMeshComponentTagEntities, entities.data(), n, 0) ||
        !readRecordArray(in, kMeshComponentTagLocal, locals.data(), n, 0) ||
        !readRecordArray(in, kMeshComponentTagWorld, worlds.data(), n, 0) ||
        !readRecordArray(in, kMeshComponentTagPrev, prev.data(), n, 0) ||
        !readRecordArray(in, kMeshComponentTagNext, next.data(), n, 0) ||
        !in.readData(kMeshComponentTagUuids, uuids.data(), n * 16, &uuidBytes) || uuidBytes != n * 16 ||
        !meshComponentChainsAreSound(entities, prev, next)) {
        return false;
    }
    remap(remapContext, entities.data(), n);
    // A remapped entity that already has instances here keeps its own chain; the loaded one stands apart.
    prepareSlots();
    const std::uint32_t base = top_;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t index = base + k;
        entity_[index] = entities[k];
        local_[index] = locals[k];
        world_[index] = worlds[k];
        prev_[index] = prev[k] == kMeshComponentNoLink ? 0 : base + prev[k];
        next_[index] = next[k] == kMeshComponentNoLink ? 0 : base + next[k];
        meshId_[index] = 0;
        rendererHandle_[index] = 0;
        if (prev[k] == kMeshComponentNoLink) {
            map_.insert(entities[k], index);
        }
    }
    top_ = base + n;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (uuids[k].half[0] != 0 || uuids[k].half[1] != 0) {
            attachRenderer(base + k, resolve(uuids[k]));
        }
    }
    return true;
}

bool MeshComponent::encodeAssets(const EntityId* ids, std::uint32_t count,
                                 utils::AssetBundleEncoder& encoder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t* first = map_.find(ids[i]);
        for (std::uint32_t index = first == nullptr ? 0 : *first; index != 0; index = next_[index]) {
            if (meshId_[index] == 0) {
                continue;
            }
            const sys::uuid_t uuid = meshManager_->getMeshUuid(meshId_[index]);
            const char* path = meshManager_->findMeshFilePath(uuid);
            if (path != nullptr) {
                encoder.addFile(path, uuid, kMeshAssetType);
                continue;
            }
            if (assetRegistry_ == nullptr) {
                continue;
            }
            const utils::AssetLocation location = assetRegistry_->findAsset(uuid, kMeshAssetType);
            if (location.bundle != nullptr) {
                const utils::MappedAsset asset = utils::mapAsset(location.bundle, location);
                if (asset.data != nullptr) {
                    encoder.addData(asset.data, asset.size, uuid, kMeshAssetType);
                }
                utils::unmapAsset(location.bundle);
            }
        }
    }
    return true;
}

} // namespace scn
