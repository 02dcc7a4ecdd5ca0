#include "scn/transform_component.h"

#include "archive_records.h"
#include "link_forest.h"
#include "math/mat4.h"
#include "slot_arrays.h"
#include "utils/assert.h"
#include "utils/four_cc.h"
#include "utils/property_list.h"

#include <cstring>

namespace scn {

namespace {

constexpr std::uint32_t kTransformTagCount = utils::fourCC("icnt");
constexpr std::uint32_t kTransformTagEntities = utils::fourCC("tent");
constexpr std::uint32_t kTransformTagLocal = utils::fourCC("tloc");
constexpr std::uint32_t kTransformTagWorld = utils::fourCC("twrl");
constexpr std::uint32_t kTransformTagParent = utils::fourCC("tpar");
constexpr std::uint32_t kTransformTagFirstChild = utils::fourCC("t1ch");
constexpr std::uint32_t kTransformTagPrevSibling = utils::fourCC("tpsb");
constexpr std::uint32_t kTransformTagNextSibling = utils::fourCC("tnsb");

struct TransformPropertyContext {
    TransformComponent* component;
    EntityId entity;
};

std::uint32_t transformOffsetOf(const TransformPropertyContext* context) {
    return idOffset(context->component->lookup(context->entity, 0));
}

std::uint32_t transformGetLocal(void* context, void* buffer, std::uint32_t size) {
    const auto* properties = static_cast<TransformPropertyContext*>(context);
    const std::uint32_t offset = transformOffsetOf(properties);
    if (offset == 0) {
        return 0;
    }
    KV_CHECK(size >= sizeof(math::mat4));
    std::memcpy(buffer, properties->component->getLocal(offset), sizeof(math::mat4));
    return sizeof(math::mat4);
}

std::uint32_t transformGetWorld(void* context, void* buffer, std::uint32_t size) {
    const auto* properties = static_cast<TransformPropertyContext*>(context);
    const std::uint32_t offset = transformOffsetOf(properties);
    if (offset == 0) {
        return 0;
    }
    KV_CHECK(size >= sizeof(math::mat4));
    std::memcpy(buffer, properties->component->getWorld(offset), sizeof(math::mat4));
    return sizeof(math::mat4);
}

void transformSetLocal(void* context, const void* value) {
    const auto* properties = static_cast<TransformPropertyContext*>(context);
    const std::uint32_t offset = transformOffsetOf(properties);
    if (offset != 0) {
        math::mat4 matrix;
        std::memcpy(&matrix, value, sizeof matrix);
        properties->component->setLocal(offset, matrix);
    }
}

void transformSetWorld(void* context, const void* value) {
    const auto* properties = static_cast<TransformPropertyContext*>(context);
    const std::uint32_t offset = transformOffsetOf(properties);
    if (offset != 0) {
        math::mat4 matrix;
        std::memcpy(&matrix, value, sizeof matrix);
        properties->component->setWorld(offset, matrix);
    }
}

} // namespace

TransformComponent::TransformComponent(std::uint32_t capacity)
    : capacity_(capacity < 2 ? 2 : capacity), changedBits_((capacity_ + 31) / 32, 0),
      map_(EntityHashMap<std::uint32_t>::capacityFor(capacity_)) {
    reserveSlotArray(entity_, capacity_, EntityId{0});
    reserveSlotArray(instanceGeneration_, capacity_, 0u);
    reserveSlotArray(local_, capacity_, math::mat4IdentityRef());
    reserveSlotArray(world_, capacity_, math::mat4IdentityRef());
    for (std::vector<std::uint32_t>* links : {&parent_, &firstChild_, &nextSibling_, &prevSibling_}) {
        reserveSlotArray(*links, capacity_, 0u);
    }
    reserveSlotArray(changedEntities_, capacity_, EntityId{0});
    reserveSlotArray(changedWorld_, capacity_, math::mat4{});
}

void TransformComponent::prepareSlots() {
    if (entity_.size() == capacity_) {
        return;
    }
    fillSlotArray(entity_, capacity_, EntityId{0});
    fillSlotArray(instanceGeneration_, capacity_, 0u);
    fillSlotArray(local_, capacity_, math::mat4IdentityRef());
    fillSlotArray(world_, capacity_, math::mat4IdentityRef());
    for (std::vector<std::uint32_t>* links : {&parent_, &firstChild_, &nextSibling_, &prevSibling_}) {
        fillSlotArray(*links, capacity_, 0u);
    }
    fillSlotArray(changedEntities_, capacity_, EntityId{0});
    fillSlotArray(changedWorld_, capacity_, math::mat4{});
}

void TransformComponent::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    top_ = 1;
    std::fill(changedBits_.begin(), changedBits_.end(), 0u);
    map_.clear();
    local_[0] = math::mat4IdentityRef();
    world_[0] = math::mat4IdentityRef();
    parent_[0] = firstChild_[0] = nextSibling_[0] = prevSibling_[0] = 0;
    pendingChanges_ = 0;
    batch_ = TransformBatch{};
}

