#include "scn/hierarchy_component.h"

#include "archive_records.h"
#include "link_forest.h"
#include "node_tree.h"
#include "utils/assert.h"
#include "utils/four_cc.h"

namespace scn {

namespace {

constexpr std::uint32_t kHierarchyTagCount = utils::fourCC("icnt");
constexpr std::uint32_t kHierarchyTagEntities = utils::fourCC("enty");
constexpr std::uint32_t kHierarchyTagParent = utils::fourCC("hpar");
constexpr std::uint32_t kHierarchyTagFirstChild = utils::fourCC("h1ch");
constexpr std::uint32_t kHierarchyTagPrevSibling = utils::fourCC("hpsb");
constexpr std::uint32_t kHierarchyTagNextSibling = utils::fourCC("hnsb");

} // namespace

HierarchyComponent::HierarchyComponent(std::uint32_t capacity)
    : capacity_(capacity < 2 ? 2 : capacity), tree_(std::make_unique<NodeTree>(capacity_)),
      entity_(capacity_, 0), nodeGeneration_(capacity_, 0),
      map_(EntityHashMap<std::uint32_t>::capacityFor(capacity_)) {
    removals_.reserve(kRemovalBatch);
}

HierarchyComponent::~HierarchyComponent() = default;

void HierarchyComponent::send(const HierarchyEvent& event) {
    if (!listeners_.empty()) {
        listeners_.dispatch(this, &event);
    }
}

void HierarchyComponent::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::fill(entity_.begin(), entity_.end(), 0);
    std::fill(nodeGeneration_.begin(), nodeGeneration_.end(), 0u);
    tree_->reset();
    map_.clear();
    send(HierarchyEvent{HierarchyEvent::Cleared, 0, nullptr, nullptr, nullptr, nullptr});
}

void HierarchyComponent::onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t* node = map_.find(ids[i]);
        if (node != nullptr) {
            destroy(idOf(*node));
        }
    }
}

bool HierarchyComponent::accepted(ComponentInstanceId node) const {
    const std::uint32_t offset = idOffset(node);
    return node != 0 && offset < tree_->top() && nodeGeneration_[offset] == idGeneration(node);
}

ComponentInstanceId HierarchyComponent::idOf(std::uint32_t node) const {
    return node == 0 ? 0 : makeId(node, nodeGeneration_[node]);
}

ComponentInstanceId HierarchyComponent::create(EntityId entity, ComponentInstanceId parent,
                                               ComponentInstanceId after) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t node = 0;
    if (after != 0) {
        if (!accepted(after)) {
            return 0;
        }
        node = tree_->insertAfter(idOffset(after));
    } else {
        const std::uint32_t parentNode = idOffset(parent);
        if (parent != 0 && !accepted(parent)) {
            return 0;
        }
        node = tree_->insertFirstChild(parentNode);
    }
    if (node == 0) {
        return 0;
    }
    if (generation_ == 0) {
        generation_ = 1;
    }
    entity_[node] = entity;
    nodeGeneration_[node] = generation_;
    map_.insert(entity, node);
    send(HierarchyEvent{HierarchyEvent::Added, 1, &entity_[node], nullptr, nullptr, nullptr});
    return makeId(node, generation_);
}

void HierarchyComponent::flushRemovals() {
    if (removals_.empty()) {
        return;
    }
    send(HierarchyEvent{HierarchyEvent::Removed, static_cast<std::uint32_t>(removals_.size()),
                        removals_.data(), nullptr, nullptr, nullptr});
    removals_.clear();
}

void HierarchyComponent::removeOne(std::uint32_t node) {
    const EntityId removed = entity_[node];
    const std::uint32_t moved = tree_->remove(node);
    map_.remove(removed);
    if (moved != node) {
        entity_[node] = entity_[moved];
        nodeGeneration_[node] = nodeGeneration_[moved];
        map_.set(entity_[node], node);
    }
    entity_[moved] = 0;
    nodeGeneration_[moved] = 0;
    if (removals_.size() >= kRemovalBatch) {
        flushRemovals();
    }
    removals_.push_back(removed);
}

