#pragma once

#include "gfx/render_scene.h"
#include "math/types.h"
#include "scn/mesh.h"
#include "scn/mesh_file.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace scene_test {

// A mesh manager holding one mesh, a renderer of type Renderer drawing it into a render scene, and one view
// looking at it. A test class calls setUpScene from its SetUp with its own mesh and camera.
template<typename Renderer, typename RendererDesc>
class MeshRendererFixture : public testing_support::RenderSystemTest {
protected:
    struct SceneSetup {
        gfx::MeshFileSource source;
        std::uint32_t meshCapacity = 0;
        std::uint32_t maxInstances = 0;
        std::uint32_t viewSize = 0;
        math::vec3 eye;
        math::vec3 target;
    };

    void setUpScene(const SceneSetup& setup) {
        RenderSystemTest::SetUp();
        createShader(testing_support::shlb::simpleShader("mesh/default"));
        gfx::rsExecute();
        manager = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{nullptr, setup.meshCapacity});
        renderer = std::make_unique<Renderer>(RendererDesc{manager.get(), setup.maxInstances});
        const std::vector<std::uint8_t> file = gfx::writeMeshFile(setup.source);
        mesh = manager->loadMeshFromMemory(file.data(), file.size());
        ASSERT_NE(mesh, 0u);
        scene = gfx::createRenderScene(nullptr, gfx::RenderSceneDesc{});
        gfx::RenderViewDesc viewDesc;
        viewDesc.width = setup.viewSize;
        viewDesc.height = setup.viewSize;
        view = scene->createView(viewDesc);
        view->lookAt(setup.eye, setup.target, {0, 1, 0});
        scene->addRenderable(renderer.get(), 0xFFFFFFFF);
    }

    void TearDown() override {
        scene->removeRenderable(renderer.get());
        scene->destroyView(view);
        gfx::destroyRenderScene(scene);
        renderer.reset();
        manager->releaseMesh(mesh);
        manager.reset();
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }

    std::size_t drawsOfOneFrame() {
        testing_support::fake_rhi::state().calls.clear();
        scene->renderAllViews();
        gfx::rsExecute();
        return testing_support::fake_rhi::callsOf(testing_support::fake_rhi::Op::DrawIndexed).size();
    }

    std::unique_ptr<gfx::MeshManager> manager;
    std::unique_ptr<Renderer> renderer;
    gfx::MeshId mesh = 0;
    gfx::RenderScene* scene = nullptr;
    gfx::RenderView* view = nullptr;
};

} // namespace scene_test
