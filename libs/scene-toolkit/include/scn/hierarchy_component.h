#pragma once

#include "scn/entity.h"
#include "scn/scn_fwd.h"
#include "sys/thread_checker.h"
#include "utils/callback_list.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scn {

class NodeTree;

struct HierarchyEvent {
    enum Kind : std::uint32_t { Added = 0, Removed = 1, Moved = 2, Cleared = 3 };
    std::uint32_t kind;
    std::uint32_t count;
    // Added: the new node's entity. Removed: `count` entities. Moved: the node's entity, then those of its
    // old parent, old previous and old next sibling (0 when none).
    const EntityId* entities;
    const EntityId* oldParent;
    const EntityId* oldPrevSibling;
    const EntityId* oldNextSibling;
};

using HierarchyCallback = void (*)(void* userData, HierarchyComponent* component,
                                   const HierarchyEvent* event);

// Entities arranged in a tree of packed nodes; node ids are {node, generation} and are re-resolved with
// lookup, since removal moves nodes. Main thread only.
class HierarchyComponent final : public EntityComponent {
public:
    static constexpr std::uint32_t kRemovalBatch = 128;

    explicit HierarchyComponent(std::uint32_t capacity);
    ~HierarchyComponent() override;

    void clear() override;
    void onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) override;
    ComponentTypeInfo getTypeInfo() const override { return {kHierarchyComponentType, 1}; }
    bool save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver, std::uint32_t version, EntityRemapFn remap,
              void* remapContext) override;

    // After `after` when it is not 0 (taking its parent), else as the first child of `parent`.
    ComponentInstanceId create(EntityId entity, ComponentInstanceId parent, ComponentInstanceId after);
    // Removes the node with its whole subtree.
    void destroy(ComponentInstanceId node);
    ComponentInstanceId lookup(EntityId entity) const;
    EntityId getEntity(ComponentInstanceId node) const;
    ComponentInstanceId getParent(ComponentInstanceId node) const;
    ComponentInstanceId getFirstChild(ComponentInstanceId node) const;
    ComponentInstanceId getNextSibling(ComponentInstanceId node) const;
    ComponentInstanceId getPrevSibling(ComponentInstanceId node) const;
    // False, with nothing changed, for node 0, a sibling of 0 or a sibling inside the node's own subtree.
    bool moveBefore(std::uint32_t node, std::uint32_t sibling);
    bool moveAfter(std::uint32_t node, std::uint32_t sibling);
    // Pre-order entity ids of the node's subtree without the node; without `out` only the count.
    std::uint32_t collectDescendants(std::uint32_t node, EntityId* out, std::uint32_t max) const;

    bool addListener(HierarchyCallback callback, void* userData) {
        return listeners_.add(callback, userData);
    }
    void removeListener(HierarchyCallback callback, void* userData) { listeners_.remove(callback, userData); }

private:
    bool accepted(ComponentInstanceId node) const;
    ComponentInstanceId idOf(std::uint32_t node) const;
    bool move(std::uint32_t node, std::uint32_t sibling, bool after);
    void removeOne(std::uint32_t node);
    void flushRemovals();
    void send(const HierarchyEvent& event);

    std::uint32_t capacity_;
    std::unique_ptr<NodeTree> tree_;
    std::vector<EntityId> entity_;
    std::vector<std::uint32_t> nodeGeneration_;
    std::uint32_t generation_ = 0;
    EntityHashMap<std::uint32_t> map_;
    std::vector<EntityId> removals_;
    utils::CallbackList<HierarchyCallback, 64> listeners_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace scn
