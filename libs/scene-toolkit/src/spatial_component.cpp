#include "scn/spatial_component.h"

#include "archive_records.h"
#include "math/mat4.h"
#include "math/vector.h"
#include "scn/transform_component.h"
#include "slot_arrays.h"
#include "utils/four_cc.h"

#include <cmath>
#include <cstring>

namespace scn {

namespace {

constexpr std::uint32_t kSpatialTagCount = utils::fourCC("icnt");
constexpr std::uint32_t kSpatialTagEntities = utils::fourCC("enty");
constexpr std::uint32_t kSpatialTagWorld = utils::fourCC("twrl");
constexpr std::uint32_t kSpatialTagBoxOwners = utils::fourCC("ibox");
constexpr std::uint32_t kSpatialTagBoxes = utils::fourCC("sbox");
constexpr std::uint32_t kSpatialTagSphereOwners = utils::fourCC("isph");
constexpr std::uint32_t kSpatialTagSpheres = utils::fourCC("ssph");
constexpr std::uint32_t kSpatialTagMeshOwners = utils::fourCC("imbh");
constexpr std::uint32_t kSpatialTagMeshUuids = utils::fourCC("smbv");

Uuid16 spatialKey(const sys::uuid_t& uuid) {
    Uuid16 key;
    std::memcpy(key.word, &uuid, sizeof key.word);
    return key;
}

math::vec3 spatialTransformPoint(const math::mat4& m, const math::vec3& p) {
    const math::vec4 r = math::mat4Transform(m, {p.x, p.y, p.z, 1});
    return {r.x, r.y, r.z};
}

// The upper 3 × 3 block of m, transposed when `transposed`, times v.
math::vec3 spatialTransformVector(const math::mat4& m, const math::vec3& v, bool transposed) {
    math::vec3 r{};
    float* out[3] = {&r.x, &r.y, &r.z};
    const float in[3] = {v.x, v.y, v.z};
    for (int row = 0; row < 3; ++row) {
        float sum = 0;
        for (int column = 0; column < 3; ++column) {
            sum += (transposed ? m.at(column, row) : m.at(row, column)) * in[column];
        }
        *out[row] = sum;
    }
    return r;
}

float spatialDistance(const math::vec3& a, const math::vec3& b) {
    const math::vec3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The local ray against a box: t and the face's outward normal; a ray starting inside hits at 0.
bool spatialRayBox(const SpatialBox& box, const math::vec3& origin, const math::vec3& direction, float* outT,
                   math::vec3* outNormal) {
    if (box.min[0] > box.max[0]) {
        return false;
    }
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    if (o[0] >= box.min[0] && o[0] <= box.max[0] && o[1] >= box.min[1] && o[1] <= box.max[1] &&
        o[2] >= box.min[2] && o[2] <= box.max[2]) {
        *outT = 0;
        *outNormal = {0, 0, 0};
        return true;
    }
    bool hit = false;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const bool minSide = side == 0;
            const bool faces = minSide ? (o[axis] <= box.min[axis] && d[axis] > 0)
                                       : (o[axis] >= box.max[axis] && d[axis] < 0);
            if (!faces) {
                continue;
            }
            const float t = ((minSide ? box.min[axis] : box.max[axis]) - o[axis]) / d[axis];
            if (!(t >= 0)) {
                continue;
            }
            bool inside = true;
            for (int other = 0; other < 3; ++other) {
                if (other == axis) {
                    continue;
                }
                const float p = o[other] + t * d[other];
                inside = inside && p >= box.min[other] && p <= box.max[other];
            }
            if (inside && (!hit || t < *outT)) {
                hit = true;
                *outT = t;
                float n[3] = {0, 0, 0};
                n[axis] = minSide ? -1.0f : 1.0f;
                *outNormal = {n[0], n[1], n[2]};
            }
        }
    }
    return hit;
}

struct SpatialLocalRay {
    math::vec3 origin;
    math::vec3 direction;
    float scale;
    math::mat4 inverse;
};

SpatialLocalRay spatialToLocal(const math::mat4& world, const Ray& ray) {
    SpatialLocalRay local{};
    math::mat4Inverse(local.inverse, world);
    local.origin = spatialTransformPoint(local.inverse, ray.origin);
    math::vec3Normalize(local.direction, spatialTransformVector(world, ray.direction, true));
    local.scale = math::vec3Length({world.m[0], world.m[1], world.m[2]});
    return local;
}

} // namespace

