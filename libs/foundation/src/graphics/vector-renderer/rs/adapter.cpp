#include "vg_rs/adapter.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"
#include "graphics/vector-renderer/rs/adapter_state.h"
#include "utils/assert.h"
#include "vg/allocator.h"
#include "vg/vg.h"

#include <cstring>
#include <string>

namespace vg_rs {

namespace {

struct UniformSlot {
    const char* name;
    std::uint32_t firstFloat;
    std::uint32_t floatsPerRow;
    std::uint32_t rows;
    bool sampler;
};

// A uniform handle is its 1-based position here; each row takes 16 bytes of the block.
constexpr UniformSlot kUniforms[] = {
    {"u_modelViewProj", 0, 4, 4, false},
    {"u_paintMat", 16, 3, 3, false},
    {"u_extentRadiusFeather", 28, 4, 1, false},
    {"u_innerCol", 32, 4, 1, false},
    {"u_outerCol", 36, 4, 1, false},
    {"s_tex", 0, 0, 0, true},
};
constexpr std::uint16_t kInnerColUniform = 4;

// Bytes per vertex of the three streams of a vertex buffer, in buffer order.
constexpr std::uint32_t kStreamBytes[3] = {8, 4, 4};
constexpr std::uint32_t kVertexBytes = 16;

// Library names of the five programs, by vertex-stage name. Shader ids keep 16 characters, so the names
// are short enough to stay distinct.
struct ProgramName {
    const char* stage;
    const char* library;
};
constexpr ProgramName kPrograms[] = {
    {"vs_textured", "vg/textured"},     {"vs_color_gradient", "vg/gradient"},
    {"vs_image_pattern", "vg/pattern"}, {"vs_stencil", "vg/stencil"},
    {"vs_solid", "vg/solid"},
};

void flush() {
    AdapterContext& c = adapter();
    if (c.frame.resources != nullptr) {
        KV_CHECK(gfx::rsCommitResourceContext(c.frame.resources));
        c.frame.resources = nullptr;
    }
    if (c.frame.render != nullptr) {
        KV_CHECK(gfx::rsSubmitRenderContext(c.frame.render, c.frame.submitKey));
        c.frame.render = nullptr;
    }
    if (!c.pendingDestroy.empty()) {
        KV_CHECK(gfx::rsDestroyResources(static_cast<std::uint32_t>(c.pendingDestroy.size()),
                                         c.pendingDestroy.data()));
        c.pendingDestroy.clear();
    }
    c.frame.resources = gfx::rsAcquireResourceContext();
}

void acquireFrameContexts() {
    AdapterContext& c = adapter();
    if (c.frame.resources != nullptr) {
        KV_CHECK(gfx::rsCommitResourceContext(c.frame.resources));
    }
    c.frame.render = gfx::rsAcquireRenderContext();
    c.frame.submitKey = gfx::rsNextSubmitKey(256);
    c.frame.resources = gfx::rsAcquireResourceContext();
    KV_CHECK_MSG(c.frame.render != nullptr && c.frame.resources != nullptr, "no render or resource context");
}

MappedBuffer& vertexRecord(std::uint16_t handle) {
    AdapterContext& c = adapter();
    const std::uint32_t record = (handle - 1u) / 3u;
    KV_CHECK_MSG(handle != 0 && record < c.vertexBuffers.size(), "false");
    return c.vertexBuffers[record];
}

} // namespace

AdapterContext& adapter() {
    static AdapterContext context;
    return context;
}

vg::AllocatorI* getAllocator() {
    return vg::defaultAllocator();
}

Renderer* createRenderer() {
    return new Renderer();
}

void destroyRenderer(Renderer* renderer) {
    delete renderer;
}

void initialize(Renderer* renderer) {
    acquireFrameContexts();
    vg::ContextConfig config;
    config.m_MaxGradients = 1024;
    config.m_MaxImagePatterns = 1024;
    config.m_MaxFonts = 64;
    config.m_MaxImages = 1024;
    renderer->context = vg::createContext(0, getAllocator(), &config);
    flush();
}

void shutdown(Renderer* renderer) {
    if (renderer->context != nullptr) {
        vg::destroyContext(renderer->context);
        renderer->context = nullptr;
    }
    AdapterContext& c = adapter();
    destroyBuffers();
    for (ImageDescriptor& d : c.images) {
        if (d.state == ImageDescriptor::S_VGBuffer) {
            c.pendingDestroy.push_back(d.image);
        }
        if (d.state != ImageDescriptor::S_Free && d.descriptor.valid()) {
            c.pendingDestroy.push_back(d.descriptor);
        }
    }
    c.images.clear();
    for (gfx::ResourceHandle s : {c.linearSampler, c.nearestSampler}) {
        if (s.valid()) {
            c.pendingDestroy.push_back(s);
        }
    }
    c.linearSampler = c.nearestSampler = gfx::RENDER_RESOURCE_INVALID;
    c.shaders.clear();
    flush();
    if (c.frame.resources != nullptr) {
        gfx::rsDiscardResourceContext(c.frame.resources);
        c.frame.resources = nullptr;
    }
    c.draw = DrawState{};
}

void beginFrame(Renderer* renderer, float devicePixelRatio) {
    acquireFrameContexts();
    if (renderer != nullptr && renderer->context != nullptr) {
        vg::beginFrame(renderer->context, 0, 0, devicePixelRatio);
    }
}

void endFrame(Renderer* renderer) {
    if (renderer != nullptr && renderer->context != nullptr) {
        vg::endFrame(renderer->context);
    }
    flush();
}

void flushResources() {
    AdapterContext& c = adapter();
    if (c.frame.resources != nullptr) {
        KV_CHECK(gfx::rsCommitResourceContext(c.frame.resources));
        c.frame.resources = gfx::rsAcquireResourceContext();
    }
}

void beginPass(Renderer* renderer, gfx::ResourceHandle frameBuffer, std::uint16_t width, std::uint16_t height,
               float devicePixelRatio, const std::uint32_t* clearColor, bool keepContents) {
    AdapterContext& c = adapter();
    c.passFrameBuffer = frameBuffer;
    c.passRatio = devicePixelRatio;
    vg::ViewportRect viewport;
    viewport.w = width;
    viewport.h = height;
    const auto canvasW = static_cast<std::uint16_t>(static_cast<float>(width) / devicePixelRatio);
    const auto canvasH = static_cast<std::uint16_t>(static_cast<float>(height) / devicePixelRatio);
    vg::beginPass(renderer->context, frameBuffer.id, viewport, canvasW, canvasH, devicePixelRatio,
                  keepContents ? nullptr : clearColor);
}

void endPass(Renderer* renderer) {
    vg::endPass(renderer->context, adapter().passFrameBuffer.id);
}

void setDevicePixelRatio(Renderer* renderer, float ratio) {
    vg::setDevicePixelRatio(renderer->context, ratio);
}

std::uint16_t createVertexStream(std::uint32_t numVertices, const VertexLayout& layout) {
    AdapterContext& c = adapter();
    if ((layout.attribMask & 1u) != 0) {
        gfx::BufferDescriptor desc;
        desc.type = 0;
        desc.sizeInBytes = static_cast<std::uint64_t>(numVertices) * kVertexBytes;
        desc.debugName = "vg_ext: VertexBuffer";
        MappedBuffer buffer;
        buffer.type = MappedBuffer::Vertex;
        buffer.handle = gfx::rsCreateBuffer(c.frame.resources, desc);
        buffer.numSubBuffers = 3;
        std::uint32_t offset = 0;
        for (int k = 0; k < 3; ++k) {
            buffer.offset[k] = offset;
            buffer.size[k] = numVertices * kStreamBytes[k];
            offset += buffer.size[k];
        }
        buffer.totalSize = offset;
        std::size_t record = 0;
        while (record < c.vertexBuffers.size() && c.vertexBuffers[record].handle.valid()) {
            ++record;
        }
        if (record == c.vertexBuffers.size()) {
            c.vertexBuffers.push_back(buffer);
        } else {
            KV_CHECK_MSG(c.vertexBuffers[record].type != MappedBuffer::Index,
                         "buf.type == MappedBuffer::Invalid");
            c.vertexBuffers[record] = buffer;
        }
        c.lastVertexRecord = static_cast<std::uint32_t>(record);
        return static_cast<std::uint16_t>(3 * record + 1);
    }
    const std::uint32_t stream = (layout.attribMask & 2u) != 0 ? 1 : 2;
    KV_CHECK_MSG(!c.vertexBuffers.empty() && c.lastVertexRecord < c.vertexBuffers.size(),
                 "c->vertexBuffer.size() > 0 && bufIdx < numVtxBuffers");
    const MappedBuffer& current = c.vertexBuffers[c.lastVertexRecord];
    KV_CHECK_MSG(current.type == MappedBuffer::Vertex && current.buffers[0] == nullptr,
                 "current.type == MappedBuffer::Vertex && current.buffers[0] == NULL");
    return static_cast<std::uint16_t>(3 * c.lastVertexRecord + stream + 1);
}

std::uint16_t createIndexBuffer(std::uint32_t numIndices) {
    AdapterContext& c = adapter();
    gfx::BufferDescriptor desc;
    desc.type = 1;
    desc.stride = 2;
    desc.sizeInBytes = static_cast<std::uint64_t>(numIndices) * 2;
    desc.debugName = "vg_ext: IndexBuffer";
    MappedBuffer buffer;
    buffer.type = MappedBuffer::Index;
    buffer.handle = gfx::rsCreateBuffer(c.frame.resources, desc);
    buffer.numSubBuffers = 1;
    buffer.totalSize = numIndices * 2;
    std::size_t record = 0;
    while (record < c.indexBuffers.size() && c.indexBuffers[record].handle.valid()) {
        ++record;
    }
    if (record == c.indexBuffers.size()) {
        c.indexBuffers.push_back(buffer);
    } else {
        c.indexBuffers[record] = buffer;
    }
    return static_cast<std::uint16_t>(record + 1);
}

void* mapVertexStream(std::uint16_t handle) {
    MappedBuffer& b = vertexRecord(handle);
    const std::uint32_t k = (handle - 1u) % 3u;
    KV_CHECK_MSG(b.buffers[k] == nullptr, "buffer not mapped twice");
    b.buffers[k] =
        gfx::rsUpdateBuffer(adapter().frame.resources, b.handle, b.offset[k], b.size[k], &b.updates[k]);
    KV_CHECK_MSG(b.buffers[k] != nullptr, "buffer.buffers[subIdx]");
    return b.buffers[k];
}

void* mapIndexBuffer(std::uint16_t handle, std::uint32_t size) {
    AdapterContext& c = adapter();
    if (handle == 0 || handle > c.indexBuffers.size()) {
        return nullptr;
    }
    MappedBuffer& b = c.indexBuffers[handle - 1u];
    KV_CHECK_MSG(b.buffers[0] == nullptr && b.type == MappedBuffer::Index,
                 "!b.buffers[0] && b.type == MappedBuffer::Index");
    const std::uint32_t bytes = size == 0 ? b.totalSize : size;
    KV_CHECK_MSG(bytes <= b.totalSize, "b.offset[0] + _size <= b.size");
    b.offset[0] = 0;
    b.size[0] = bytes;
    b.buffers[0] = gfx::rsUpdateBuffer(c.frame.resources, b.handle, 0, bytes, &b.updates[0]);
    return b.buffers[0];
}

void commitVertexStream(std::uint16_t handle, std::uint32_t bytesWritten) {
    AdapterContext& c = adapter();
    const std::uint32_t record = (handle - 1u) / 3u;
    if (handle == 0 || record >= c.vertexBuffers.size()) {
        return;
    }
    MappedBuffer& b = c.vertexBuffers[record];
    const std::uint32_t k = (handle - 1u) % 3u;
    if (b.updates[k] != nullptr) {
        b.updates[k]->set(b.offset[k], bytesWritten);
    }
    b.buffers[k] = nullptr;
    b.updates[k] = nullptr;
}

void commitIndexBuffer(std::uint16_t handle, std::uint32_t bytesWritten) {
    AdapterContext& c = adapter();
    if (handle == 0 || handle > c.indexBuffers.size()) {
        return;
    }
    MappedBuffer& b = c.indexBuffers[handle - 1u];
    if (b.updates[0] != nullptr) {
        b.updates[0]->set(0, bytesWritten);
    }
    b.buffers[0] = nullptr;
    b.updates[0] = nullptr;
    b.offset[0] = 0;
}

void destroyBuffers() {
    AdapterContext& c = adapter();
    for (const MappedBuffer& b : c.vertexBuffers) {
        if (b.handle.valid()) {
            c.pendingDestroy.push_back(b.handle);
        }
    }
    for (const MappedBuffer& b : c.indexBuffers) {
        if (b.handle.valid()) {
            c.pendingDestroy.push_back(b.handle);
        }
    }
    c.vertexBuffers.clear();
    c.indexBuffers.clear();
}

std::uint16_t createShader(const char* name) {
    if (std::strncmp(name, "vs_", 3) != 0) {
        return 0;
    }
    const char* library = nullptr;
    for (const ProgramName& p : kPrograms) {
        if (std::strcmp(p.stage, name) == 0) {
            library = p.library;
        }
    }
    KV_CHECK_MSG(library != nullptr, "unknown vector renderer program %s", name);
    const gfx::ResourceHandle shader = gfx::rsFindShaderByID(gfx::makeShaderID(library));
    KV_CHECK_MSG(shader.valid(), "shader");
    AdapterContext& c = adapter();
    c.shaders.push_back(shader);
    return static_cast<std::uint16_t>(c.shaders.size());
}

std::uint16_t createProgram(std::uint16_t vertexShader, std::uint16_t fragmentShader) {
    KV_CHECK_MSG(fragmentShader == 0 && vertexShader > 0, "_fsh.idx == 0 && _vsh.idx > 0");
    return vertexShader;
}

std::uint16_t findUniform(const char* name) {
    AdapterContext& c = adapter();
    std::uint16_t handle = 0;
    for (std::uint16_t i = 0; i < 6; ++i) {
        if (std::strcmp(kUniforms[i].name, name) == 0) {
            handle = static_cast<std::uint16_t>(i + 1);
        }
    }
    KV_CHECK_MSG(handle != 0, "handle.idx != 0");
    if (kUniforms[handle - 1].sampler) {
        KV_CHECK_MSG(!c.linearSampler.valid(), "c->linearSampler.id == gfx::RENDER_RESOURCE_INVALID");
        KV_CHECK_MSG(!c.nearestSampler.valid(), "c->nearestSampler.id == gfx::RENDER_RESOURCE_INVALID");
        gfx::RHISamplerDesc linear;
        linear.minFilter = gfx::ERHIFilter::Linear;
        linear.magFilter = gfx::ERHIFilter::Linear;
        linear.borderColor = static_cast<gfx::ERHIBorderColor>(0);
        gfx::RHISamplerDesc nearest = linear;
        nearest.minFilter = gfx::ERHIFilter::Point;
        nearest.magFilter = gfx::ERHIFilter::Point;
        c.linearSampler = gfx::rsCreateSampler(c.frame.resources, linear);
        c.nearestSampler = gfx::rsCreateSampler(c.frame.resources, nearest);
    }
    return handle;
}

void setUniform(std::uint16_t handle, const float* values, std::uint32_t count) {
    if (handle == 0) {
        return;
    }
    KV_CHECK_MSG(handle <= 6 && !kUniforms[handle - 1].sampler, "false");
    KV_CHECK_MSG(count == 1, "1 == _num");
    const UniformSlot& u = kUniforms[handle - 1];
    float* block = adapter().uniforms;
    for (std::uint32_t row = 0; row < u.rows; ++row) {
        std::memcpy(block + u.firstFloat + row * 4, values + row * u.floatsPerRow,
                    u.floatsPerRow * sizeof(float));
    }
}

void setViewTransform(std::uint16_t, const float* view, const float* proj) {
    float m[16];
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += proj[k * 4 + row] * view[col * 4 + k];
            }
            m[col * 4 + row] = sum;
        }
    }
    setUniform(1, m, 1);
}

