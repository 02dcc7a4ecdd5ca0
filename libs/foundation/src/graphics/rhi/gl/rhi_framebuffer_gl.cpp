#include "graphics/rhi/gl/gl_formats.h"
#include "graphics/rhi/gl/rhi_gl_objects.h"

#include "utils/assert.h"
#include "utils/profiler.h"

#include <cstdio>

namespace gfx::gl {
namespace {

const RHIFrameBufferAttachment kDefaultAttachment{};

void attachColor(const Api& api, GLuint fbo, GLenum point, const RHIFrameBufferAttachment& attachment) {
    const GLTexture* texture = record<GLTexture>(attachment.texture);
    // A 2-D image of several layers is an array texture and is attached as one.
    const ERHITextureType type =
        texture->target == GL_TEXTURE_2D_ARRAY ? ERHITextureType::Texture2DArray : texture->desc.type;
    switch (type) {
    case ERHITextureType::Texture1D:
    case ERHITextureType::Texture2D:
    case ERHITextureType::Texture2DMultisample:
        api.NamedFramebufferTexture(fbo, point, texture->name, 0);
        break;
    case ERHITextureType::Texture2DArray:
    case ERHITextureType::TextureCube:
        // One slice binds that layer; more bind the whole array, as a geometry shader picks the layer.
        if (attachment.arraySliceCount == 1) {
            api.NamedFramebufferTextureLayer(fbo, point, texture->name, GLint(attachment.mipLevel),
                                             GLint(attachment.firstArraySlice));
        } else {
            api.NamedFramebufferTexture(fbo, point, texture->name, GLint(attachment.mipLevel));
        }
        break;
    case ERHITextureType::Texture3D:
    default:
        KV_FAIL("Unsupported type");
    }
}

void attachDepth(const Api& api, GLuint fbo, const GLTexture* texture) {
    const GLenum point = hasStencil(texture->desc.format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    switch (texture->desc.type) {
    case ERHITextureType::Texture1D:
    case ERHITextureType::Texture2D:
    case ERHITextureType::Texture2DMultisample:
    case ERHITextureType::Texture2DArray:
        api.NamedFramebufferTexture(fbo, point, texture->name, 0);
        break;
    default:
        utils::reportAssertionFailure(__FILE__, __LINE__, "SUCCEEDED(hr)",
                                      "No depth-stencil view for this texture type");
    }
}

void clearColorAttachment(const Api& api, GLuint fbo, std::uint32_t index, ERHIFormat format,
                          const float* colour) {
    switch (glFormat(format).clearKind) {
    case ClearKind::Int: {
        const GLint values[4] = {GLint(colour[0]), GLint(colour[1]), GLint(colour[2]), GLint(colour[3])};
        api.ClearNamedFramebufferiv(fbo, GL_COLOR, GLint(index), values);
        break;
    }
    case ClearKind::Uint: {
        const GLuint values[4] = {GLuint(colour[0]), GLuint(colour[1]), GLuint(colour[2]), GLuint(colour[3])};
        api.ClearNamedFramebufferuiv(fbo, GL_COLOR, GLint(index), values);
        break;
    }
    case ClearKind::Float:
        api.ClearNamedFramebufferfv(fbo, GL_COLOR, GLint(index), colour);
        break;
    }
}

void clearDepthStencil(const Api& api, GLuint fbo, ERHIFormat format, bool depth, bool stencil,
                       float depthValue, std::uint8_t stencilValue) {
    const bool formatHasStencil = hasStencil(format);
    if (depth && stencil && formatHasStencil) {
        api.ClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depthValue, stencilValue);
        return;
    }
    if (depth) {
        api.ClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depthValue);
    }
    if (stencil && formatHasStencil) {
        const GLint value = stencilValue;
        api.ClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &value);
    }
}

bool isUsable(const GLTexture* texture) {
    return texture != nullptr && texture->name != 0;
}

bool usesDepthOrStencil(const GLPipelineState* state) {
    return state != nullptr && (state->states.depth.testEnable != 0 || state->states.depth.writeEnable != 0 ||
                                state->states.stencil.enable != 0);
}

} // namespace

