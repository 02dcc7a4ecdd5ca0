#pragma once

// RHI framebuffers (the render targets of a pass) and swap chains (a window's presentable surface).

#include "gfx/gfx_fwd.h"
#include "gfx/rhi/rhi_resources.h"

#include <cstdint>

namespace gfx {

// Load actions: kRHILoadActionClear clears when the pass begins; every other value keeps the contents.
inline constexpr std::uint32_t kRHILoadActionLoad = 1;
inline constexpr std::uint32_t kRHILoadActionClear = 2;
// Store actions: kRHIStoreActionResolve resolves a multisampled texture into the resolve target at pass end.
inline constexpr std::uint32_t kRHIStoreActionDontCare = 0;
inline constexpr std::uint32_t kRHIStoreActionStore = 1;
inline constexpr std::uint32_t kRHIStoreActionResolve = 2;

inline constexpr std::uint32_t kRHIAllArraySlices = 0xFFFFFFFF;

// Flags of rhiFrameBufferClear.
inline constexpr std::uint32_t kRHIClearColor = 1;
inline constexpr std::uint32_t kRHIClearDepth = 2;
inline constexpr std::uint32_t kRHIClearStencil = 4;

union RHIClearValue {
    float color[4];
    struct {
        float depth;
        std::uint8_t stencil;
    } depthStencil;
};

struct RHIFrameBufferAttachment {
    RHITexture* texture = nullptr; // null: no attachment
    std::uint32_t mipLevel = 0;    // mip and slices: array and cube colour attachments only
    std::uint32_t firstArraySlice = 0;
    std::uint32_t arraySliceCount = kRHIAllArraySlices;
    std::uint32_t loadAction = kRHILoadActionLoad;
    std::uint32_t storeAction = kRHIStoreActionStore;
    RHIClearValue clear = {};
    RHITexture* resolveTarget = nullptr;
};

struct RHIFrameBufferDesc {
    RHIFrameBufferAttachment colorAttachments[4];
    std::uint32_t colorAttachmentCount = 0;
    RHIFrameBufferAttachment depthAttachment;
    const char* debugName = nullptr;
};

// nativeWindow is an SDL_Window created with SDL_WINDOW_OPENGL; negative sizes take the window's size.
struct RHISwapChainRequest {
    void* nativeWindow = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The back buffer keeps its colour from one frame to the next: the frame's first pass does not clear
    // it, so that a frame may draw only what changed (its depth and stencil are still cleared).
    bool keepsContents = false;
};

// A rectangle of the back buffer in pixels, its first row at the top; width 0 stands for the whole buffer.
struct RHIPresentRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct RHISwapChainDesc {
    std::uint32_t bufferCount = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t clientWidth = 0;
    std::uint32_t clientHeight = 0;
    std::uint64_t reserved = 0;
    // How many presents were made, and what the last one copied to the window (the whole buffer when it
    // copied all of it).
    std::uint64_t presents = 0;
    RHIPresentRegion lastPresent;
};

// Framebuffers. Null when the pool is exhausted.
RHIFrameBuffer* rhiCreateFrameBuffer(RHIDevice* device, const RHIFrameBufferDesc& desc);
void rhiDestroyFrameBuffer(RHIFrameBuffer* frameBuffer);
// Begins a pass: clears the attachments whose load action says so and binds the targets.
void rhiFrameBufferLoad(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer);
// Ends a pass: applies the store actions and unbinds all targets.
void rhiFrameBufferStore(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer);
void rhiRHIFrameBufferAttachmentStoreAction(RHICommandBuffer* cmd,
                                            const RHIFrameBufferAttachment& attachment);
// flags: kRHIClearColor (to `color`, or opaque black when null), kRHIClearDepth, kRHIClearStencil.
void rhiFrameBufferClear(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer, std::uint32_t flags,
                         const float* color, float depth, std::uint8_t stencil);

// Swap chains: the back buffer is an offscreen BGRA8 texture with a D24S8 depth texture; present copies it,
// flipped, to the window. Creation returns null when the window cannot take the device's context.
RHISwapChain* rhiCreateSwapChain(RHIDevice* device, const RHISwapChainRequest& request);
// Ignored unless both sizes are above 0; rebuilds the framebuffer only when the size changes.
void rhiSwapChainResize(RHISwapChain* swapChain, std::int32_t width, std::int32_t height);
// Copies `region` of the back buffer to the window when the window system can show a region alone; the
// whole buffer when it cannot, when the region is empty, and at the first present after a creation or a
// resize.
void rhiSwapChainPresent(RHISwapChain* swapChain, const RHIPresentRegion& region = {});
RHISwapChainDesc rhiSwapChainGetDesc(const RHISwapChain* swapChain);
RHIFrameBuffer* rhiSwapChainGetFrameBuffer(RHISwapChain* swapChain);
void rhiDestroySwapChain(RHISwapChain* swapChain);

} // namespace gfx