RendererLimits getRendererLimits() {
    return RendererLimits{gfx::rsGetCaps().maxTextureDimension2D};
}

void setVertexRange(std::uint32_t, std::uint16_t handle, std::uint32_t firstVertex,
                    std::uint32_t numVertices) {
    DrawState& d = adapter().draw;
    d.vertexBuffer = handle;
    d.firstVertex = firstVertex;
    d.numVertices = numVertices;
}

void setIndexRange(std::uint16_t handle, std::uint32_t firstIndex, std::uint32_t numIndices) {
    DrawState& d = adapter().draw;
    d.indexBuffer = handle;
    d.firstIndex = firstIndex;
    d.numIndices = numIndices;
}

void setDrawAlpha(float alpha) {
    adapter().draw.alpha = alpha;
}

namespace {
void recordScissor() {
    AdapterContext& c = adapter();
    gfx::RenderStateBlock block;
    const DrawState& d = c.draw;
    block.addScissor(true, d.scissor[0], d.scissor[1], d.scissor[2], d.scissor[3]);
    c.frame.render->addStateBlock(0, block.finish());
}
} // namespace

std::uint16_t setScissor(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
    AdapterContext& c = adapter();
    const std::uint16_t in[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i) {
        const float v = static_cast<float>(in[i]) * c.passRatio;
        c.draw.scissor[i] = v >= 65535.0f ? 0xffff : static_cast<std::uint16_t>(v);
    }
    ++c.draw.scissorID;
    recordScissor();
    return c.draw.scissorID;
}