void deferFrameBufferDepth(GLFrameBuffer* frameBuffer, ERHIFormat format, std::uint32_t width,
                           std::uint32_t height, const RHIFrameBufferAttachment& attachment) {
    frameBuffer->depthAttachment = attachment;
    frameBuffer->depthAttachment.texture = nullptr;
    frameBuffer->deferredDepthFormat = format;
    frameBuffer->deferredDepthWidth = width;
    frameBuffer->deferredDepthHeight = height;
    frameBuffer->deferredDepthValue = attachment.clear.depthStencil.depth;
    frameBuffer->deferredStencilValue = attachment.clear.depthStencil.stencil;
}

void provideDeferredDepth(GLCommandBuffer* cmd, const GLPipelineState* state) {
    GLFrameBuffer* frameBuffer = cmd->boundFrameBuffer;
    if (frameBuffer == nullptr || frameBuffer->deferredDepthFormat == ERHIFormat::UNKNOWN ||
        !usesDepthOrStencil(state)) {
        return;
    }
    RHITextureDesc desc;
    desc.type = ERHITextureType::Texture2D;
    desc.format = frameBuffer->deferredDepthFormat;
    desc.usage = kRHITextureUsageDepthStencil;
    desc.width = frameBuffer->deferredDepthWidth;
    desc.height = frameBuffer->deferredDepthHeight;
    frameBuffer->deferredDepthFormat = ERHIFormat::UNKNOWN;
    GLTexture* texture = record<GLTexture>(rhiCreateTexture(cmd->device, desc, nullptr, 0));
    if (!isUsable(texture)) {
        rhiDestroyTexture(texture);
        std::fprintf(stderr, "RHI: no depth-stencil target (%ux%u) for framebuffer %u\n", desc.width,
                     desc.height, frameBuffer->fbo);
        return;
    }
    const Api& api = cmd->device->gl;
    frameBuffer->ownedDepth = texture;
    frameBuffer->depthAttachment.texture = texture;
    attachDepth(api, frameBuffer->fbo, texture);
    frameBuffer->hasDepthView = true;
    openOutputState(cmd);
    clearDepthStencil(api, frameBuffer->fbo, desc.format, true, true, frameBuffer->deferredDepthValue,
                      frameBuffer->deferredStencilValue);
    restoreOutputState(cmd);
}

GLFrameBuffer* rhiCreateFrameBuffer(GLDevice* device, const RHIFrameBufferDesc& desc) {
    sys::ScopedLock lock(device->mutex);
    KV_CHECK_MSG(gl::onOwnerThread(device), "RHI objects are created on the device's thread");
    KV_CHECK(desc.colorAttachmentCount <= kRHIMaxRenderTargets);
    GLFrameBuffer* frameBuffer = device->frameBuffers.take();
    if (frameBuffer == nullptr) {
        return nullptr;
    }
    frameBuffer->device = device;
    for (RHIFrameBufferAttachment& attachment : frameBuffer->colorAttachments) {
        attachment = gl::kDefaultAttachment;
    }
    frameBuffer->depthAttachment = gl::kDefaultAttachment;
    frameBuffer->hasDepthView = false;
    frameBuffer->clearsOncePerFrame = false;
    frameBuffer->clearedThisFrame = false;
    frameBuffer->deferredDepthFormat = ERHIFormat::UNKNOWN;
    frameBuffer->ownedDepth = nullptr;

    const gl::Api& api = device->gl;
    api.CreateFramebuffers(1, &frameBuffer->fbo);
    GLenum drawBuffers[kRHIMaxRenderTargets] = {};
    for (std::uint32_t i = 0; i < desc.colorAttachmentCount; ++i) {
        const RHIFrameBufferAttachment& attachment = desc.colorAttachments[i];
        drawBuffers[i] = GL_NONE;
        if (gl::isUsable(record<GLTexture>(attachment.texture))) {
            gl::attachColor(api, frameBuffer->fbo, GL_COLOR_ATTACHMENT0 + i, attachment);
            drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
        frameBuffer->colorAttachments[i] = attachment;
    }
    frameBuffer->colorCount = desc.colorAttachmentCount;
    api.NamedFramebufferDrawBuffers(frameBuffer->fbo, GLsizei(desc.colorAttachmentCount), drawBuffers);
    if (desc.depthAttachment.texture != nullptr) {
        if (gl::isUsable(record<GLTexture>(desc.depthAttachment.texture))) {
            gl::attachDepth(api, frameBuffer->fbo, record<GLTexture>(desc.depthAttachment.texture));
            frameBuffer->hasDepthView = true;
        }
        frameBuffer->depthAttachment = desc.depthAttachment;
    }
    if (desc.debugName != nullptr) {
        api.ObjectLabel(GL_FRAMEBUFFER, frameBuffer->fbo, -1, desc.debugName);
    }
    const GLenum status = api.CheckNamedFramebufferStatus(frameBuffer->fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "RHI: framebuffer %s incomplete (0x%x)\n", desc.debugName ? desc.debugName : "",
                     status);
    }
    return frameBuffer;
}

