#pragma once

// The vector renderer's adapter onto the render system: GPU buffers, textures, programs, uniforms and the
// per-draw state of the vector context become render-system resources, created in the frame's resource
// context, and draw, scissor and pass commands in the frame's render context. It also runs the frame
// cycle: acquire contexts, end the vector frame, commit, submit and destroy what was released.
//
// Thread: the main (UI) thread only; one adapter per process, made on first use. Call flow: initialize
// once after the render system exists; per frame beginFrame, beginPass/endPass per target with drawing
// through the vector context in between, endFrame. Handles released during a frame stay valid until that
// frame's draws were submitted.

#include "gfx/render_types.h"
#include "vg/vg_fwd.h"

#include <cstdint>

#include "vg/vg.h"

namespace vg_rs {

struct Renderer {
    vg::Context* context = nullptr;
};

Renderer* createRenderer();
// Creates the vector context with the program's configuration and flushes the resources it made.
void initialize(Renderer* renderer);
// Destroys the vector context and the adapter's GPU objects (queued for destruction and flushed).
void shutdown(Renderer* renderer);
void destroyRenderer(Renderer* renderer);
vg::AllocatorI* getAllocator();

void beginFrame(Renderer* renderer, float devicePixelRatio);
void endFrame(Renderer* renderer);
void beginPass(Renderer* renderer, gfx::ResourceHandle frameBuffer, std::uint16_t width, std::uint16_t height,
               float devicePixelRatio, const std::uint32_t* clearColor, bool keepContents);
void endPass(Renderer* renderer);
void setDevicePixelRatio(Renderer* renderer, float ratio);
void flushResources();

// --- Used by the vector context. ---
enum class VertexStream : std::uint32_t { Position = 0, TexCoord = 1, Color = 2 };
struct VertexLayout {
    std::uint32_t attribMask = 0; // bit per VertexStream held
};
enum class TextureFormat : std::uint32_t { R8 = 29, RGBA8 = 59 };
struct TextureUpdate {
    void* data = nullptr;
    std::uint32_t rowPitch = 0;
    std::uint32_t size = 0;
};
struct RendererLimits {
    std::uint32_t maxTextureSize = 0;
};
enum class StencilMode : std::uint32_t { None = 0, Replace = 1, Equal = 2, NotEqual = 3 };

inline constexpr std::uint64_t kBlendAlpha = 0x0656500F;
inline constexpr std::uint32_t kStencilReplace = 0x2228FF00;
inline constexpr std::uint32_t kStencilEqual = 0x1113FF00;
inline constexpr std::uint32_t kStencilNotEqual = 0x1116FF00;

std::uint16_t createVertexStream(std::uint32_t numVertices, const VertexLayout& layout);
std::uint16_t createIndexBuffer(std::uint32_t numIndices);
void* mapVertexStream(std::uint16_t handle);
void* mapIndexBuffer(std::uint16_t handle, std::uint32_t size);
void commitVertexStream(std::uint16_t handle, std::uint32_t bytesWritten);
void commitIndexBuffer(std::uint16_t handle, std::uint32_t bytesWritten);
// Buffers of a vector context that goes away; the GPU objects are destroyed after the frame.
void destroyBuffers();

std::uint16_t createShader(const char* name);
std::uint16_t createProgram(std::uint16_t vertexShader, std::uint16_t fragmentShader);
std::uint16_t findUniform(const char* name);
void setUniform(std::uint16_t handle, const float* values, std::uint32_t count);
void setViewTransform(std::uint16_t view, const float* viewMatrix, const float* projection);
RendererLimits getRendererLimits();

void setVertexRange(std::uint32_t stream, std::uint16_t handle, std::uint32_t firstVertex,
                    std::uint32_t numVertices);
void setIndexRange(std::uint16_t handle, std::uint32_t firstIndex, std::uint32_t numIndices);
void setDrawAlpha(float alpha);
std::uint16_t setScissor(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h);
void reuseScissor(std::uint16_t id);
// The texture of the pending draw, sampled with the given filter (0 linear, 1 nearest; kSamplerOfImage: the
// filter the image has when the frame is submitted).
inline constexpr std::uint32_t kSamplerOfImage = 0xffffffffu;
void setTexture(std::uint16_t textureIdx, std::uint32_t samplerKind = kSamplerOfImage);
void setBlendState(std::uint64_t state);
void setStencil(std::uint32_t front, std::uint32_t back);
void submit(std::uint16_t view, std::uint16_t program);
void beginPassCommand(gfx::ResourceHandle frameBuffer, const float viewport[6], const float* clearColor);
void endPassCommand(gfx::ResourceHandle frameBuffer);
// Clears the stencil of the pass's framebuffer to 0 (whole target, whatever the scissor).
void clearStencilCommand(gfx::ResourceHandle frameBuffer);
void queueDestroy(std::uint32_t count, const gfx::ResourceHandle* handles);

// Textures of the vector context (1-based registry indices; 0 is none).
std::uint16_t createTexture(std::uint16_t width, std::uint16_t height, TextureFormat format,
                            std::uint32_t flags, const void* rgbaPixels);
TextureUpdate updateTexture(std::uint16_t idx, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                            std::uint16_t height);
void destroyTexture(std::uint16_t idx);
// Sampling: 0 linear, 1 nearest. Draws made afterwards keep the filter of their moment, so one image can be
// drawn with both filters in one frame.
void setTextureFilter(std::uint16_t idx, std::uint32_t kind);
// The current filter of a texture (0 for idx 0 or an unknown one).
std::uint32_t getTextureFilter(std::uint16_t idx);
// A value that stays the same while a texture holds the same pixels and is never given to another texture
// or other pixels. A registered render-system image (a video picture, a surface) has one while its writers
// report its content (gfx::rsGetImageContent) and the last reported change runs before this frame's
// commands; else, and for an unknown index, 0: its pixels may change where the adapter cannot see it.
std::uint64_t textureContent(std::uint16_t idx);

// Off-screen surfaces.
struct Surface {
    gfx::ResourceHandle renderPass;
    gfx::ResourceHandle targetTex;
    gfx::ResourceHandle depthTex;
    std::uint32_t width = 0, height = 0;
    std::uint32_t requestedWidth = 0, requestedHeight = 0;
    bool ownsTextures = false;
};
Surface createSurface(std::uint32_t width, std::uint32_t height, std::uint32_t flags);
void destroySurface(Surface& surface);
// The current frame draws into the surface now, ahead of its draws that follow: its image reports the
// frame's content (gfx::rsSetImageContent), so that drawing that keeps what it drew from the surface (a
// window drawing only what changed) draws it again, and only then.
void reportSurfaceDrawn(const Surface& surface);
// Registers a render-system image (RGBA8) so that the vector context can draw it; 0 when it cannot.
std::uint16_t registerRenderImage(gfx::ResourceHandle image);
void unregisterRenderImage(std::uint16_t idx);

// Images the draw and graphics contexts hold: a vector-context image (S_VGImage: idx is its vg image
// index) or a render-system image registered with the adapter (S_RSImage: idx is its registry index; the
// registry entry names the vector-context image that draws it). src 0 is the invalid handle.
struct ImageHandle {
    enum Source : std::uint16_t { S_Invalid = 0, S_RSImage = 1, S_VGImage = 2 };
    std::uint16_t idx = 0;
    std::uint16_t src = S_Invalid;
    bool isValid() const { return src != S_Invalid; }
};
inline ImageHandle fromVGImage(vg::ImageHandle image) {
    return vg::isValid(image) ? ImageHandle{image.idx, ImageHandle::S_VGImage} : ImageHandle{};
}
// Wraps a render-system image (RGBA8, e.g. a surface's colour image) so that the vector context can draw
// it, sampled nearest; the invalid handle for another format or when the context's image table is full.
// The render image stays its owner's: destroyImage only unregisters it.
ImageHandle createImageFromRenderImage(vg::Context* ctx, gfx::ResourceHandle renderImage);
// A vector-context image is destroyed with its texture; a wrapped render image is unregistered. False for
// an invalid or stale handle (nothing happens).
bool destroyImage(vg::Context* ctx, ImageHandle image);
// The render-system image behind a handle; the invalid handle when there is none.
gfx::ResourceHandle getRenderImage(vg::Context* ctx, ImageHandle image);
// The vector-context image that draws a handle (0xffff when none).
std::uint16_t getVGHandle(ImageHandle image);
// Sampling of the image: filter 1 nearest, anything else linear. False for an invalid or stale handle.
bool setImageFilter(vg::Context* ctx, ImageHandle image, std::uint32_t filter);

// Axis-aligned quads and rectangular frames drawn as indexed triangles of the vector context, batched with
// its other draws (the draw context's fast paths for solid, image and two-colour rectangles). A negative
// width or height draws the same rectangle from the other corner. colors: 1 for all vertices or, for the
// quad, 4 in vertex order top-left, bottom-right, top-right, bottom-left; a frame takes exactly 1.
// uvRect {u0, v0, u1, v1} or null for the whole image; image invalid: plain colour.
void drawImageQuad(vg::Context* ctx, float x, float y, float w, float h, vg::ImageHandle image,
                   const float* uvRect, const std::uint32_t* colors, std::uint32_t numColors);
void drawImageQuad(vg::Context* ctx, float x, float y, float w, float h, const std::uint32_t* colors,
                   std::uint32_t numColors);
// alpha (clamped to 0..1) modulates the image in all four channels.
void drawImageQuad(vg::Context* ctx, float x, float y, float w, float h, float alpha, vg::ImageHandle image,
                   const float* uvRect);
void drawRectFrame(vg::Context* ctx, float x, float y, float w, float h, float thickness,
                   vg::ImageHandle image, const float* uvRect, const std::uint32_t* colors,
                   std::uint32_t numColors);
void drawRectFrame(vg::Context* ctx, float x, float y, float w, float h, float thickness,
                   const std::uint32_t* colors, std::uint32_t numColors);
void drawRectFrame(vg::Context* ctx, float x, float y, float w, float h, float thickness, float alpha,
                   vg::ImageHandle image, const float* uvRect);

// For tests: the stencil mode and reference of the pending draw, and the scissor last set in pixels.
StencilMode pendingStencilMode();
std::uint32_t pendingStencilReference();
void lastScissor(std::uint16_t out[4]);

} // namespace vg_rs