SpatialComponent::SpatialComponent(std::uint32_t capacity)
    : capacity_(capacity < 2 ? 2 : capacity), registryMap_(1024) {
    reserveSlotArray(slots_, capacity_, std::uint64_t{0});
    reserveSlotArray(world_, capacity_, math::mat4IdentityRef());
    boxes_.reserve(capacity_);
    boxOwners_.reserve(capacity_);
    spheres_.reserve(capacity_);
    sphereOwners_.reserve(capacity_);
    meshes_.reserve(capacity_);
    registry_.reserve(1024);
    generation_ = nextGeneration(generation_);
    rebuildFreeList();
}

void SpatialComponent::rebuildFreeList() {
    // Before the slots are filled the list is implied: 1, 2, ... in order, as the filling links it.
    const auto filled = static_cast<std::uint32_t>(slots_.size());
    for (std::uint32_t i = 1; i < filled; ++i) {
        slots_[i] = i + 1 < filled ? i + 1 : 0;
    }
    slots_[0] = 0;
    freeHead_ = 1;
}

void SpatialComponent::prepareSlots() {
    if (slots_.size() == capacity_) {
        return;
    }
    fillSlotArray(slots_, capacity_, std::uint64_t{0});
    fillSlotArray(world_, capacity_, math::mat4IdentityRef());
    rebuildFreeList();
}

void SpatialComponent::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    generation_ = nextGeneration(generation_);
    liveCount_ = 0;
    boxes_.clear();
    boxOwners_.clear();
    spheres_.clear();
    sphereOwners_.clear();
    meshes_.clear();
    rebuildFreeList();
}

void SpatialComponent::onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < count; ++i) {
        const ComponentInstanceId id = lookup(ids[i]);
        if (id != 0) {
            destroy(idOffset(id));
        }
    }
}

std::uint32_t SpatialComponent::takeSlot(EntityId entity, const math::mat4& world) {
    if (freeHead_ == 0) {
        return 0;
    }
    prepareSlots();
    const std::uint32_t slot = freeHead_;
    freeHead_ = static_cast<std::uint32_t>(slots_[slot]);
    slots_[slot] = entity;
    world_[slot] = world;
    ++liveCount_;
    return slot;
}

ComponentInstanceId SpatialComponent::create(EntityId entity, const SpatialShapeDesc& desc) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (boxes_.size() + desc.boxCount > capacity_ || spheres_.size() + desc.sphereCount > capacity_ ||
        freeHead_ == 0) {
        return 0;
    }
    const std::uint32_t slot = takeSlot(entity, desc.world);
    for (std::uint32_t i = 0; i < desc.boxCount; ++i) {
        boxes_.push_back(desc.boxes[i]);
        boxOwners_.push_back(slot);
    }
    for (std::uint32_t i = 0; i < desc.sphereCount; ++i) {
        spheres_.push_back(desc.spheres[i]);
        sphereOwners_.push_back(slot);
    }
    return makeId(slot, generation_);
}

ComponentInstanceId SpatialComponent::createMeshInstance(EntityId entity, std::uint64_t shapeId,
                                                         const math::mat4& world) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t index = idOffset(shapeId);
    if (liveCount_ == capacity_ || freeHead_ == 0 || index >= registry_.size() ||
        registry_[index].generation != idGeneration(shapeId) || meshes_.size() >= capacity_) {
        return 0;
    }
    const std::uint32_t slot = takeSlot(entity, world);
    meshes_.push_back({registry_[index].shape, registry_[index].uuid, slot});
    return makeId(slot, generation_);
}

