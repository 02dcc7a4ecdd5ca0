#include "math/mat4.h"
#include "scn/mesh_intersector.h"
#include "scn/spatial_component.h"
#include "scn/transform_component.h"
#include "support/scene_test_support.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct RandomMesh {
    std::vector<math::vec3> vertices;
    std::vector<std::uint32_t> indices;
};

// A closed grid surface (a height field on [0, 1]², shared vertices) and loose random triangles.
RandomMesh makeRandomMesh(std::mt19937& random, int grid, int loose) {
    RandomMesh mesh;
    std::uniform_real_distribution<float> height(-0.2f, 0.2f);
    std::uniform_real_distribution<float> anywhere(-1, 2);
    for (int y = 0; y <= grid; ++y) {
        for (int x = 0; x <= grid; ++x) {
            mesh.vertices.push_back(
                {static_cast<float>(x) / grid, static_cast<float>(y) / grid, height(random)});
        }
    }
    for (int y = 0; y < grid; ++y) {
        for (int x = 0; x < grid; ++x) {
            const auto a = static_cast<std::uint32_t>(y * (grid + 1) + x);
            const std::uint32_t b = a + 1;
            const auto c = static_cast<std::uint32_t>(a + grid + 1);
            const std::uint32_t d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    for (int i = 0; i < loose; ++i) {
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (int k = 0; k < 3; ++k) {
            mesh.vertices.push_back({anywhere(random), anywhere(random), anywhere(random)});
        }
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
    }
    return mesh;
}

// The peer: the same watertight test over every triangle.
bool bruteForceRaycast(const RandomMesh& mesh, const math::vec3& origin, const math::vec3& direction,
                       float maxDistance, float* outDistance) {
    const gfx::WatertightRay ray(origin, direction);
    float best = maxDistance;
    bool hit = false;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        float distance = 0;
        if (ray.intersect(mesh.vertices[mesh.indices[t]], mesh.vertices[mesh.indices[t + 1]],
                          mesh.vertices[mesh.indices[t + 2]], 0, best, &distance)) {
            best = distance;
            hit = true;
        }
    }
    *outDistance = best;
    return hit && best < maxDistance;
}

math::vec3 normalised(const math::vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

gfx::MeshIntersector buildAndReload(const RandomMesh& mesh) {
    gfx::MeshIntersector built;
    gfx::meshIntersectorBuild(built, mesh.vertices.data(), static_cast<std::uint32_t>(mesh.vertices.size()),
                              mesh.indices.data(), static_cast<std::uint32_t>(mesh.indices.size()));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(gfx::meshIntersectorWrite(built, bytes));
    gfx::MeshIntersector loaded;
    EXPECT_TRUE(gfx::meshIntersectorReadFromMemory(loaded, bytes.data(), bytes.size()));
    return loaded;
}

TEST(MeshIntersectorTest, HierarchyFindsWhatEveryTriangleFinds) {
    std::mt19937 random(11);
    for (int round = 0; round < 4; ++round) {
        const RandomMesh mesh = makeRandomMesh(random, 12, 300);
        const gfx::MeshIntersector intersector = buildAndReload(mesh);
        std::uniform_real_distribution<float> coordinate(-1.5f, 2.5f);
        int hits = 0;
        for (int i = 0; i < 2000; ++i) {
            const math::vec3 origin{coordinate(random), coordinate(random), coordinate(random)};
            const math::vec3 target{coordinate(random), coordinate(random), coordinate(random)};
            const math::vec3 direction =
                normalised({target.x - origin.x, target.y - origin.y, target.z - origin.z});
            float expected = 0;
            const bool expectedHit = bruteForceRaycast(mesh, origin, direction, 50, &expected);
            float distance = 0;
            math::vec3 normal{};
            const bool hit =
                gfx::meshIntersectorRaycast(intersector, origin, direction, 50, &distance, &normal);
            ASSERT_EQ(hit, expectedHit) << round << " " << i;
            if (hit) {
                ++hits;
                EXPECT_EQ(distance, expected);
                EXPECT_LE(normal.x * direction.x + normal.y * direction.y + normal.z * direction.z, 0.0f);
            }
        }
        EXPECT_GT(hits, 200);
    }
}

// Rays straight down through the grid's shared edges and vertices: a closed surface lets none through.
TEST(MeshIntersectorTest, RaysThroughEdgesAndVerticesOfAClosedSurfaceAlwaysHit) {
    std::mt19937 random(5);
    const int grid = 8;
    const RandomMesh mesh = makeRandomMesh(random, grid, 0);
    const gfx::MeshIntersector intersector = buildAndReload(mesh);
    for (int y = 0; y <= grid * 2; ++y) {
        for (int x = 0; x <= grid * 2; ++x) {
            const math::vec3 origin{static_cast<float>(x) / (grid * 2), static_cast<float>(y) / (grid * 2),
                                    5};
            float distance = 0;
            math::vec3 normal{};
            EXPECT_TRUE(gfx::meshIntersectorRaycast(intersector, origin, {0, 0, -1}, 100, &distance, &normal))
                << x << "," << y;
            float expected = 0;
            EXPECT_TRUE(bruteForceRaycast(mesh, origin, {0, 0, -1}, 100, &expected));
        }
    }
}

TEST(MeshIntersectorTest, AHitExactlyAtTheLimitIsNoHit) {
    const math::vec3 vertices[] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    const std::uint32_t indices[] = {0, 1, 2};
    gfx::MeshIntersector intersector;
    gfx::meshIntersectorBuild(intersector, vertices, 3, indices, 3);
    float distance = 0;
    math::vec3 normal{};
    EXPECT_FALSE(gfx::meshIntersectorRaycast(intersector, {0, 0, 5}, {0, 0, -1}, 5, &distance, &normal));
    ASSERT_TRUE(gfx::meshIntersectorRaycast(intersector, {0, 0, 5}, {0, 0, -1}, 5.5f, &distance, &normal));
    EXPECT_EQ(distance, 5.0f);
    EXPECT_EQ(normal.z, 1.0f);
}

// Stored forms whose counts, indices, children or leaf ranges do not fit their arrays are refused.
TEST(MeshIntersectorTest, InconsistentStoredFormsAreRefused) {
    const math::vec3 vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}};
    const std::uint32_t indices[] = {0, 1, 2, 1, 3, 2, 2, 3, 4, 0, 1, 4, 0, 3, 4, 1, 2, 4};
    gfx::MeshIntersector good;
    gfx::meshIntersectorBuild(good, vertices, 5, indices, 18);
    ASSERT_GT(good.nodes.size(), 1u);
    struct Case {
        const char* name;
        void (*damage)(gfx::MeshIntersector&);
    };
    const Case cases[] = {
        {"index past the vertices", [](gfx::MeshIntersector& m) { m.indices[4] = 5; }},
        {"child past the nodes", [](gfx::MeshIntersector& m) { m.nodes[0].b = 99; }},
        {"child loops to the root", [](gfx::MeshIntersector& m) { m.nodes[0].b = 0; }},
        {"leaf range past the list",
         [](gfx::MeshIntersector& m) {
             for (auto& node : m.nodes) {
                 if (node.leaf != 0) {
                     node.a = 1000;
                 }
             }
         }},
        {"leaf triangle past the triangles", [](gfx::MeshIntersector& m) { m.leafTriangles[0] = 6; }},
    };
    for (const Case& c : cases) {
        gfx::MeshIntersector damaged = good;
        c.damage(damaged);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(gfx::meshIntersectorWrite(damaged, bytes));
        gfx::MeshIntersector read;
        EXPECT_FALSE(gfx::meshIntersectorReadFromMemory(read, bytes.data(), bytes.size())) << c.name;
        EXPECT_TRUE(read.nodes.empty()) << c.name;
    }
    // A hierarchy deeper than the traversal stack: a chain of inner nodes.
    gfx::MeshIntersector deep = good;
    deep.nodes.assign(1200, gfx::MeshBvhNode{{-9, -9, -9}, {9, 9, 9}, 0, 0, 0, 0});
    for (std::uint32_t i = 0; i + 2 < 1200; i += 2) {
        deep.nodes[i].a = i + 1;
        deep.nodes[i].b = i + 2;
        deep.nodes[i + 1] = {{-9, -9, -9}, {9, 9, 9}, 1, 0, 0, 0};
    }
    deep.nodes[1198] = deep.nodes[1199] = {{-9, -9, -9}, {9, 9, 9}, 1, 0, 0, 0};
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(gfx::meshIntersectorWrite(deep, bytes));
    gfx::MeshIntersector read;
    EXPECT_TRUE(gfx::meshIntersectorReadFromMemory(read, bytes.data(), bytes.size())); // depth 600, stack 2
    // Cut short anywhere: refused.
    ASSERT_TRUE(gfx::meshIntersectorWrite(good, bytes));
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        EXPECT_FALSE(gfx::meshIntersectorReadFromMemory(read, bytes.data(), cut)) << cut;
    }
}

