#include "scn/hierarchy_component.h"
#include "support/scene_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct HierarchyEvents {
    std::vector<std::uint32_t> kinds;
    std::vector<std::vector<scn::EntityId>> removed;

    static void record(void* user, scn::HierarchyComponent*, const scn::HierarchyEvent* event) {
        auto* self = static_cast<HierarchyEvents*>(user);
        self->kinds.push_back(event->kind);
        if (event->kind == scn::HierarchyEvent::Removed) {
            self->removed.emplace_back(event->entities, event->entities + event->count);
        }
    }
};

TEST(HierarchyComponentTest, NewNodesGoFirstOrRightAfterTheirSibling) {
    scn::HierarchyComponent tree(1024);
    const scn::ComponentInstanceId e1 = tree.create(1, 0, 0);
    const scn::ComponentInstanceId e2 = tree.create(2, 0, 0);
    EXPECT_EQ(tree.getNextSibling(e2), e1);
    EXPECT_EQ(tree.getPrevSibling(e1), e2);
    EXPECT_EQ(tree.getParent(e1), 0u);
    const scn::ComponentInstanceId child = tree.create(3, e1, 0);
    const scn::ComponentInstanceId afterChild = tree.create(4, e2, child); // the parent argument is not used
    EXPECT_EQ(tree.getParent(afterChild), e1);
    EXPECT_EQ(tree.getNextSibling(child), afterChild);
}

TEST(HierarchyComponentTest, DestroyRemovesTheSubtreeDeepestFirstInBatches) {
    scn::HierarchyComponent tree(1024);
    HierarchyEvents events;
    tree.addListener(&HierarchyEvents::record, &events);
    const scn::ComponentInstanceId top = tree.create(1, 0, 0);
    const scn::ComponentInstanceId middle = tree.create(2, top, 0);
    tree.create(3, middle, 0);
    tree.create(4, 0, 0);
    tree.destroy(top);
    ASSERT_EQ(events.removed.size(), 1u);
    EXPECT_EQ(events.removed[0], (std::vector<scn::EntityId>{3, 2, 1}));
    // The survivor moved into a freed number and is still found and linked at the root.
    const scn::ComponentInstanceId moved = tree.lookup(4);
    EXPECT_NE(moved, 0u);
    EXPECT_EQ(tree.getEntity(moved), 4u);
    EXPECT_EQ(tree.getParent(moved), 0u);

    events.removed.clear();
    tree.create(100, 0, 0);
    for (scn::EntityId e = 0; e < 199; ++e) {
        tree.create(200 + e, tree.lookup(e == 0 ? 100 : 200 + e - 1), 0);
    }
    tree.destroy(tree.lookup(100));
    ASSERT_EQ(events.removed.size(), 2u);
    EXPECT_EQ(events.removed[0].size(), 128u);
    EXPECT_EQ(events.removed[1].size(), 72u);
    EXPECT_EQ(events.removed[1].back(), 100u);
}

TEST(HierarchyComponentTest, ChildrenFollowTheirParentWhenRemovalRenumbersIt) {
    scn::HierarchyComponent tree(16);
    const scn::ComponentInstanceId first = tree.create(1, 0, 0);
    const scn::ComponentInstanceId spare = tree.create(2, 0, 0);
    const scn::ComponentInstanceId parent = tree.create(3, 0, 0);
    tree.create(4, parent, 0);
    // The child takes the spare's number, leaving the parent last with a lower-numbered child; removing the
    // first node then moves the parent to a new number.
    tree.destroy(spare);
    tree.destroy(first);
    const scn::ComponentInstanceId movedParent = tree.lookup(3);
    const scn::ComponentInstanceId child = tree.lookup(4);
    ASSERT_NE(movedParent, 0u);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(tree.getParent(child), movedParent);
    EXPECT_EQ(tree.getFirstChild(movedParent), child);
    EXPECT_EQ(tree.getParent(movedParent), 0u);
}

TEST(HierarchyComponentTest, MovesUnderTheNodesOwnSubtreeAreRefused) {
    scn::HierarchyComponent tree(1024);
    HierarchyEvents events;
    tree.addListener(&HierarchyEvents::record, &events);
    const scn::ComponentInstanceId a = tree.create(1, 0, 0);
    const scn::ComponentInstanceId b = tree.create(2, a, 0);
    const scn::ComponentInstanceId c = tree.create(3, b, 0);
    const scn::ComponentInstanceId d = tree.create(4, 0, 0);
    EXPECT_FALSE(tree.moveAfter(scn::idOffset(a), scn::idOffset(c)));
    EXPECT_FALSE(tree.moveBefore(scn::idOffset(a), scn::idOffset(b)));
    EXPECT_FALSE(tree.moveBefore(scn::idOffset(a), 0));
    EXPECT_EQ(tree.collectDescendants(scn::idOffset(a), nullptr, 0), 2u);
    EXPECT_TRUE(tree.moveBefore(scn::idOffset(d), scn::idOffset(c)));
    EXPECT_EQ(tree.getParent(d), b);
    EXPECT_EQ(tree.getNextSibling(d), c);
    EXPECT_EQ(events.kinds.back(), scn::HierarchyEvent::Moved);
    scn::EntityId out[2] = {};
    EXPECT_EQ(tree.collectDescendants(scn::idOffset(a), out, 2), 2u);
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[1], 4u);
    EXPECT_EQ(tree.collectDescendants(scn::idOffset(a), nullptr, 0), 3u);
}

void hierarchyTestRemap(void*, scn::EntityId* ids, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        ids[i] += 50;
    }
}

TEST(HierarchyComponentTest, SavedTreesLoadAfterTheExistingRootNodes) {
    scn::HierarchyComponent source(1024);
    const scn::ComponentInstanceId a = source.create(1, 0, 0);
    source.create(2, a, 0);
    source.create(3, a, 0);
    const scn::EntityId ids[] = {1, 2, 3};
    io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(source.save(ids, 3, archiver));
    std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);

    scn::HierarchyComponent target(1024);
    const scn::ComponentInstanceId existing = target.create(9, 0, 0);
    io::BufferRWStream in(bytes.data(), bytes.size());
    io::TaggedUnarchiver unarchiver(&in);
    ASSERT_TRUE(target.load(unarchiver, 1, hierarchyTestRemap, nullptr));
    const scn::ComponentInstanceId loaded = target.lookup(51);
    EXPECT_EQ(target.getNextSibling(existing), loaded);
    EXPECT_EQ(target.getParent(target.lookup(52)), loaded);
    EXPECT_EQ(target.collectDescendants(scn::idOffset(loaded), nullptr, 0), 2u);
    EXPECT_EQ(target.getEntity(target.getFirstChild(loaded)), 53u);
}

} // namespace
