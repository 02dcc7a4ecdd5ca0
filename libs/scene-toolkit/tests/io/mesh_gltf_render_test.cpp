// glTF models written by the test imported and drawn by the mesh renderer on the headless OpenGL device
// (EGL, llvmpipe) with the packed "mesh/default" program, compared with PNG goldens (KV_UPDATE_GOLDENS=1
// writes them); the skinned sample with the "skinned/pbr_mr" program in two poses of its animation.

#include "gfx/render_scene.h"
#include "gfx/shader_registry.h"
#include "math/mat4.h"
#include "scn/mesh.h"
#include "scn/mesh_gltf.h"
#include "scn/mesh_renderer.h"
#include "scn/skeletal_animation.h"
#include "scn/skinned_mesh_renderer.h"
#include "support/gl_render_fixture.h"
#include "support/isolated_io_manager.h"
#include "support/vg_render_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class GltfRenderTest : public testing_support::GlRenderTest {
protected:
    void SetUp() override {
        GlRenderTest::SetUp();
        folder = io.work() / "models";
        const std::string command = std::string("python3 ") + KV_TEST_DATA_DIR + "/write_gltf.py " + folder;
        ASSERT_EQ(std::system(command.c_str()), 0);
        manager = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{&io.manager(), 16});
        renderer = std::make_unique<gfx::MeshRenderer>(gfx::MeshRendererDesc{manager.get(), 64});
        scene = gfx::createRenderScene(nullptr, {});
        scene->addRenderable(renderer.get(), 0xFFFFFFFF);
    }
    void TearDown() override {
        scene->removeRenderable(renderer.get());
        gfx::destroyRenderScene(scene);
        renderer.reset();
        manager.reset();
        GlRenderTest::TearDown();
    }

    testing_support::IsolatedIOManager io;
    std::string folder;
    std::unique_ptr<gfx::MeshManager> manager;
    std::unique_ptr<gfx::MeshRenderer> renderer;
    gfx::RenderScene* scene = nullptr;
};

TEST_F(GltfRenderTest, AnImportedModelIsDrawnZUpInItsMaterialsColour) {
    const gfx::ResourceHandle program = gfx::rsFindShaderByID(gfx::makeShaderID("mesh/default"));
    ASSERT_TRUE(program.valid()) << "the mesh library is packed into " << KV_RENDER_SHADER_DIR;
    const gfx::GltfImportResult result =
        gfx::importGltf((folder + "/quad.gltf").c_str(), *manager, nullptr, &io.manager());
    ASSERT_EQ(result.meshIds.size(), 1u) << result.error;
    const gfx::MeshInstanceHandle instance =
        renderer->addInstance(result.meshIds[0], result.rootTransform, 1);
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(renderer->drawItemCount(), 2u);

    // The model stands in x 0 to 1, y -3 to 0, z 0 to 2 once turned Z-up; seen from the north, a little east
    // and above.
    constexpr std::uint32_t n = 64;
    gfx::RenderViewDesc desc;
    desc.width = n;
    desc.height = n;
    desc.clearColor[0] = desc.clearColor[1] = desc.clearColor[2] = 0.1f;
    gfx::RenderView* view = scene->createView(desc);
    view->lookAt({2, 2.5f, 2.5f}, {0.5f, -1.5f, 1}, {0, 0, 1});
    view->setPerspective(70.0f, 0.1f, 100.0f);
    scene->renderAllViews();
    const std::vector<std::uint8_t> pixels = readRGBA(view->getColorImage(), n, n);
    testing_support::expectGolden(pixels, n, n, "gltf_quad");
    // Somewhere the material's base colour (0.5, 0.25, 1) shows, lit: blue above red above green.
    int coloured = 0;
    for (std::size_t p = 0; p + 3 < pixels.size(); p += 4) {
        coloured += pixels[p + 2] > pixels[p] && pixels[p] > pixels[p + 1] && pixels[p + 2] > 64 ? 1 : 0;
    }
    EXPECT_GT(coloured, 20);

    renderer->removeInstance(instance);
    manager->releaseMesh(result.meshIds[0]);
    scene->destroyView(view);
}

// The skinned sample: a triangle whose corners hang on the hip, the knee and both; over its one-second walk
// the hip turns about the vertical and the knee moves out, and the mesh follows the pose.
TEST_F(GltfRenderTest, ASkinnedModelFollowsItsAnimatedPose) {
    scn::AnimationContext* animation = scn::createAnimationContext(nullptr);
    const gfx::GltfImportResult result =
        gfx::importGltf((folder + "/skinned.gltf").c_str(), *manager, animation, &io.manager());
    ASSERT_EQ(result.meshIds.size(), 1u) << result.error;
    ASSERT_EQ(result.skeletons.size(), 1u);
    ASSERT_EQ(result.animations.size(), 1u);
    const scn::Skeleton& skeleton = *result.skeletons[0];
    gfx::SkinnedMeshRenderer skinned(gfx::SkinnedMeshRendererDesc{manager.get(), 8});
    scene->addRenderable(&skinned, 0xFFFFFFFF);
    const gfx::MeshInstanceHandle instance = skinned.addInstance(
        result.meshIds[0], result.rootTransform, static_cast<std::uint32_t>(skeleton.jointCount),
        skeleton.inverseBindMatrices.data(), 1);
    ASSERT_NE(instance, 0u);

    constexpr std::uint32_t n = 64;
    gfx::RenderViewDesc desc;
    desc.width = n;
    desc.height = n;
    desc.clearColor[0] = desc.clearColor[1] = desc.clearColor[2] = 0.1f;
    gfx::RenderView* view = scene->createView(desc);
    view->lookAt({1.5f, -3, 1}, {0.5f, 0, 0}, {0, 0, 1});
    view->setPerspective(60.0f, 0.1f, 100.0f);
    scn::SkeletonPose* pose = scn::createPose(animation, &skeleton);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const auto& [time, name] :
         {std::pair{0.0f, "gltf_skinned_0"}, std::pair{0.5f, "gltf_skinned_half"}}) {
        SCOPED_TRACE(name);
        scn::samplePose(animation, pose, result.animations[0], time);
        skinned.setJointMatrices(instance, pose->worlds.data(),
                                 static_cast<std::uint32_t>(pose->worlds.size()));
        scene->renderAllViews();
        gfx::rsExecute();
        EXPECT_EQ(gfx::rsGetFrameStats().drawCalls, 1u);
        pictures.push_back(readRGBA(view->getColorImage(), n, n));
        testing_support::expectGolden(pictures.back(), n, n, name);
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the pose moved the mesh";

    scn::destroyPose(animation, pose);
    scene->removeRenderable(&skinned);
    skinned.removeInstance(instance);
    scene->destroyView(view);
    for (scn::AnimationClip* clip : result.animations) {
        scn::destroyAnimationClip(animation, clip);
    }
    for (scn::Skeleton* created : result.skeletons) {
        scn::destroySkeleton(animation, created);
    }
    scn::destroyAnimationContext(animation);
    manager->releaseMesh(result.meshIds[0]);
}

} // namespace