scn::SpatialShapeDesc boxDesc(const scn::SpatialBox* box, const math::mat4& world) {
    scn::SpatialShapeDesc desc;
    desc.boxes = box;
    desc.boxCount = 1;
    desc.world = world;
    return desc;
}

TEST(SpatialComponentTest, BoxesAndSpheresAnswerRayQueries) {
    scn::SpatialComponent spatial(1024);
    const scn::SpatialBox unit{{0, 0, 0}, {1, 1, 1}};
    const scn::ComponentInstanceId box = spatial.create(7, boxDesc(&unit, math::mat4IdentityRef()));
    ASSERT_NE(box, 0u);
    scn::RayHit hit{};
    ASSERT_EQ(spatial.raycast({{-5, 0.5f, 0.5f}, {1, 0, 0}}, 100, &hit), 1u);
    EXPECT_FLOAT_EQ(hit.distance, 5);
    EXPECT_EQ(hit.normal.x, -1);
    EXPECT_EQ(hit.instance, box);
    ASSERT_EQ(spatial.raycast({{0.5f, 0.5f, 0.5f}, {1, 0, 0}}, 100, &hit), 1u);
    EXPECT_EQ(hit.distance, 0);
    EXPECT_EQ(hit.normal.x, 0);
    EXPECT_EQ(spatial.raycast({{-5, 0.5f, 0.5f}, {1, 0, 0}}, 5, &hit), 0u); // exactly at the limit
    EXPECT_EQ(hit.distance, 5);
    EXPECT_EQ(hit.instance, 0u);

    scn::SpatialComponent spheres(1024);
    const scn::SpatialSphere sphere{0, 0, 0, 1};
    scn::SpatialShapeDesc desc;
    desc.spheres = &sphere;
    desc.sphereCount = 1;
    desc.world = math::mat4IdentityRef();
    spheres.create(9, desc);
    ASSERT_EQ(spheres.raycast({{0, 0, -10}, {0, 0, 1}}, 100, &hit), 1u);
    EXPECT_FLOAT_EQ(hit.distance, 9);
    EXPECT_FLOAT_EQ(hit.normal.z, 1);

    spatial.destroy(scn::idOffset(box));
    EXPECT_EQ(spatial.getEntity(box), 0u);
    EXPECT_EQ(spatial.raycast({{-5, 0.5f, 0.5f}, {1, 0, 0}}, 100, &hit), 0u);
}

