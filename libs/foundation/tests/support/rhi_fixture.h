#pragma once

// Helpers for tests that draw through the RHI: render targets, pipelines from GLSL text, and reading pixels
// back.

#include "gfx/rhi/rhi.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testing_support {

// A vertex shader that passes position (location 0, vec2) and colour (location 1, vec4) on, and a pixel
// shader that writes the colour.
extern const char* const kColorVS;
extern const char* const kColorPS;
// Position (location 0, vec2) and texture coordinate (location 1, vec2); samples unit 16 (pixel slot 0).
extern const char* const kTexturedVS;
extern const char* const kTexturedPS;

// Opaque drawing: no blending, culling, depth or stencil.
gfx::RHIRenderStates opaqueStates();

struct PipelineOptions {
    gfx::RHIRenderStates states = opaqueStates();
    gfx::ERHIPrimitiveTopology topology = gfx::ERHIPrimitiveTopology::TriangleList;
    std::uint32_t writeMask = 7;
};

gfx::RHIRenderPipelineState* createPipeline(gfx::RHIDevice* device, const char* vs, const char* ps,
                                            const gfx::RHIVertexAttribute* attributes, std::uint32_t count,
                                            const PipelineOptions& options = {});

gfx::RHITexture* createTexture2D(gfx::RHIDevice* device, gfx::ERHIFormat format, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t usage, const void* pixels = nullptr,
                                 std::uint32_t rowPitch = 0);

gfx::RHIBuffer* createBuffer(gfx::RHIDevice* device, gfx::ERHIBufferKind kind, const void* data,
                             std::uint64_t size, std::uint64_t stride);

// A framebuffer over one colour texture whose pass begins by clearing to `clear`.
gfx::RHIFrameBuffer* createFrameBuffer(gfx::RHIDevice* device, gfx::RHITexture* color,
                                       std::initializer_list<float> clear = {0, 0, 0, 1},
                                       std::uint32_t loadAction = gfx::kRHILoadActionClear,
                                       gfx::RHITexture* depth = nullptr);

// Begins a pass with a viewport and scissor over the whole target, like the render system.
void beginPass(gfx::RHICommandBuffer* cmd, gfx::RHIFrameBuffer* frameBuffer, std::uint32_t width,
               std::uint32_t height);

// Mip 0 of a 2D texture, row after row (tightly packed), through a Read mapping.
std::vector<std::uint8_t> readTexture(gfx::RHICommandBuffer* cmd, gfx::RHITexture* texture);

// An RGBA8 pixel of tightly packed rows, as 0xAABBGGRR.
std::uint32_t pixelAt(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                      std::uint32_t y);

struct ColorVertex {
    float x, y;
    float r, g, b, a;
};

// Attributes of ColorVertex (two).
const gfx::RHIVertexAttribute* colorVertexLayout();
// A pipeline over ColorVertex with kColorVS and kColorPS.
gfx::RHIRenderPipelineState* createColorPipeline(gfx::RHIDevice* device, const PipelineOptions& options = {});

// Draws triangles of ColorVertex through a temporary vertex buffer.
void drawColorTriangles(gfx::RHICommandBuffer* cmd, gfx::RHIDevice* device,
                        gfx::RHIRenderPipelineState* state, const std::vector<ColorVertex>& vertices);

} // namespace testing_support