void reuseScissor(std::uint16_t id) {
    if (id == 0xffff) {
        return;
    }
    KV_CHECK_MSG(id == adapter().draw.scissorID, "_cache == scissor.id");
    recordScissor();
}

void setTexture(std::uint16_t textureIdx, std::uint32_t samplerKind) {
    adapter().draw.image = textureIdx;
    if (samplerKind != kSamplerOfImage) {
        // Rebinding replaces the entry's descriptor; the one that earlier draws of the frame bound stays
        // alive until the frame was submitted.
        setTextureFilter(textureIdx, samplerKind);
    }
}

void setBlendState(std::uint64_t state) {
    KV_CHECK_MSG(state == 0 || state == kBlendAlpha, "blend state");
}

void setStencil(std::uint32_t front, std::uint32_t back) {
    DrawState& d = adapter().draw;
    KV_CHECK_MSG(back == 0, "no back-face stencil");
    if (front == 0) {
        d.stencilMode = StencilMode::None;
        return;
    }
    d.stencilRef = front & 0xffu;
    const std::uint32_t ops = (front >> 20) & 0xffu;
    const std::uint32_t fail = front >> 28;
    const std::uint32_t test = (front >> 16) & 0xfu;
    if (ops == 0x22 && fail == 0x2) {
        KV_CHECK_MSG(test == 0x8, "test must be always");
        d.stencilMode = StencilMode::Replace;
    } else if (ops == 0x11 && fail == 0x1) {
        KV_CHECK_MSG(test == 0x3 || test == 0x6, "test must be equal or not-equal");
        d.stencilMode = test == 0x3 ? StencilMode::Equal : StencilMode::NotEqual;
    } else {
        KV_FAIL("false");
    }
}