void TransformComponent::onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < count; ++i) {
        const ComponentInstanceId id = lookup(ids[i], 0);
        if (id != 0) {
            destroy(idOffset(id));
        }
    }
}

void TransformComponent::addEntityProperties(EntityId entity, utils::PropertyList& sheet) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (lookup(entity, 0) == 0) {
        return;
    }
    const TransformPropertyContext context{this, entity};
    sheet.addCategory(utils::fourCC("etfm"), "Transform", &context, sizeof context);
    sheet.addProperty(utils::fourCC("elfm"), "Local", utils::fourCC("mat4"), transformGetLocal,
                      transformSetLocal);
    sheet.addProperty(utils::fourCC("egfm"), "Global", utils::fourCC("mat4"), transformGetWorld,
                      transformSetWorld);
}

ComponentInstanceId TransformComponent::create(EntityId entity) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (top_ + 1 >= capacity_) {
        return 0;
    }
    prepareSlots();
    const std::uint32_t offset = top_++;
    entity_[offset] = entity;
    instanceGeneration_[offset] = generation_;
    parent_[offset] = firstChild_[offset] = nextSibling_[offset] = prevSibling_[offset] = 0;
    local_[offset] = math::mat4IdentityRef();
    world_[offset] = math::mat4IdentityRef();
    setChanged(offset, false);
    map_.insert(entity, offset);
    return makeId(offset, generation_);
}

void TransformComponent::setChanged(std::uint32_t offset, bool changed) {
    const std::uint32_t bit = 1u << (offset & 31);
    if (changed) {
        changedBits_[offset >> 5] |= bit;
    } else {
        changedBits_[offset >> 5] &= ~bit;
    }
}

bool TransformComponent::isChanged(std::uint32_t offset) const {
    return (changedBits_[offset >> 5] & (1u << (offset & 31))) != 0;
}

void TransformComponent::redirectLinks(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t parent = parent_[to];
    if (firstChild_[parent] == from) {
        firstChild_[parent] = to;
    }
    if (nextSibling_[to] != 0) {
        prevSibling_[nextSibling_[to]] = to;
    }
    if (prevSibling_[to] != 0) {
        nextSibling_[prevSibling_[to]] = to;
    }
    for (std::uint32_t child = firstChild_[to]; child != 0; child = nextSibling_[child]) {
        parent_[child] = to;
    }
}

std::uint32_t TransformComponent::destroy(std::uint32_t offset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t last = top_ - 1;
    top_ = last;
    // Leave the parent's child list.
    const std::uint32_t prev = prevSibling_[offset];
    const std::uint32_t next = nextSibling_[offset];
    if (prev != 0) {
        nextSibling_[prev] = next;
    }
    if (next != 0) {
        prevSibling_[next] = prev;
    }
    if (firstChild_[parent_[offset]] == offset) {
        firstChild_[parent_[offset]] = next;
    }
    map_.remove(entity_[offset]);
    if (offset != last) {
        map_.set(entity_[last], offset);
        entity_[offset] = entity_[last];
        instanceGeneration_[offset] = instanceGeneration_[last];
        local_[offset] = local_[last];
        world_[offset] = world_[last];
        parent_[offset] = parent_[last];
        firstChild_[offset] = firstChild_[last];
        nextSibling_[offset] = nextSibling_[last];
        prevSibling_[offset] = prevSibling_[last];
        setChanged(offset, isChanged(last));
        redirectLinks(last, offset);
    }
    setChanged(last, false);
    parent_[last] = firstChild_[last] = nextSibling_[last] = prevSibling_[last] = 0;
    generation_ = nextGeneration(generation_);
    return generation_;
}

