#include "graphics/rhi/gl/rhi_gl_objects.h"

#include "sys/crash.h"
#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <algorithm>
#include <new>

namespace gfx::gl {
namespace {

// Double buffered: the window's front and back buffer.
constexpr std::uint32_t kSwapChainBufferCount = 2;

void releaseTargets(GLSwapChain* swapChain) {
    rhiDestroyFrameBuffer(swapChain->frameBuffer);
    rhiDestroyTexture(swapChain->backBuffer);
    swapChain->frameBuffer = nullptr;
    swapChain->backBuffer = nullptr;
}

GLTexture* createTarget(GLDevice* device, ERHIFormat format, std::uint32_t usage, std::uint32_t width,
                        std::uint32_t height) {
    RHITextureDesc desc;
    desc.type = ERHITextureType::Texture2D;
    desc.format = format;
    desc.usage = usage;
    desc.width = width;
    desc.height = height;
    return record<GLTexture>(rhiCreateTexture(device, desc, nullptr, 0));
}

// The back buffer is cleared to opaque black (unless the request keeps its contents) and the depth to 0
// when the frame's first pass begins. The depth-stencil target (D24S8) is made when a draw first tests or
// writes depth or stencil: the screens of plain widgets never do, and a target the size of the window would
// be cleared every frame for nothing.
bool createTargets(GLSwapChain* swapChain, std::uint32_t width, std::uint32_t height) {
    GLDevice* device = swapChain->device;
    swapChain->backBuffer =
        createTarget(device, ERHIFormat::BGRA8_UNORM, kRHITextureUsageSampled | kRHITextureUsageRenderTarget,
                     width, height);
    if (swapChain->backBuffer == nullptr || swapChain->backBuffer->name == 0) {
        return false;
    }
    RHIFrameBufferDesc desc;
    desc.colorAttachmentCount = 1;
    desc.colorAttachments[0].texture = swapChain->backBuffer;
    desc.colorAttachments[0].loadAction =
        swapChain->request.keepsContents ? kRHILoadActionLoad : kRHILoadActionClear;
    desc.colorAttachments[0].storeAction = kRHIStoreActionStore;
    desc.colorAttachments[0].clear.color[3] = 1.0f;
    desc.debugName = "swap chain";
    swapChain->frameBuffer = rhiCreateFrameBuffer(device, desc);
    if (swapChain->frameBuffer == nullptr) {
        return false;
    }
    swapChain->frameBuffer->clearsOncePerFrame = true;
    RHIFrameBufferAttachment depth;
    depth.loadAction = kRHILoadActionClear;
    depth.storeAction = kRHIStoreActionDontCare;
    depth.clear.depthStencil.depth = 0.0f;
    depth.clear.depthStencil.stencil = 0;
    deferFrameBufferDepth(swapChain->frameBuffer, ERHIFormat::D24_UNORM_S8_UINT, width, height, depth);
    return true;
}

void recordSize(GLSwapChain* swapChain) {
    int clientWidth = 0;
    int clientHeight = 0;
    Context::windowDrawableSize(swapChain->request.nativeWindow, &clientWidth, &clientHeight);
    swapChain->desc.bufferCount = kSwapChainBufferCount;
    swapChain->desc.width = swapChain->backBuffer != nullptr ? swapChain->backBuffer->desc.width : 0;
    swapChain->desc.height = swapChain->backBuffer != nullptr ? swapChain->backBuffer->desc.height : 0;
    swapChain->desc.clientWidth = std::uint32_t(clientWidth);
    swapChain->desc.clientHeight = std::uint32_t(clientHeight);
    swapChain->desc.reserved = 0;
}

// The region of the back buffer a present shows alone: `region` within the buffer, or width 0 for the whole
// buffer (a first present, a window of another size than the buffer, an empty or whole region).
RHIPresentRegion regionToPresent(const GLSwapChain* swapChain, const RHIPresentRegion& region,
                                 bool sameSize) {
    const std::uint32_t width = swapChain->backBuffer->desc.width;
    const std::uint32_t height = swapChain->backBuffer->desc.height;
    if (swapChain->presentsWhole || !sameSize || region.x >= width || region.y >= height) {
        return {};
    }
    RHIPresentRegion shown = region;
    shown.width = std::min(shown.width, width - shown.x);
    shown.height = std::min(shown.height, height - shown.y);
    if (shown.width == 0 || shown.height == 0 || (shown.width == width && shown.height == height)) {
        return {};
    }
    return shown;
}

// Copies rows [top, bottom) and columns [left, right) of the back buffer to the window's, flipped: the
// buffer keeps its top row first, the window shows its first row at the bottom.
void blitToWindow(GLSwapChain* swapChain, GLint left, GLint top, GLint right, GLint bottom, GLint windowWidth,
                  GLint windowHeight) {
    GLDevice* device = swapChain->device;
    GLCommandBuffer* cmd = &device->cmdBuffer;
    const gl::Api& api = device->gl;
    const auto width = GLint(swapChain->backBuffer->desc.width);
    const auto height = GLint(swapChain->backBuffer->desc.height);
    const bool sameSize = width == windowWidth && height == windowHeight;
    const GLint dstLeft = left * windowWidth / width;
    const GLint dstRight = right * windowWidth / width;
    const GLint dstTop = windowHeight - top * windowHeight / height;
    const GLint dstBottom = windowHeight - bottom * windowHeight / height;
    gl::openOutputState(cmd);
    api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    api.BlitNamedFramebuffer(swapChain->frameBuffer->fbo, 0, left, top, right, bottom, dstLeft, dstTop,
                             dstRight, dstBottom, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    gl::restoreOutputState(cmd);
}

} // namespace

GLSwapChain* rhiCreateSwapChain(GLDevice* device, const RHISwapChainRequest& request) {
    KV_PROFILE_ZONE("gfx::rhiCreateSwapChain");
    gl::enterCommandBuffer(&device->cmdBuffer);
    if (!gl::Context::windowSupportsGL(request.nativeWindow) ||
        !device->context.bindWindow(request.nativeWindow)) {
        return nullptr;
    }
    void* memory = device->heap->allocate(sizeof(GLSwapChain), 8);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* swapChain = new (memory) GLSwapChain{};
    swapChain->backend = &rhiOpenGLBackend();
    swapChain->request = request;
    swapChain->device = device;
    swapChain->presentInterval = 1;
    swapChain->presentsWhole = true;

    int width = request.width > 0 ? request.width : 0;
    int height = request.height > 0 ? request.height : 0;
    if (width == 0 || height == 0) {
        gl::Context::windowDrawableSize(request.nativeWindow, &width, &height);
    }
    rhiSwapChainResize(swapChain, width, height);
    return swapChain;
}

void rhiSwapChainResize(GLSwapChain* swapChain, std::int32_t width, std::int32_t height) {
    KV_PROFILE_ZONE("gfx::rhiSwapChainResize");
    if (width <= 0 || height <= 0) {
        return;
    }
    GLDevice* device = swapChain->device;
    gl::enterCommandBuffer(&device->cmdBuffer);
    const GLTexture* backBuffer = swapChain->backBuffer;
    const bool sizeChanged = backBuffer == nullptr || backBuffer->desc.width != std::uint32_t(width) ||
                             backBuffer->desc.height != std::uint32_t(height);
    if (sizeChanged) {
        if (swapChain->frameBuffer != nullptr) {
            device->gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        }
        gl::releaseTargets(swapChain);
        swapChain->presentsWhole = true;
        // Without a back buffer nothing can be shown: the process ends with the fatal-error box.
        if (!gl::createTargets(swapChain, std::uint32_t(width), std::uint32_t(height))) {
            sys::fatalErrorBox(
                "RenderSystem: resize swapchain failed (hr=0x%08X,reason=0x%08X) - w: %d h: %d\n",
                device->gl.GetError(), 0u, width, height);
        }
    }
    gl::recordSize(swapChain);
}

// A region is shown by copying it alone to the window's back buffer and from there to the window, which
// leaves the window's back buffer as it was: a later region or whole present finds it complete.
void rhiSwapChainPresent(GLSwapChain* swapChain, const RHIPresentRegion& region) {
    KV_PROFILE_ZONE("gfx::rhiSwapChainPresent");
    GLDevice* device = swapChain->device;
    GLCommandBuffer* cmd = &device->cmdBuffer;
    gl::enterCommandBuffer(cmd);
    if (swapChain->frameBuffer == nullptr) {
        return;
    }
    swapChain->frameBuffer->clearedThisFrame = false;
    void* window = swapChain->request.nativeWindow;
    if (!device->context.bindWindow(window)) {
        return;
    }
    int windowWidth = 0;
    int windowHeight = 0;
    gl::Context::windowDrawableSize(window, &windowWidth, &windowHeight);
    const auto width = GLint(swapChain->backBuffer->desc.width);
    const auto height = GLint(swapChain->backBuffer->desc.height);
    const bool sameSize = width == windowWidth && height == windowHeight;
    const RHIPresentRegion shown = gl::regionToPresent(swapChain, region, sameSize);
    ++swapChain->desc.presents;
    if (shown.width != 0 && device->context.showsWindowRegions(window)) {
        const auto left = GLint(shown.x);
        const auto top = GLint(shown.y);
        const auto right = GLint(shown.x + shown.width);
        const auto bottom = GLint(shown.y + shown.height);
        gl::blitToWindow(swapChain, left, top, right, bottom, windowWidth, windowHeight);
        if (device->context.showWindowRegion(window, left, height - bottom, right - left, bottom - top)) {
            swapChain->desc.lastPresent = shown;
            return;
        }
    }
    gl::blitToWindow(swapChain, 0, 0, width, height, windowWidth, windowHeight);
    device->context.swapWindow(window, int(swapChain->presentInterval));
    swapChain->presentsWhole = false;
    swapChain->desc.lastPresent = RHIPresentRegion{0, 0, std::uint32_t(width), std::uint32_t(height)};
}

RHISwapChainDesc rhiSwapChainGetDesc(const GLSwapChain* swapChain) {
    return swapChain != nullptr ? swapChain->desc : RHISwapChainDesc{};
}

GLFrameBuffer* rhiSwapChainGetFrameBuffer(GLSwapChain* swapChain) {
    return swapChain->frameBuffer;
}

void rhiDestroySwapChain(GLSwapChain* swapChain) {
    if (swapChain == nullptr) {
        return;
    }
    gl::releaseTargets(swapChain);
    utils::IHeap* heap = swapChain->device->heap;
    swapChain->~GLSwapChain();
    heap->dealloc(swapChain);
}

void addSwapChainEntries(RHIBackend& table) {
    table.createSwapChain = rhiBackendEntry<&rhiCreateSwapChain>;
    table.swapChainResize = rhiBackendEntry<&rhiSwapChainResize>;
    table.swapChainPresent = rhiBackendEntry<&rhiSwapChainPresent>;
    table.swapChainGetDesc = rhiBackendEntry<&rhiSwapChainGetDesc>;
    table.swapChainGetFrameBuffer = rhiBackendEntry<&rhiSwapChainGetFrameBuffer>;
    table.destroySwapChain = rhiBackendEntry<&rhiDestroySwapChain>;
}

} // namespace gfx::gl