void submit(std::uint16_t, std::uint16_t program) {
    AdapterContext& c = adapter();
    DrawState& d = c.draw;
    KV_CHECK_MSG(program >= 1 && program <= c.shaders.size(), "program");
    KV_CHECK_MSG(d.indexBuffer > 0, "idx.idx > 0");
    const MappedBuffer& ib = c.indexBuffers[d.indexBuffer - 1u];
    KV_CHECK_MSG(ib.handle.valid() && ib.type == MappedBuffer::Index,
                 "idxBuf.handle && idxBuf.type == MappedBuffer::Index");
    const MappedBuffer& vb = vertexRecord(d.vertexBuffer);
    KV_CHECK_MSG(vb.handle.valid() && vb.type == MappedBuffer::Vertex,
                 "vtxBuf.handle && vtxBuf.type == MappedBuffer::Vertex");
    gfx::DrawCallCommand cmd;
    gfx::DrawCall& draw = cmd.draw;
    draw.elementCount = d.numIndices;
    draw.firstElement = d.firstIndex;
    draw.shader = c.shaders[program - 1u];
    draw.indexBuffer = ib.handle;
    for (int k = 0; k < 3; ++k) {
        draw.vertexBuffers[k] = vb.handle;
        draw.vertexOffsets[k] = vb.offset[k] + d.firstVertex * kStreamBytes[k];
        draw.vertexStrides[k] = kStreamBytes[k];
    }
    if (d.image != 0) {
        const ImageDescriptor& img = imageSlot(d.image);
        draw.resourceDescriptors[1] = img.descriptor;
        float* inner = c.uniforms + kUniforms[kInnerColUniform - 1].firstFloat;
        inner[0] = img.format == gfx::ERHIFormat::RGBA8_UNORM ? 0.0f : 1.0f;
        inner[1] = img.state == ImageDescriptor::S_RSRenderImage ? 0.0f : 1.0f;
        inner[2] = d.alpha;
    }
    if (d.stencilMode != StencilMode::None) {
        const std::uint32_t variant =
            d.stencilMode == StencilMode::Replace ? 0 : (d.stencilMode == StencilMode::Equal ? 1 : 2);
        draw.instanceCountAndVariant = 1u | variant << 24;
        draw.stencilReference = d.stencilRef;
    }
    draw.constants[1] = gfx::rsWriteConstantData(c.frame.render, c.uniforms, sizeof c.uniforms);
    c.frame.render->addCommand(0, &cmd.header);
    d.image = 0;
    d.alpha = 1.0f;
}

