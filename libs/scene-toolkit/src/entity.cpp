#include "scn/entity.h"

#include "archive_records.h"
#include "io/archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"

namespace scn {

namespace {

constexpr std::uint32_t kEntityTagSection = utils::fourCC("edb_");
constexpr std::uint32_t kEntityTagVersion = utils::fourCC("edbv");
constexpr std::uint32_t kEntityTagIds = utils::fourCC("eids");
constexpr std::uint32_t kEntityTagComponents = utils::fourCC("clst");
constexpr std::uint32_t kEntityTagComponent = utils::fourCC("comp");
constexpr std::uint32_t kEntityTagComponentType = utils::fourCC("\0cid");
constexpr std::uint32_t kEntityTagComponentVersion = utils::fourCC("cver");

void entityRemap(void* context, EntityId* ids, std::uint32_t count) {
    const auto* table = static_cast<const EntityHashMap<EntityId>*>(context);
    for (std::uint32_t i = 0; i < count; ++i) {
        const EntityId* mapped = table->find(ids[i]);
        if (mapped != nullptr) {
            ids[i] = *mapped;
        }
    }
}

// A 4-byte record; a missing one leaves 0, one of another size fails.
bool entityReadU32(io::Unarchiver& in, std::uint32_t tag, std::uint32_t* value, bool required) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!in.findRecord(tag, &size, &type, &extra)) {
        *value = 0;
        return !required;
    }
    if (size != 4 || (type & (io::kArchiveCompressedBit | io::kArchiveExtraWordBit)) != 0) {
        return false;
    }
    std::uint32_t read = 0;
    if (in.readPayload(&read, 4, 0) != 4) {
        return false;
    }
    *value = read;
    return true;
}

} // namespace

EntityDB::EntityDB(const EntityDBDesc& desc)
    : capacity_(desc.capacity < 2 ? 2 : desc.capacity), assetRegistry_(desc.assetRegistry),
      next_(capacity_, 0), generation_(capacity_, 0) {
    destroyedQueue_.reserve(capacity_);
    components_.reserve(kMaxComponents);
    generationCounter_ = nextGeneration(generationCounter_);
    rebuildFreeList();
}

void EntityDB::rebuildFreeList() {
    for (std::uint32_t i = 1; i < capacity_; ++i) {
        next_[i] = i + 1 < capacity_ ? i + 1 : 0;
    }
    next_[0] = 0;
    freeHead_ = 1;
}

void EntityDB::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const Registered& entry : components_) {
        entry.component->clear();
    }
    generationCounter_ = nextGeneration(generationCounter_);
    std::fill(generation_.begin(), generation_.end(), 0u);
    destroyedQueue_.clear();
    rebuildFreeList();
}

bool EntityDB::createEntities(EntityId* out, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (freeHead_ == 0) {
            return false;
        }
        const std::uint32_t index = freeHead_;
        freeHead_ = next_[index];
        next_[index] = 0;
        generation_[index] = generationCounter_;
        out[i] = makeId(index, generationCounter_);
    }
    return true;
}

EntityId EntityDB::createEntity() {
    KV_ASSERT_OWNER_THREAD(thread_);
    EntityId id = 0;
    return createEntities(&id, 1) ? id : 0;
}

bool EntityDB::isValid(EntityId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t index = idOffset(id);
    return index != 0 && index < capacity_ && generation_[index] == idGeneration(id);
}

void EntityDB::destroyEntity(EntityId id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isValid(id)) {
        return;
    }
    const std::uint32_t index = idOffset(id);
    generationCounter_ = nextGeneration(generationCounter_);
    next_[index] = freeHead_;
    generation_[index] = 0;
    freeHead_ = index;
    if (destroyedQueue_.size() >= capacity_) {
        flushDestroyedEntities();
    }
    destroyedQueue_.push_back(id);
}

bool EntityDB::addEntityProperties(EntityId id, utils::PropertyList& sheet) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isValid(id)) {
        return false;
    }
    for (const Registered& entry : components_) {
        entry.component->addEntityProperties(id, sheet);
    }
    return true;
}

bool EntityDB::registerComponent(EntityComponent* component, std::uint32_t tag) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (component == nullptr || components_.size() >= kMaxComponents) {
        return false;
    }
    for (const Registered& entry : components_) {
        if (entry.component == component || entry.tag == tag) {
            return false;
        }
    }
    components_.push_back({component, tag});
    return true;
}

bool EntityDB::unregisterComponent(EntityComponent* component) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (auto it = components_.begin(); it != components_.end(); ++it) {
        if (it->component == component) {
            components_.erase(it);
            return true;
        }
    }
    return false;
}

bool EntityDB::linkComponents() {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool linked = true;
    for (const Registered& entry : components_) {
        linked = entry.component->linkComponents(*this) && linked;
    }
    return linked;
}

