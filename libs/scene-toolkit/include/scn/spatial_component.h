#pragma once

#include "math/types.h"
#include "scn/entity.h"
#include "scn/mesh_intersector.h"
#include "scn/scn_fwd.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <cstdint>
#include <vector>

namespace scn {

struct SpatialBox {
    float min[3];
    float max[3];
};

// w is the squared radius in local units.
struct SpatialSphere {
    float x, y, z, w;
};

struct SpatialShapeDesc {
    const SpatialSphere* spheres = nullptr;
    const SpatialBox* boxes = nullptr;
    std::uint32_t sphereCount = 0;
    std::uint32_t boxCount = 0;
    math::mat4 world{};
};

struct Ray {
    math::vec3 origin;
    math::vec3 direction;
};

struct RayHit {
    std::uint64_t instance;
    math::vec3 position;
    math::vec3 normal;
    float distance;
};

// Simple shapes and mesh shapes in their entities' local space, for the scene's ray query. Main thread only.
class SpatialComponent final : public EntityComponent {
public:
    explicit SpatialComponent(std::uint32_t capacity);

    void clear() override;
    void onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) override;
    ComponentTypeInfo getTypeInfo() const override { return {kSpatialComponentType, 1}; }
    bool save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver, std::uint32_t version, EntityRemapFn remap,
              void* remapContext) override;

    ComponentInstanceId create(EntityId entity, const SpatialShapeDesc& desc);
    ComponentInstanceId createMeshInstance(EntityId entity, std::uint64_t shapeId, const math::mat4& world);
    std::uint32_t destroy(std::uint32_t slot);
    ComponentInstanceId lookup(EntityId entity) const;
    EntityId getEntity(ComponentInstanceId id) const;

    std::uint64_t registerShape(const sys::uuid_t& uuid, const gfx::MeshIntersector* shape);
    void unregisterShape(std::uint64_t shapeId);
    std::uint64_t findShape(const sys::uuid_t& uuid) const;

    // The number of times a nearer candidate replaced the best (0 = nothing hit strictly within maxDistance).
    std::uint32_t raycast(const Ray& ray, float maxDistance, RayHit* out) const;
    void updateTransforms(const TransformBatch& batch);

    std::uint32_t boxCount() const { return static_cast<std::uint32_t>(boxes_.size()); }
    std::uint32_t sphereCount() const { return static_cast<std::uint32_t>(spheres_.size()); }
    std::uint32_t meshCount() const { return static_cast<std::uint32_t>(meshes_.size()); }

private:
    struct Owned {
        std::uint32_t owner;
    };
    struct MeshEntry {
        const gfx::MeshIntersector* shape;
        sys::uuid_t uuid;
        std::uint32_t owner;
    };
    struct ShapeEntry {
        sys::uuid_t uuid;
        const gfx::MeshIntersector* shape;
        std::uint32_t generation;
    };

    std::uint32_t takeSlot(EntityId entity, const math::mat4& world);
    void rebuildFreeList();
    // Fills the slots and their world matrices past slot 0 and links the free list; called before the
    // first instance takes a slot.
    void prepareSlots();

    std::uint32_t capacity_;
    std::vector<std::uint64_t> slots_;
    std::vector<math::mat4> world_;
    std::uint32_t freeHead_ = 1;
    std::uint32_t liveCount_ = 0;
    std::uint32_t generation_ = 1;
    std::vector<SpatialBox> boxes_;
    std::vector<std::uint32_t> boxOwners_;
    std::vector<SpatialSphere> spheres_;
    std::vector<std::uint32_t> sphereOwners_;
    std::vector<MeshEntry> meshes_;
    std::vector<ShapeEntry> registry_;
    UuidHashMap<std::uint32_t> registryMap_;
    std::uint32_t registryGeneration_ = 1;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace scn