// Before the first instance nothing is found, a cleared component hands out slot 1 first, and so does the
// first instance after a clear.
TEST(SpatialComponentTest, SlotsAreHandedOutFromOneBeforeAndAfterAClear) {
    scn::SpatialComponent spatial(1024);
    EXPECT_EQ(spatial.lookup(7), 0u);
    scn::RayHit hit{};
    EXPECT_EQ(spatial.raycast({{-5, 0.5f, 0.5f}, {1, 0, 0}}, 100, &hit), 0u);
    spatial.clear();
    const scn::SpatialBox unit{{0, 0, 0}, {1, 1, 1}};
    for (int round = 0; round < 2; ++round) {
        const scn::ComponentInstanceId first = spatial.create(7, boxDesc(&unit, math::mat4IdentityRef()));
        const scn::ComponentInstanceId second = spatial.create(8, boxDesc(&unit, math::mat4IdentityRef()));
        EXPECT_EQ(scn::idOffset(first), 1u) << round;
        EXPECT_EQ(scn::idOffset(second), 2u) << round;
        EXPECT_EQ(spatial.getEntity(second), 8u) << round;
        EXPECT_EQ(spatial.lookup(8), second) << round;
        spatial.clear();
    }
}

TEST(SpatialComponentTest, MeshEntriesWinTiesAndFollowTheirWorldMatrix) {
    const math::vec3 vertices[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    gfx::MeshIntersector quad;
    gfx::meshIntersectorBuild(quad, vertices, 4, indices, 6);
    scn::SpatialComponent spatial(1024);
    const sys::uuid_t uuid{{0x1234, 0x5678}};
    const std::uint64_t shape = spatial.registerShape(uuid, &quad);
    EXPECT_EQ(spatial.registerShape(uuid, nullptr), shape);
    const scn::SpatialBox flat{{0, 0, -1}, {1, 1, 0}};
    spatial.create(1, boxDesc(&flat, math::mat4IdentityRef()));
    const scn::ComponentInstanceId mesh = spatial.createMeshInstance(2, shape, math::mat4IdentityRef());
    scn::RayHit hit{};
    ASSERT_NE(spatial.raycast({{0.5f, 0.5f, 3}, {0, 0, -1}}, 100, &hit), 0u);
    EXPECT_EQ(hit.instance, mesh);
    EXPECT_FLOAT_EQ(hit.distance, 3);

    // Moved up by 2 and scaled by 2 through a transform batch.
    math::mat4 world;
    math::mat4Scale(world, 2);
    math::mat4SetTranslation(world, {0, 0, 2});
    const scn::EntityId entity = 2;
    scn::TransformBatch batch{1, 1, &entity, &world};
    spatial.updateTransforms(batch);
    ASSERT_NE(spatial.raycast({{1.5f, 1.5f, 3}, {0, 0, -1}}, 100, &hit), 0u);
    EXPECT_NEAR(hit.distance, 1, 1e-5f);
    EXPECT_NEAR(hit.position.z, 2, 1e-5f);
}

TEST(SpatialComponentTest, SavedShapesLoadWithTheirOwnersAndUnknownMeshesAreSkipped) {
    gfx::MeshIntersector quad;
    const math::vec3 vertices[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::uint32_t indices[] = {0, 1, 2};
    gfx::meshIntersectorBuild(quad, vertices, 3, indices, 3);
    scn::SpatialComponent source(1024);
    const std::uint64_t shape = source.registerShape(sys::uuid_t{{1, 2}}, &quad);
    const scn::SpatialBox unit{{0, 0, 0}, {1, 1, 1}};
    source.create(1, boxDesc(&unit, math::mat4IdentityRef()));
    source.createMeshInstance(2, shape, math::mat4IdentityRef());
    const scn::EntityId ids[] = {1, 2};
    io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(source.save(ids, 2, archiver));
    std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);

    scn::SpatialComponent target(1024);
    io::BufferRWStream in(bytes.data(), bytes.size());
    io::TaggedUnarchiver unarchiver(&in);
    ASSERT_TRUE(target.load(
        unarchiver, 1, [](void*, scn::EntityId*, std::uint32_t) {}, nullptr));
    EXPECT_EQ(target.boxCount(), 1u);
    EXPECT_EQ(target.meshCount(), 1u);
    scn::RayHit hit{};
    ASSERT_EQ(target.raycast({{0.2f, 0.2f, 5}, {0, 0, -1}}, 100, &hit), 1u);
    EXPECT_EQ(target.getEntity(hit.instance), 1u); // the mesh entry without a shape is skipped
}

} // namespace
