#include "graphics/rhi/gl/rhi_gl_objects.h"

#include "utils/assert.h"
#include "utils/profiler.h"

namespace gfx::gl {
namespace {

// Uniform-block bindings and texture units of a stage's slots: the vertex stage has 0 to 15, the pixel stage
// 16 to 31 (one shared set of bindings in this API, two in the render system's model).
constexpr std::uint32_t kSlotsPerStage = 16;

bool stageBase(std::uint32_t stage, std::uint32_t* base) {
    if (stage != kRHIStageVertex && stage != kRHIStagePixel) {
        return false;
    }
    *base = stage * kSlotsPerStage;
    return true;
}

GLenum blendFactor(ERHIBlendFactor factor) {
    static constexpr GLenum kFactors[] = {GL_ZERO,      GL_ONE,
                                          GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                          GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                          GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                          GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
    const auto index = static_cast<std::uint32_t>(factor);
    return index < 10 ? kFactors[index] : GL_ONE;
}

GLenum blendOp(ERHIBlendOp op) {
    return op == ERHIBlendOp::Subtract ? GL_FUNC_SUBTRACT : GL_FUNC_ADD;
}

GLenum compareFunc(ERHICompareFunc func) {
    static constexpr GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    const auto index = static_cast<std::uint32_t>(func);
    return index < 8 ? kFuncs[index] : GL_ALWAYS;
}

GLenum stencilOp(ERHIStencilOp op) {
    static constexpr GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                      GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    const auto index = static_cast<std::uint32_t>(op);
    return index < 8 ? kOps[index] : GL_KEEP;
}

// Hands the bindings to the drawing pipeline state's vertex array once per change of them or of the state.
void applyPendingVertexBindings(GLCommandBuffer* cmd) {
    const GLPipelineState* state = cmd->current;
    if (state == nullptr || !cmd->vertexBindingsPending) {
        return;
    }
    cmd->vertexBindingsPending = false;
    const Api& api = cmd->device->gl;
    for (std::uint32_t i = 0; i < kRHIMaxVertexBuffers; ++i) {
        api.VertexArrayVertexBuffer(state->vertexArray, i, cmd->vertexBuffers[i], cmd->vertexOffsets[i],
                                    cmd->vertexStrides[i]);
    }
    api.VertexArrayElementBuffer(state->vertexArray, cmd->indexBuffer);
}

void applyRasterizer(const Api& api, const RHIRasterizerDesc& rasterizer) {
    if (rasterizer.cullMode == ERHICullMode::None) {
        api.Disable(GL_CULL_FACE);
    } else {
        api.Enable(GL_CULL_FACE);
        api.CullFace(rasterizer.cullMode == ERHICullMode::Front ? GL_FRONT : GL_BACK);
    }
    api.PolygonMode(GL_FRONT_AND_BACK, rasterizer.fillMode == ERHIFillMode::Wireframe ? GL_LINE : GL_FILL);
    if (rasterizer.depthBias != 0 || rasterizer.slopeScaledDepthBias != 0.0f) {
        api.Enable(GL_POLYGON_OFFSET_FILL);
        api.Enable(GL_POLYGON_OFFSET_LINE);
        api.PolygonOffset(rasterizer.slopeScaledDepthBias, float(rasterizer.depthBias));
    } else {
        api.Disable(GL_POLYGON_OFFSET_FILL);
        api.Disable(GL_POLYGON_OFFSET_LINE);
    }
}

void applyBlend(const Api& api, const RHIBlendDesc& blend, std::uint32_t writeMask) {
    // Blending is not independent per target: the first target's settings apply to all.
    if (blend.enable != 0) {
        api.Enable(GL_BLEND);
        api.BlendFuncSeparate(blendFactor(blend.srcColor), blendFactor(blend.destColor),
                              blendFactor(blend.srcAlpha), blendFactor(blend.destAlpha));
        api.BlendEquationSeparate(blendOp(blend.colorOp), blendOp(blend.alphaOp));
    } else {
        api.Disable(GL_BLEND);
    }
    api.BlendColor(1.0f, 1.0f, 1.0f, 1.0f);
    api.ColorMask(writeMask & 1, (writeMask >> 1) & 1, (writeMask >> 2) & 1, (writeMask >> 3) & 1);
}

void applyStencilFunc(const Api& api, const RHIStencilDesc& stencil, std::uint32_t reference) {
    api.StencilFuncSeparate(GL_BACK, compareFunc(stencil.back.compare), GLint(reference), stencil.readMask);
    api.StencilFuncSeparate(GL_FRONT, compareFunc(stencil.front.compare), GLint(reference), stencil.readMask);
}

void applyDepthStencil(const Api& api, const RHIDepthDesc& depth, const RHIStencilDesc& stencil,
                       std::uint32_t reference) {
    if (depth.testEnable != 0) {
        api.Enable(GL_DEPTH_TEST);
        api.DepthFunc(compareFunc(depth.compare));
    } else {
        api.Disable(GL_DEPTH_TEST);
    }
    api.DepthMask(depth.writeEnable != 0 ? GL_TRUE : GL_FALSE);
    if (stencil.enable != 0) {
        api.Enable(GL_STENCIL_TEST);
        applyStencilFunc(api, stencil, reference);
        api.StencilOpSeparate(GL_BACK, stencilOp(stencil.back.failOp), stencilOp(stencil.back.depthFailOp),
                              stencilOp(stencil.back.passOp));
        api.StencilOpSeparate(GL_FRONT, stencilOp(stencil.front.failOp), stencilOp(stencil.front.depthFailOp),
                              stencilOp(stencil.front.passOp));
        api.StencilMaskSeparate(GL_FRONT_AND_BACK, stencil.writeMask);
    } else {
        api.Disable(GL_STENCIL_TEST);
        api.StencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
    }
}

} // namespace

void rhiSetRenderPipelineState(GLCommandBuffer* cmd, GLPipelineState* state) {
    KV_PROFILE_ZONE("gfx::rhiSetRenderPipelineState");
    gl::enterCommandBuffer(cmd);
    const gl::Api& api = cmd->device->gl;
    cmd->current = state;
    if (state == nullptr) {
        api.UseProgram(0);
        return;
    }
    api.BindVertexArray(state->vertexArray);
    cmd->vertexBindingsPending = true;
    gl::applyRasterizer(api, state->states.rasterizer);
    gl::applyBlend(api, state->states.blend, state->writeMask);
    api.UseProgram(state->program);
    gl::applyDepthStencil(api, state->states.depth, state->states.stencil, state->stencilReference);
    gl::provideDeferredDepth(cmd, state);
}

void rhiSetStencilReference(GLCommandBuffer* cmd, std::uint32_t reference) {
    KV_PROFILE_ZONE("gfx::rhiSetStencilReference");
    gl::enterCommandBuffer(cmd);
    GLPipelineState* state = cmd->current;
    KV_CHECK(state != nullptr);
    if (state->stencilReference == reference) {
        return;
    }
    state->stencilReference = reference;
    if (state->states.stencil.enable != 0) {
        gl::applyStencilFunc(cmd->device->gl, state->states.stencil, reference);
    }
}

void rhiSetViewport(GLCommandBuffer* cmd, const float* viewport) {
    gl::enterCommandBuffer(cmd);
    const gl::Api& api = cmd->device->gl;
    // Four identical viewports, for geometry shaders that pick one.
    for (GLuint i = 0; i < 4; ++i) {
        api.ViewportIndexedf(i, viewport[0], viewport[1], viewport[2], viewport[3]);
        api.DepthRangeIndexed(i, viewport[4], viewport[5]);
    }
}

void rhiSetScissor(GLCommandBuffer* cmd, std::int32_t x, std::int32_t y, std::uint32_t width,
                   std::uint32_t height) {
    gl::enterCommandBuffer(cmd);
    const gl::Api& api = cmd->device->gl;
    if (width == 0 || height == 0) {
        cmd->scissorEnabled = false;
        api.Disable(GL_SCISSOR_TEST);
        return;
    }
    cmd->scissorEnabled = true;
    api.Enable(GL_SCISSOR_TEST);
    for (GLuint i = 0; i < 4; ++i) {
        api.ScissorIndexed(i, x, y, GLsizei(width), GLsizei(height));
    }
}

void rhiSetVertexBuffers(GLCommandBuffer* cmd, RHIBuffer* const* buffers, const std::uint64_t* offsets,
                         const std::uint64_t* strides, std::int32_t count) {
    KV_PROFILE_ZONE("gfx::rhiSetVertexBuffers");
    gl::enterCommandBuffer(cmd);
    KV_CHECK(count >= 0 && std::uint32_t(count) <= kRHIMaxVertexBuffers);
    for (std::uint32_t i = 0; i < kRHIMaxVertexBuffers; ++i) {
        const bool used = i < std::uint32_t(count);
        cmd->vertexBuffers[i] = used && buffers[i] != nullptr ? record<GLBuffer>(buffers[i])->name : 0;
        cmd->vertexOffsets[i] = used ? GLintptr(std::uint32_t(offsets[i])) : 0;
        cmd->vertexStrides[i] = used ? GLsizei(std::uint32_t(strides[i])) : 0;
    }
    cmd->vertexBindingsPending = true;
}

void rhiSetIndexBuffer(GLCommandBuffer* cmd, GLBuffer* buffer) {
    KV_PROFILE_ZONE("gfx::rhiSetIndexBuffer");
    gl::enterCommandBuffer(cmd);
    cmd->indexBuffer = 0;
    cmd->indexType = 0;
    cmd->indexSize = 0;
    if (buffer != nullptr) {
        if (buffer->desc.stride == 2) {
            cmd->indexType = GL_UNSIGNED_SHORT;
            cmd->indexSize = 2;
        } else if (buffer->desc.stride == 4) {
            cmd->indexType = GL_UNSIGNED_INT;
            cmd->indexSize = 4;
        } else {
            KV_FAIL("Invalid stride only 2 or 4 byte indices are supported!");
        }
        cmd->indexBuffer = buffer->name;
    }
    cmd->vertexBindingsPending = true;
}

void rhiShaderSetBufferResources(GLCommandBuffer* cmd, std::uint32_t stage, std::uint32_t startSlot,
                                 RHIBuffer* const* buffers, std::uint32_t numBuffers,
                                 const RHIBufferRange* ranges) {
    KV_PROFILE_ZONE("gfx::rhiShaderSetBufferResources");
    gl::enterCommandBuffer(cmd);
    KV_CHECK(numBuffers < MAX_NUM_BUFFERS);
    std::uint32_t base = 0;
    if (!gl::stageBase(stage, &base)) {
        return;
    }
    const gl::Api& api = cmd->device->gl;
    for (std::uint32_t i = 0; i < numBuffers && startSlot + i < gl::kSlotsPerStage; ++i) {
        const GLuint binding = base + startSlot + i;
        const GLuint name = buffers[i] != nullptr ? record<GLBuffer>(buffers[i])->name : 0;
        if (ranges == nullptr || name == 0) {
            api.BindBufferBase(GL_UNIFORM_BUFFER, binding, name);
            continue;
        }
        // Ranges are bound in whole 16-byte constants.
        const GLintptr offset = GLintptr(ranges[i].offset / 16) * 16;
        const GLsizeiptr size = GLsizeiptr(ranges[i].size / 16) * 16;
        if (size == 0) {
            api.BindBufferBase(GL_UNIFORM_BUFFER, binding, 0);
        } else {
            api.BindBufferRange(GL_UNIFORM_BUFFER, binding, name, offset, size);
        }
    }
}

void rhiShaderSetTextureResources(GLCommandBuffer* cmd, std::uint32_t stage,
                                  RHITextureResourceDescriptor* const* descriptors,
                                  std::uint32_t numTextureDescriptors) {
    KV_PROFILE_ZONE("gfx::rhiShaderSetTextureResources");
    gl::enterCommandBuffer(cmd);
    KV_CHECK(numTextureDescriptors < MAX_NUM_TEXTURE_DESCRS);
    std::uint32_t base = 0;
    if (!gl::stageBase(stage, &base)) {
        return;
    }
    const gl::Api& api = cmd->device->gl;
    for (std::uint32_t i = 0; i < MAX_NUM_TEXTURE_DESCRS; ++i) {
        const GLTextureDescriptor* descriptor = descriptors != nullptr && i < numTextureDescriptors
                                                    ? record<GLTextureDescriptor>(descriptors[i])
                                                    : nullptr;
        api.BindTextureUnit(base + i, descriptor != nullptr ? descriptor->view : 0);
    }
}

void rhiShaderSetTextureSamplers(GLCommandBuffer* cmd, std::uint32_t stage,
                                 RHITextureSampler* const* samplers, std::uint32_t numSamplers) {
    KV_PROFILE_ZONE("gfx::rhiShaderSetTextureSamplers");
    gl::enterCommandBuffer(cmd);
    KV_CHECK(numSamplers < MAX_NUM_SAMPLERS);
    std::uint32_t base = 0;
    if (!gl::stageBase(stage, &base)) {
        return;
    }
    const gl::Api& api = cmd->device->gl;
    for (std::uint32_t i = 0; i < numSamplers; ++i) {
        api.BindSampler(base + i, samplers[i] != nullptr ? record<GLSampler>(samplers[i])->name : 0);
    }
}

void rhiDraw(GLCommandBuffer* cmd, std::uint32_t firstVertex, std::uint32_t vertexCount,
             std::uint32_t instanceCount) {
    KV_PROFILE_ZONE("gfx::rhiDraw");
    gl::enterCommandBuffer(cmd);
    const GLPipelineState* state = cmd->current;
    if (state == nullptr || state->program == 0) {
        return;
    }
    gl::applyPendingVertexBindings(cmd);
    const gl::Api& api = cmd->device->gl;
    if (instanceCount == 1) {
        api.DrawArrays(state->topology, GLint(firstVertex), GLsizei(vertexCount));
    } else {
        api.DrawArraysInstanced(state->topology, GLint(firstVertex), GLsizei(vertexCount),
                                GLsizei(instanceCount));
    }
}

void rhiDrawIndexed(GLCommandBuffer* cmd, std::uint32_t firstIndex, std::uint32_t indexCount,
                    std::int32_t baseVertex, std::uint32_t instanceCount) {
    KV_PROFILE_ZONE("gfx::rhiDrawIndexed");
    gl::enterCommandBuffer(cmd);
    const GLPipelineState* state = cmd->current;
    if (state == nullptr || state->program == 0 || cmd->indexBuffer == 0) {
        return;
    }
    gl::applyPendingVertexBindings(cmd);
    const gl::Api& api = cmd->device->gl;
    const auto* offset = reinterpret_cast<const void*>(std::uintptr_t(firstIndex) * cmd->indexSize);
    if (instanceCount == 1) {
        api.DrawElementsBaseVertex(state->topology, GLsizei(indexCount), cmd->indexType, offset, baseVertex);
    } else {
        api.DrawElementsInstancedBaseVertex(state->topology, GLsizei(indexCount), cmd->indexType, offset,
                                            GLsizei(instanceCount), baseVertex);
    }
}

void addDrawEntries(RHIBackend& table) {
    table.setRenderPipelineState = rhiBackendEntry<&rhiSetRenderPipelineState>;
    table.setStencilReference = rhiBackendEntry<&rhiSetStencilReference>;
    table.setViewport = rhiBackendEntry<&rhiSetViewport>;
    table.setScissor = rhiBackendEntry<&rhiSetScissor>;
    table.setVertexBuffers = rhiBackendEntry<&rhiSetVertexBuffers>;
    table.setIndexBuffer = rhiBackendEntry<&rhiSetIndexBuffer>;
    table.shaderSetBufferResources = rhiBackendEntry<&rhiShaderSetBufferResources>;
    table.shaderSetTextureResources = rhiBackendEntry<&rhiShaderSetTextureResources>;
    table.shaderSetTextureSamplers = rhiBackendEntry<&rhiShaderSetTextureSamplers>;
    table.draw = rhiBackendEntry<&rhiDraw>;
    table.drawIndexed = rhiBackendEntry<&rhiDrawIndexed>;
}

} // namespace gfx::gl