EntityComponent* EntityDB::findComponent(std::uint32_t tag) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const Registered& entry : components_) {
        if (entry.tag == tag) {
            return entry.component;
        }
    }
    return nullptr;
}

void EntityDB::flushDestroyedEntities() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (destroyedQueue_.empty()) {
        return;
    }
    const auto count = static_cast<std::uint32_t>(destroyedQueue_.size());
    for (const Registered& entry : components_) {
        entry.component->onEntitiesDestroyed(destroyedQueue_.data(), count);
    }
    destroyedQueue_.clear();
}

std::vector<EntityId> EntityDB::liveEntities() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<EntityId> ids;
    for (std::uint32_t i = 1; i < capacity_; ++i) {
        if (generation_[i] != 0 && next_[i] == 0) {
            ids.push_back(makeId(i, generation_[i]));
        }
    }
    return ids;
}

bool EntityDB::save(io::Archiver& archiver) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::vector<EntityId> ids = liveEntities();
    const auto count = static_cast<std::uint32_t>(ids.size());
    if (!archiver.beginContainer(kEntityTagSection, 1) ||
        !archiver.writeInteger(kEntityTagVersion, static_cast<std::uint32_t>(1)) ||
        !writeRecordArray(archiver, kEntityTagIds, ids.data(), count, io::kArchiveRaw) ||
        !archiver.beginContainer(kEntityTagComponents, static_cast<std::uint32_t>(components_.size()))) {
        return false;
    }
    for (const Registered& entry : components_) {
        const ComponentTypeInfo info = entry.component->getTypeInfo();
        if (!archiver.beginContainer(kEntityTagComponent, 1) ||
            !archiver.writeInteger(kEntityTagComponentType, info.type) ||
            !archiver.writeInteger(kEntityTagComponentVersion, info.version) ||
            !entry.component->save(ids.data(), count, archiver) || !archiver.endContainer()) {
            return false;
        }
    }
    return archiver.endContainer() && archiver.endContainer();
}

bool EntityDB::load(io::Unarchiver& in) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t entries = 0;
    if (!in.beginContainer(kEntityTagSection, &entries)) {
        return false;
    }
    std::uint32_t version = 0;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    bool loaded = entityReadU32(in, kEntityTagVersion, &version, true) &&
                  readRecordExtra(in, kEntityTagIds, &count, &size) &&
                  static_cast<std::uint64_t>(count) * sizeof(EntityId) == size && count < capacity_;
    std::vector<EntityId> oldIds;
    std::vector<EntityId> newIds;
    if (loaded) {
        oldIds.resize(count);
        newIds.resize(count);
        loaded = readRecordArray(in, kEntityTagIds, oldIds.data(), count, 0) &&
                 createEntities(newIds.data(), count);
    }
    if (!loaded) {
        in.endContainer();
        return false;
    }
    EntityHashMap<EntityId> remap(
        count <= 64 ? 64
                    : OpenHashMap<EntityId, EntityId, EntityKeyHash>::capacityFor(count < 128 ? 128 : count));
    for (std::uint32_t i = 0; i < count; ++i) {
        remap.insert(oldIds[i], newIds[i]);
    }
    std::uint32_t componentCount = 0;
    if (in.beginContainer(kEntityTagComponents, &componentCount)) {
        for (std::uint32_t i = 0; i < componentCount; ++i) {
            std::uint32_t unused = 0;
            // Entries are taken one after the other, never wrapping back to an earlier one.
            auto* tagged = dynamic_cast<io::TaggedUnarchiver*>(&in);
            const bool entered = tagged != nullptr ? tagged->beginNextContainer(kEntityTagComponent, &unused)
                                                   : in.beginContainer(kEntityTagComponent, &unused);
            if (!entered) {
                continue;
            }
            std::uint32_t type = 0;
            std::uint32_t componentVersion = 0;
            const bool header = entityReadU32(in, kEntityTagComponentType, &type, false) &&
                                entityReadU32(in, kEntityTagComponentVersion, &componentVersion, false);
            EntityComponent* component = header ? findComponent(type) : nullptr;
            if (component != nullptr) {
                component->load(in, componentVersion, entityRemap, &remap);
            }
            in.endContainer();
            if (!header) {
                in.endContainer();
                in.endContainer();
                return false;
            }
        }
        in.endContainer();
    }
    in.endContainer();
    return true;
}

bool EntityDB::encodeAssets(utils::AssetBundleEncoder& encoder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::vector<EntityId> ids = liveEntities();
    for (const Registered& entry : components_) {
        if (!entry.component->encodeAssets(ids.data(), static_cast<std::uint32_t>(ids.size()), encoder)) {
            return false;
        }
    }
    return true;
}

} // namespace scn
