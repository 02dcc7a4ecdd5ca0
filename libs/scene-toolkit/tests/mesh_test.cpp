#include "scn/mesh.h"
#include "scn/mesh_file.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::fake_rhi::Op;

// A unit quad in the z = 0 plane with normals and texture coordinates, two submeshes of one triangle each.
gfx::MeshFileSource quadSource() {
    gfx::MeshFileSource source;
    source.uuid = sys::uuid_t{{0x1111, 0x2222}};
    source.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    source.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    source.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    source.indices = {0, 1, 2, 0, 2, 3};
    source.materials.resize(2);
    source.materials[1].colour[0] = 0.5f;
    source.materials[1].alpha = 0.25f;
    source.submeshes = {{0, 0, 3}, {1, 3, 3}};
    return source;
}

std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

class MeshManagerTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        manager = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{&io.manager(), 1024});
    }
    void TearDown() override {
        manager.reset();
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }

    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = io.work() / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    testing_support::IsolatedIOManager io;
    std::unique_ptr<gfx::MeshManager> manager;
};

TEST_F(MeshManagerTest, AWrittenFileLoadsWithItsBuffersSubmeshesMaterialsAndRays) {
    const gfx::MeshFileSource source = quadSource();
    const std::string path = writeFile("quad.mesh", gfx::writeMeshFile(source));
    const gfx::MeshId id = manager->loadMeshFromFile(path.c_str());
    ASSERT_EQ(id, 0x00020000u);
    gfx::rsExecute();

    gfx::Mesh* mesh = manager->borrowMesh(id);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->uuid, source.uuid);
    ASSERT_EQ(mesh->submeshes.size(), 2u);
    EXPECT_EQ(mesh->submeshes[1].firstIndex, 3u);
    EXPECT_EQ(mesh->submeshes[1].materialIndex, 1u);
    EXPECT_EQ(mesh->submeshes[1].bounds.max.x, 1.0f);
    ASSERT_EQ(mesh->constantRanges.size(), 2u);
    EXPECT_EQ(mesh->constantRanges[1].offset, 48u);
    float constants[11];
    std::memcpy(constants, mesh->constantData.data() + 48, sizeof constants);
    EXPECT_EQ(constants[0], 0.5f);
    EXPECT_EQ(constants[3], 0.25f);
    EXPECT_EQ(mesh->streamStride[2], 8u);
    EXPECT_EQ(mesh->streamOffset[1], 48u);
    EXPECT_EQ(mesh->streamOffset[2], 96u);
    manager->returnMesh(id);

    // The GPU buffers hold the file's indices and the three streams back to back.
    std::vector<std::vector<std::uint8_t>> buffers;
    for (const auto& call : testing_support::fake_rhi::callsOf(Op::CreateBuffer)) {
        buffers.push_back(static_cast<const gfx::fake::FakeBuffer*>(call.object)->bytes);
    }
    std::vector<std::uint8_t> streams = bytesOf(source.positions.data(), 48);
    const std::vector<std::uint8_t> normals = bytesOf(source.normals.data(), 48);
    const std::vector<std::uint8_t> texcoords = bytesOf(source.texcoords.data(), 32);
    streams.insert(streams.end(), normals.begin(), normals.end());
    streams.insert(streams.end(), texcoords.begin(), texcoords.end());
    EXPECT_NE(std::find(buffers.begin(), buffers.end(), bytesOf(source.indices.data(), 24)), buffers.end());
    EXPECT_NE(std::find(buffers.begin(), buffers.end(), streams), buffers.end());

    const gfx::MeshIntersector* intersector = manager->getMeshIntersector(id);
    ASSERT_NE(intersector, nullptr);
    float distance = 0;
    math::vec3 normal{};
    EXPECT_TRUE(
        gfx::meshIntersectorRaycast(*intersector, {0.9f, 0.1f, 2}, {0, 0, -1}, 10, &distance, &normal));
    EXPECT_EQ(distance, 2.0f);
    math::aabb bounds{};
    ASSERT_TRUE(manager->getMeshBounds(id, &bounds));
    EXPECT_EQ(bounds.max.y, 1.0f);

    const std::size_t before = testing_support::fake_rhi::callsOf(Op::DestroyBuffer).size();
    manager->releaseMesh(id);
    gfx::rsExecute();
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::DestroyBuffer).size(), before + 2);
    EXPECT_EQ(manager->borrowMesh(id), nullptr);
    const gfx::MeshId next = manager->loadMeshFromFile(path.c_str());
    EXPECT_EQ(next & 0xFFFF, 0u);
    EXPECT_NE(next, id);
}

