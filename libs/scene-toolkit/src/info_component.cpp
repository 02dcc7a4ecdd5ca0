#include "scn/info_component.h"

#include "io/archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"
#include "utils/property_list.h"

#include <cstring>

namespace scn {

namespace {

constexpr std::uint32_t kInfoTagCount = utils::fourCC("icnt");
constexpr std::uint32_t kInfoTagEntries = utils::fourCC("entr");
constexpr std::uint32_t kInfoTagEntity = utils::fourCC("enty");
constexpr std::uint32_t kInfoTagFieldCount = utils::fourCC("fcnt");
constexpr std::uint32_t kInfoTagData = utils::fourCC("data");
constexpr std::uint32_t kInfoTagFieldIds = utils::fourCC("fids");
constexpr std::uint32_t kInfoTagFieldOffsets = utils::fourCC("fofs");
constexpr std::uint32_t kInfoTagFieldSizes = utils::fourCC("fsiz");
constexpr std::uint32_t kInfoNoFree = 0xFFFFFFFFu;

struct InfoPropertyContext {
    InfoComponent* component;
    EntityId entity;
};

std::uint32_t infoGetName(void* context, void* buffer, std::uint32_t capacity) {
    const auto* properties = static_cast<InfoPropertyContext*>(context);
    const ComponentInstanceId id = properties->component->lookup(properties->entity);
    std::uint32_t size = 0;
    const void* name = id == 0 ? nullptr : properties->component->getField(id, kInfoNameField, &size);
    if (name == nullptr || size >= capacity) {
        return 0;
    }
    std::memcpy(buffer, name, size);
    return size;
}

// The property list hands setters a NUL-terminated UTF-8 text.
void infoSetName(void* context, const void* value) {
    const auto* properties = static_cast<InfoPropertyContext*>(context);
    const ComponentInstanceId id = properties->component->lookup(properties->entity);
    if (id != 0) {
        const auto* text = static_cast<const char*>(value);
        properties->component->setField(id, kInfoNameField, text,
                                        static_cast<std::uint32_t>(std::strlen(text)));
    }
}

} // namespace

InfoComponent::InfoComponent(std::uint32_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity),
      records_(std::make_unique_for_overwrite<InfoRecord[]>(capacity_)), nextFree_(capacity_, kInfoNoFree),
      freeHead_(kInfoNoFree), map_(64) {
    generation_ = nextGeneration(generation_);
}

bool InfoComponent::hasFreeSlot() const {
    return freeHead_ != kInfoNoFree || used_ < capacity_;
}

// The record released last, else the lowest one never handed out; kInfoNoFree when all are live.
std::uint32_t InfoComponent::takeSlot() {
    if (freeHead_ != kInfoNoFree) {
        const std::uint32_t index = freeHead_;
        freeHead_ = nextFree_[index];
        return index;
    }
    return used_ < capacity_ ? used_++ : kInfoNoFree;
}

void InfoComponent::send(std::uint32_t kind, EntityId entity) {
    if (!listeners_.empty()) {
        const InfoEvent event{kind, entity};
        listeners_.dispatch(this, &event);
    }
}

void InfoComponent::clear() {
    generation_ = nextGeneration(generation_);
    used_ = 0;
    freeHead_ = kInfoNoFree;
    liveCount_ = 0;
    map_.clear();
}

void InfoComponent::onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const ComponentInstanceId id = lookup(ids[i]);
        if (id != 0) {
            destroy(id);
        }
    }
}

void InfoComponent::addEntityProperties(EntityId entity, utils::PropertyList& sheet) {
    if (lookup(entity) == 0) {
        return;
    }
    const InfoPropertyContext context{this, entity};
    sheet.addCategory(utils::fourCC("einf"), "Info", &context, sizeof context);
    sheet.addProperty(utils::fourCC("enam"), "Name", utils::fourCC("utf8"), infoGetName, infoSetName);
}

bool InfoComponent::accepted(ComponentInstanceId id) const {
    const std::uint32_t index = idOffset(id);
    return id != 0 && index < used_ && records_[index].generation != 0 &&
           records_[index].generation == idGeneration(id);
}

