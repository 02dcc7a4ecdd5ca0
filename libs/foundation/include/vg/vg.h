#pragma once

// The vector graphics context: paths filled and stroked with colours, gradients and image patterns,
// stencil clipping, transforms and scissor, batched into few draw calls and submitted through the
// render-system adapter (vg_rs) at the end of each frame.
//
// Thread: the main (UI) thread only, between the adapter's frame start and frame end; nothing is locked.
// Call flow per frame: beginFrame, then per target beginPass, drawing, endPass, and last endFrame.
// Gradient and image pattern handles are valid only in the frame that created them. A failed check of a
// precondition (the messages below) is a programmer error and ends the program.

#include "vg/vg_fwd.h"

#include <cstdint>

namespace vg {

struct Context;

inline constexpr std::uint16_t kInvalidHandle = 0xffff;

struct ImageHandle {
    std::uint16_t idx = kInvalidHandle;
};
struct CommandListHandle {
    std::uint16_t idx = kInvalidHandle;
};
struct FontHandle {
    std::uint16_t idx = kInvalidHandle;
};
struct StringHandle {
    std::uint16_t idx = kInvalidHandle;
};
struct GradientHandle {
    std::uint16_t idx = kInvalidHandle;
    std::uint16_t flags = 0; // bit 0: made inside a command list
};
struct ImagePatternHandle {
    std::uint16_t idx = kInvalidHandle;
    std::uint16_t flags = 0;
};

template<class H>
inline bool isValid(H h) {
    return h.idx != kInvalidHandle;
}
inline bool isValid(std::uint16_t idx) {
    return idx != kInvalidHandle;
}
template<class H>
inline bool isLocal(H h) {
    return (h.flags & 1u) != 0;
}

struct ContextConfig {
    std::uint16_t m_MaxGradients = 64;
    std::uint16_t m_MaxImagePatterns = 64;
    std::uint16_t m_MaxFonts = 8;
    std::uint16_t m_MaxStateStackSize = 32;
    std::uint16_t m_MaxImages = 16;
    std::uint16_t m_MaxCommandLists = 256;
    std::uint32_t m_MaxVBVertices = 65536;
    std::uint32_t m_FontAtlasImageFlags = 6;
    std::uint32_t m_MaxCommandListDepth = 16;
};

// Colours: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
inline constexpr std::uint32_t color4ub(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

namespace FillFlags {
enum : std::uint32_t { Convex = 0, Concave = 1, AntiAlias = 0x10, ConvexAA = 0x10, ConcaveAA = 0x11 };
}
namespace StrokeFlags {
enum : std::uint32_t {
    JoinMiter = 0,
    JoinRound = 1,
    JoinBevel = 2,
    CapButt = 0,
    CapRound = 1 << 2,
    CapSquare = 2 << 2,
    AntiAlias = 0x10,
};
}
enum class ClipRule : std::uint32_t { In = 0, Out = 1 };
enum class TransformOrder : std::uint8_t { Pre = 0, Post = 1 };

// Sampling and format of an image. Filter_Nearest samples the image nearest from its creation on;
// Filter_Mode2 (the mode of the font atlas and of bitmaps) samples it linearly, clamped at its edges. Either
// way the adapter's setImageFilter may change the filter for later draws. The two filter bits together
// name no mode and make no image. Format bits: 0 RGBA8, any other value one 8-bit channel (R8, which takes
// no initial pixels).
namespace ImageFlags {
enum : std::uint32_t {
    Filter_Nearest = 0x1,
    Filter_Mode2 = 0x2,
    TextureFormat_Mask = 0xff00,
    TextureFormat_RGBA8 = 0,
    TextureFormat_R8 = 0x100,
};
}

struct ViewportRect {
    float x = 0, y = 0, w = 0, h = 0, minDepth = 0, maxDepth = 1;
};

// A rectangle of whole canvas units (a scissor, the damage): its top-left corner and its size.
struct CanvasRect {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;

    bool empty() const { return width == 0 || height == 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const CanvasRect&) const = default;
};

// One allocation holds the context and its tables. A null config selects the defaults above; the program
// passes 1024 gradients, image patterns and images and 64 fonts.
Context* createContext(std::uint16_t viewID, AllocatorI* allocator, const ContextConfig* config);
// Releases the context's memory and its GPU buffers and images (through the adapter).
void destroyContext(Context* ctx);

void beginFrame(Context* ctx, std::uint16_t canvasWidth, std::uint16_t canvasHeight, float devicePixelRatio);
void endFrame(Context* ctx);
void beginPass(Context* ctx, std::uint32_t passID, const ViewportRect& viewport, std::uint16_t canvasWidth,
               std::uint16_t canvasHeight, float devicePixelRatio, const std::uint32_t* clearColor);
void endPass(Context* ctx, std::uint32_t passID);
void setDevicePixelRatio(Context* ctx, float ratio);

// Paths (flattened at once; transformed by the first paint, after which the path cannot grow).
void beginPath(Context* ctx);
void moveTo(Context* ctx, float x, float y);
void lineTo(Context* ctx, float x, float y);
void cubicTo(Context* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
void quadraticTo(Context* ctx, float cx, float cy, float x, float y);
void arcTo(Context* ctx, float x1, float y1, float x2, float y2, float r);
void arc(Context* ctx, float cx, float cy, float r, float a0, float a1, std::uint32_t direction);
void rect(Context* ctx, float x, float y, float w, float h);
void roundedRect(Context* ctx, float x, float y, float w, float h, float r);
void roundedRectVarying(Context* ctx, float x, float y, float w, float h, float rtl, float rtr, float rbr,
                        float rbl);
void circle(Context* ctx, float cx, float cy, float r);
void ellipse(Context* ctx, float cx, float cy, float rx, float ry);
void polyline(Context* ctx, const float* coords, std::uint32_t numPoints);
void closePath(Context* ctx);

// Paint.
void fillPath(Context* ctx, std::uint32_t color, std::uint32_t flags);
void fillPath(Context* ctx, GradientHandle gradient, std::uint32_t flags);
void fillPath(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, std::uint32_t flags);
void strokePath(Context* ctx, std::uint32_t color, float width, std::uint32_t flags);
void strokePath(Context* ctx, GradientHandle gradient, float width, std::uint32_t flags);
void strokePath(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, float width,
                std::uint32_t flags);

void beginClip(Context* ctx, ClipRule rule);
void endClip(Context* ctx);
void resetClip(Context* ctx);

GradientHandle createLinearGradient(Context* ctx, float sx, float sy, float ex, float ey, std::uint32_t inner,
                                    std::uint32_t outer);
GradientHandle createBoxGradient(Context* ctx, float x, float y, float w, float h, float r, float f,
                                 std::uint32_t inner, std::uint32_t outer);
GradientHandle createRadialGradient(Context* ctx, float cx, float cy, float inr, float outr,
                                    std::uint32_t inner, std::uint32_t outer);
ImagePatternHandle createImagePattern(Context* ctx, float cx, float cy, float w, float h, float angle,
                                      ImageHandle image);

// Caller-made triangles: positions in user space, texture coordinates as i16 pairs (32767 = 1) or null,
// colours (one per vertex, or exactly one for all).
void drawIndexedTriangles(Context* ctx, const float* positions, const std::int16_t* uvs,
                          std::uint32_t numVertices, const std::uint32_t* colors, std::uint32_t numColors,
                          const std::uint16_t* indices, std::uint32_t numIndices, ImageHandle image);

// State.
void pushState(Context* ctx);
void popState(Context* ctx);
void setGlobalAlpha(Context* ctx, float alpha);
void resetScissor(Context* ctx);
void setScissor(Context* ctx, float x, float y, float w, float h);
bool intersectScissor(Context* ctx, float x, float y, float w, float h);
void transformIdentity(Context* ctx);
void transformScale(Context* ctx, float sx, float sy);
void transformTranslate(Context* ctx, float tx, float ty);
void transformRotate(Context* ctx, float angle);
void transformMult(Context* ctx, const float* mtx, TransformOrder order);
void setViewBox(Context* ctx, float x, float y, float w, float h);
const float* getTransform(const Context* ctx);
// The current scissor as the next draw command gets it: in whole canvas units.
CanvasRect getScissorRect(const Context* ctx);

// Command lists: the drawing calls above (and text, textBox and drawString of text.h) made between
// beginCommandList and endCommandList are recorded into the list instead of drawn; submitCommandList
// replays them (also from inside another list, at most m_MaxCommandListDepth deep). Frames, passes,
// images, fonts, strings and setGlobalAlpha act at once even while recording. Gradients and image patterns
// created while recording are numbered within the list and belong to the frame of each replay.
// A Cacheable list keeps the meshes of its fills and strokes from its first replay (under a non-zero
// scale) and later only transforms them, until resetCommandList. AllowCommandCulling skips paint commands
// while the scissor is empty. The invalid handle when m_MaxCommandLists lists exist.
namespace CommandListFlags {
enum : std::uint32_t { Cacheable = 1, AllowCommandCulling = 2 };
}
CommandListHandle createCommandList(Context* ctx, std::uint32_t flags);
void destroyCommandList(Context* ctx, CommandListHandle list);
// Empties the list and its cache; its buffers keep their capacity.
void resetCommandList(Context* ctx, CommandListHandle list);
void beginCommandList(Context* ctx, CommandListHandle list);
void endCommandList(Context* ctx);
void submitCommandList(Context* ctx, CommandListHandle list);
// What a list holds, for tests and diagnostics: bytes of commands and text, and its cache (scale 0: none
// built).
struct CommandListStats {
    std::uint32_t commandBytes;
    std::uint32_t stringBytes;
    std::uint32_t cachedCommands;
    std::uint32_t cachedMeshes;
    float cacheScale;
};
CommandListStats getCommandListStats(Context* ctx, CommandListHandle list);

// Images: RGBA8 pixels (w * h * 4 bytes, or null), ImageFlags for sampling and format. The invalid handle
// when the image table is full or the flags name no sampling mode.
ImageHandle createImage(Context* ctx, std::uint16_t w, std::uint16_t h, std::uint32_t flags,
                        const std::uint8_t* data);
// An image that draws a texture of the adapter's registry (a surface's colour image).
ImageHandle createImageFromAdapterTexture(Context* ctx, std::uint16_t w, std::uint16_t h,
                                          std::uint16_t textureIdx);
bool isImageValid(Context* ctx, ImageHandle image);
void destroyImage(Context* ctx, ImageHandle image);
std::uint16_t getImageTextureIdx(const Context* ctx, ImageHandle image);

// Counters of the current frame, for tests and diagnostics.
struct FrameCounts {
    std::uint32_t drawCommands;
    std::uint32_t clipCommands;
    std::uint32_t vertexBuffers;
    std::uint32_t indexBuffers;
    std::uint32_t vertices;
};
FrameCounts getFrameCounts(const Context* ctx);

// The render target (pass id) whose pixels stay from one frame to the next, such as a window's back buffer
// made to keep its contents; 0 for none. A frame whose first pass into it clears it with an opaque colour
// draws there only what differs from the last frame: the meshes without a partner in the other frame make
// the damage, and the draws that reach it are drawn again scissored to it (whole-number pixel ratios only;
// other frames draw whole). A mesh that samples a render-system image whose writers do not report its
// content (scene views; gfx::rsGetImageContent) is drawn again in every frame; one whose image is reported
// (a picture drawn by image processing, a video picture; a surface the frame draws into) only after its
// content changed.
void setRetainedTarget(Context* ctx, std::uint32_t passID);
// The next frame draws the retained target whole.
void invalidateRetainedTarget(Context* ctx);
// The last frame drawn into the retained target.
struct DamageStats {
    // Whether its draws were limited to the damage (else the whole target was drawn).
    bool limited;
    // The damage, or the whole target; width 0 when nothing changed.
    CanvasRect damage;
    std::uint32_t drawsSubmitted;
    // Draws not submitted: outside the damage, or all of their meshes hidden.
    std::uint32_t drawsSkipped;
    // Meshes left out of their draws: later opaque rectangles of the same pass cover them.
    std::uint32_t meshesHidden;
};
DamageStats getDamageStats(const Context* ctx);

} // namespace vg
