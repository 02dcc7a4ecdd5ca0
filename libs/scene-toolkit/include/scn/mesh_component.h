#pragma once

#include "math/types.h"
#include "scn/entity.h"
#include "scn/mesh.h"
#include "scn/mesh_renderer.h"
#include "scn/scn_fwd.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <vector>

namespace scn {

// Bits 0-31 the instance index, bits 32-63 the component's generation when handed out; 0 is none.
using MeshInstanceId = std::uint64_t;

struct MeshComponentDesc {
    std::uint32_t maxInstances = 1024;
    gfx::MeshManager* meshManager = nullptr;
    gfx::MeshRenderer* meshRenderer = nullptr;
    utils::AssetBundleLibrary* assetRegistry = nullptr;
};

// Static meshes attached to entities: a chain of instances per entity, each with a local transform, the
// entity's world transform, a mesh and a renderer instance. Registers the meshes' ray-intersection
// structures with the spatial component. Main thread only.
class MeshComponent final : public EntityComponent {
public:
    static constexpr std::uint32_t kMaxPerEntity = 128;

    explicit MeshComponent(const MeshComponentDesc& desc);
    ~MeshComponent() override;

    void clear() override;
    void onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) override;
    ComponentTypeInfo getTypeInfo() const override { return {kMeshComponentType, 1}; }
    bool save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver, std::uint32_t version, EntityRemapFn remap,
              void* remapContext) override;
    bool encodeAssets(const EntityId* ids, std::uint32_t count, utils::AssetBundleEncoder& encoder) override;
    bool linkComponents(EntityDB& db) override;

    // All or nothing: 0 when the capacity or the per-entity limit would be exceeded.
    std::uint32_t create(EntityId entity, std::uint32_t count, const math::mat4* locals,
                         MeshInstanceId* outIds);
    MeshInstanceId createOne(EntityId entity, const math::mat4& local);
    void destroy(MeshInstanceId id);
    std::uint32_t destroyAllOfEntity(EntityId entity);
    std::uint32_t getIds(EntityId entity, MeshInstanceId* out, std::uint32_t max) const;
    MeshInstanceId getFirstId(EntityId entity) const;
    gfx::MeshInstanceHandle rendererHandleOf(MeshInstanceId id) const;
    gfx::MeshId meshIdOf(MeshInstanceId id) const;
    void setMeshByUuid(MeshInstanceId id, const sys::uuid_t& uuid);
    void setMeshByName(MeshInstanceId id, const char* name);
    // Takes over the caller's reference to the mesh.
    void setMesh(MeshInstanceId id, gfx::MeshId mesh);
    math::aabb getBounds(MeshInstanceId id) const;
    void setLocalTransform(MeshInstanceId id, const math::mat4& local);
    void updateTransforms(const TransformBatch& batch);

private:
    std::uint32_t checkedIndex(MeshInstanceId id) const;
    // Fills the per-instance arrays past slot 0; called before the first instance is placed.
    void prepareSlots();
    void dropRendering(std::uint32_t index);
    void removeIndex(std::uint32_t index);
    gfx::MeshId resolve(const sys::uuid_t& uuid);
    void attachRenderer(std::uint32_t index, gfx::MeshId mesh);
    static void onMeshEvent(void* self, gfx::MeshManager* manager, const gfx::MeshEvent* event);

    std::uint32_t maxInstances_;
    gfx::MeshManager* meshManager_;
    gfx::MeshRenderer* meshRenderer_;
    utils::AssetBundleLibrary* assetRegistry_;
    SpatialComponent* spatial_ = nullptr;
    std::vector<EntityId> entity_;
    std::vector<math::mat4> local_;
    std::vector<math::mat4> world_;
    std::vector<gfx::MeshId> meshId_;
    std::vector<gfx::MeshInstanceHandle> rendererHandle_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> prev_;
    std::uint32_t top_ = 1;
    std::uint32_t generation_ = 1;
    std::uint32_t lastTransformStamp_ = 0xFFFFFFFFu;
    EntityHashMap<std::uint32_t> map_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace scn