void TransformComponent::update(std::uint32_t offset, const math::mat4& parentWorld) {
    math::mat4Multiply(world_[offset], parentWorld, local_[offset]);
    setChanged(offset, true);
    ++pendingChanges_;
    // Depth-first without recursion: parents before children, siblings in list order.
    std::uint32_t node = firstChild_[offset];
    while (node != 0) {
        math::mat4Multiply(world_[node], world_[parent_[node]], local_[node]);
        setChanged(node, true);
        ++pendingChanges_;
        if (firstChild_[node] != 0) {
            node = firstChild_[node];
            continue;
        }
        while (node != offset && nextSibling_[node] == 0) {
            node = parent_[node];
        }
        node = node == offset ? 0 : nextSibling_[node];
    }
}

void TransformComponent::setLocal(std::uint32_t offset, const math::mat4& matrix) {
    KV_ASSERT_OWNER_THREAD(thread_);
    local_[offset] = matrix;
    const std::uint32_t parent = parent_[offset];
    update(offset, parent == 0 ? math::mat4IdentityRef() : world_[parent]);
}

void TransformComponent::setWorld(std::uint32_t offset, const math::mat4& matrix) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t parent = parent_[offset];
    math::mat4 local = matrix;
    if (parent != 0) {
        math::mat4 inverse;
        math::mat4Inverse(inverse, world_[parent]);
        math::mat4Multiply(local, inverse, matrix);
    }
    setLocal(offset, local);
}

void TransformComponent::setParent(std::uint32_t offset, std::uint32_t parent) {
    KV_ASSERT_OWNER_THREAD(thread_);
    parent_[offset] = parent;
    nextSibling_[offset] = 0;
    if (firstChild_[parent] == 0) {
        firstChild_[parent] = offset;
        prevSibling_[offset] = 0;
    } else {
        std::uint32_t last = firstChild_[parent];
        while (nextSibling_[last] != 0) {
            last = nextSibling_[last];
        }
        nextSibling_[last] = offset;
        prevSibling_[offset] = last;
    }
    update(offset, parent == 0 ? math::mat4IdentityRef() : world_[parent]);
}

ComponentInstanceId TransformComponent::lookup(EntityId entity, ComponentInstanceId hint) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (hint != 0) {
        const std::uint32_t offset = idOffset(hint);
        if (offset < top_ && entity_[offset] == entity && instanceGeneration_[offset] == idGeneration(hint)) {
            return hint;
        }
    }
    const std::uint32_t* offset = map_.find(entity);
    return offset == nullptr ? 0 : makeId(*offset, instanceGeneration_[*offset]);
}

const TransformBatch* TransformComponent::collectChanges() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (pendingChanges_ == 0) {
        return nullptr;
    }
    std::uint32_t count = 0;
    for (std::uint32_t word = 0; word < changedBits_.size(); ++word) {
        std::uint32_t bits = changedBits_[word];
        while (bits != 0) {
            const std::uint32_t offset = word * 32 + static_cast<std::uint32_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            changedEntities_[count] = entity_[offset];
            changedWorld_[count] = world_[offset];
            ++count;
        }
        changedBits_[word] = 0;
    }
    batch_.count = count;
    batch_.entities = changedEntities_.data();
    batch_.worlds = changedWorld_.data();
    ++batch_.stamp;
    pendingChanges_ = 0;
    return &batch_;
}

