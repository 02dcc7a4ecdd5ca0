#pragma once

// The render system: the one service through which the program reaches the GPU. Users on any thread record
// into pooled render and resource contexts and commit them to a double-buffered commit queue; the main
// thread executes the queue once per frame (rsExecute) and presents the queued swap chains (rsPresent).
//
// Threads: everything here may be called from any thread, except rsExecute, rsPresent, rsMapImage and
// rsUnmapImage, which run on the executing thread (the thread that created the render system and owns the
// RHI device's context).

#include "gfx/gfx_fwd.h"
#include "gfx/render_types.h"
#include "io/io_fwd.h"
#include "utils/utils_fwd.h"

#include <cstdint>

namespace gfx {

struct RenderSystem;

// Commit queue limits per frame.
inline constexpr std::uint32_t kCommitBufferEntries = 4096;
inline constexpr std::uint32_t kCommitBufferDataBytes = 0x20000;

struct RenderSystemDesc {
    io::IOManager* ioManager = nullptr;
    // The RHI backend of the device; null: the OpenGL backend.
    const RHIBackend* backend = nullptr;
    // Folder of the shader libraries; empty: "shaders/" in the program's data folder.
    const char* shaderFolder = nullptr;
};

// Creates the device and the service, loads every shader library and executes the commit queue once, so
// that shaders can be found by id when it returns. The first instance becomes the current one. Null when no
// device could be created.
RenderSystem* rsCreateRenderSystem(utils::IHeap* heap, io::IOManager* ioManager);
RenderSystem* rsCreateRenderSystem(utils::IHeap* heap, const RenderSystemDesc& desc);
void rsDestroyRenderSystem(RenderSystem* instance);

// Executes everything committed since the last call, in commit order.
void rsExecute();
// Presents every swap chain queued with rsQueuePresent; false when none was queued.
bool rsPresent();
// `region` is the area of the back buffer the frame changed (width 0: all of it); a swap chain queued twice
// before a present is presented whole.
[[nodiscard]] bool rsQueuePresent(ResourceHandle swapChain, const RHIPresentRegion& region = {});

using RenderCallback = void (*)(void* data);
// Runs `function` on the executing thread at its place in the queue with a pointer to a copy of the `length`
// bytes at `data` (null when length is 0). False when the frame's queue is full.
[[nodiscard]] bool rsEnqueueCallback(RenderCallback function, const void* data, std::uint32_t length);

const RHIDeviceCaps& rsGetCaps();
// 1 for "d3d_", 3 for "gles", 4 for "mtl_", 0 for any other interface tag.
std::uint32_t rsGetApi();
void* rsGetNativeDevice();

// Statistics of the last execution.
FrameStats rsGetFrameStats();
// How many executions of the commit queue have finished. What was committed before a count was read has
// been handed to the device once the count has risen past it; the device may still be working on it.
std::uint64_t rsExecutionCount();

// Destroys the resources at their place in the queue; zero handles are skipped. False when the queue is
// full.
[[nodiscard]] bool rsDestroyResources(std::uint32_t count, const ResourceHandle* handles);
void rsDestroySwapChain(ResourceHandle swapChain);

bool rsGetImageDescriptor(ResourceHandle image, ImageDescriptor* out);
// What an image holds, for drawing that keeps what it drew from it (a window drawing only what changed):
// the submit key (rsNextSubmitKey) of the render context that last changed its pixels, as its writer
// reports it after submitting that context. An image starts at 0: its pixels may change at any time. A
// writer that reports must report every change it makes, and every other writer of the image must too. A
// reader whose own commands run before that key treats the pixels as unknown.
void rsSetImageContent(ResourceHandle image, std::uint64_t submitKey);
std::uint64_t rsGetImageContent(ResourceHandle image);
ResourceHandle rsGetSwapChainFrameBuffer(ResourceHandle swapChain);
RHISwapChainDesc rsGetSwapChainDesc(ResourceHandle swapChain);

struct ImageMapData {
    void* data = nullptr;
    std::uint64_t slicePitch = 0;
    std::uint64_t rowPitch = 0;
    std::uint64_t depthPitch = 0; // the slice pitch again, as the mapping reports it
};
struct ImageMapping;
// Executes the queue, then maps a live image for reading. While it is mapped the resource-context lock is
// held: other threads can still commit, but acquiring resource contexts waits. Null for a dead image.
ImageMapping* rsMapImage(ResourceHandle image, ImageMapData* out);
void rsUnmapImage(ImageMapping* mapping);

// Registry of the loaded shader libraries (hot reload hooks); null before creation finished.
RenderShaderRegistry* rsGetShaderRegistry();

} // namespace gfx