std::uint32_t SpatialComponent::destroy(std::uint32_t slot) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto removeOwned = [slot](auto& items, std::vector<std::uint32_t>& owners) {
        for (std::size_t i = 0; i < owners.size();) {
            if (owners[i] == slot) {
                items[i] = items.back();
                owners[i] = owners.back();
                items.pop_back();
                owners.pop_back();
            } else {
                ++i;
            }
        }
    };
    removeOwned(boxes_, boxOwners_);
    removeOwned(spheres_, sphereOwners_);
    for (std::size_t i = 0; i < meshes_.size();) {
        if (meshes_[i].owner == slot) {
            meshes_[i] = meshes_.back();
            meshes_.pop_back();
        } else {
            ++i;
        }
    }
    slots_[slot] = freeHead_;
    freeHead_ = slot;
    --liveCount_;
    generation_ = nextGeneration(generation_);
    return generation_;
}

ComponentInstanceId SpatialComponent::lookup(EntityId entity) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (entity == 0) {
        return 0;
    }
    for (std::uint32_t slot = 1; slot < slots_.size(); ++slot) {
        if (slots_[slot] == entity) {
            return makeId(slot, generation_);
        }
    }
    return 0;
}

EntityId SpatialComponent::getEntity(ComponentInstanceId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t slot = idOffset(id);
    if (id == 0 || idGeneration(id) != generation_ || slot >= slots_.size()) {
        return 0;
    }
    return slots_[slot];
}

std::uint64_t SpatialComponent::registerShape(const sys::uuid_t& uuid, const gfx::MeshIntersector* shape) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint64_t existing = findShape(uuid);
    if (existing != 0) {
        return existing;
    }
    const auto index = static_cast<std::uint32_t>(registry_.size());
    registry_.push_back({uuid, shape, registryGeneration_});
    registryMap_.insert(spatialKey(uuid), index);
    return makeId(index, registryGeneration_);
}

void SpatialComponent::unregisterShape(std::uint64_t shapeId) {
    KV_ASSERT_OWNER_THREAD(thread_);
    registryGeneration_ = nextGeneration(registryGeneration_);
    const std::uint32_t index = idOffset(shapeId);
    if (index >= registry_.size() || registry_[index].generation != idGeneration(shapeId)) {
        return;
    }
    registryMap_.remove(spatialKey(registry_[index].uuid));
    const std::uint32_t last = static_cast<std::uint32_t>(registry_.size()) - 1;
    if (index != last) {
        registry_[index] = registry_[last];
        registryMap_.set(spatialKey(registry_[index].uuid), index);
    }
    registry_.pop_back();
}

std::uint64_t SpatialComponent::findShape(const sys::uuid_t& uuid) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t* index = registryMap_.find(spatialKey(uuid));
    return index == nullptr ? 0 : makeId(*index, registry_[*index].generation);
}

std::uint32_t SpatialComponent::raycast(const Ray& ray, float maxDistance, RayHit* out) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    float best = maxDistance;
    std::uint32_t replacements = 0;
    RayHit hit{0, {0, 0, 0}, {0, 0, 0}, maxDistance};
    auto take = [&](std::uint32_t owner, const math::vec3& position, const math::vec3& normal,
                    float distance) {
        best = distance;
        ++replacements;
        hit = RayHit{makeId(owner, generation_), position, normal, distance};
    };
    // Meshes and boxes are hit in their owner's space; the hit goes back through the owner's matrix.
    auto localCandidate = [&](std::uint32_t owner, const SpatialLocalRay& local, float t,
                              const math::vec3& normal) {
        const math::vec3 localHit{local.origin.x + t * local.direction.x,
                                  local.origin.y + t * local.direction.y,
                                  local.origin.z + t * local.direction.z};
        const math::vec3 position = spatialTransformPoint(world_[owner], localHit);
        const float distance = spatialDistance(position, ray.origin);
        if (distance < best) {
            take(owner, position, spatialTransformVector(local.inverse, normal, true), distance);
        }
    };
    for (const MeshEntry& entry : meshes_) {
        if (entry.shape == nullptr) {
            continue;
        }
        const SpatialLocalRay local = spatialToLocal(world_[entry.owner], ray);
        float t = 0;
        math::vec3 normal{};
        if (gfx::meshIntersectorRaycast(*entry.shape, local.origin, local.direction, best / local.scale, &t,
                                        &normal)) {
            localCandidate(entry.owner, local, t, normal);
        }
    }
    for (std::size_t i = 0; i < spheres_.size(); ++i) {
        const SpatialSphere& sphere = spheres_[i];
        const math::mat4& world = world_[sphereOwners_[i]];
        const math::vec3 c = spatialTransformPoint(world, {sphere.x, sphere.y, sphere.z});
        const float scale = math::vec3Length({world.m[0], world.m[1], world.m[2]});
        const float r2 = scale * scale * sphere.w;
        const math::vec3 oc{c.x - ray.origin.x, c.y - ray.origin.y, c.z - ray.origin.z};
        const float m = math::vec3Dot(oc, oc);
        const float b = math::vec3Dot(ray.direction, oc);
        const float k = b * b + (r2 - m);
        float d = 0;
        if (r2 > m) {
            d = b + std::sqrt(k);
        } else {
            if (b < 0 || k <= 0) {
                continue;
            }
            d = b - std::sqrt(k);
        }
        if (d < best) {
            const math::vec3 position{ray.origin.x + d * ray.direction.x, ray.origin.y + d * ray.direction.y,
                                      ray.origin.z + d * ray.direction.z};
            const float r = std::sqrt(r2);
            take(sphereOwners_[i], position,
                 {(c.x - position.x) / r, (c.y - position.y) / r, (c.z - position.z) / r}, d);
        }
    }
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const SpatialLocalRay local = spatialToLocal(world_[boxOwners_[i]], ray);
        float t = 0;
        math::vec3 normal{};
        if (spatialRayBox(boxes_[i], local.origin, local.direction, &t, &normal)) {
            localCandidate(boxOwners_[i], local, t, normal);
        }
    }
    if (out != nullptr) {
        *out = hit;
    }
    return replacements;
}