void HierarchyComponent::destroy(ComponentInstanceId id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!accepted(id) || idOffset(id) == 0) {
        return;
    }
    // The subtree in post-order, by entity: removal renumbers nodes, the entities stay.
    const std::uint32_t root = idOffset(id);
    std::vector<EntityId> order;
    std::uint32_t node = root;
    while (tree_->firstChild[node] != 0) {
        node = tree_->firstChild[node];
    }
    for (;;) {
        order.push_back(entity_[node]);
        if (node == root) {
            break;
        }
        if (tree_->nextSibling[node] != 0) {
            node = tree_->nextSibling[node];
            while (tree_->firstChild[node] != 0) {
                node = tree_->firstChild[node];
            }
        } else {
            node = tree_->parent[node];
        }
    }
    for (const EntityId entity : order) {
        const std::uint32_t* current = map_.find(entity);
        if (current != nullptr) {
            removeOne(*current);
        }
    }
    flushRemovals();
}

ComponentInstanceId HierarchyComponent::lookup(EntityId entity) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t* node = map_.find(entity);
    return node == nullptr ? 0 : idOf(*node);
}

EntityId HierarchyComponent::getEntity(ComponentInstanceId node) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return accepted(node) ? entity_[idOffset(node)] : 0;
}

ComponentInstanceId HierarchyComponent::getParent(ComponentInstanceId node) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return accepted(node) ? idOf(tree_->parent[idOffset(node)]) : 0;
}

ComponentInstanceId HierarchyComponent::getFirstChild(ComponentInstanceId node) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return accepted(node) ? idOf(tree_->firstChild[idOffset(node)]) : 0;
}

ComponentInstanceId HierarchyComponent::getNextSibling(ComponentInstanceId node) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return accepted(node) ? idOf(tree_->nextSibling[idOffset(node)]) : 0;
}

ComponentInstanceId HierarchyComponent::getPrevSibling(ComponentInstanceId node) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return accepted(node) ? idOf(tree_->prevSibling[idOffset(node)]) : 0;
}

bool HierarchyComponent::move(std::uint32_t node, std::uint32_t sibling, bool after) {
    const std::uint32_t top = tree_->top();
    if (node == 0 || sibling == 0 || node >= top || sibling >= top || node == sibling) {
        return false;
    }
    // A node cannot go under its own subtree: that would cut the subtree off the tree.
    for (std::uint32_t ancestor = tree_->parent[sibling]; ancestor != 0; ancestor = tree_->parent[ancestor]) {
        if (ancestor == node) {
            return false;
        }
    }
    const std::uint32_t oldParent = tree_->parent[node];
    const std::uint32_t oldPrev = tree_->prevSibling[node];
    const std::uint32_t oldNext = tree_->nextSibling[node];
    if (after) {
        tree_->moveAfter(node, sibling);
    } else {
        tree_->moveBefore(node, sibling);
    }
    if (!listeners_.empty()) {
        const EntityId parentEntity = oldParent == 0 ? 0 : entity_[oldParent];
        const EntityId prevEntity = oldPrev == 0 ? 0 : entity_[oldPrev];
        const EntityId nextEntity = oldNext == 0 ? 0 : entity_[oldNext];
        send(HierarchyEvent{HierarchyEvent::Moved, 1, &entity_[node], &parentEntity, &prevEntity,
                            &nextEntity});
    }
    return true;
}

bool HierarchyComponent::moveBefore(std::uint32_t node, std::uint32_t sibling) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return move(node, sibling, false);
}

bool HierarchyComponent::moveAfter(std::uint32_t node, std::uint32_t sibling) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return move(node, sibling, true);
}

std::uint32_t HierarchyComponent::collectDescendants(std::uint32_t root, EntityId* out,
                                                     std::uint32_t max) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (root >= tree_->top()) {
        return 0;
    }
    std::uint32_t count = 0;
    std::uint32_t node = tree_->firstChild[root];
    while (node != 0) {
        if (out != nullptr) {
            if (count >= max) {
                break;
            }
            out[count] = entity_[node];
        }
        ++count;
        if (tree_->firstChild[node] != 0) {
            node = tree_->firstChild[node];
            continue;
        }
        while (node != root && tree_->nextSibling[node] == 0) {
            node = tree_->parent[node];
        }
        node = node == root ? 0 : tree_->nextSibling[node];
    }
    return count;
}