TEST_F(MeshManagerTest, AFileWithoutNormalsGetsNormalsFromItsTriangles) {
    gfx::MeshFileSource source = quadSource();
    source.normals.clear();
    const std::vector<std::uint8_t> file = gfx::writeMeshFile(source);
    const gfx::MeshId id = manager->loadMeshFromFile(writeFile("flat.mesh", file).c_str());
    ASSERT_NE(id, 0u);
    gfx::rsExecute();
    const gfx::Mesh* mesh = manager->borrowMesh(id);
    ASSERT_NE(mesh, nullptr);
    // Normals in the second stream, where the mesh programs read them; texture coordinates after them.
    EXPECT_EQ(mesh->streamStride[1], 12u);
    EXPECT_EQ(mesh->streamOffset[1], 48u);
    EXPECT_EQ(mesh->streamStride[2], 8u);
    EXPECT_EQ(mesh->streamOffset[2], 96u);
    manager->returnMesh(id);
    std::vector<std::uint8_t> streams = bytesOf(source.positions.data(), 48);
    const std::vector<math::vec3> up(4, math::vec3{0, 0, 1});
    const std::vector<std::uint8_t> normals = bytesOf(up.data(), 48);
    const std::vector<std::uint8_t> texcoords = bytesOf(source.texcoords.data(), 32);
    streams.insert(streams.end(), normals.begin(), normals.end());
    streams.insert(streams.end(), texcoords.begin(), texcoords.end());
    std::vector<std::vector<std::uint8_t>> buffers;
    for (const auto& call : testing_support::fake_rhi::callsOf(Op::CreateBuffer)) {
        buffers.push_back(static_cast<const gfx::fake::FakeBuffer*>(call.object)->bytes);
    }
    EXPECT_NE(std::find(buffers.begin(), buffers.end(), streams), buffers.end());
    manager->releaseMesh(id);

    // Folded along the diagonal, with a fifth vertex in no triangle: shared corners take the area-weighted
    // sum of both faces.
    source.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {5, 5, 5}};
    source.texcoords.push_back({0, 0});
    gfx::MeshFileContent content;
    const std::vector<std::uint8_t> folded = gfx::writeMeshFile(source);
    ASSERT_EQ(gfx::parseMeshFile(folded.data(), folded.size(), content), nullptr);
    const std::vector<math::vec3> computed = gfx::meshVertexNormals(content);
    ASSERT_EQ(computed.size(), 5u);
    const float s6 = 1.0f / std::sqrt(6.0f);
    const float s3 = 1.0f / std::sqrt(3.0f);
    const math::vec3 expected[] = {{s6, -s6, 2 * s6}, {0, 0, 1}, {s6, -s6, 2 * s6}, {s3, -s3, s3}, {0, 0, 1}};
    for (int v = 0; v < 5; ++v) {
        EXPECT_NEAR(computed[v].x, expected[v].x, 1e-5f) << v;
        EXPECT_NEAR(computed[v].y, expected[v].y, 1e-5f) << v;
        EXPECT_NEAR(computed[v].z, expected[v].z, 1e-5f) << v;
    }
}

TEST_F(MeshManagerTest, FindOrLoadCountsReferencesAndReleasesOnTheLast) {
    const std::string path = writeFile("quad.mesh", gfx::writeMeshFile(quadSource()));
    manager->scanMeshFolder(io.work().path().c_str());
    ASSERT_EQ(manager->getMeshFileCount(), 1);
    std::vector<gfx::MeshEvent> events;
    manager->addListener(
        [](void* user, gfx::MeshManager*, const gfx::MeshEvent* event) {
            static_cast<std::vector<gfx::MeshEvent>*>(user)->push_back(*event);
        },
        &events);
    const sys::uuid_t uuid = quadSource().uuid;
    const gfx::MeshId first = manager->findOrLoadMesh(uuid);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(manager->findOrLoadMesh(uuid), first);
    EXPECT_EQ(manager->referenceCount(first), 2u);
    manager->releaseMesh(first);
    EXPECT_EQ(manager->referenceCount(first), 1u);
    manager->releaseMesh(first);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, gfx::MeshEvent::Released);

    // Re-registering the uuid with another path replaces the entry.
    manager->registerMeshFile("/elsewhere/quad.mesh", nullptr, uuid);
    EXPECT_EQ(manager->getMeshFileCount(), 1);
    EXPECT_STREQ(manager->findMeshFilePath(uuid), "/elsewhere/quad.mesh");
}

