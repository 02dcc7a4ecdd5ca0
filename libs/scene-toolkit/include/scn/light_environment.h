#pragma once

#include "gfx/render_scene.h"
#include "gfx/render_types.h"
#include "io/io_fwd.h"
#include "sys/thread_checker.h"
#include "utils/memory.h"

#include <cstdint>
#include <vector>

namespace scn {

// What the render scene hands every view as its environment.
struct SceneEnvironmentRecord {
    gfx::ResourceHandle brdf;
    gfx::ResourceHandle diffuse;
    gfx::ResourceHandle specular;
    gfx::ResourceHandle descriptor;
};

struct SceneLightEnvironmentDesc {
    gfx::RenderScene* renderScene = nullptr;
    io::IOManager* ioManager = nullptr;
    // Adds the environment to the render scene as a renderable that draws the skybox.
    bool addToScene = true;
};

// Image-based lighting: a BRDF lookup table and diffuse and specular environment maps bound as the render
// scene's environment, and optionally a skybox drawn around every view. Textures that are missing leave
// their handle 0. Main thread only.
class SceneLightEnvironment final : public gfx::IRenderable {
public:
    static constexpr std::uint32_t kSkyboxVertexCount = 36;
    static constexpr float kSkyboxExtent = 1000.0f;

    explicit SceneLightEnvironment(const SceneLightEnvironmentDesc& desc);
    // Clears the render scene's environment and destroys every resource (the renderable is removed by
    // destroySceneLightEnvironment).
    ~SceneLightEnvironment() override;

    void onAddedToScene(gfx::RenderScene*) override {}
    void onRemovedFromScene(gfx::RenderScene*) override {}
    void renderToView(const gfx::RenderViewState& state, gfx::RenderViewContext& context) override;
    void update(gfx::RenderScene*, std::uint32_t, std::uint64_t) override {}

    const SceneEnvironmentRecord& record() const { return record_; }
    // Takes the renderable out of the render scene when it was added.
    void leaveScene();

    // The skybox cube's 36 vertices, three floats each.
    static void skyboxVertices(float out[kSkyboxVertexCount * 3]);

private:
    gfx::RenderScene* renderScene_;
    gfx::ResourceHandle skyboxBuffer_;
    gfx::ResourceHandle skyboxShader_;
    SceneEnvironmentRecord record_;
    std::vector<gfx::ResourceHandle> resources_;
    bool inScene_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

SceneLightEnvironment* createSceneLightEnvironment(const SceneLightEnvironmentDesc& desc);
void destroySceneLightEnvironment(SceneLightEnvironment* environment);

} // namespace scn
