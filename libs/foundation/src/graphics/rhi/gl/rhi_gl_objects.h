#pragma once

// The OpenGL device's RHI object records. Private to the backend.

#include "gfx/rhi/rhi_backend.h"
#include "graphics/rhi/gl/gl_api.h"
#include "graphics/rhi/gl/gl_context.h"
#include "graphics/rhi/gl/gl_program_cache.h"
#include "graphics/rhi/gl/rhi_free_list.h"
#include "sys/mutex.h"
#include "utils/utils_fwd.h"

#include <atomic>
#include <thread>
#include <vector>

namespace gfx::gl {

struct GLDevice;

struct GLBuffer : RHIBuffer {
    using Public = RHIBuffer;

    GLDevice* device;
    RHIBufferDesc desc;
    GLuint name;
};

struct GLTexture : RHITexture {
    using Public = RHITexture;

    GLDevice* device;
    RHITextureDesc desc;
    std::uint32_t mipCount; // resolved: never 0
    GLenum target;
    GLuint name;       // 0 when the native creation failed
    GLuint chromaName; // NV12 only: the half-size RG8 plane
    // A 2-D image of several layers is stored as an array; shaders read it as a 2-D image through this
    // view of its first layer. 0 for every other image.
    GLuint layerView;
    bool ownsNative;
    // CPU copy while mapped (rhiTextureMap); null otherwise.
    std::uint8_t* mappedStagingResource;
    std::uint32_t mapAccess;
};

struct GLTextureDescriptor : RHITextureResourceDescriptor {
    using Public = RHITextureResourceDescriptor;

    GLDevice* device;
    GLTexture* texture;
    GLenum target;
    GLuint view; // the texture (or plane) the descriptor binds; 0 binds nothing
};

struct GLSampler : RHITextureSampler {
    using Public = RHITextureSampler;

    GLDevice* device;
    GLuint name;
};

struct GLPipelineState : RHIRenderPipelineState {
    using Public = RHIRenderPipelineState;

    GLDevice* device;
    GLuint vertexArray; // the input layout
    GLuint program;     // 0 when the programs did not compile or link: draws are skipped
    RHIRenderStates states;
    std::uint32_t writeMask; // bits 0-3: red, green, blue, alpha
    GLenum topology;
    std::uint32_t stencilReference;
};

struct GLFrameBuffer : RHIFrameBuffer {
    using Public = RHIFrameBuffer;

    GLDevice* device;
    GLuint fbo;
    std::uint32_t colorCount;
    bool hasDepthView;
    RHIFrameBufferAttachment colorAttachments[kRHIMaxRenderTargets];
    RHIFrameBufferAttachment depthAttachment;
    // A swap chain's framebuffer clears at the first pass of a frame only: later passes of the same frame
    // (a screen pass resumed after an off-screen one) continue what the frame drew. Present starts a frame.
    bool clearsOncePerFrame;
    bool clearedThisFrame;
    // A depth-stencil target made when a pipeline that tests or writes depth or stencil first draws here
    // (the swap chain's: most screens draw neither). Until then the values the clears left are kept, and
    // the target starts from them; the format is UNKNOWN when nothing is deferred. The framebuffer owns it.
    ERHIFormat deferredDepthFormat;
    std::uint32_t deferredDepthWidth;
    std::uint32_t deferredDepthHeight;
    float deferredDepthValue;
    std::uint8_t deferredStencilValue;
    GLTexture* ownedDepth;
};

struct GLSwapChain : RHISwapChain {
    using Public = RHISwapChain;

    RHISwapChainRequest request;
    GLDevice* device;
    GLFrameBuffer* frameBuffer;
    GLTexture* backBuffer;
    std::uint32_t presentInterval;
    RHISwapChainDesc desc;
    // The next present shows the whole back buffer (after a creation or a change of size).
    bool presentsWhole;
};

struct GLCommandContext : RHICommandContext {
    using Public = RHICommandContext;

    GLDevice* device;
};

// Draw-time state. Vertex and index buffer bindings are context state, as the render system expects, and are
// carried over to the current pipeline state's vertex array when it draws (not when it is bound: a vertex
// array handed the previous pipeline's buffers, then its own, counts as changed, and Mesa turns a vertex
// array that changed a few times into one with a buffer per attribute, which compiles the vertex program
// again in the middle of whatever is on screen).
struct GLCommandBuffer : RHICommandBuffer {
    using Public = RHICommandBuffer;

