#pragma once

#include "math/types.h"
#include "scn/entity.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <vector>

namespace scn {

// The world matrices that changed since the last collection, one entry per instance.
struct TransformBatch {
    std::uint32_t stamp = 0;
    std::uint32_t count = 0;
    const EntityId* entities = nullptr;
    const math::mat4* worlds = nullptr;
};

// Local and world matrices of entities with parent/child links. Instances are packed at offsets 1 to top - 1;
// offset 0 is the root whose first-child link heads the root list. Setting a matrix recomputes the whole
// subtree and marks it changed. Main thread only.
class TransformComponent final : public EntityComponent {
public:
    explicit TransformComponent(std::uint32_t capacity);

    void clear() override;
    void onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) override;
    void addEntityProperties(EntityId entity, utils::PropertyList& sheet) override;
    ComponentTypeInfo getTypeInfo() const override { return {kTransformComponentType, 1}; }
    bool save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver, std::uint32_t version, EntityRemapFn remap,
              void* remapContext) override;

    ComponentInstanceId create(EntityId entity);
    // Moves the last instance into the gap; returns the new generation.
    std::uint32_t destroy(std::uint32_t offset);
    void setLocal(std::uint32_t offset, const math::mat4& matrix);
    const math::mat4* getLocal(std::uint32_t offset) const { return &local_[offset]; }
    const math::mat4* getWorld(std::uint32_t offset) const { return &world_[offset]; }
    void setWorld(std::uint32_t offset, const math::mat4& matrix);
    // For an instance in no list yet: appends it to the parent's children (0 = root list).
    void setParent(std::uint32_t offset, std::uint32_t parent);
    ComponentInstanceId lookup(EntityId entity, ComponentInstanceId hint) const;
    // Null when nothing changed since the last call; valid until the next call.
    const TransformBatch* collectChanges();

    std::uint32_t top() const { return top_; }
    std::uint32_t parentOf(std::uint32_t offset) const { return parent_[offset]; }
    std::uint32_t firstChildOf(std::uint32_t offset) const { return firstChild_[offset]; }
    std::uint32_t nextSiblingOf(std::uint32_t offset) const { return nextSibling_[offset]; }
    std::uint32_t prevSiblingOf(std::uint32_t offset) const { return prevSibling_[offset]; }
    EntityId entityAt(std::uint32_t offset) const { return entity_[offset]; }

private:
    // Fills the per-instance arrays past slot 0; called before the first instance is placed.
    void prepareSlots();
    void update(std::uint32_t offset, const math::mat4& parentWorld);
    void setChanged(std::uint32_t offset, bool changed);
    bool isChanged(std::uint32_t offset) const;
    void redirectLinks(std::uint32_t from, std::uint32_t to);

    std::uint32_t capacity_;
    std::uint32_t top_ = 1;
    std::uint32_t pendingChanges_ = 0;
    std::uint32_t generation_ = 1;
    std::vector<EntityId> entity_;
    std::vector<std::uint32_t> instanceGeneration_;
    std::vector<math::mat4> local_;
    std::vector<math::mat4> world_;
    std::vector<std::uint32_t> parent_, firstChild_, nextSibling_, prevSibling_;
    std::vector<std::uint32_t> changedBits_;
    std::vector<EntityId> changedEntities_;
    std::vector<math::mat4> changedWorld_;
    TransformBatch batch_;
    EntityHashMap<std::uint32_t> map_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace scn
