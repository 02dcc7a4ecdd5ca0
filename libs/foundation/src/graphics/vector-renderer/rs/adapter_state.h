#pragma once

// State of the one adapter of the process (main thread only).

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/rhi/rhi_format.h"
#include "vg_rs/adapter.h"

#include <cstdint>
#include <vector>

namespace vg_rs {

struct MappedBuffer {
    enum Type : std::uint32_t { Invalid = 0, Vertex = 1, Index = 2 };
    std::uint32_t type = Invalid;
    gfx::ResourceHandle handle;
    std::uint32_t numSubBuffers = 0;
    void* buffers[3] = {};
    std::uint32_t offset[3] = {};
    std::uint32_t size[3] = {};
    gfx::BufferUpdate* updates[3] = {};
    std::uint32_t totalSize = 0;
};

struct ImageDescriptor {
    enum State : std::uint16_t { S_Free = 0, S_VGBuffer = 1, S_RSRenderImage = 2 };
    std::uint16_t state = S_Free;
    std::uint16_t flagsCode = 0;
    gfx::ResourceHandle image;
    gfx::ResourceHandle descriptor;
    std::uint32_t samplerKind = 0;
    gfx::ERHIFormat format = gfx::ERHIFormat::RGBA8_UNORM;
    // The vector-context image of a wrapped render-system image; 0xffff otherwise.
    std::uint16_t vgHandle = 0xffff;
    // What the texture holds (textureContent): a new value at every creation and update of its pixels.
    std::uint64_t content = 0;
};

struct DrawState {
    std::uint16_t vertexBuffer = 0;
    std::uint32_t firstVertex = 0;
    std::uint32_t numVertices = 0;
    std::uint16_t indexBuffer = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t numIndices = 0;
    std::uint16_t scissor[4] = {};
    std::uint16_t scissorID = 0;
    std::uint16_t image = 0;
    StencilMode stencilMode = StencilMode::None;
    std::uint32_t stencilRef = 0;
    float alpha = 1.0f;
};

struct FrameContext {
    gfx::RenderContext* render = nullptr;
    gfx::ResourceContext* resources = nullptr;
    std::uint64_t submitKey = 0;
};

struct AdapterContext {
    std::vector<gfx::ResourceHandle> shaders;
    float uniforms[40] = {};
    gfx::ResourceHandle linearSampler;
    gfx::ResourceHandle nearestSampler;
    std::vector<MappedBuffer> vertexBuffers;
    std::vector<MappedBuffer> indexBuffers;
    std::uint32_t lastVertexRecord = 0;
    std::vector<ImageDescriptor> images;
    std::vector<gfx::ResourceHandle> pendingDestroy;
    gfx::ResourceHandle passFrameBuffer;
    float passRatio = 1.0f;
    // The last value given to an image's content.
    std::uint64_t lastContent = 0;
    FrameContext frame;
    DrawState draw;
};

AdapterContext& adapter();
ImageDescriptor& imageSlot(std::uint16_t idx);

} // namespace vg_rs