void SpatialComponent::updateTransforms(const TransformBatch& batch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < batch.count; ++i) {
        const ComponentInstanceId id = lookup(batch.entities[i]);
        if (id != 0) {
            world_[idOffset(id)] = batch.worlds[i];
        }
    }
}

bool SpatialComponent::save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<std::uint32_t> archiveOf(capacity_, 0xFFFFFFFFu);
    std::vector<EntityId> entities;
    std::vector<math::mat4> worlds;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ComponentInstanceId id = lookup(ids[i]);
        if (id != 0 && archiveOf[idOffset(id)] == 0xFFFFFFFFu) {
            archiveOf[idOffset(id)] = static_cast<std::uint32_t>(entities.size());
            entities.push_back(ids[i]);
            worlds.push_back(world_[idOffset(id)]);
        }
    }
    std::vector<std::uint32_t> boxOwners, sphereOwners, meshOwners;
    std::vector<SpatialBox> boxes;
    std::vector<SpatialSphere> spheres;
    std::vector<sys::uuid_t> uuids;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (archiveOf[boxOwners_[i]] != 0xFFFFFFFFu) {
            boxOwners.push_back(archiveOf[boxOwners_[i]]);
            boxes.push_back(boxes_[i]);
        }
    }
    for (std::size_t i = 0; i < spheres_.size(); ++i) {
        if (archiveOf[sphereOwners_[i]] != 0xFFFFFFFFu) {
            sphereOwners.push_back(archiveOf[sphereOwners_[i]]);
            spheres.push_back(spheres_[i]);
        }
    }
    for (const MeshEntry& entry : meshes_) {
        if (archiveOf[entry.owner] != 0xFFFFFFFFu) {
            meshOwners.push_back(archiveOf[entry.owner]);
            uuids.push_back(entry.uuid);
        }
    }
    const auto n = static_cast<std::uint32_t>(entities.size());
    const auto k = static_cast<std::uint32_t>(boxes.size());
    const auto j = static_cast<std::uint32_t>(spheres.size());
    const auto h = static_cast<std::uint32_t>(uuids.size());
    return archiver.writeInteger(kSpatialTagCount, n) &&
           writeRecordArray(archiver, kSpatialTagEntities, entities.data(), n, io::kArchiveRaw) &&
           writeRecordArray(archiver, kSpatialTagWorld, worlds.data(), n, io::kArchiveRaw) &&
           writeRecordArray(archiver, kSpatialTagBoxOwners, boxOwners.data(), k, io::kArchiveInteger) &&
           writeRecordArray(archiver, kSpatialTagBoxes, boxes.data(), k, io::kArchiveRaw) &&
           writeRecordArray(archiver, kSpatialTagSphereOwners, sphereOwners.data(), j, io::kArchiveInteger) &&
           writeRecordArray(archiver, kSpatialTagSpheres, spheres.data(), j, io::kArchiveRaw) &&
           writeRecordArray(archiver, kSpatialTagMeshOwners, meshOwners.data(), h, io::kArchiveInteger) &&
           writeRecordArray(archiver, kSpatialTagMeshUuids, uuids.data(), h, io::kArchiveRaw);
}