    GLDevice* device;
    GLPipelineState* current;
    GLuint vertexBuffers[kRHIMaxVertexBuffers];
    GLintptr vertexOffsets[kRHIMaxVertexBuffers];
    GLsizei vertexStrides[kRHIMaxVertexBuffers];
    GLuint indexBuffer;
    GLenum indexType;
    std::uint32_t indexSize;
    bool vertexBindingsPending; // the bindings or the pipeline state changed since the last draw
    bool scissorEnabled;
    GLuint resolveFbos[2];           // read and draw side of multisample resolves
    GLFrameBuffer* boundFrameBuffer; // between a framebuffer's load and store
};

// A native object released on the owning thread after another thread destroyed its RHI object.
struct RHIPendingRelease {
    enum class Kind : std::uint8_t { Buffer, Texture, Sampler, Program, VertexArray, FrameBuffer };
    Kind kind;
    GLuint name;
};

inline constexpr std::uint32_t kRHIPoolCapacity = 1024;

struct GLDevice : RHIDevice {
    using Public = RHIDevice;

    explicit GLDevice(utils::IHeap* owner) : heap(owner) {}

    utils::IHeap* heap;
    gl::Context context;
    gl::Api gl;
    std::thread::id ownerThread;
    sys::Mutex mutex{"rhi_device_res_mutex"};
    RHIFreeList<GLBuffer, kRHIPoolCapacity> buffers{"RHI Buffers"};
    RHIFreeList<GLTexture, kRHIPoolCapacity> textures{"RHI Textures"};
    RHIFreeList<GLFrameBuffer, kRHIPoolCapacity> frameBuffers{"RHI FrameBuffers"};
    RHIFreeList<GLPipelineState, kRHIPoolCapacity> pipelineStates{"RHI Pipeline States"};
    RHIFreeList<GLTextureDescriptor, kRHIPoolCapacity> descriptors{"RHI Resource Descr"};
    RHIFreeList<GLSampler, kRHIPoolCapacity> samplers{"RHI TextureSamplers"};
    GLProgramCache programs; // guarded by mutex
    RHIDeviceCaps caps{};
    GLCommandBuffer cmdBuffer{};
    GLCommandContext commandContext{};
    std::vector<RHIPendingRelease> pendingReleases; // guarded by mutex
    std::atomic<bool> hasPendingReleases{false};
};

// Objects that the swap chain makes and destroys for its targets, defined with their areas.
GLTexture* rhiCreateTexture(GLDevice* device, const RHITextureDesc& desc, const RHISubresourceData* data,
                            std::int32_t count);
void rhiDestroyTexture(GLTexture* texture);
GLFrameBuffer* rhiCreateFrameBuffer(GLDevice* device, const RHIFrameBufferDesc& desc);
void rhiDestroyFrameBuffer(GLFrameBuffer* frameBuffer);

// The backend table is filled by one function per object area.
void addBufferEntries(RHIBackend& table);
void addDeviceEntries(RHIBackend& table);
void addDrawEntries(RHIBackend& table);
void addFrameBufferEntries(RHIBackend& table);
void addPipelineEntries(RHIBackend& table);
void addSwapChainEntries(RHIBackend& table);
void addTextureEntries(RHIBackend& table);

// The backend's record behind an object head this backend created (null stays null).
template<class T>
T* record(typename T::Public* object) {
    return static_cast<T*>(object);
}

inline bool onOwnerThread(const GLDevice* device) {
    return std::this_thread::get_id() == device->ownerThread;
}

// Deletes a native object now on the owning thread, or queues it for the owning thread. Under the device
// mutex.
void releaseNative(GLDevice* device, RHIPendingRelease::Kind kind, GLuint name);

// Every command-buffer operation starts with this: it checks the thread and drains queued releases.
void enterCommandBuffer(GLCommandBuffer* cmd);

// Re-applies the bound pipeline state's colour, depth and stencil write masks and the scissor test after a
// clear or blit changed them.
void restoreOutputState(GLCommandBuffer* cmd);
// Opens every write mask and switches the scissor test off: clears and blits in this API obey both, the
// render system's clears do not.
void openOutputState(GLCommandBuffer* cmd);

// Lets the framebuffer make its depth-stencil target (`format`, the given size, with the attachment's load
// action and clear values) only when a draw first needs it.
void deferFrameBufferDepth(GLFrameBuffer* frameBuffer, ERHIFormat format, std::uint32_t width,
                           std::uint32_t height, const RHIFrameBufferAttachment& attachment);
// Makes the bound framebuffer's deferred depth-stencil target, starting from the values its clears left,
// when `state` tests or writes depth or stencil.
void provideDeferredDepth(GLCommandBuffer* cmd, const GLPipelineState* state);

} // namespace gfx::gl
