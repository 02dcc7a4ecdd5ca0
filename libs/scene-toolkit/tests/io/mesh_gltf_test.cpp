#include "scn/mesh.h"
#include "scn/mesh_gltf.h"
#include "scn/skeletal_animation.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
        gfx::importGltf((folder + "/quad.gltf").c_str(), *manager, nullptr, &io.manager());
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

TEST_F(GltfImportTest, PrimitivesWithoutAMaterialTakeTheDefaultMaterial) {
    struct Case {
        const char* name;
        std::uint32_t materials;
        std::uint32_t secondMaterial;
    };
    const float defaults[12] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0};
    for (const Case& c : {Case{"unlit.gltf", 2, 1}, Case{"bare.gltf", 1, 0}, Case{"quad.gltf", 1, 0}}) {
        SCOPED_TRACE(c.name);
        const gfx::GltfImportResult result =
            gfx::importGltf((folder + "/" + c.name).c_str(), *manager, nullptr, &io.manager());
        ASSERT_EQ(result.meshIds.size(), 1u) << result.error;
        gfx::Mesh* mesh = manager->borrowMesh(result.meshIds[0]);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->shaders.size(), c.materials);
        ASSERT_EQ(mesh->constantRanges.size(), c.materials);
        ASSERT_EQ(mesh->submeshes.size(), 2u);
        EXPECT_EQ(mesh->submeshes[1].materialIndex, c.secondMaterial);
        for (const gfx::ResourceHandle shader : mesh->shaders) {
            EXPECT_TRUE(shader.valid());
        }
        if (std::strcmp(c.name, "quad.gltf") != 0) {
            float block[12];
            std::memcpy(block, mesh->constantData.data() + mesh->constantRanges.back().offset, sizeof block);
            EXPECT_EQ(std::vector<float>(block, block + 12), std::vector<float>(defaults, defaults + 12));
        }
        manager->returnMesh(result.meshIds[0]);
        manager->releaseMesh(result.meshIds[0]);
    }
}

TEST_F(GltfImportTest, SamplersTakeWrapFilterAndMipModeFromTheFile) {
    struct Expected {
        gfx::ERHIFilter min, mag;
        std::uint32_t mip;
        gfx::ERHIAddressMode u, v;
    };
    using F = gfx::ERHIFilter;
    using A = gfx::ERHIAddressMode;
    const Expected expected[] = {
        {F::Point, F::Point, gfx::kRHIMipNone, A::Wrap, A::Clamp},
        {F::Point, F::Linear, 1, A::Mirror, A::Wrap},
        {F::Linear, F::Linear, 1, A::Clamp, A::Clamp},
        {F::Point, F::Point, 2, A::Wrap, A::Wrap},
        {F::Linear, F::Linear, 2, A::Mirror, A::Mirror},
    };
    for (const char* name : {"samplers.gltf", "quad.gltf"}) {
        SCOPED_TRACE(name);
        testing_support::fake_rhi::state().calls.clear();
        const gfx::GltfImportResult result =
            gfx::importGltf((folder + "/" + name).c_str(), *manager, nullptr, &io.manager());
        ASSERT_EQ(result.meshIds.size(), 1u) << result.error;
        gfx::rsExecute();
        std::vector<gfx::RHISamplerDesc> samplers;
        for (const auto& call : testing_support::fake_rhi::callsOf(Op::CreateSampler)) {
            samplers.push_back(static_cast<const gfx::fake::FakeTextureSampler*>(call.object)->desc);
        }
        if (std::strcmp(name, "quad.gltf") == 0) {
            // Without samplers in the file: one that repeats, filters linearly and maps no mip levels.
            ASSERT_EQ(samplers.size(), 1u);
            EXPECT_EQ(samplers[0].addressU, A::Wrap);
            EXPECT_EQ(samplers[0].addressW, A::Wrap);
            EXPECT_EQ(samplers[0].minFilter, F::Linear);
            EXPECT_EQ(samplers[0].mipFilter, gfx::kRHIMipNone);
        } else {
            ASSERT_EQ(samplers.size(), std::size(expected));
            for (std::size_t i = 0; i < samplers.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(samplers[i].minFilter, expected[i].min);
                EXPECT_EQ(samplers[i].magFilter, expected[i].mag);
                EXPECT_EQ(samplers[i].mipFilter, expected[i].mip);
                EXPECT_EQ(samplers[i].addressU, expected[i].u);
                EXPECT_EQ(samplers[i].addressV, expected[i].v);
            }
        }
        manager->releaseMesh(result.meshIds[0]);
    }
}