bool SpatialComponent::load(io::Unarchiver& in, std::uint32_t /*version*/, EntityRemapFn remap,
                            void* remapContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t n = 0;
    std::uint32_t size = 0;
    std::uint32_t extra = 0;
    if (readRecordExtra(in, kSpatialTagCount, &extra, &size) && !in.readValue(kSpatialTagCount, &n)) {
        return false;
    }
    if (static_cast<std::uint64_t>(liveCount_) + n >= capacity_) {
        return false;
    }
    std::vector<EntityId> entities(n);
    std::vector<math::mat4> worlds(n);
    if (!readRecordArray(in, kSpatialTagEntities, entities.data(), n, 0) ||
        !readRecordArray(in, kSpatialTagWorld, worlds.data(), n, 0)) {
        return false;
    }
    // Owner lists: counts within the free room, every owner an archived instance.
    auto readOwners = [&](std::uint32_t ownerTag, std::uint32_t room, std::vector<std::uint32_t>& owners) {
        std::uint32_t count = 0;
        std::uint32_t bytes = 0;
        if (!readRecordExtra(in, ownerTag, &count, &bytes)) {
            owners.clear();
            return true;
        }
        if (count >= room + 1 || static_cast<std::uint64_t>(count) * 4 != bytes) {
            return false;
        }
        owners.resize(count);
        if (!readRecordArray(in, ownerTag, owners.data(), count, 0)) {
            return false;
        }
        for (const std::uint32_t owner : owners) {
            if (owner >= n) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::uint32_t> boxOwners, sphereOwners, meshOwners;
    std::vector<SpatialBox> boxes;
    std::vector<SpatialSphere> spheres;
    std::vector<sys::uuid_t> uuids;
    if (!readOwners(kSpatialTagBoxOwners, capacity_ - static_cast<std::uint32_t>(boxes_.size()), boxOwners) ||
        !readOwners(kSpatialTagSphereOwners, capacity_ - static_cast<std::uint32_t>(spheres_.size()),
                    sphereOwners) ||
        !readOwners(kSpatialTagMeshOwners, capacity_ - static_cast<std::uint32_t>(meshes_.size()),
                    meshOwners)) {
        return false;
    }
    boxes.resize(boxOwners.size());
    spheres.resize(sphereOwners.size());
    uuids.resize(meshOwners.size());
    if ((!boxOwners.empty() &&
         !readRecordArray(in, kSpatialTagBoxes, boxes.data(), static_cast<std::uint32_t>(boxes.size()), 0)) ||
        (!sphereOwners.empty() && !readRecordArray(in, kSpatialTagSpheres, spheres.data(),
                                                   static_cast<std::uint32_t>(spheres.size()), 0)) ||
        (!meshOwners.empty() && !readRecordArray(in, kSpatialTagMeshUuids, uuids.data(),
                                                 static_cast<std::uint32_t>(uuids.size()), 0))) {
        return false;
    }
    if (n != 0) {
        remap(remapContext, entities.data(), n);
    }
    std::vector<std::uint32_t> slotOf(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        slotOf[i] = takeSlot(entities[i], worlds[i]);
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes_.push_back(boxes[i]);
        boxOwners_.push_back(slotOf[boxOwners[i]]);
    }
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        spheres_.push_back(spheres[i]);
        sphereOwners_.push_back(slotOf[sphereOwners[i]]);
    }
    for (std::size_t i = 0; i < uuids.size(); ++i) {
        const std::uint64_t shapeId = findShape(uuids[i]);
        const gfx::MeshIntersector* shape = shapeId == 0 ? nullptr : registry_[idOffset(shapeId)].shape;
        meshes_.push_back({shape, uuids[i], slotOf[meshOwners[i]]});
    }
    return true;
}

} // namespace scn
