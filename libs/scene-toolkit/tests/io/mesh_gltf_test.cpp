#include "scn/mesh.h"
#include "scn/mesh_gltf.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::fake_rhi::Op;

class GltfImportTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        createShader(testing_support::shlb::simpleShader("mesh/default"));
        gfx::rsExecute();
        folder = io.work() / "models";
        const std::string command = std::string("python3 ") + KV_TEST_DATA_DIR + "/write_gltf.py " + folder;
        ASSERT_EQ(std::system(command.c_str()), 0);
        manager = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{&io.manager(), 16});
    }
    void TearDown() override {
        manager.reset();
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }

    testing_support::IsolatedIOManager io;
    std::string folder;
    std::unique_ptr<gfx::MeshManager> manager;
};

template<class T>
std::vector<T> gltfTestValues(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t count) {
    std::vector<T> values(count);
    std::memcpy(values.data(), bytes.data() + offset, count * sizeof(T));
    return values;
}

TEST_F(GltfImportTest, GeometryIsTurnedZUpAndPrimitivesWithoutIndicesStillDraw) {
    testing_support::fake_rhi::state().calls.clear();
    const gfx::GltfImportResult result =
        gfx::importGltf((folder + "/quad.gltf").c_str(), *manager, &io.manager());
    ASSERT_EQ(result.meshIds.size(), 1u) << result.error;
    EXPECT_EQ(result.rootTransform.m[0], 1.0f);
    gfx::rsExecute();
    gfx::Mesh* mesh = manager->borrowMesh(result.meshIds[0]);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->submeshes.size(), 2u);
    EXPECT_EQ(mesh->submeshes[0].firstIndex, 0u);
    EXPECT_EQ(mesh->submeshes[0].indexCount, 3u);
    EXPECT_EQ(mesh->submeshes[1].firstIndex, 3u);
    EXPECT_EQ(mesh->submeshes[1].indexCount, 3u);
    ASSERT_EQ(mesh->constantRanges.size(), 1u);
    float block[12];
    std::memcpy(block, mesh->constantData.data(), sizeof block);
    EXPECT_FLOAT_EQ(block[1], 0.25f);
    EXPECT_FLOAT_EQ(block[8], 0.3f);
    EXPECT_FLOAT_EQ(block[9], 0.7f);
    EXPECT_TRUE(mesh->shaders[0].valid());

    std::vector<std::vector<std::uint8_t>> buffers;
    for (const auto& call : testing_support::fake_rhi::callsOf(Op::CreateBuffer)) {
        buffers.push_back(static_cast<const gfx::fake::FakeBuffer*>(call.object)->bytes);
    }
    const std::vector<std::uint32_t> indices = {0, 1, 2, 4, 5, 6};
    bool foundIndices = false;
    bool foundVertices = false;
    for (const auto& bytes : buffers) {
        if (bytes.size() == 24 && gltfTestValues<std::uint32_t>(bytes, 0, 6) == indices) {
            foundIndices = true;
        }
        if (bytes.size() >= mesh->streamOffset[1] + 12 * 7) {
            const std::vector<float> second = gltfTestValues<float>(bytes, 12, 3);
            const std::vector<float> normal = gltfTestValues<float>(bytes, mesh->streamOffset[1], 3);
            foundVertices = foundVertices ||
                            (second == std::vector<float>{1, -3, 2} && normal == std::vector<float>{0, 0, 1});
        }
    }
    EXPECT_TRUE(foundIndices);
    EXPECT_TRUE(foundVertices);
    manager->returnMesh(result.meshIds[0]);
    manager->releaseMesh(result.meshIds[0]);
}

TEST_F(GltfImportTest, DamagedModelsAndFilesOutsideTheFolderImportNothing) {
    for (const char* name : {"escape.gltf", "bad_index.gltf", "short_buffer.gltf", "missing.gltf"}) {
        const gfx::GltfImportResult result =
            gfx::importGltf((folder + "/" + name).c_str(), *manager, &io.manager());
        EXPECT_TRUE(result.meshIds.empty()) << name;
        EXPECT_FALSE(result.error.empty()) << name;
    }
}

} // namespace