bool HierarchyComponent::save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<std::uint32_t> order{0};
    EntityHashMap<std::uint32_t> toArchive(EntityHashMap<std::uint32_t>::capacityFor(count + 1));
    toArchive.insert(0, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t* node = map_.find(ids[i]);
        if (node == nullptr) {
            continue;
        }
        const bool fresh = toArchive.insert(*node, static_cast<std::uint32_t>(order.size()));
        KV_CHECK(fresh);
        order.push_back(*node);
    }
    const auto m = static_cast<std::uint32_t>(order.size());
    std::vector<EntityId> entities(m, 0);
    std::vector<std::uint32_t> links[4];
    const std::vector<std::uint32_t>* sources[4] = {&tree_->parent, &tree_->firstChild, &tree_->prevSibling,
                                                    &tree_->nextSibling};
    for (auto& link : links) {
        link.assign(m, 0);
    }
    for (std::uint32_t k = 1; k < m; ++k) {
        entities[k] = entity_[order[k]];
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t target = (*sources[l])[order[k]];
            const std::uint32_t* archived = target == 0 ? nullptr : toArchive.find(target);
            links[l][k] = archived == nullptr ? 0 : *archived;
        }
    }
    return archiver.writeInteger(kHierarchyTagCount, m) &&
           writeRecordArray(archiver, kHierarchyTagEntities, entities.data(), m, io::kArchiveRaw) &&
           writeRecordArray(archiver, kHierarchyTagParent, links[0].data(), m, io::kArchiveInteger) &&
           writeRecordArray(archiver, kHierarchyTagFirstChild, links[1].data(), m, io::kArchiveInteger) &&
           writeRecordArray(archiver, kHierarchyTagPrevSibling, links[2].data(), m, io::kArchiveInteger) &&
           writeRecordArray(archiver, kHierarchyTagNextSibling, links[3].data(), m, io::kArchiveInteger);
}

bool HierarchyComponent::load(io::Unarchiver& in, std::uint32_t /*version*/, EntityRemapFn remap,
                              void* remapContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t m = 0;
    if (!in.readValue(kHierarchyTagCount, &m) || m == 0) {
        return false;
    }
    const std::uint32_t n = m - 1;
    const std::uint32_t base = tree_->top();
    if (static_cast<std::uint64_t>(base) + n >= capacity_) {
        return false;
    }
    std::vector<EntityId> entities(n);
    std::vector<std::uint32_t> links[4];
    for (auto& link : links) {
        link.resize(n);
    }
    if (!readRecordArray(in, kHierarchyTagEntities, entities.data(), n, 1) ||
        !readRecordArray(in, kHierarchyTagParent, links[0].data(), n, 1) ||
        !readRecordArray(in, kHierarchyTagFirstChild, links[1].data(), n, 1) ||
        !readRecordArray(in, kHierarchyTagPrevSibling, links[2].data(), n, 1) ||
        !readRecordArray(in, kHierarchyTagNextSibling, links[3].data(), n, 1) ||
        !linkForestIsSound(links[0].data(), links[1].data(), links[2].data(), links[3].data(), n)) {
        return false;
    }
    if (generation_ == 0) {
        generation_ = 1;
    }
    std::vector<std::uint32_t>* targets[4] = {&tree_->parent, &tree_->firstChild, &tree_->prevSibling,
                                              &tree_->nextSibling};
    std::uint32_t loadedRoot = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t node = base + i;
        entity_[node] = entities[i];
        nodeGeneration_[node] = generation_;
        for (int l = 0; l < 4; ++l) {
            (*targets[l])[node] = links[l][i] == 0 ? 0 : links[l][i] + base - 1;
        }
        if (links[0][i] == 0 && links[2][i] == 0) {
            loadedRoot = node;
        }
    }
    tree_->append(n);
    if (loadedRoot != 0) {
        if (tree_->firstChild[0] == 0 || tree_->firstChild[0] >= base) {
            tree_->firstChild[0] = loadedRoot;
        } else {
            std::uint32_t last = tree_->firstChild[0];
            while (tree_->nextSibling[last] != 0) {
                last = tree_->nextSibling[last];
            }
            tree_->nextSibling[last] = loadedRoot;
            tree_->prevSibling[loadedRoot] = last;
        }
    }
    if (n != 0) {
        remap(remapContext, &entity_[base], n);
    }
    for (std::uint32_t node = base; node < base + n; ++node) {
        map_.insert(entity_[node], node);
    }
    return true;
}

} // namespace scn
