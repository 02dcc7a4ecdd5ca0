#pragma once

#include "io/io_fwd.h"
#include "scn/entity_map.h"
#include "scn/scn_fwd.h"
#include "sys/thread_checker.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <vector>

namespace scn {

// Bits 0-31 the slot, bits 32-63 the generation; 0 is no entity.
using EntityId = std::uint64_t;
// Bits 0-31 the instance's offset in its component, bits 32-63 a generation; 0 is no instance.
using ComponentInstanceId = std::uint64_t;

inline constexpr std::uint32_t idOffset(std::uint64_t id) {
    return static_cast<std::uint32_t>(id);
}
inline constexpr std::uint32_t idGeneration(std::uint64_t id) {
    return static_cast<std::uint32_t>(id >> 32);
}
inline constexpr std::uint64_t makeId(std::uint32_t offset, std::uint32_t generation) {
    return static_cast<std::uint64_t>(generation) << 32 | offset;
}
// Generation counters step by one and skip 0.
inline constexpr std::uint32_t nextGeneration(std::uint32_t generation) {
    return generation == 0xFFFFFFFFu ? 1 : generation + 1;
}

// Component type identifiers (stored little-endian, so the bytes in a file read backwards).
inline constexpr std::uint32_t kTransformComponentType = 0x7472616E;
inline constexpr std::uint32_t kMeshComponentType = 0x6D657368;
inline constexpr std::uint32_t kSpatialComponentType = 0x73706174;
inline constexpr std::uint32_t kHierarchyComponentType = 0x68696572;
inline constexpr std::uint32_t kInfoComponentType = 0x696E666F;

// Replaces, in place, every id found in the load's remap table by the id the load handed out.
using EntityRemapFn = void (*)(void* context, EntityId* ids, std::uint32_t count);

struct ComponentTypeInfo {
    std::uint32_t type;
    std::uint32_t version;
};

// What every component implements and the entity database calls.
class EntityComponent {
public:
    virtual ~EntityComponent() = default;
    virtual void clear() = 0;
    virtual void onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) = 0;
    virtual void addEntityProperties(EntityId /*entity*/, utils::PropertyList& /*sheet*/) {}
    virtual void addSceneProperties(utils::PropertyList& /*sheet*/) {}
    virtual ComponentTypeInfo getTypeInfo() const = 0;
    // Writes the instances of exactly these entities as records of the current container.
    virtual bool save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) = 0;
    // Appends the archived instances; `remap` turns the ids read into the ids of this load.
    virtual bool load(io::Unarchiver& unarchiver, std::uint32_t version, EntityRemapFn remap,
                      void* remapContext) = 0;
    virtual bool encodeAssets(const EntityId* /*ids*/, std::uint32_t /*count*/,
                              utils::AssetBundleEncoder& /*encoder*/) {
        return true;
    }
    virtual bool linkComponents(EntityDB& /*db*/) { return true; }
};

struct EntityDBDesc {
    // Slots including slot 0, which is never handed out.
    std::uint32_t capacity = 1024;
    utils::AssetBundleLibrary* assetRegistry = nullptr;
};

// Hands out the entity ids of one scene and drives its components as one. Main thread only.
class EntityDB {
public:
    static constexpr std::uint32_t kMaxComponents = 256;

    explicit EntityDB(const EntityDBDesc& desc);
    EntityDB(const EntityDB&) = delete;
    EntityDB& operator=(const EntityDB&) = delete;

    void clear();
    EntityId createEntity();
    // False when the slots ran out; the ids created before stay created and are in `out`.
    bool createEntities(EntityId* out, std::uint32_t count);
    void destroyEntity(EntityId id);
    bool isValid(EntityId id) const;
    bool addEntityProperties(EntityId id, utils::PropertyList& sheet);

    bool registerComponent(EntityComponent* component, std::uint32_t tag);
    bool unregisterComponent(EntityComponent* component);
    bool linkComponents();
    EntityComponent* findComponent(std::uint32_t tag) const;
    int getComponentCount() const { return static_cast<int>(components_.size()); }
    EntityComponent* getComponent(int index) const {
        return components_[static_cast<std::size_t>(index)].component;
    }

    void flushDestroyedEntities();
    bool save(io::Archiver& archiver);
    bool load(io::Unarchiver& unarchiver);
    bool encodeAssets(utils::AssetBundleEncoder& encoder);
    utils::AssetBundleLibrary* getAssetRegistry() const { return assetRegistry_; }

    // Live ids in ascending slot order.
    std::vector<EntityId> liveEntities() const;
    std::uint32_t capacity() const { return capacity_; }

private:
    struct Registered {
        EntityComponent* component;
        std::uint32_t tag;
    };

    void rebuildFreeList();

    std::uint32_t capacity_;
    utils::AssetBundleLibrary* assetRegistry_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> generation_;
    std::vector<EntityId> destroyedQueue_;
    std::uint32_t generationCounter_ = 1;
    std::uint32_t freeHead_ = 0;
    std::vector<Registered> components_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace scn
