#include "math/mat4.h"
#include "scn/transform_component.h"
#include "support/scene_test_support.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

math::mat4 translation(float x, float y, float z) {
    math::mat4 m;
    math::mat4Translation(m, {x, y, z});
    return m;
}

void expectNear(const math::mat4& a, const math::mat4& b) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], 1e-4f) << i;
    }
}

TEST(TransformComponentTest, WorldMatricesFollowARandomTreeLikeAReference) {
    scn::TransformComponent transforms(1024);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2, 2);
    const int count = 200;
    std::vector<std::uint32_t> parentOf(count + 1, 0);
    std::vector<math::mat4> locals(count + 1);
    for (int i = 1; i <= count; ++i) {
        const scn::ComponentInstanceId id = transforms.create(static_cast<scn::EntityId>(i));
        ASSERT_EQ(scn::idOffset(id), static_cast<std::uint32_t>(i));
        parentOf[i] = i == 1 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, i - 1)(random);
        transforms.setParent(i, parentOf[i]);
    }
    for (int i = 1; i <= count; ++i) {
        math::mat4 rotation;
        math::mat4RotationAxisAngle(rotation, value(random), {value(random), value(random), 1});
        math::mat4 local;
        math::mat4Multiply(local, translation(value(random), value(random), value(random)), rotation);
        locals[i] = local;
        transforms.setLocal(i, local);
    }
    // Reference: the product of the locals up the parent chain.
    for (int i = 1; i <= count; ++i) {
        math::mat4 expected = locals[i];
        for (std::uint32_t p = parentOf[i]; p != 0; p = parentOf[p]) {
            math::mat4Multiply(expected, locals[p], expected);
        }
        expectNear(*transforms.getWorld(i), expected);
    }
}

TEST(TransformComponentTest, ChangesAreCollectedOncePerInstanceInOffsetOrder) {
    scn::TransformComponent transforms(1024);
    for (scn::EntityId e = 1; e <= 5; ++e) {
        transforms.create(e * 10);
    }
    transforms.setParent(1, 0);
    transforms.setParent(2, 1);
    transforms.setParent(3, 1);
    transforms.setParent(4, 2);
    transforms.collectChanges();
    transforms.setLocal(1, translation(1, 2, 3));
    transforms.setLocal(1, translation(1, 2, 4));
    const scn::TransformBatch* batch = transforms.collectChanges();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->stamp, 2u);
    ASSERT_EQ(batch->count, 4u);
    EXPECT_EQ(std::vector<scn::EntityId>(batch->entities, batch->entities + 4),
              (std::vector<scn::EntityId>{10, 20, 30, 40}));
    EXPECT_EQ(transforms.collectChanges(), nullptr);
}

TEST(TransformComponentTest, SetWorldUnderAParentKeepsTheWorldAsked) {
    scn::TransformComponent transforms(1024);
    transforms.create(1);
    transforms.create(2);
    transforms.setParent(1, 0);
    transforms.setParent(2, 1);
    math::mat4 rotation;
    math::mat4RotationZ(rotation, 0.7f);
    transforms.setLocal(1, rotation);
    const math::mat4 wanted = translation(4, 5, 6);
    transforms.setWorld(2, wanted);
    expectNear(*transforms.getWorld(2), wanted);
}

TEST(TransformComponentTest, DestroyMovesTheLastInstanceAndItsLinks) {
    scn::TransformComponent transforms(1024);
    const scn::ComponentInstanceId first = transforms.create(1);
    EXPECT_EQ(scn::idGeneration(first), 1u);
    transforms.create(2);
    transforms.create(3);
    transforms.create(4);
    transforms.setParent(1, 0);
    transforms.setParent(2, 0);
    transforms.setParent(3, 1);
    transforms.setParent(4, 3);
    const scn::ComponentInstanceId stale = transforms.lookup(4, 0);
    transforms.destroy(2);
    EXPECT_EQ(scn::idOffset(transforms.lookup(4, stale)), 2u);
    EXPECT_EQ(transforms.parentOf(2), 3u);
    EXPECT_EQ(transforms.firstChildOf(3), 2u);
    EXPECT_EQ(transforms.lookup(2, 0), 0u);
    EXPECT_EQ(scn::idGeneration(transforms.create(5)), 2u);
}

TEST(TransformComponentTest, FullWhenTheCapacityLessOneIsReached) {
    scn::TransformComponent transforms(1024);
    for (scn::EntityId e = 1; e <= 1022; ++e) {
        ASSERT_NE(transforms.create(e), 0u);
    }
    EXPECT_EQ(transforms.create(5000), 0u);
}

