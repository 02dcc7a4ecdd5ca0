// Cost of recording draw calls on the RHI's OpenGL device (headless, llvmpipe): the per-draw binding work
// the render system's execution does, the render system's own draw path when every draw brings its own
// constants, and the stencil-reference changes that must not reach the driver when they repeat a value.

#include "../libs/foundation/tests/support/shlb_builder.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/rhi/rhi.h"
#include "gfx/shader_registry.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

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

// The constant ring bound once: a draw names its 256-byte range by the first vertex it draws (every range's
// triangle has its own three vertices), and the pixel stage reads the range's first constant from the ring.
const char* const kRingVS = R"(#version 450
layout(location = 0) in vec2 inPosition;
layout(location = 0) flat out uint vRange;
void main() { vRange = uint(gl_VertexID) / 3u; gl_Position = vec4(inPosition, 0.0, 1.0); }
)";
const char* const kRingPS = R"(#version 450
layout(std140, binding = 16) uniform Ring { vec4 ring[4096]; };
layout(location = 0) flat in uint vRange;
layout(location = 0) out vec4 outColor;
void main() { outColor = ring[vRange * 16u]; }
)";

constexpr std::uint32_t kRhiBenchRanges = 256;
constexpr std::uint32_t kRhiBenchRangeBytes = 256;

KV_BENCH_BASELINE("BM_DrawRingOffset", "BM_DrawCallBinding");
KV_BENCH_BASELINE("ChangingConstants", "SharedConstants");

struct Scene {
    gfx::RHIDevice* device = nullptr;
    gfx::RHICommandBuffer* cmd = nullptr;
    gfx::RHITexture* target = nullptr;
    gfx::RHIFrameBuffer* frameBuffer = nullptr;
    gfx::RHIRenderPipelineState* state = nullptr;
    gfx::RHIBuffer* vertices = nullptr;
    gfx::RHIBuffer* constants = nullptr;

    bool open(const char* vs = kVS, const char* ps = kPS) {
        device = gfx::rhiCreateDevice(nullptr);
        if (device == nullptr) {
            return false;
        }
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
        desc.vertexShader.code = vs;
        desc.vertexShader.codeSize = std::uint32_t(std::strlen(vs));
        desc.pixelShader.code = ps;
        desc.pixelShader.codeSize = std::uint32_t(std::strlen(ps));
        desc.topology = gfx::ERHIPrimitiveTopology::TriangleList;
        state = gfx::rhiCreateRenderPipelineState(device, desc);

        // One triangle per constant range, all at the same place.
        std::vector<float> triangles;
        for (std::uint32_t i = 0; i < kRhiBenchRanges; ++i) {
            triangles.insert(triangles.end(), {-0.1f, -0.1f, 0.1f, -0.1f, 0.0f, 0.1f});
        }
        gfx::RHIBufferDesc vertexDesc;
        vertexDesc.sizeInBytes = std::uint32_t(triangles.size() * sizeof(float));
        vertexDesc.stride = 8;
        vertexDesc.initialData = triangles.data();
        vertices = gfx::rhiCreateBuffer(device, vertexDesc);
        // Each range starts with its own colour.
        std::vector<float> ring(kRhiBenchRanges * kRhiBenchRangeBytes / sizeof(float), 0.0f);
        for (std::uint32_t i = 0; i < kRhiBenchRanges; ++i) {
            float* color = &ring[i * kRhiBenchRangeBytes / sizeof(float)];
            color[0] = float(i) / 255.0f;
            color[1] = float(255 - i) / 255.0f;
            color[2] = float(i % 7) / 7.0f;
            color[3] = 1.0f;
        }
        gfx::RHIBufferDesc constantDesc;
        constantDesc.kind = gfx::ERHIBufferKind::Constant;
        constantDesc.sizeInBytes = 64 * 1024;
        constantDesc.initialData = ring.data();
        constants = gfx::rhiCreateBuffer(device, constantDesc);

        gfx::rhiFrameBufferLoad(cmd, frameBuffer);
        const float viewport[6] = {0, 0, 64, 64, 0, 1};
        gfx::rhiSetViewport(cmd, viewport);
        return true;
    }

    // The centre pixel after drawing range 37 once: both binding schemes must give the same colour.
    std::uint64_t centrePixel() {
        gfx::rhiFrameBufferStore(cmd, frameBuffer);
        const gfx::RHITextureMapping map = gfx::rhiTextureMap(cmd, target, gfx::ERHIMapAccess::Read);
        std::uint32_t pixel = 0;
        if (map.data != nullptr) {
            std::memcpy(&pixel, static_cast<const std::uint8_t*>(map.data) + 32 * map.rowPitch + 32 * 4, 4);
        }
        gfx::rhiTextureUnmap(cmd, target);
        gfx::rhiFrameBufferLoad(cmd, frameBuffer);
        return pixel;
    }

