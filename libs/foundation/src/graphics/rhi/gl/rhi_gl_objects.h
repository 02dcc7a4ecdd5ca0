#pragma once

// The OpenGL device's RHI object records. Private to the backend.

#include "gfx/rhi/rhi.h"
#include "graphics/rhi/gl/gl_api.h"
#include "graphics/rhi/gl/gl_context.h"
#include "graphics/rhi/gl/rhi_free_list.h"
#include "sys/mutex.h"

#include <atomic>
#include <thread>
#include <vector>

namespace utils {
class IHeap;
}

namespace gfx {

struct RHIBuffer {
    RHIDevice* device;
    RHIBufferDesc desc;
    GLuint name;
};

struct RHITexture {
    RHIDevice* device;
    RHITextureDesc desc;
    std::uint32_t mipCount; // resolved: never 0
    GLenum target;
    GLuint name;       // 0 when the native creation failed
    GLuint chromaName; // NV12 only: the half-size RG8 plane
    bool ownsNative;
    // CPU copy while mapped (rhiTextureMap); null otherwise.
    std::uint8_t* mappedStagingResource;
    std::uint32_t mapAccess;
};

struct RHITextureResourceDescriptor {
    RHIDevice* device;
    RHITexture* texture;
    GLenum target;
    GLuint view; // the texture (or plane) the descriptor binds; 0 binds nothing
};

struct RHITextureSampler {
    RHIDevice* device;
    GLuint name;
};

struct RHIRenderPipelineState {
    RHIDevice* device;
    GLuint vertexArray; // the input layout
    GLuint program;     // 0 when the programs did not compile or link: draws are skipped
    RHIRenderStates states;
    std::uint32_t writeMask; // bits 0-3: red, green, blue, alpha
    GLenum topology;
    std::uint32_t stencilReference;
};

struct RHIFrameBuffer {
    RHIDevice* device;
    GLuint fbo;
    std::uint32_t colorCount;
    bool hasDepthView;
    RHIFrameBufferAttachment colorAttachments[kRHIMaxRenderTargets];
    RHIFrameBufferAttachment depthAttachment;
};

struct RHISwapChain {
    RHISwapChainRequest request;
    RHIDevice* device;
    RHIFrameBuffer* frameBuffer;
    RHITexture* backBuffer;
    RHITexture* depthTexture;
    std::uint32_t presentInterval;
    RHISwapChainDesc desc;
};

struct RHICommandContext {
    RHIDevice* device;
};

// Draw-time state. Vertex and index buffer bindings are context state, as the render system expects, and are
// carried over to each pipeline state's vertex array when it is bound.
struct RHICommandBuffer {
    RHIDevice* device;
    RHIRenderPipelineState* current;
    GLuint vertexBuffers[kRHIMaxVertexBuffers];
    GLintptr vertexOffsets[kRHIMaxVertexBuffers];
    GLsizei vertexStrides[kRHIMaxVertexBuffers];
    GLuint indexBuffer;
    GLenum indexType;
    std::uint32_t indexSize;
    bool scissorEnabled;
    GLuint resolveFbos[2]; // read and draw side of multisample resolves
};

// A native object released on the owning thread after another thread destroyed its RHI object.
struct RHIPendingRelease {
    enum class Kind : std::uint8_t { Buffer, Texture, Sampler, Program, VertexArray, FrameBuffer };
    Kind kind;
    GLuint name;
};

inline constexpr std::uint32_t kRHIPoolCapacity = 1024;

struct RHIDevice {
    explicit RHIDevice(utils::IHeap* owner) : heap(owner) {}

    utils::IHeap* heap;
    gl::Context context;
    gl::Api gl;
    std::thread::id ownerThread;
    sys::Mutex mutex{"rhi_device_res_mutex"};
    RHIFreeList<RHIBuffer, kRHIPoolCapacity> buffers{"RHI Buffers"};
    RHIFreeList<RHITexture, kRHIPoolCapacity> textures{"RHI Textures"};
    RHIFreeList<RHIFrameBuffer, kRHIPoolCapacity> frameBuffers{"RHI FrameBuffers"};
    RHIFreeList<RHIRenderPipelineState, kRHIPoolCapacity> pipelineStates{"RHI Pipeline States"};
    RHIFreeList<RHITextureResourceDescriptor, kRHIPoolCapacity> descriptors{"RHI Resource Descr"};
    RHIFreeList<RHITextureSampler, kRHIPoolCapacity> samplers{"RHI TextureSamplers"};
    RHIDeviceCaps caps{};
    RHICommandBuffer cmdBuffer{};
    RHICommandContext commandContext{};
    std::vector<RHIPendingRelease> pendingReleases; // guarded by mutex
    std::atomic<bool> hasPendingReleases{false};
};

namespace gl {

inline bool onOwnerThread(const RHIDevice* device) {
    return std::this_thread::get_id() == device->ownerThread;
}

// Deletes a native object now on the owning thread, or queues it for the owning thread. Under the device
// mutex.
void releaseNative(RHIDevice* device, RHIPendingRelease::Kind kind, GLuint name);

// Every command-buffer operation starts with this: it checks the thread and drains queued releases.
void enterCommandBuffer(RHICommandBuffer* cmd);

// Re-applies the bound pipeline state's colour, depth and stencil write masks and the scissor test after a
// clear or blit changed them.
void restoreOutputState(RHICommandBuffer* cmd);
// Opens every write mask and switches the scissor test off: clears and blits in this API obey both, the
// render system's clears do not.
void openOutputState(RHICommandBuffer* cmd);

} // namespace gl
} // namespace gfx
