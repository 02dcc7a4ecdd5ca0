#pragma once

#include "scn/entity.h"
#include "scn/scn_fwd.h"
#include "utils/callback_list.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scn {

// One instance per entity: up to four tagged byte fields sharing 512 bytes, above all the entity's name.
struct InfoRecord {
    static constexpr std::uint32_t kDataSize = 512;
    static constexpr std::uint32_t kMaxFields = 4;
    std::uint8_t data[kDataSize];
    std::uint32_t fieldTags[kMaxFields];
    std::uint16_t fieldOffsets[kMaxFields];
    std::uint16_t fieldSizes[kMaxFields];
    std::uint32_t fieldCount;
    EntityId entity;
    std::uint32_t generation; // 0 while free
};

struct InfoEvent {
    enum Kind : std::uint32_t { Changed = 0, Added = 1, Removed = 2 };
    std::uint32_t kind;
    EntityId entity;
};

using InfoCallback = void (*)(void* userData, InfoComponent* component, const InfoEvent* event);

// The tag of the entity's name field: UTF-8 without terminator.
inline constexpr std::uint32_t kInfoNameField = 0x656D616E;

class InfoComponent final : public EntityComponent {
public:
    explicit InfoComponent(std::uint32_t capacity);

    void clear() override;
    void onEntitiesDestroyed(const EntityId* ids, std::uint32_t count) override;
    void addEntityProperties(EntityId entity, utils::PropertyList& sheet) override;
    ComponentTypeInfo getTypeInfo() const override { return {kInfoComponentType, 1}; }
    bool save(const EntityId* ids, std::uint32_t count, io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver, std::uint32_t version, EntityRemapFn remap,
              void* remapContext) override;

    ComponentInstanceId create(EntityId entity);
    std::uint32_t destroy(ComponentInstanceId id);
    // Replaces or appends the field. A field that does not fit (a fifth tag, or more than the 512 bytes the
    // fields share) is not stored; false then.
    bool setField(ComponentInstanceId id, std::uint32_t tag, const void* bytes, std::uint32_t size);
    void removeField(ComponentInstanceId id, std::uint32_t tag);
    const void* getField(ComponentInstanceId id, std::uint32_t tag, std::uint32_t* outSize) const;
    ComponentInstanceId lookup(EntityId entity) const;

    bool addListener(InfoCallback callback, void* userData) { return listeners_.add(callback, userData); }
    void removeListener(InfoCallback callback, void* userData) { listeners_.remove(callback, userData); }

private:
    bool accepted(ComponentInstanceId id) const;
    // Packs the fields other than `tag` again from offset 0.
    void rebuildWithout(InfoRecord& record, std::uint32_t tag);
    void send(std::uint32_t kind, EntityId entity);
    bool hasFreeSlot() const;
    std::uint32_t takeSlot();

    std::uint32_t capacity_;
    // Records are set up when first handed out: the untouched rest of the table takes no memory.
    std::unique_ptr<InfoRecord[]> records_;
    std::uint32_t used_ = 0; // records below this have been handed out since the last clear
    std::vector<std::uint32_t> nextFree_;
    std::uint32_t freeHead_; // released records, taken before any record never used
    std::uint32_t liveCount_ = 0;
    std::uint32_t generation_ = 1;
    EntityHashMap<ComponentInstanceId> map_;
    utils::CallbackList<InfoCallback, 64> listeners_;
};

} // namespace scn