void rhiDestroyFrameBuffer(GLFrameBuffer* frameBuffer) {
    if (frameBuffer == nullptr) {
        return;
    }
    GLDevice* device = frameBuffer->device;
    if (device->cmdBuffer.boundFrameBuffer == frameBuffer) {
        device->cmdBuffer.boundFrameBuffer = nullptr;
    }
    rhiDestroyTexture(frameBuffer->ownedDepth);
    frameBuffer->ownedDepth = nullptr;
    sys::ScopedLock lock(device->mutex);
    gl::releaseNative(device, RHIPendingRelease::Kind::FrameBuffer, frameBuffer->fbo);
    device->frameBuffers.give(frameBuffer);
}

void rhiFrameBufferLoad(GLCommandBuffer* cmd, GLFrameBuffer* frameBuffer) {
    KV_PROFILE_ZONE("gfx::rhiFrameBufferLoad");
    gl::enterCommandBuffer(cmd);
    const gl::Api& api = cmd->device->gl;
    const bool clears = !(frameBuffer->clearsOncePerFrame && frameBuffer->clearedThisFrame);
    frameBuffer->clearedThisFrame = true;
    gl::openOutputState(cmd);
    for (std::uint32_t i = 0; i < frameBuffer->colorCount && clears; ++i) {
        const RHIFrameBufferAttachment& attachment = frameBuffer->colorAttachments[i];
        if (gl::isUsable(record<GLTexture>(attachment.texture)) &&
            attachment.loadAction == kRHILoadActionClear) {
            gl::clearColorAttachment(api, frameBuffer->fbo, i,
                                     record<GLTexture>(attachment.texture)->desc.format,
                                     attachment.clear.color);
        }
    }
    const RHIFrameBufferAttachment& depth = frameBuffer->depthAttachment;
    if (clears && frameBuffer->hasDepthView && depth.loadAction == kRHILoadActionClear) {
        gl::clearDepthStencil(api, frameBuffer->fbo, record<GLTexture>(depth.texture)->desc.format, true,
                              true, depth.clear.depthStencil.depth, depth.clear.depthStencil.stencil);
    }
    if (clears && frameBuffer->deferredDepthFormat != ERHIFormat::UNKNOWN &&
        depth.loadAction == kRHILoadActionClear) {
        frameBuffer->deferredDepthValue = depth.clear.depthStencil.depth;
        frameBuffer->deferredStencilValue = depth.clear.depthStencil.stencil;
    }
    gl::restoreOutputState(cmd);
    api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, frameBuffer->fbo);
    cmd->boundFrameBuffer = frameBuffer;
    gl::provideDeferredDepth(cmd, cmd->current);
}

void rhiFrameBufferStore(GLCommandBuffer* cmd, GLFrameBuffer* frameBuffer) {
    KV_PROFILE_ZONE("gfx::rhiFrameBufferStore");
    gl::enterCommandBuffer(cmd);
    for (std::uint32_t i = 0; i < frameBuffer->colorCount; ++i) {
        if (gl::isUsable(record<GLTexture>(frameBuffer->colorAttachments[i].texture))) {
            rhiRHIFrameBufferAttachmentStoreAction(cmd, frameBuffer->colorAttachments[i]);
        }
    }
    if (frameBuffer->depthAttachment.texture != nullptr) {
        rhiRHIFrameBufferAttachmentStoreAction(cmd, frameBuffer->depthAttachment);
    }
    cmd->device->gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    cmd->boundFrameBuffer = nullptr;
}