TEST_F(GltfImportTest, DamagedModelsAndFilesOutsideTheFolderImportNothing) {
    struct Case {
        const char* name;
        const char* why; // a fragment of the error, where it is ours rather than the parser's
    };
    for (const Case& c :
         {Case{"escape.gltf", ""}, Case{"bad_index.gltf", ""}, Case{"short_buffer.gltf", ""},
          Case{"missing.gltf", ""}, Case{"cycle.gltf", "cycle"}, Case{"endless.gltf", "longer than an hour"},
          Case{"huge_count.gltf", "position accessor"},
          Case{"huge_texcoord.gltf", "texture coordinate accessor"}, Case{"empty_buffer.glb", ""},
          Case{"joint_past_skin.gltf", "past its skin's joints"},
          Case{"joint_far_past_skin.gltf", "past its skin's joints"}}) {
        const gfx::GltfImportResult result =
            gfx::importGltf((folder + "/" + c.name).c_str(), *manager, nullptr, &io.manager());
        EXPECT_TRUE(result.meshIds.empty()) << c.name;
        EXPECT_FALSE(result.error.empty()) << c.name;
        EXPECT_NE(result.error.find(c.why), std::string::npos) << c.name << ": " << result.error;
    }
}

// The check without import gives the import's verdict on a file in memory: a good binary model passes, a
// damaged one is refused with the import's reason.
TEST_F(GltfImportTest, CheckingInMemoryAgreesWithTheImport) {
    auto bytesOf = [&](const char* name) {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
    };
    const std::vector<std::uint8_t> good = bytesOf("QUAD.GLB");
    ASSERT_FALSE(good.empty());
    EXPECT_EQ(gfx::checkGltf(good.data(), good.size()), "");
    const std::vector<std::uint8_t> damaged = bytesOf("empty_buffer.glb");
    EXPECT_NE(gfx::checkGltf(damaged.data(), damaged.size()), "");
    // A text model whose buffer lies beside it is refused: nothing outside the bytes is read.
    const std::vector<std::uint8_t> text = bytesOf("quad.gltf");
    EXPECT_NE(gfx::checkGltf(text.data(), text.size()), "");
}

// The vertex stream of the mesh the last import created (positions, then normals at streamOffset[1]).
std::vector<float> gltfTestVertexFloats(const gfx::Mesh& mesh) {
    for (const auto& call : testing_support::fake_rhi::callsOf(Op::CreateBuffer)) {
        const auto& bytes = static_cast<const gfx::fake::FakeBuffer*>(call.object)->bytes;
        if (bytes.size() >= mesh.streamOffset[1] + 12 * 7 && bytes.size() % 4 == 0 && bytes.size() != 24) {
            return gltfTestValues<float>(bytes, 0, bytes.size() / 4);
        }
    }
    return {};
}

// The binary form is told by its magic, not by the name: an upper-case ".GLB" is binary, and a text file
// named ".glb" is read as text.
TEST_F(GltfImportTest, TheFormIsChosenByTheContent) {
    for (const char* name : {"QUAD.GLB", "text.glb"}) {
        const gfx::GltfImportResult result =
            gfx::importGltf((folder + "/" + name).c_str(), *manager, nullptr, &io.manager());
        ASSERT_EQ(result.meshIds.size(), 1u) << name << ": " << result.error;
        gfx::rsExecute();
        gfx::Mesh* mesh = manager->borrowMesh(result.meshIds[0]);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->submeshes.size(), 2u) << name;
        manager->returnMesh(result.meshIds[0]);
        manager->releaseMesh(result.meshIds[0]);
    }
}

// Sparse accessors substitute their elements, over the buffer view's or over zeros where there is none.
TEST_F(GltfImportTest, SparseAccessorsReplaceTheirElements) {
    testing_support::fake_rhi::state().calls.clear();
    const gfx::GltfImportResult result =
        gfx::importGltf((folder + "/sparse.gltf").c_str(), *manager, nullptr, &io.manager());
    ASSERT_EQ(result.meshIds.size(), 1u) << result.error;
    gfx::rsExecute();
    gfx::Mesh* mesh = manager->borrowMesh(result.meshIds[0]);
    ASSERT_NE(mesh, nullptr);
    const std::vector<float> floats = gltfTestVertexFloats(*mesh);
    ASSERT_GE(floats.size(), mesh->streamOffset[1] / 4 + 12);
    // Second primitive (vertices 4 to 6): its last vertex (5, 6, 7) turned Z-up; the others as stored.
    EXPECT_EQ(std::vector<float>(floats.begin() + 12, floats.begin() + 21),
              (std::vector<float>{0, -1, 0, 1, -1, 0, 5, -7, 6}));
    const std::size_t normals = mesh->streamOffset[1] / 4;
    EXPECT_EQ(std::vector<float>(floats.begin() + static_cast<std::ptrdiff_t>(normals),
                                 floats.begin() + static_cast<std::ptrdiff_t>(normals + 6)),
              (std::vector<float>{0, -1, 0, 0, 0, 0}));
    manager->returnMesh(result.meshIds[0]);
    manager->releaseMesh(result.meshIds[0]);
}