ComponentInstanceId InfoComponent::create(EntityId entity) {
    const std::uint32_t index = takeSlot();
    if (index == kInfoNoFree) {
        return 0;
    }
    InfoRecord& record = records_[index];
    record.generation = generation_;
    record.fieldCount = 0;
    record.entity = entity;
    ++liveCount_;
    const ComponentInstanceId id = makeId(index, generation_);
    map_.set(entity, id);
    send(InfoEvent::Added, entity);
    return id;
}

std::uint32_t InfoComponent::destroy(ComponentInstanceId id) {
    const std::uint32_t index = idOffset(id);
    if (index >= used_) {
        return 0;
    }
    InfoRecord& record = records_[index];
    if (!accepted(id)) {
        return record.generation;
    }
    record.generation = 0;
    send(InfoEvent::Removed, record.entity);
    map_.remove(record.entity);
    nextFree_[index] = freeHead_;
    freeHead_ = index;
    --liveCount_;
    generation_ = nextGeneration(generation_);
    return generation_;
}

void InfoComponent::rebuildWithout(InfoRecord& record, std::uint32_t tag) {
    InfoRecord rebuilt;
    rebuilt.fieldCount = 0;
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < record.fieldCount; ++i) {
        if (record.fieldTags[i] == tag) {
            continue;
        }
        const std::uint32_t k = rebuilt.fieldCount++;
        rebuilt.fieldTags[k] = record.fieldTags[i];
        rebuilt.fieldOffsets[k] = static_cast<std::uint16_t>(used);
        rebuilt.fieldSizes[k] = record.fieldSizes[i];
        std::memcpy(rebuilt.data + used, record.data + record.fieldOffsets[i], record.fieldSizes[i]);
        used += record.fieldSizes[i];
    }
    std::memcpy(record.data, rebuilt.data, used);
    std::memcpy(record.fieldTags, rebuilt.fieldTags, sizeof record.fieldTags);
    std::memcpy(record.fieldOffsets, rebuilt.fieldOffsets, sizeof record.fieldOffsets);
    std::memcpy(record.fieldSizes, rebuilt.fieldSizes, sizeof record.fieldSizes);
    record.fieldCount = rebuilt.fieldCount;
}

bool InfoComponent::setField(ComponentInstanceId id, std::uint32_t tag, const void* bytes,
                             std::uint32_t size) {
    if (!accepted(id)) {
        return false;
    }
    InfoRecord& record = records_[idOffset(id)];
    rebuildWithout(record, tag);
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < record.fieldCount; ++i) {
        used += record.fieldSizes[i];
    }
    const bool fits = record.fieldCount < InfoRecord::kMaxFields && size <= InfoRecord::kDataSize - used;
    if (fits) {
        const std::uint32_t k = record.fieldCount++;
        record.fieldTags[k] = tag;
        record.fieldOffsets[k] = static_cast<std::uint16_t>(used);
        record.fieldSizes[k] = static_cast<std::uint16_t>(size);
        if (size != 0) {
            std::memcpy(record.data + used, bytes, size);
        }
    }
    send(InfoEvent::Changed, record.entity);
    return fits;
}

void InfoComponent::removeField(ComponentInstanceId id, std::uint32_t tag) {
    if (!accepted(id)) {
        return;
    }
    InfoRecord& record = records_[idOffset(id)];
    rebuildWithout(record, tag);
    send(InfoEvent::Changed, record.entity);
}

const void* InfoComponent::getField(ComponentInstanceId id, std::uint32_t tag, std::uint32_t* outSize) const {
    if (outSize != nullptr) {
        *outSize = 0;
    }
    if (!accepted(id)) {
        return nullptr;
    }
    const InfoRecord& record = records_[idOffset(id)];
    for (std::uint32_t i = 0; i < record.fieldCount; ++i) {
        if (record.fieldTags[i] == tag) {
            if (outSize != nullptr) {
                *outSize = record.fieldSizes[i];
            }
            return record.data + record.fieldOffsets[i];
        }
    }
    return nullptr;
}