bool TransformComponent::save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<std::uint32_t> order{0};
    EntityHashMap<std::uint32_t> toArchive(EntityHashMap<std::uint32_t>::capacityFor(count + 1));
    toArchive.insert(0, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const ComponentInstanceId id = lookup(ids[i], 0);
        if (id == 0) {
            continue;
        }
        const bool fresh = toArchive.insert(idOffset(id), static_cast<std::uint32_t>(order.size()));
        KV_CHECK(fresh);
        order.push_back(idOffset(id));
    }
    const auto m = static_cast<std::uint32_t>(order.size());
    std::vector<EntityId> entities(m, 0);
    std::vector<math::mat4> locals(m, math::mat4IdentityRef());
    std::vector<math::mat4> worlds(m, math::mat4IdentityRef());
    std::vector<std::uint32_t> links[4];
    const std::vector<std::uint32_t>* sources[4] = {&parent_, &firstChild_, &prevSibling_, &nextSibling_};
    for (auto& link : links) {
        link.assign(m, 0);
    }
    for (std::uint32_t k = 0; k < m; ++k) {
        const std::uint32_t offset = order[k];
        entities[k] = k == 0 ? 0 : entity_[offset];
        locals[k] = local_[offset];
        worlds[k] = world_[offset];
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t* archived = toArchive.find((*sources[l])[offset]);
            links[l][k] = (*sources[l])[offset] == 0 || archived == nullptr ? 0 : *archived;
        }
    }
    return archiver.writeInteger(kTransformTagCount, m) &&
           writeRecordArray(archiver, kTransformTagEntities, entities.data(), m, io::kArchiveRaw) &&
           writeRecordArray(archiver, kTransformTagLocal, locals.data(), m, io::kArchiveRaw) &&
           writeRecordArray(archiver, kTransformTagWorld, worlds.data(), m, io::kArchiveRaw) &&
           writeRecordArray(archiver, kTransformTagParent, links[0].data(), m, io::kArchiveInteger) &&
           writeRecordArray(archiver, kTransformTagFirstChild, links[1].data(), m, io::kArchiveInteger) &&
           writeRecordArray(archiver, kTransformTagPrevSibling, links[2].data(), m, io::kArchiveInteger) &&
           writeRecordArray(archiver, kTransformTagNextSibling, links[3].data(), m, io::kArchiveInteger);
}

bool TransformComponent::load(io::Unarchiver& in, std::uint32_t /*version*/, EntityRemapFn remap,
                              void* remapContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t m = 0;
    if (!in.readValue(kTransformTagCount, &m) || m == 0) {
        return false;
    }
    const std::uint32_t n = m - 1;
    if (static_cast<std::uint64_t>(top_) + n >= capacity_) {
        return false;
    }
    const std::uint32_t base = top_;
    // Everything is read and checked before the component changes.
    std::vector<EntityId> entities(n);
    std::vector<math::mat4> locals(n);
    std::vector<math::mat4> worlds(n);
    std::vector<std::uint32_t> links[4];
    for (auto& link : links) {
        link.resize(n);
    }
    if (!readRecordArray(in, kTransformTagEntities, entities.data(), n, 1) ||
        !readRecordArray(in, kTransformTagLocal, locals.data(), n, 1) ||
        !readRecordArray(in, kTransformTagWorld, worlds.data(), n, 1) ||
        !readRecordArray(in, kTransformTagParent, links[0].data(), n, 1) ||
        !readRecordArray(in, kTransformTagFirstChild, links[1].data(), n, 1) ||
        !readRecordArray(in, kTransformTagPrevSibling, links[2].data(), n, 1) ||
        !readRecordArray(in, kTransformTagNextSibling, links[3].data(), n, 1)) {
        return false;
    }
    if (!linkForestIsSound(links[0].data(), links[1].data(), links[2].data(), links[3].data(), n)) {
        return false;
    }
    std::uint32_t loadedRoot = 0;
    prepareSlots();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t offset = base + i;
        entity_[offset] = entities[i];
        instanceGeneration_[offset] = generation_;
        local_[offset] = locals[i];
        world_[offset] = worlds[i];
        std::uint32_t* targets[4] = {&parent_[offset], &firstChild_[offset], &prevSibling_[offset],
                                     &nextSibling_[offset]};
        for (int l = 0; l < 4; ++l) {
            *targets[l] = links[l][i] == 0 ? 0 : links[l][i] + base - 1;
        }
        if (links[0][i] == 0 && links[2][i] == 0) {
            loadedRoot = offset;
        }
        setChanged(offset, false);
    }
    top_ = base + n;
    if (loadedRoot != 0) {
        if (firstChild_[0] == 0) {
            firstChild_[0] = loadedRoot;
        } else {
            std::uint32_t last = firstChild_[0];
            while (nextSibling_[last] != 0 && nextSibling_[last] != loadedRoot) {
                last = nextSibling_[last];
            }
            if (last != loadedRoot) {
                nextSibling_[last] = loadedRoot;
                prevSibling_[loadedRoot] = last;
            }
        }
    }
    if (n != 0) {
        remap(remapContext, &entity_[base], n);
    }
    for (std::uint32_t offset = base; offset < top_; ++offset) {
        map_.insert(entity_[offset], offset);
    }
    return true;
}

} // namespace scn