void beginPassCommand(gfx::ResourceHandle frameBuffer, const float viewport[6], const float* clearColor) {
    AdapterContext& c = adapter();
    c.frame.render->addPassBegin(0, frameBuffer, viewport);
    if (clearColor != nullptr) {
        // The clear covers colour, depth and stencil: a stencil left from an earlier frame would otherwise
        // decide which pixels this frame's clipped draws reach.
        c.frame.render->addPassClear(0, frameBuffer,
                                     gfx::kRHIClearColor | gfx::kRHIClearDepth | gfx::kRHIClearStencil,
                                     clearColor, 1.0f, 0);
    }
}

void endPassCommand(gfx::ResourceHandle frameBuffer) {
    adapter().frame.render->addPassEnd(0, frameBuffer);
}

void clearStencilCommand(gfx::ResourceHandle frameBuffer) {
    const float none[4] = {};
    adapter().frame.render->addPassClear(0, frameBuffer, gfx::kRHIClearStencil, none, 1.0f, 0);
}

void queueDestroy(std::uint32_t count, const gfx::ResourceHandle* handles) {
    AdapterContext& c = adapter();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (handles[i].valid()) {
            c.pendingDestroy.push_back(handles[i]);
        }
    }
}

StencilMode pendingStencilMode() {
    return adapter().draw.stencilMode;
}
std::uint32_t pendingStencilReference() {
    return adapter().draw.stencilRef;
}
void lastScissor(std::uint16_t out[4]) {
    std::memcpy(out, adapter().draw.scissor, sizeof adapter().draw.scissor);
}

} // namespace vg_rs