ComponentInstanceId InfoComponent::lookup(EntityId entity) const {
    const ComponentInstanceId* id = map_.find(entity);
    return id == nullptr ? 0 : *id;
}

bool InfoComponent::save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) {
    std::vector<std::uint32_t> saved;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ComponentInstanceId id = lookup(ids[i]);
        if (id != 0) {
            saved.push_back(idOffset(id));
        }
    }
    const auto n = static_cast<std::uint32_t>(saved.size());
    bool written = archiver.writeInteger(kInfoTagCount, n) && archiver.beginContainer(kInfoTagEntries, n);
    for (std::uint32_t i = 0; written && i < n; ++i) {
        const InfoRecord& record = records_[saved[i]];
        std::uint32_t used = 0;
        for (std::uint32_t f = 0; f < record.fieldCount; ++f) {
            used = std::max(used, static_cast<std::uint32_t>(record.fieldOffsets[f] + record.fieldSizes[f]));
        }
        const std::uint32_t fields = record.fieldCount;
        written =
            archiver.writeInteger(kInfoTagEntity, record.entity) &&
            archiver.writeInteger(kInfoTagFieldCount, fields) &&
            archiver.writeData(kInfoTagData, record.data, used, io::kArchiveRaw) &&
            archiver.writeData(kInfoTagFieldIds, record.fieldTags, fields * 4, io::kArchiveInteger) &&
            archiver.writeData(kInfoTagFieldOffsets, record.fieldOffsets, fields * 2, io::kArchiveInteger) &&
            archiver.writeData(kInfoTagFieldSizes, record.fieldSizes, fields * 2, io::kArchiveInteger);
    }
    return written && archiver.endContainer();
}

bool InfoComponent::load(io::Unarchiver& in, std::uint32_t /*version*/, EntityRemapFn remap,
                         void* remapContext) {
    std::uint32_t n = 0;
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (in.findRecord(kInfoTagCount, &size, &type, &extra) && !in.readValue(kInfoTagCount, &n)) {
        return false;
    }
    if (static_cast<std::uint64_t>(liveCount_) + n >= capacity_) {
        return false;
    }
    std::uint32_t stored = 0;
    if (!in.beginContainer(kInfoTagEntries, &stored)) {
        return false;
    }
    bool loaded = stored == n;
    for (std::uint32_t i = 0; loaded && i < n; ++i) {
        InfoRecord record{};
        std::uint32_t dataSize = 0;
        std::uint32_t tagsSize = 0;
        std::uint32_t offsetsSize = 0;
        std::uint32_t sizesSize = 0;
        loaded = hasFreeSlot() && in.readValue(kInfoTagEntity, &record.entity) &&
                 in.readValue(kInfoTagFieldCount, &record.fieldCount) &&
                 record.fieldCount <= InfoRecord::kMaxFields &&
                 in.readData(kInfoTagData, record.data, InfoRecord::kDataSize, &dataSize) &&
                 in.readData(kInfoTagFieldIds, record.fieldTags, sizeof record.fieldTags, &tagsSize) &&
                 in.readData(kInfoTagFieldOffsets, record.fieldOffsets, sizeof record.fieldOffsets,
                             &offsetsSize) &&
                 in.readData(kInfoTagFieldSizes, record.fieldSizes, sizeof record.fieldSizes, &sizesSize) &&
                 tagsSize == record.fieldCount * 4 && offsetsSize == record.fieldCount * 2 &&
                 sizesSize == record.fieldCount * 2;
        // Every field must lie inside the bytes that were stored for it.
        for (std::uint32_t f = 0; loaded && f < record.fieldCount; ++f) {
            loaded = static_cast<std::uint32_t>(record.fieldOffsets[f]) + record.fieldSizes[f] <= dataSize;
        }
        if (!loaded) {
            break;
        }
        const std::uint32_t index = takeSlot();
        record.generation = generation_;
        remap(remapContext, &record.entity, 1);
        records_[index] = record;
        ++liveCount_;
        map_.set(record.entity, makeId(index, generation_));
    }
    in.endContainer();
    return loaded;
}

} // namespace scn
