#include "scn/light_environment.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"
#include "io/io_manager.h"
#include "scn/image_ktx.h"
#include "utils/string.h"

namespace scn {

namespace {

constexpr const char* kLightEnvironmentFiles[3] = {"textures/environment/brdf_lut.png",
                                                   "textures/environment/env_diffuse.ktx",
                                                   "textures/environment/env_spec.ktx"};

// Corner signs of the six faces, four corners each, drawn as (c0, c2, c1) and (c0, c3, c2).
constexpr signed char kLightEnvironmentFaces[6][4][3] = {
    {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}},
    {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
    {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},
    {{1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
    {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}},
};

gfx::ResourceHandle lightEnvironmentTexture(gfx::ResourceContext* context, io::IOManager* ioManager,
                                            const char* relativePath) {
    utils::InlineString<512> path;
    if (ioManager == nullptr || !ioManager->pathInLocation(io::kLocationResources, relativePath, path)) {
        return gfx::RENDER_RESOURCE_INVALID;
    }
    return gfx::loadTextureFile(context, ioManager, path.c_str(), nullptr);
}

} // namespace

void SceneLightEnvironment::skyboxVertices(float out[kSkyboxVertexCount * 3]) {
    static constexpr int kTriangleCorners[6] = {0, 2, 1, 0, 3, 2};
    int v = 0;
    for (const auto& face : kLightEnvironmentFaces) {
        for (const int corner : kTriangleCorners) {
            for (int axis = 0; axis < 3; ++axis) {
                out[v * 3 + axis] = face[corner][axis] * kSkyboxExtent;
            }
            ++v;
        }
    }
}

SceneLightEnvironment::SceneLightEnvironment(const SceneLightEnvironmentDesc& desc)
    : renderScene_(desc.renderScene) {
    renderMask = 1;
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    skyboxShader_ = gfx::rsFindShaderByID(gfx::makeShaderID("env/skybox"));
    record_.brdf = lightEnvironmentTexture(context, desc.ioManager, kLightEnvironmentFiles[0]);
    record_.diffuse = lightEnvironmentTexture(context, desc.ioManager, kLightEnvironmentFiles[1]);
    record_.specular = lightEnvironmentTexture(context, desc.ioManager, kLightEnvironmentFiles[2]);
    gfx::RHISamplerDesc sampler;
    // The specular map's levels hold rising roughness: reads between two levels blend them.
    sampler.mipFilter = gfx::kRHIMipLinear;
    const gfx::ResourceHandle samplerHandle = gfx::rsCreateSampler(context, sampler);
    gfx::ResourceDescriptorDescription binding;
    binding.imageCount = 3;
    binding.images[0].image = record_.brdf;
    binding.images[1].image = record_.diffuse;
    binding.images[2].image = record_.specular;
    binding.samplerCount = 1;
    binding.samplers[0] = samplerHandle;
    record_.descriptor = gfx::rsCreateResourceDescriptor(context, binding);
    float vertices[kSkyboxVertexCount * 3];
    skyboxVertices(vertices);
    gfx::BufferDescriptor buffer;
    buffer.type = 0;
    buffer.stride = 12;
    buffer.sizeInBytes = sizeof vertices;
    buffer.initialData = vertices;
    skyboxBuffer_ = gfx::rsCreateBuffer(context, buffer);
    resources_ = {samplerHandle,   record_.descriptor, record_.brdf,
                  record_.diffuse, record_.specular,   skyboxBuffer_};
    const bool committed = gfx::rsCommitResourceContext(context);
    (void)committed;
    if (renderScene_ != nullptr) {
        renderScene_->setEnvironment(&record_);
        if (desc.addToScene) {
            renderScene_->addRenderable(this, 0);
            inScene_ = true;
        }
    }
}

SceneLightEnvironment::~SceneLightEnvironment() {
    if (renderScene_ != nullptr) {
        renderScene_->setEnvironment(nullptr);
    }
    const bool queued =
        gfx::rsDestroyResources(static_cast<std::uint32_t>(resources_.size()), resources_.data());
    (void)queued;
}

void SceneLightEnvironment::leaveScene() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (inScene_) {
        renderScene_->removeRenderable(this);
        inScene_ = false;
    }
}

void SceneLightEnvironment::renderToView(const gfx::RenderViewState& state, gfx::RenderViewContext& context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!skyboxShader_.valid()) {
        return;
    }
    const gfx::RenderViewConstants view = state.getViewConstants();
    gfx::DrawCall draw;
    draw.elementCount = kSkyboxVertexCount;
    draw.shader = skyboxShader_;
    draw.vertexBuffers[0] = skyboxBuffer_;
    draw.vertexStrides[0] = 12;
    const auto* environment = static_cast<const SceneEnvironmentRecord*>(context.environment);
    draw.resourceDescriptors[0] = environment != nullptr ? environment->descriptor : record_.descriptor;
    draw.constants[1] = gfx::rsWriteConstantData(context.render, &view, sizeof view);
    context.render->addDrawCall(context.sort, draw, 1000.0f);
}

SceneLightEnvironment* createSceneLightEnvironment(const SceneLightEnvironmentDesc& desc) {
    return new SceneLightEnvironment(desc);
}

void destroySceneLightEnvironment(SceneLightEnvironment* environment) {
    if (environment == nullptr) {
        return;
    }
    environment->leaveScene();
    delete environment;
}

} // namespace scn
