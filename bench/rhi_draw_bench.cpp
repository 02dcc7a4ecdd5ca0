// Cost of recording draw calls on the RHI's OpenGL device (headless, llvmpipe): the per-draw binding work
// the render system's execution does, and the stencil-reference changes that must not reach the driver
// when they repeat a value.

#include "gfx/rhi/rhi.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const char* const kVS = R"(#version 450
layout(location = 0) in vec2 inPosition;
void main() { gl_Position = vec4(inPosition, 0.0, 1.0); }
)";
const char* const kPS = R"(#version 450
layout(std140, binding = 16) uniform Params { vec4 color; };
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)";

struct Scene {
    gfx::RHIDevice* device = nullptr;
    gfx::RHICommandBuffer* cmd = nullptr;
    gfx::RHITexture* target = nullptr;
    gfx::RHIFrameBuffer* frameBuffer = nullptr;
    gfx::RHIRenderPipelineState* state = nullptr;
    gfx::RHIBuffer* vertices = nullptr;
    gfx::RHIBuffer* constants = nullptr;

    bool open() {
        device = gfx::rhiCreateDevice(nullptr);
        if (device == nullptr)
            return false;
        cmd = gfx::rhiGetCommandBuffer(gfx::rhiGetCommandContext(device), 0);
        gfx::RHITextureDesc targetDesc;
        targetDesc.format = gfx::ERHIFormat::RGBA8_UNORM;
        targetDesc.usage = gfx::kRHITextureUsageRenderTarget;
        targetDesc.width = 64;
        targetDesc.height = 64;
        target = gfx::rhiCreateTexture(device, targetDesc, nullptr, 0);
        gfx::RHIFrameBufferDesc fbDesc;
        fbDesc.colorAttachmentCount = 1;
        fbDesc.colorAttachments[0].texture = target;
        frameBuffer = gfx::rhiCreateFrameBuffer(device, fbDesc);

        const gfx::RHIVertexAttribute position{"POSITION", 0, gfx::ERHIFormat::RG32_FLOAT, 0,
                                               gfx::kRHIAppendAlignedElement};
        gfx::RHIRenderPipelineStateDesc desc;
        desc.attributes = &position;
        desc.attributeCount = 1;
        desc.states.blend.srcColor = gfx::ERHIBlendFactor::One;
        desc.states.stencil.enable = 1;
        desc.states.stencil.readMask = 0xFF;
        desc.states.stencil.front.compare = gfx::ERHICompareFunc::Always;
        desc.states.stencil.back.compare = gfx::ERHICompareFunc::Always;
        desc.vertexShader.code = kVS;
        desc.vertexShader.codeSize = std::uint32_t(std::strlen(kVS));
        desc.pixelShader.code = kPS;
        desc.pixelShader.codeSize = std::uint32_t(std::strlen(kPS));
        desc.topology = gfx::ERHIPrimitiveTopology::TriangleList;
        state = gfx::rhiCreateRenderPipelineState(device, desc);

        const float triangle[6] = {-0.1f, -0.1f, 0.1f, -0.1f, 0.0f, 0.1f};
        gfx::RHIBufferDesc vertexDesc;
        vertexDesc.sizeInBytes = sizeof(triangle);
        vertexDesc.stride = 8;
        vertexDesc.initialData = triangle;
        vertices = gfx::rhiCreateBuffer(device, vertexDesc);
        gfx::RHIBufferDesc constantDesc;
        constantDesc.kind = gfx::ERHIBufferKind::Constant;
        constantDesc.sizeInBytes = 64 * 1024;
        constants = gfx::rhiCreateBuffer(device, constantDesc);

        gfx::rhiFrameBufferLoad(cmd, frameBuffer);
        const float viewport[6] = {0, 0, 64, 64, 0, 1};
        gfx::rhiSetViewport(cmd, viewport);
        return true;
    }

    ~Scene() {
        if (device == nullptr)
            return;
        gfx::rhiFrameBufferStore(cmd, frameBuffer);
        gfx::rhiDestroyBuffer(constants);
        gfx::rhiDestroyBuffer(vertices);
        gfx::rhiDestroyRenderPipelineState(state);
        gfx::rhiDestroyFrameBuffer(frameBuffer);
        gfx::rhiDestroyTexture(target);
        gfx::rhiDestroyDevice(device);
    }
};

// One draw as the render system issues it: pipeline, index and vertex buffers, constants, textures,
// samplers, stencil reference, draw. Each draw takes the next 256-byte constant range, as the render system's
// constant ring hands them out (on llvmpipe a new range is the dominant cost).
void BM_DrawCallBinding(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const std::uint64_t offset = 0;
    const std::uint64_t stride = 8;
    std::uint32_t draw = 0;
    for (auto _ : state) {
        const gfx::RHIBufferRange range{(draw % 256) * 256, 256};
        gfx::rhiSetRenderPipelineState(scene.cmd, scene.state);
        gfx::rhiSetIndexBuffer(scene.cmd, nullptr);
        gfx::rhiSetVertexBuffers(scene.cmd, &scene.vertices, &offset, &stride, 1);
        gfx::rhiShaderSetBufferResources(scene.cmd, gfx::kRHIStagePixel, 0, &scene.constants, 1, &range);
        gfx::rhiShaderSetTextureSamplers(scene.cmd, gfx::kRHIStagePixel, nullptr, 0);
        gfx::rhiShaderSetTextureResources(scene.cmd, gfx::kRHIStagePixel, nullptr, 0);
        gfx::rhiSetStencilReference(scene.cmd, 0);
        gfx::rhiDraw(scene.cmd, 0, 3, 1);
        ++draw;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawCallBinding);

// The draw alone, with every binding left as it is: what the driver itself costs per draw.
void BM_DrawOnly(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const std::uint64_t offset = 0;
    const std::uint64_t stride = 8;
    gfx::rhiSetRenderPipelineState(scene.cmd, scene.state);
    gfx::rhiSetVertexBuffers(scene.cmd, &scene.vertices, &offset, &stride, 1);
    gfx::rhiShaderSetBufferResources(scene.cmd, gfx::kRHIStagePixel, 0, &scene.constants, 1, nullptr);
    for (auto _ : state)
        gfx::rhiDraw(scene.cmd, 0, 3, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawOnly);

// Repeating the current stencil reference costs a comparison; changing it reaches the driver.
void BM_StencilReference(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    gfx::rhiSetRenderPipelineState(scene.cmd, scene.state);
    const bool changing = state.range(0) != 0;
    std::uint32_t reference = 0;
    for (auto _ : state) {
        if (changing)
            reference ^= 1;
        gfx::rhiSetStencilReference(scene.cmd, reference);
    }
    state.SetLabel(changing ? "changing" : "repeated");
}
BENCHMARK(BM_StencilReference)->Arg(0)->Arg(1);

} // namespace