void rhiRHIFrameBufferAttachmentStoreAction(GLCommandBuffer* cmd,
                                            const RHIFrameBufferAttachment& attachment) {
    KV_PROFILE_ZONE("gfx::rhiRHIFrameBufferAttachmentStoreAction");
    gl::enterCommandBuffer(cmd);
    if (attachment.storeAction != kRHIStoreActionResolve ||
        !gl::isUsable(record<GLTexture>(attachment.texture)) ||
        !gl::isUsable(record<GLTexture>(attachment.resolveTarget))) {
        return;
    }
    const gl::Api& api = cmd->device->gl;
    const GLuint read = cmd->resolveFbos[0];
    const GLuint draw = cmd->resolveFbos[1];
    const GLTexture* source = record<GLTexture>(attachment.texture);
    const bool depth = gl::isDepthFormat(source->desc.format);
    const GLenum point = !depth                                ? GL_COLOR_ATTACHMENT0
                         : gl::hasStencil(source->desc.format) ? GL_DEPTH_STENCIL_ATTACHMENT
                                                               : GL_DEPTH_ATTACHMENT;
    api.NamedFramebufferTexture(read, point, source->name, 0);
    api.NamedFramebufferTexture(draw, point, record<GLTexture>(attachment.resolveTarget)->name, 0);
    if (!depth) {
        api.NamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
        const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
        api.NamedFramebufferDrawBuffers(draw, 1, &drawBuffer);
    }
    const auto width = GLint(source->desc.width);
    const auto height = GLint(source->desc.height);
    gl::openOutputState(cmd);
    api.BlitNamedFramebuffer(read, draw, 0, 0, width, height, 0, 0, width, height,
                             depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::restoreOutputState(cmd);
    api.NamedFramebufferTexture(read, point, 0, 0);
    api.NamedFramebufferTexture(draw, point, 0, 0);
}

void rhiFrameBufferClear(GLCommandBuffer* cmd, GLFrameBuffer* frameBuffer, std::uint32_t flags,
                         const float* color, float depth, std::uint8_t stencil) {
    KV_PROFILE_ZONE("gfx::rhiFrameBufferClear");
    gl::enterCommandBuffer(cmd);
    const gl::Api& api = cmd->device->gl;
    static const float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gl::openOutputState(cmd);
    if (flags & kRHIClearColor) {
        for (std::uint32_t i = 0; i < frameBuffer->colorCount; ++i) {
            const GLTexture* texture = record<GLTexture>(frameBuffer->colorAttachments[i].texture);
            if (gl::isUsable(texture)) {
                gl::clearColorAttachment(api, frameBuffer->fbo, i, texture->desc.format,
                                         color != nullptr ? color : kOpaqueBlack);
            }
        }
    }
    const bool clearDepth = (flags & kRHIClearDepth) != 0;
    const bool clearStencil = (flags & kRHIClearStencil) != 0;
    if (frameBuffer->hasDepthView && (clearDepth || clearStencil)) {
        gl::clearDepthStencil(api, frameBuffer->fbo,
                              record<GLTexture>(frameBuffer->depthAttachment.texture)->desc.format,
                              clearDepth, clearStencil, depth, stencil);
    }
    if (frameBuffer->deferredDepthFormat != ERHIFormat::UNKNOWN) {
        if (clearDepth) {
            frameBuffer->deferredDepthValue = depth;
        }
        if (clearStencil && gl::hasStencil(frameBuffer->deferredDepthFormat)) {
            frameBuffer->deferredStencilValue = stencil;
        }
    }
    gl::restoreOutputState(cmd);
}

void addFrameBufferEntries(RHIBackend& table) {
    table.createFrameBuffer = rhiBackendEntry<&rhiCreateFrameBuffer>;
    table.destroyFrameBuffer = rhiBackendEntry<&rhiDestroyFrameBuffer>;
    table.frameBufferLoad = rhiBackendEntry<&rhiFrameBufferLoad>;
    table.frameBufferStore = rhiBackendEntry<&rhiFrameBufferStore>;
    table.frameBufferAttachmentStoreAction = rhiBackendEntry<&rhiRHIFrameBufferAttachmentStoreAction>;
    table.frameBufferClear = rhiBackendEntry<&rhiFrameBufferClear>;
}

} // namespace gfx::gl
