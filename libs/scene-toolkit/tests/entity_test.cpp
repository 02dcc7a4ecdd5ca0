#include "scn/entity.h"
#include "support/scene_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what the database tells a component.
class RecordingComponent final : public scn::EntityComponent {
public:
    explicit RecordingComponent(std::uint32_t type) : type_(type) {}
    void clear() override { ++clears; }
    void onEntitiesDestroyed(const scn::EntityId* ids, std::uint32_t count) override {
        destroyed.insert(destroyed.end(), ids, ids + count);
        ++flushes;
    }
    scn::ComponentTypeInfo getTypeInfo() const override { return {type_, 1}; }
    bool save(const scn::EntityId* ids, std::uint32_t count, io::Archiver& archiver) override {
        return archiver.writeDataWithExtra(0x73646921, count, ids, count * 8, io::kArchiveRaw);
    }
    bool load(io::Unarchiver& in, std::uint32_t, scn::EntityRemapFn remap, void* context) override {
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        std::vector<scn::EntityId> ids(1024);
        if (!in.readDataWithExtra(0x73646921, ids.data(), 1024 * 8, &size, &count)) {
            return false;
        }
        ids.resize(count);
        remap(context, ids.data(), count);
        loaded.insert(loaded.end(), ids.begin(), ids.end());
        return true;
    }

    std::vector<scn::EntityId> destroyed;
    std::vector<scn::EntityId> loaded;
    int clears = 0;
    int flushes = 0;

private:
    std::uint32_t type_;
};

TEST(EntityDBTest, HandsOutSlotsWithGenerationsAndReusesTheLastFreed) {
    scn::EntityDB db({1024, nullptr});
    EXPECT_EQ(db.createEntity(), 0x0000000200000001u);
    EXPECT_EQ(db.createEntity(), 0x0000000200000002u);
    std::vector<scn::EntityId> ids{0x0000000200000001u, 0x0000000200000002u};
    for (int i = 0; i < 3; ++i) {
        ids.push_back(db.createEntity());
    }
    const scn::EntityId fifth = ids[4];
    ASSERT_EQ(scn::idOffset(fifth), 5u);
    db.destroyEntity(fifth);
    EXPECT_FALSE(db.isValid(fifth));
    const scn::EntityId reused = db.createEntity();
    EXPECT_EQ(reused, 0x0000000300000005u);
    db.destroyEntity(fifth); // stale: nothing happens
    EXPECT_TRUE(db.isValid(reused));
    EXPECT_FALSE(db.isValid(0));

    db.clear();
    for (const scn::EntityId id : ids) {
        EXPECT_FALSE(db.isValid(id));
    }
    EXPECT_TRUE(db.liveEntities().empty());
}

TEST(EntityDBTest, TheLastSlotIsTheCapacityLessOne) {
    scn::EntityDB db({1024, nullptr});
    for (int i = 0; i < 1023; ++i) {
        ASSERT_NE(db.createEntity(), 0u);
    }
    EXPECT_EQ(db.createEntity(), 0u);
}

TEST(EntityDBTest, AFullDestroyQueueIsFlushedBeforeItTakesTheNextId) {
    scn::EntityDB db({1024, nullptr});
    RecordingComponent component(1);
    ASSERT_TRUE(db.registerComponent(&component, 1));
    EXPECT_FALSE(db.registerComponent(&component, 2));
    std::vector<scn::EntityId> destroyed;
    for (int i = 0; i < 1025; ++i) {
        const scn::EntityId id = db.createEntity();
        destroyed.push_back(id);
        db.destroyEntity(id);
    }
    EXPECT_EQ(component.flushes, 1);
    EXPECT_EQ(component.destroyed.size(), 1024u);
    db.flushDestroyedEntities();
    EXPECT_EQ(component.destroyed, destroyed);
}

TEST(EntityDBTest, LoadingAddsEntitiesAndRemapsTheirIds) {
    scn::EntityDB source({1024, nullptr});
    RecordingComponent sourceComponent(7);
    RecordingComponent unknown(8);
    source.registerComponent(&sourceComponent, 7);
    source.registerComponent(&unknown, 8);
    std::vector<scn::EntityId> saved;
    for (int i = 0; i < 10; ++i) {
        saved.push_back(source.createEntity());
    }
    io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(source.save(archiver));
    std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);

    scn::EntityDB target({1024, nullptr});
    RecordingComponent targetComponent(7);
    target.registerComponent(&targetComponent, 7); // no component of type 8: its entry is skipped
    for (int i = 0; i < 5; ++i) {
        target.createEntity();
    }
    io::BufferRWStream in(bytes.data(), bytes.size());
    io::TaggedUnarchiver unarchiver(&in);
    ASSERT_TRUE(target.load(unarchiver));
    const std::vector<scn::EntityId> live = target.liveEntities();
    ASSERT_EQ(live.size(), 15u);
    EXPECT_EQ(targetComponent.loaded, std::vector<scn::EntityId>(live.begin() + 5, live.end()));
}

TEST(EntityDBTest, DamagedEntitySectionsFailTheLoad) {
    scn::EntityDB source({1024, nullptr});
    for (int i = 0; i < 4; ++i) {
        source.createEntity();
    }
    io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(source.save(archiver));
    const std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);
    // Every cut through the section fails cleanly or loads what is whole; none reads past the bytes.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        scn::EntityDB target({1024, nullptr});
        io::BufferRWStream in(truncated.data(), truncated.size());
        io::TaggedUnarchiver unarchiver(&in);
        EXPECT_FALSE(target.load(unarchiver)) << cut;
    }
}

TEST(EntityHashMapTest, KeepsValuesAcrossGrowthAndDeletion) {
    scn::EntityHashMap<std::uint32_t> map(64);
    for (std::uint32_t i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(map.insert(scn::makeId(i, 2), i));
    }
    EXPECT_FALSE(map.insert(scn::makeId(1, 2), 99));
    for (std::uint32_t i = 1; i <= 1000; i += 2) {
        EXPECT_TRUE(map.remove(scn::makeId(i, 2)));
    }
    for (std::uint32_t i = 1; i <= 1000; ++i) {
        const std::uint32_t* value = map.find(scn::makeId(i, 2));
        if (i % 2 == 1) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, i);
        }
    }
    EXPECT_EQ(scn::entityMapHash(0) & 2u, 0u);
}

} // namespace