    ~Scene() {
        if (device == nullptr) {
            return;
        }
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
// samplers, stencil reference, draw. Each draw of range r binds the ring from r's offset (a moving range)
// or binds the whole ring and draws r's vertices (a fixed binding).
// On llvmpipe a moving range makes the driver copy its whole fragment state (about 33 KB) for every draw,
// and a fixed binding does not: the gap left once the OpenGL device keeps the driver's memory mapped.
void drawRanges(benchmark::State& state, bool movingRange) {
    Scene scene;
    if (!(movingRange ? scene.open() : scene.open(kRingVS, kRingPS))) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const std::uint64_t offset = 0;
    const std::uint64_t stride = 8;
    const auto drawRange = [&](std::uint32_t r) {
        const gfx::RHIBufferRange range{r * kRhiBenchRangeBytes, kRhiBenchRangeBytes};
        gfx::rhiSetRenderPipelineState(scene.cmd, scene.state);
        gfx::rhiSetIndexBuffer(scene.cmd, nullptr);
        gfx::rhiSetVertexBuffers(scene.cmd, &scene.vertices, &offset, &stride, 1);
        gfx::rhiShaderSetBufferResources(scene.cmd, gfx::kRHIStagePixel, 0, &scene.constants, 1,
                                         movingRange ? &range : nullptr);
        gfx::rhiShaderSetTextureSamplers(scene.cmd, gfx::kRHIStagePixel, nullptr, 0);
        gfx::rhiShaderSetTextureResources(scene.cmd, gfx::kRHIStagePixel, nullptr, 0);
        gfx::rhiSetStencilReference(scene.cmd, 0);
        gfx::rhiDraw(scene.cmd, movingRange ? 0 : r * 3, 3, 1);
    };
    std::uint32_t draw = 0;
    for (auto _ : state) {
        drawRange(draw++ % kRhiBenchRanges);
    }
    drawRange(37);
    const std::uint64_t pixel = scene.centrePixel();
    bench_support::checkSameResult(state, "rhi draw of range 37", pixel);
    char label[32];
    std::snprintf(label, sizeof label, "range 37 pixel %08llx", static_cast<unsigned long long>(pixel));
    state.SetLabel(label);
    state.SetItemsProcessed(state.iterations());
}

void BM_DrawCallBinding(benchmark::State& state) {
    drawRanges(state, true);
}
BENCHMARK(BM_DrawCallBinding);

void BM_DrawRingOffset(benchmark::State& state) {
    drawRanges(state, false);
}
BENCHMARK(BM_DrawRingOffset);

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
    for (auto _ : state) {
        gfx::rhiDraw(scene.cmd, 0, 3, 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawOnly);

// A small triangle in the middle of the target from the vertex index alone; kPS colours it from the draw's
// constants in the pixel stage's first constant slot.
const char* const kRsBenchVS = R"(#version 450
void main() {
    const vec2 corners[3] = vec2[3](vec2(-0.1, -0.1), vec2(0.1, -0.1), vec2(0.0, 0.1));
    gl_Position = vec4(corners[gl_VertexID % 3], 0.0, 1.0);
}
)";

constexpr std::uint32_t kRsBenchDraws = 256;
constexpr std::uint32_t kRsBenchSize = 64;

// The colour of draw i: every draw differs from the one before, so the driver sees new constants each time.
void rsBenchColor(std::uint32_t i, float color[4]) {
    color[0] = float(i % 251) / 250.0f;
    color[1] = float((i * 7) % 253) / 252.0f;
    color[2] = float(i % 5) / 4.0f;
    color[3] = 1.0f;
}

// A render system on the headless OpenGL device with one shader, a render target and its framebuffer.
struct RenderSystemScene {
    bool open() {
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = "/nonexistent-shader-folder";
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        if (rs == nullptr) {
            return false;
        }
        testing_support::shlb::Shader shader = testing_support::shlb::simpleShader("bench/draw-color");
        shader.programs = {kRsBenchVS, kPS};
        testing_support::shlb::Bytes record = testing_support::shlb::shaderRecord(shader);
        // The record's first (only) variant writes all four channels of its target.
        constexpr std::size_t kWriteMaskAt = 36 + 372;
        testing_support::shlb::putAt(record, kWriteMaskAt, std::uint32_t(7));

        gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
        this->shader = gfx::rsCreateShader(resources, record.data());
        gfx::ImageDescriptor image;
        image.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
        image.desc.width = kRsBenchSize;
        image.desc.height = kRsBenchSize;
        image.desc.usage = gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget;
        target = gfx::rsCreateImage(resources, image, nullptr, 0);
        gfx::FrameBufferDescription fb;
        fb.colorAttachmentCount = 1;
        fb.colorAttachments[0].image = target;
        frameBuffer = gfx::rsCreateFrameBuffer(resources, fb);
        return gfx::rsCommitResourceContext(resources);
    }

    // One frame of kRsBenchDraws draws, each with its own constant block or all sharing the last draw's.
    void drawFrame(bool ownConstants) const {
        gfx::RenderContext* ctx = gfx::rsAcquireRenderContext();
        const float viewport[6] = {0, 0, float(kRsBenchSize), float(kRsBenchSize), 0, 1};
        ctx->addPassBegin(0, frameBuffer, viewport);
        float color[4];
        rsBenchColor(kRsBenchDraws - 1, color);
        const gfx::ConstantReference shared = gfx::rsWriteConstantData(ctx, color, sizeof(color));
        for (std::uint32_t i = 0; i < kRsBenchDraws; ++i) {
            gfx::DrawCall draw;
            draw.shader = shader;
            draw.elementCount = 3;
            if (ownConstants) {
                rsBenchColor(i, color);
                draw.constants[0] = gfx::rsWriteConstantData(ctx, color, sizeof(color));
            } else {
                draw.constants[0] = shared;
            }
            (void)ctx->addDrawCall({}, draw, 0.0f);
        }
        ctx->addPassEnd(0xFFFFFFFFFFFFFFFFull, frameBuffer);
        (void)gfx::rsSubmitRenderContext(ctx, gfx::rsNextSubmitKey(0));
        gfx::rsExecute();
    }

    std::uint32_t centrePixel() const {
        gfx::ImageMapData data;
        gfx::ImageMapping* mapping = gfx::rsMapImage(target, &data);
        std::uint32_t pixel = 0;
        if (mapping != nullptr) {
            std::memcpy(&pixel,
                        static_cast<const std::uint8_t*>(data.data) + kRsBenchSize / 2 * data.rowPitch +
                            kRsBenchSize / 2 * 4,
                        4);
            gfx::rsUnmapImage(mapping);
        }
        return pixel;
    }

    ~RenderSystemScene() {
        if (rs == nullptr) {
            return;
        }
        const gfx::ResourceHandle handles[3] = {frameBuffer, target, shader};
        (void)gfx::rsDestroyResources(3, handles);
        gfx::rsExecute();
        gfx::rsDestroyRenderSystem(rs);
    }

    gfx::RenderSystem* rs = nullptr;
    gfx::ResourceHandle shader;
    gfx::ResourceHandle target;
    gfx::ResourceHandle frameBuffer;
};

// Recording, executing and handing to the driver a frame of draws through the render system; items are
// draws, so the time per item is the cost of one draw.
void drawRenderSystemFrames(benchmark::State& state, bool ownConstants) {
    RenderSystemScene scene;
    if (!scene.open()) {
        state.SkipWithError("no OpenGL render system");
        return;
    }
    for (auto _ : state) {
        scene.drawFrame(ownConstants);
    }
    const std::uint32_t pixel = scene.centrePixel();
    bench_support::checkSameResult(state, "render system frame centre", pixel);
    char label[32];
    std::snprintf(label, sizeof label, "centre pixel %08x", pixel);
    state.SetLabel(label);
    state.SetItemsProcessed(state.iterations() * kRsBenchDraws);
}

void BM_RenderSystemDrawChangingConstants(benchmark::State& state) {
    drawRenderSystemFrames(state, true);
}
BENCHMARK(BM_RenderSystemDrawChangingConstants)->Unit(benchmark::kMicrosecond);

void BM_RenderSystemDrawSharedConstants(benchmark::State& state) {
    drawRenderSystemFrames(state, false);
}
BENCHMARK(BM_RenderSystemDrawSharedConstants)->Unit(benchmark::kMicrosecond);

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
        if (changing) {
            reference ^= 1;
        }
        gfx::rhiSetStencilReference(scene.cmd, reference);
    }
    state.SetLabel(changing ? "changing" : "repeated");
}
BENCHMARK(BM_StencilReference)->Arg(0)->Arg(1);

} // namespace
