#include "graphics/rhi/gl/rhi_gl_objects.h"

#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace gfx::gl {
namespace {

void deleteNative(const Api& api, RHIPendingRelease::Kind kind, GLuint name) {
    using Kind = RHIPendingRelease::Kind;
    switch (kind) {
    case Kind::Buffer:
        api.DeleteBuffers(1, &name);
        break;
    case Kind::Texture:
        api.DeleteTextures(1, &name);
        break;
    case Kind::Sampler:
        api.DeleteSamplers(1, &name);
        break;
    case Kind::Program:
        api.DeleteProgram(name);
        break;
    case Kind::VertexArray:
        api.DeleteVertexArrays(1, &name);
        break;
    case Kind::FrameBuffer:
        api.DeleteFramebuffers(1, &name);
        break;
    }
}

void drainPendingReleases(GLDevice* device) {
    std::vector<RHIPendingRelease> pending;
    {
        sys::ScopedLock lock(device->mutex);
        if (device->pendingReleases.empty()) {
            return;
        }
        pending.swap(device->pendingReleases);
        device->hasPendingReleases.store(false, std::memory_order_relaxed);
    }
    for (const RHIPendingRelease& release : pending) {
        deleteNative(device->gl, release.kind, release.name);
    }
}

bool hasExtension(const Api& api, const char* name) {
    GLint count = 0;
    api.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(api.GetStringi(GL_EXTENSIONS, GLuint(i)));
        if (extension != nullptr && std::strcmp(extension, name) == 0) {
            return true;
        }
    }
    return false;
}

void fillCaps(GLDevice* device) {
    const Api& api = device->gl;
    GLint maxTexture = 0;
    api.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    const bool fullFeatureSet = maxTexture >= 16384;

    RHIDeviceCaps& caps = device->caps;
    caps.apiTag = kRHIApiTagGLES;
    caps.reserved0 = 0;
    caps.featureLevel11 = fullFeatureSet ? 1 : 0;
    caps.layerFromAnyShaderStage = hasExtension(api, "GL_ARB_shader_viewport_layer_array") ? 1 : 0;
    caps.reserved1 = 0;
    caps.reserved2 = 1;
    caps.featureBits = 27;
    caps.tier = fullFeatureSet ? 2 : 1;
    caps.maxTextureDimension2D = fullFeatureSet ? 16384 : 8192;
    caps.maxTextureDimensionCube = 2048;
    caps.maxTextureDimension1D = fullFeatureSet ? 16384 : 8192;
    caps.bufferAlignmentInBytes = 256;
    caps.maxVertexBufferStride = 65536;
    caps.maxConstantBufferSize = 65536;
}

bool openContext(GLDevice* device) {
    if (!device->context.adoptCurrentSdl() && !device->context.createHeadless()) {
        return false;
    }
    const char* missing = nullptr;
    if (!device->gl.load(device->context.loader(), &missing)) {
        std::fprintf(stderr, "RHI: OpenGL entry point %s missing\n", missing);
        return false;
    }
    GLint major = 0;
    GLint minor = 0;
    device->gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    device->gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 45) {
        std::fprintf(stderr, "RHI: OpenGL 4.5 required, the context offers %d.%d (%s)\n", major, minor,
                     reinterpret_cast<const char*>(device->gl.GetString(GL_RENDERER)));
        return false;
    }
    return true;
}

// Mesa's software rasterisers (llvmpipe, softpipe) copy their whole fragment state, about 33 KB, into the
// frame's command scene at every draw that changes a fragment-stage constant range, texture or sampler, in
// 64 KB blocks taken from malloc and freed when the scene has been rasterised. With glibc's defaults the
// freed blocks go back to the kernel at once, so every such draw page-faults fresh memory: about 300 µs a
// draw instead of about 10. The heap keeps what it frees up to the trim threshold, which covers the scenes a
// few frames keep in flight (120 MB or more when draws are queued faster than they are rasterised). The mmap
// threshold is the ceiling glibc's own adaptive rule would reach; setting the trim threshold switches that
// rule off, and without it large buffers freed and allocated each frame would be mapped afresh every time.
constexpr int kGlDeviceHeldMmapThreshold = 32 * 1024 * 1024;
constexpr int kGlDeviceHeldTrimThreshold = 128 * 1024 * 1024;

bool isSoftwareRasteriser(const Api& api) {
    const auto* renderer = reinterpret_cast<const char*>(api.GetString(GL_RENDERER));
    return renderer != nullptr &&
           (std::strstr(renderer, "llvmpipe") != nullptr || std::strstr(renderer, "softpipe") != nullptr);
}

void holdFreedMemoryForDriver(const Api& api) {
    if (!isSoftwareRasteriser(api)) {
        return;
    }
    (void)mallopt(M_MMAP_THRESHOLD, kGlDeviceHeldMmapThreshold);
    (void)mallopt(M_TRIM_THRESHOLD, kGlDeviceHeldTrimThreshold);
}