// The root's records are there before any instance is, and placing the first instance moves none of them.
TEST(TransformComponentTest, TheRootIsReadableBeforeTheFirstInstanceAndStaysInPlace) {
    scn::TransformComponent transforms(1024);
    const math::mat4* root = transforms.getWorld(0);
    expectNear(*root, math::mat4IdentityRef());
    EXPECT_EQ(transforms.firstChildOf(0), 0u);
    EXPECT_EQ(transforms.lookup(7, 0), 0u);
    EXPECT_EQ(transforms.collectChanges(), nullptr);
    transforms.clear();
    ASSERT_EQ(scn::idOffset(transforms.create(7)), 1u);
    transforms.setParent(1, 0);
    EXPECT_EQ(transforms.getWorld(0), root);
    EXPECT_EQ(transforms.firstChildOf(0), 1u);
    expectNear(*transforms.getWorld(1), math::mat4IdentityRef());
    const scn::TransformBatch* batch = transforms.collectChanges();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->count, 1u);
    EXPECT_EQ(batch->entities[0], 7u);
}

void transformTestRemap(void*, scn::EntityId* ids, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        ids[i] += 1000;
    }
}

TEST(TransformComponentTest, SavedParentAndChildLoadAfterTheExistingRoots) {
    scn::TransformComponent source(1024);
    source.create(1);
    source.create(2);
    source.create(3);
    source.setParent(1, 0);
    source.setParent(2, 1);
    source.setParent(3, 1);
    source.setLocal(1, translation(1, 0, 0));
    const scn::EntityId saved[] = {1, 2};
    io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(source.save(saved, 2, archiver));
    std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);

    scn::TransformComponent target(1024);
    for (scn::EntityId e = 1; e <= 5; ++e) {
        target.create(100 + e);
        target.setParent(static_cast<std::uint32_t>(e), 0);
    }
    io::BufferRWStream in(bytes.data(), bytes.size());
    io::TaggedUnarchiver unarchiver(&in);
    ASSERT_TRUE(target.load(unarchiver, 1, transformTestRemap, nullptr));
    EXPECT_EQ(target.top(), 8u);
    EXPECT_EQ(target.entityAt(6), 1001u);
    EXPECT_EQ(target.parentOf(7), 6u);
    EXPECT_EQ(target.nextSiblingOf(7), 0u); // the unsaved sibling's link is gone
    EXPECT_EQ(target.nextSiblingOf(5), 6u);
    EXPECT_EQ(target.prevSiblingOf(6), 5u);
    EXPECT_EQ(scn::idOffset(target.lookup(1002, 0)), 7u);
    expectNear(*target.getWorld(7), translation(1, 0, 0));
}

// Records with links that would send walks in circles or outside the arrays are refused.
TEST(TransformComponentTest, LinksThatDoNotFormATreeFailTheLoad) {
    struct Case {
        const char* name;
        std::uint32_t parent[3], firstChild[3], prev[3], next[3];
    };
    const Case cases[] = {
        {"out of range", {0, 0, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"parent cycle", {0, 2, 1}, {0, 2, 1}, {0, 0, 0}, {0, 0, 0}},
        {"own child", {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        {"one-way sibling", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 2, 0}},
    };
    for (const Case& c : cases) {
        io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
        io::TaggedArchiver out(&stream);
        const scn::EntityId entities[3] = {0, 1, 2};
        math::mat4 matrices[3];
        for (auto& m : matrices) {
            m = math::mat4IdentityRef();
        }
        out.writeInteger(utils::fourCC("icnt"), 3u);
        out.writeDataWithExtra(utils::fourCC("tent"), 3, entities, sizeof entities, io::kArchiveRaw);
        out.writeDataWithExtra(utils::fourCC("tloc"), 3, matrices, sizeof matrices, io::kArchiveRaw);
        out.writeDataWithExtra(utils::fourCC("twrl"), 3, matrices, sizeof matrices, io::kArchiveRaw);
        out.writeDataWithExtra(utils::fourCC("tpar"), 3, c.parent, 12, io::kArchiveInteger);
        out.writeDataWithExtra(utils::fourCC("t1ch"), 3, c.firstChild, 12, io::kArchiveInteger);
        out.writeDataWithExtra(utils::fourCC("tpsb"), 3, c.prev, 12, io::kArchiveInteger);
        out.writeDataWithExtra(utils::fourCC("tnsb"), 3, c.next, 12, io::kArchiveInteger);
        std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);
        scn::TransformComponent target(1024);
        io::BufferRWStream in(bytes.data(), bytes.size());
        io::TaggedUnarchiver unarchiver(&in);
        EXPECT_FALSE(target.load(unarchiver, 1, transformTestRemap, nullptr)) << c.name;
        EXPECT_EQ(target.top(), 1u) << c.name;
    }
}

} // namespace