// Rotation keys may be normalised signed shorts or bytes: the hip turns from 0 to -90 degrees about glTF's
// y, so half-way it has turned -45 degrees, about the converted frame's z.
TEST_F(GltfImportTest, NormalisedSignedRotationKeys) {
    const float s = std::sin(-3.14159265f / 8), c = std::cos(3.14159265f / 8);
    for (const char* name : {"skinned_short.gltf", "skinned_byte.gltf"}) {
        scn::AnimationContext* context = scn::createAnimationContext(nullptr);
        const gfx::GltfImportResult result =
            gfx::importGltf((folder + "/" + name).c_str(), *manager, context, &io.manager());
        ASSERT_EQ(result.animations.size(), 1u) << name << ": " << result.error;
        const float* rotation = scn::getClipTrackValues(result.animations[0], 0);
        const float expected[][4] = {{0, 0, 0, 1}, {0, 0, s, c}};
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(rotation[k * 15 * 4 + i], expected[k][i], 1e-3f) << name << " frame " << k * 15;
            }
        }
        for (scn::AnimationClip* created : result.animations) {
            scn::destroyAnimationClip(context, created);
        }
        for (scn::Skeleton* created : result.skeletons) {
            scn::destroySkeleton(context, created);
        }
        scn::destroyAnimationContext(context);
        manager->releaseMesh(result.meshIds[0]);
    }
}

// The sample's hip stands at y = 1 and turns 90 degrees about y over one second; the knee stands 1 above it
// and moves 2 along x. Everything arrives turned Z-up.
TEST_F(GltfImportTest, SkinAndAnimationBecomeASkeletonAndAClipWhosePoseFollowsTheKeys) {
    scn::AnimationContext* context = scn::createAnimationContext(nullptr);
    const gfx::GltfImportResult result =
        gfx::importGltf((folder + "/skinned.gltf").c_str(), *manager, context, &io.manager());
    ASSERT_EQ(result.meshIds.size(), 1u) << result.error;
    ASSERT_EQ(result.skeletons.size(), 1u);
    ASSERT_EQ(result.animations.size(), 1u);
    EXPECT_EQ(result.rootTransform.m[0], 1.0f);
    EXPECT_EQ(result.rootTransform.m[14], 0.0f);
    gfx::rsExecute();
    gfx::Mesh* mesh = manager->borrowMesh(result.meshIds[0]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->streamStride[4], 4u);
    EXPECT_EQ(mesh->streamStride[5], 16u);
    manager->returnMesh(result.meshIds[0]);

    const scn::Skeleton& skeleton = *result.skeletons[0];
    EXPECT_EQ(skeleton.parents, (std::vector<std::uint8_t>{scn::kSkeletonNoParent, 0}));
    EXPECT_EQ(skeleton.jointIndices, (std::vector<std::int32_t>{0, 1}));
    EXPECT_STREQ(skeleton.jointNames[1].data(), "knee");
    EXPECT_FLOAT_EQ(skeleton.inverseBindMatrices[1].m[14], -2.0f);
    EXPECT_FLOAT_EQ(skeleton.globalRestMatrices[1].m[14], 2.0f);
    EXPECT_FLOAT_EQ(skeleton.localRestMatrices[1].m[13], 0.0f);

    scn::AnimationClip* clip = result.animations[0];
    EXPECT_EQ(clip->name, "walk");
    EXPECT_EQ(clip->frameCount, 30);
    EXPECT_FLOAT_EQ(clip->duration, 1.0f);
    ASSERT_EQ(clip->channels.size(), 3u);
    EXPECT_EQ(clip->channels[1].joint, 1);
    const float* translation = scn::getClipTrackValues(clip, 1);
    EXPECT_NEAR(translation[15 * 3], 1.0f, 1e-6f);
    EXPECT_NEAR(translation[15 * 3 + 1], 0.0f, 1e-6f);
    const float* scale = scn::getClipTrackValues(clip, 2);
    ASSERT_EQ(clip->channels[2].stride, 1u);
    EXPECT_EQ(std::vector<float>(scale, scale + 30), std::vector<float>(30, 2.0f));

    scn::SkeletonPose* pose = scn::createPose(context, &skeleton);
    struct Case {
        float time;
        float kneeX, kneeY, kneeZ;
    };
    const float half = std::sqrt(0.5f);
    // Frames stop at 29/30 s, so later times hold that frame: 87 degrees and 2 * 29/30 along.
    const float lastAngle = 87.0f * 3.14159265f / 180.0f;
    const float lastReach = 2.0f * 29.0f / 30.0f;
    for (const Case& c : {Case{0.0f, 0, 0, 1}, Case{0.5f, half, half, 1},
                          Case{5.0f, lastReach * std::cos(lastAngle), lastReach * std::sin(lastAngle), 1}}) {
        scn::samplePose(context, pose, clip, c.time);
        EXPECT_NEAR(pose->worlds[0].m[14], 1.0f, 1e-5f) << c.time;
        EXPECT_NEAR(pose->worlds[1].m[12], c.kneeX, 1e-4f) << c.time;
        EXPECT_NEAR(pose->worlds[1].m[13], c.kneeY, 1e-4f) << c.time;
        EXPECT_NEAR(pose->worlds[1].m[14], c.kneeZ, 1e-4f) << c.time;
    }
    scn::destroyPose(context, pose);
    for (scn::AnimationClip* created : result.animations) {
        scn::destroyAnimationClip(context, created);
    }
    for (scn::Skeleton* created : result.skeletons) {
        scn::destroySkeleton(context, created);
    }
    scn::destroyAnimationContext(context);
    manager->releaseMesh(result.meshIds[0]);
}

} // namespace