// Top-left origin and depth 0 to 1, as the render system's clip space and texture rows expect.
void setInitialState(GLDevice* device) {
    const Api& api = device->gl;
    api.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    api.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    api.FrontFace(GL_CCW);
    api.CreateFramebuffers(2, device->cmdBuffer.resolveFbos);
}

} // namespace

void releaseNative(GLDevice* device, RHIPendingRelease::Kind kind, GLuint name) {
    if (name == 0) {
        return;
    }
    if (onOwnerThread(device)) {
        deleteNative(device->gl, kind, name);
        return;
    }
    sys::ScopedLock lock(device->mutex);
    device->pendingReleases.push_back({kind, name});
    device->hasPendingReleases.store(true, std::memory_order_relaxed);
}

void enterCommandBuffer(GLCommandBuffer* cmd) {
    KV_CHECK_MSG(onOwnerThread(cmd->device), "RHI command buffer used off the device's thread");
    if (cmd->device->hasPendingReleases.load(std::memory_order_relaxed)) {
        drainPendingReleases(cmd->device);
    }
}

void openOutputState(GLCommandBuffer* cmd) {
    const Api& api = cmd->device->gl;
    api.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    api.DepthMask(GL_TRUE);
    api.StencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
    api.Disable(GL_SCISSOR_TEST);
}

void restoreOutputState(GLCommandBuffer* cmd) {
    const Api& api = cmd->device->gl;
    if (const GLPipelineState* state = cmd->current) {
        const std::uint32_t mask = state->writeMask;
        api.ColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
        api.DepthMask(state->states.depth.writeEnable ? GL_TRUE : GL_FALSE);
        const RHIStencilDesc& stencil = state->states.stencil;
        api.StencilMaskSeparate(GL_FRONT_AND_BACK, stencil.enable ? stencil.writeMask : 0xFF);
    }
    if (cmd->scissorEnabled) {
        api.Enable(GL_SCISSOR_TEST);
    }
}

GLDevice* rhiCreateDevice(utils::IHeap* heap) {
    KV_PROFILE_ZONE("gfx::rhiCreateDevice");
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    void* memory = heap->allocate(sizeof(GLDevice), alignof(GLDevice));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* device = new (memory) GLDevice(heap);
    device->ownerThread = std::this_thread::get_id();
    device->backend = &rhiOpenGLBackend();
    device->cmdBuffer.backend = device->backend;
    device->commandContext.backend = device->backend;
    device->cmdBuffer.device = device;
    device->commandContext.device = device;
    if (!gl::openContext(device)) {
        device->context.release();
        device->~GLDevice();
        heap->dealloc(memory);
        return nullptr;
    }
    gl::holdFreedMemoryForDriver(device->gl);
    gl::setInitialState(device);
    gl::fillCaps(device);
    return device;
}

void rhiDestroyDevice(GLDevice* device) {
    if (device == nullptr) {
        return;
    }
    if (gl::onOwnerThread(device)) {
        gl::drainPendingReleases(device);
        device->gl.DeleteFramebuffers(2, device->cmdBuffer.resolveFbos);
    }
    device->context.release();
    utils::IHeap* heap = device->heap;
    device->~GLDevice();
    heap->dealloc(device);
}

const RHIDeviceCaps& rhiGetCaps(const GLDevice* device) {
    return device->caps;
}

GLCommandContext* rhiGetCommandContext(GLDevice* device) {
    return &device->commandContext;
}

GLCommandBuffer* rhiGetCommandBuffer(GLCommandContext* context, std::uint32_t) {
    return &context->device->cmdBuffer;
}

void* rhiGetNativeDevice(GLDevice* device) {
    return device->context.nativeHandle();
}

void rhiCollectDeferredReleases(GLDevice* device) {
    gl::enterCommandBuffer(&device->cmdBuffer);
}

void addDeviceEntries(RHIBackend& table) {
    table.createDevice = rhiBackendEntry<&rhiCreateDevice>;
    table.destroyDevice = rhiBackendEntry<&rhiDestroyDevice>;
    table.getCaps = rhiBackendEntry<&rhiGetCaps>;
    table.getCommandContext = rhiBackendEntry<&rhiGetCommandContext>;
    table.getCommandBuffer = rhiBackendEntry<&rhiGetCommandBuffer>;
    table.getNativeDevice = rhiBackendEntry<&rhiGetNativeDevice>;
    table.collectDeferredReleases = rhiBackendEntry<&rhiCollectDeferredReleases>;
}

} // namespace gfx::gl

const gfx::RHIBackend& gfx::rhiOpenGLBackend() {
    static const RHIBackend table = [] {
        RHIBackend filled{};
        filled.name = "OpenGL 4.5";
        gl::addBufferEntries(filled);
        gl::addDeviceEntries(filled);
        gl::addDrawEntries(filled);
        gl::addFrameBufferEntries(filled);
        gl::addPipelineEntries(filled);
        gl::addSwapChainEntries(filled);
        gl::addTextureEntries(filled);
        return filled;
    }();
    return table;
}