// The slots are set up by the first mesh: before it no id is known, after it the slots are handed out in
// order up to the limit and a released one is handed out again under a new id.
TEST_F(MeshManagerTest, SlotsHoldToTheLimitAndAReleasedOneIsReused) {
    gfx::MeshManager two(gfx::MeshManagerDesc{&io.manager(), 2});
    EXPECT_EQ(two.referenceCount(0x10000), 0u);
    EXPECT_EQ(two.borrowMesh(0x10000), nullptr);
    two.releaseMesh(0x10000);

    gfx::Mesh* mesh = nullptr;
    const gfx::MeshId first = two.createMesh(sys::uuid_t{{1, 1}}, &mesh);
    const gfx::MeshId second = two.createMesh(sys::uuid_t{{2, 2}}, &mesh);
    EXPECT_EQ(first & 0xFFFF, 0u);
    EXPECT_EQ(second & 0xFFFF, 1u);
    EXPECT_EQ(two.createMesh(sys::uuid_t{{3, 3}}, &mesh), 0u);
    EXPECT_EQ(mesh, nullptr);

    two.releaseMesh(first);
    const gfx::MeshId reused = two.createMesh(sys::uuid_t{{3, 3}}, &mesh);
    EXPECT_EQ(reused & 0xFFFF, 0u);
    EXPECT_NE(reused, first);
    EXPECT_EQ(two.referenceCount(first), 0u);
    EXPECT_EQ(two.referenceCount(reused), 1u);
    two.releaseMesh(second);
    two.releaseMesh(reused);
}

TEST_F(MeshManagerTest, AMissingFileGivesAnEmptyMesh) {
    const gfx::MeshId id = manager->loadMeshFromFile((io.work() / "missing.mesh").c_str());
    ASSERT_NE(id, 0u);
    math::aabb bounds{};
    EXPECT_FALSE(manager->getMeshBounds(id, &bounds));
    manager->releaseMesh(id);
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// Finds a record's payload in a written file by its tag, searching from the end (the shader name
// "mesh/default" in the material list starts with the submesh table's tag).
std::size_t payloadOf(const std::vector<std::uint8_t>& file, const char (&tag)[5]) {
    const std::uint32_t wanted = utils::fourCC(tag);
    for (std::size_t i = file.size() - 9; i >= gfx::kMeshFileHeaderSize; --i) {
        std::uint32_t value = 0;
        std::memcpy(&value, file.data() + i, 4);
        if (value == wanted) {
            return i + 9;
        }
    }
    return 0;
}

// Damaged counts, sizes and ranges fail the load with a message and leave no mesh.
TEST_F(MeshManagerTest, DamagedFilesFailTheirLoad) {
    gfx::MeshFileSource source = quadSource();
    source.withIntersector = false;
    const std::vector<std::uint8_t> good = gfx::writeMeshFile(source);
    struct Case {
        const char* name;
        void (*damage)(std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"payload past the end", [](std::vector<std::uint8_t>& f) { putU32(f, 24, 0x7FFFFFFF); }},
        {"material entry of size 0",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "mtll") + 8, 0); }},
        {"material count past the list",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "mtll"), 50); }},
        {"index count past the record",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "idat"), 1000); }},
        {"index past the vertices",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "idat") + 5, 4); }},
        {"index size 3", [](std::vector<std::uint8_t>& f) { f[payloadOf(f, "idat") + 4] = 3; }},
        {"stream past the stream bytes",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "vdsc") + 4 + 12, 1000); }},
        {"submesh past the indices",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "mesh") + 4 + 28, 7); }},
        {"submesh material past the list",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "mesh") + 4, 2); }},
        {"submesh count past the table",
         [](std::vector<std::uint8_t>& f) { putU32(f, payloadOf(f, "mesh"), 3); }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = good;
        c.damage(damaged);
        EXPECT_EQ(manager->loadMeshFromMemory(damaged.data(), damaged.size()), 0u) << c.name;
        EXPECT_STRNE(manager->lastError(), "") << c.name;
    }
    const gfx::MeshId id = manager->loadMeshFromMemory(good.data(), good.size());
    EXPECT_NE(id, 0u);
    manager->releaseMesh(id);
    // Every cut of the file fails or loads; nothing is read past the bytes.
    for (std::size_t cut = 0; cut < good.size(); cut += 5) {
        const gfx::MeshId truncated = manager->loadMeshFromMemory(good.data(), cut);
        manager->releaseMesh(truncated);
    }
}

TEST(MeshFileTest, OtherMaterialEntriesAreSkippedByTheirSize) {
    gfx::MeshFileSource source = quadSource();
    source.withIntersector = false;
    source.materials.resize(1);
    source.submeshes = {{0, 0, 6}};
    std::vector<std::uint8_t> file = gfx::writeMeshFile(source);
    // Turn the only "basc" entry into an unknown one: no material is left.
    const std::size_t list = payloadOf(file, "mtll");
    putU32(file, list + 4, utils::fourCC("othr"));
    gfx::MeshFileContent content;
    ASSERT_EQ(gfx::parseMeshFile(file.data(), file.size(), content), nullptr);
    EXPECT_TRUE(content.materials.empty());
    EXPECT_EQ(content.vertexCount, 4u);
    EXPECT_EQ(content.texcoord.stride, 8u);
}

} // namespace
