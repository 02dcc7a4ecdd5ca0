#include "support/rhi_fixture.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

const char* const kColorVS = R"(#version 450
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 vColor;
void main() {
    vColor = inColor;
    gl_Position = vec4(inPosition, 0.0, 1.0);
}
)";

const char* const kColorPS = R"(#version 450
layout(location = 0) in vec4 vColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vColor; }
)";

const char* const kTexturedVS = R"(#version 450
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 0) out vec2 vUV;
void main() {
    vUV = inUV;
    gl_Position = vec4(inPosition, 0.0, 1.0);
}
)";

const char* const kTexturedPS = R"(#version 450
layout(binding = 16) uniform sampler2D tex;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(tex, vUV); }
)";

gfx::RHIRenderStates opaqueStates() {
    gfx::RHIRenderStates states{};
    states.blend.srcColor = gfx::ERHIBlendFactor::One;
    states.blend.srcAlpha = gfx::ERHIBlendFactor::One;
    states.depth.compare = gfx::ERHICompareFunc::Always;
    states.stencil.readMask = 0xFF;
    states.stencil.writeMask = 0xFF;
    return states;
}

gfx::RHIRenderPipelineState* createPipeline(gfx::RHIDevice* device, const char* vs, const char* ps,
                                            const gfx::RHIVertexAttribute* attributes, std::uint32_t count,
                                            const PipelineOptions& options) {
    gfx::RHIRenderPipelineStateDesc desc;
    desc.attributes = attributes;
    desc.attributeCount = count;
    desc.states = options.states;
    desc.vertexShader.code = vs;
    desc.vertexShader.codeSize = std::uint32_t(std::strlen(vs));
    desc.pixelShader.code = ps;
    desc.pixelShader.codeSize = std::uint32_t(std::strlen(ps));
    desc.topology = options.topology;
    desc.renderTargets[0].writeMask = options.writeMask;
    return gfx::rhiCreateRenderPipelineState(device, desc);
}

gfx::RHITexture* createTexture2D(gfx::RHIDevice* device, gfx::ERHIFormat format, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t usage, const void* pixels,
                                 std::uint32_t rowPitch) {
    gfx::RHITextureDesc desc;
    desc.type = gfx::ERHITextureType::Texture2D;
    desc.format = format;
    desc.usage = usage;
    desc.width = width;
    desc.height = height;
    gfx::RHISubresourceData data;
    data.data = pixels;
    data.rowPitch = rowPitch;
    data.slicePitch = std::uint64_t(rowPitch) * height;
    return gfx::rhiCreateTexture(device, desc, pixels != nullptr ? &data : nullptr,
                                 pixels != nullptr ? 1 : 0);
}

gfx::RHIBuffer* createBuffer(gfx::RHIDevice* device, gfx::ERHIBufferKind kind, const void* data,
                             std::uint64_t size, std::uint64_t stride) {
    gfx::RHIBufferDesc desc;
    desc.kind = kind;
    desc.sizeInBytes = size;
    desc.stride = stride;
    desc.initialData = data;
    return gfx::rhiCreateBuffer(device, desc);
}

gfx::RHIFrameBuffer* createFrameBuffer(gfx::RHIDevice* device, gfx::RHITexture* color,
                                       std::initializer_list<float> clear, std::uint32_t loadAction,
                                       gfx::RHITexture* depth) {
    gfx::RHIFrameBufferDesc desc;
    desc.colorAttachmentCount = 1;
    desc.colorAttachments[0].texture = color;
    desc.colorAttachments[0].loadAction = loadAction;
    std::copy(clear.begin(), clear.end(), desc.colorAttachments[0].clear.color);
    if (depth != nullptr) {
        desc.depthAttachment.texture = depth;
        desc.depthAttachment.loadAction = gfx::kRHILoadActionClear;
        desc.depthAttachment.clear.depthStencil.depth = 1.0f;
    }
    return gfx::rhiCreateFrameBuffer(device, desc);
}

void beginPass(gfx::RHICommandBuffer* cmd, gfx::RHIFrameBuffer* frameBuffer, std::uint32_t width,
               std::uint32_t height) {
    gfx::rhiShaderSetTextureResources(cmd, gfx::kRHIStageVertex, nullptr, 0);
    gfx::rhiShaderSetTextureResources(cmd, gfx::kRHIStagePixel, nullptr, 0);
    gfx::rhiFrameBufferLoad(cmd, frameBuffer);
    const float viewport[6] = {0, 0, float(width), float(height), 0, 1};
    gfx::rhiSetViewport(cmd, viewport);
    gfx::rhiSetScissor(cmd, 0, 0, width, height);
}

std::vector<std::uint8_t> readTexture(gfx::RHICommandBuffer* cmd, gfx::RHITexture* texture) {
    const gfx::RHITextureMapping mapping = gfx::rhiTextureMap(cmd, texture, gfx::ERHIMapAccess::Read);
    std::vector<std::uint8_t> bytes(std::size_t(mapping.depthPitch));
    std::memcpy(bytes.data(), mapping.data, bytes.size());
    gfx::rhiTextureUnmap(cmd, texture);
    return bytes;
}

std::uint32_t pixelAt(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                      std::uint32_t y) {
    std::uint32_t value;
    std::memcpy(&value, rgba.data() + (std::size_t(y) * width + x) * 4, 4);
    return value;
}

const gfx::RHIVertexAttribute* colorVertexLayout() {
    static const gfx::RHIVertexAttribute kLayout[] = {
        {"POSITION", 0, gfx::ERHIFormat::RG32_FLOAT, 0, gfx::kRHIAppendAlignedElement},
        {"COLOR", 0, gfx::ERHIFormat::RGBA32_FLOAT, 0, gfx::kRHIAppendAlignedElement},
    };
    return kLayout;
}

gfx::RHIRenderPipelineState* createColorPipeline(gfx::RHIDevice* device, const PipelineOptions& options) {
    return createPipeline(device, kColorVS, kColorPS, colorVertexLayout(), 2, options);
}

void drawColorTriangles(gfx::RHICommandBuffer* cmd, gfx::RHIDevice* device,
                        gfx::RHIRenderPipelineState* state, const std::vector<ColorVertex>& vertices) {
    gfx::RHIBuffer* buffer = createBuffer(device, gfx::ERHIBufferKind::Vertex, vertices.data(),
                                          vertices.size() * sizeof(ColorVertex), sizeof(ColorVertex));
    const std::uint64_t offset = 0;
    const std::uint64_t stride = sizeof(ColorVertex);
    gfx::rhiSetRenderPipelineState(cmd, state);
    gfx::rhiSetVertexBuffers(cmd, &buffer, &offset, &stride, 1);
    gfx::rhiDraw(cmd, 0, std::uint32_t(vertices.size()), 1);
    gfx::rhiDestroyBuffer(buffer);
}

} // namespace testing_support
