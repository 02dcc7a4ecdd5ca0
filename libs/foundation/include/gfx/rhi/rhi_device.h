#pragma once

// The rendering hardware interface (RHI): the thin layer between the render system and the graphics API.
// It owns the native device and hands out RHI objects from fixed pools inside the device record.
//
// Threads: create and destroy operations of every object kind are serialised on the device mutex
// "rhi_device_res_mutex". Operations that take the command buffer, and every native call, run on the thread
// that owns the device's graphics context (the thread that created the device; the render system's executing
// thread). Objects destroyed on another thread have their native objects released on the owning thread at
// its next command-buffer operation.

#include "gfx/gfx_fwd.h"
#include "utils/utils_fwd.h"

#include <cstdint>

namespace gfx {

// Interface tags of the capability record (the four characters in memory order).
inline constexpr std::uint32_t kRHIApiTagD3D = 0x5F643364;   // "d3d_"
inline constexpr std::uint32_t kRHIApiTagGLES = 0x73656C67;  // "gles"
inline constexpr std::uint32_t kRHIApiTagMetal = 0x5F6C746D; // "mtl_"

// Filled once at device creation; read by the render system, the shader registry (variant selection) and the
// vector renderer (texture size limits).
struct RHIDeviceCaps {
    std::uint32_t apiTag;                  // kRHIApiTagGLES on this device
    std::uint8_t reserved0;                // 0
    std::uint8_t featureLevel11;           // 1: the device offers the full feature set (tier 2)
    std::uint8_t layerFromAnyShaderStage;  // 1: layer and viewport index may be written by any stage
    std::uint32_t reserved1;               // 0
    std::uint32_t reserved2;               // 1
    std::uint64_t featureBits;             // 27 (bits 0, 1, 3, 4); variants need all of theirs present
    std::uint32_t tier;                    // 1 or 2; variants with a higher minimum tier are skipped
    std::uint32_t maxTextureDimension2D;   // 8192 or 16384
    std::uint32_t maxTextureDimensionCube; // 2048
    std::uint32_t maxTextureDimension1D;   // 8192 or 16384
    std::uint32_t bufferAlignmentInBytes;  // 256: offsets and sizes into constant buffers
    std::uint32_t maxVertexBufferStride;   // 65536
    std::uint32_t maxConstantBufferSize;   // 65536
};

// Creates the device. When the calling thread has a current SDL window OpenGL context (4.5 core), the device
// adopts it (the application's on-screen mode: swap chains present into SDL windows); otherwise it creates
// a headless OpenGL 4.5 core context through EGL (surfaceless platform) and makes it current. Returns null
// when no such context can be had. The calling thread becomes the device's owning thread.
RHIDevice* rhiCreateDevice(utils::IHeap* heap);

// Releases the native context (an adopted SDL context stays with its owner) and frees the record. Objects
// still in the pools are not visited: the render system destroys its objects first.
void rhiDestroyDevice(RHIDevice* device);

const RHIDeviceCaps& rhiGetCaps(const RHIDevice* device);
RHICommandContext* rhiGetCommandContext(RHIDevice* device);
// The device has one command buffer; every index gives it.
RHICommandBuffer* rhiGetCommandBuffer(RHICommandContext* context, std::uint32_t index);

// The native context (EGLContext or SDL_GLContext) for components that share it.
void* rhiGetNativeDevice(RHIDevice* device);

// Releases, on the owning thread, the native objects of RHI objects that other threads destroyed. Command-
// buffer operations do this on their own; the render system may call it once per frame.
void rhiCollectDeferredReleases(RHIDevice* device);

} // namespace gfx
