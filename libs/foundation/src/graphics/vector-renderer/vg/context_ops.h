#pragma once

// The operation table of the vector context. Every drawing call of vg.h and text.h forwards to the table in
// force: the immediate table draws, the recording table appends a command to the active command list.
// Slot order is fixed (a recorded command names the operation by its type, see command_list_format.h).
//
// The immediate operations live in namespace vg::imm under the same names as the public calls (the three
// paint forms of fill and stroke carry their paint in the name). Code of the context that must draw
// whatever the table in force (text runs, command-list replay) calls them directly.

#include "graphics/vector-renderer/vg/context_impl.h"
#include "vg/text.h"

#include <cstdint>

namespace vg {

struct ContextVTable {
    void (*beginPath)(Context*);
    void (*moveTo)(Context*, float, float);
    void (*lineTo)(Context*, float, float);
    void (*cubicTo)(Context*, float, float, float, float, float, float);
    void (*quadraticTo)(Context*, float, float, float, float);
    void (*arcTo)(Context*, float, float, float, float, float);
    void (*arc)(Context*, float, float, float, float, float, std::uint32_t);
    void (*rect)(Context*, float, float, float, float);
    void (*roundedRect)(Context*, float, float, float, float, float);
    void (*roundedRectVarying)(Context*, float, float, float, float, float, float, float, float);
    void (*circle)(Context*, float, float, float);
    void (*ellipse)(Context*, float, float, float, float);
    void (*polyline)(Context*, const float*, std::uint32_t);
    void (*closePath)(Context*);
    void (*fillPathColor)(Context*, std::uint32_t, std::uint32_t);
    void (*fillPathGradient)(Context*, GradientHandle, std::uint32_t);
    void (*fillPathImagePattern)(Context*, ImagePatternHandle, std::uint32_t, std::uint32_t);
    void (*strokePathColor)(Context*, std::uint32_t, float, std::uint32_t);
    void (*strokePathGradient)(Context*, GradientHandle, float, std::uint32_t);
    void (*strokePathImagePattern)(Context*, ImagePatternHandle, std::uint32_t, float, std::uint32_t);
    void (*beginClip)(Context*, ClipRule);
    void (*endClip)(Context*);
    void (*resetClip)(Context*);
    GradientHandle (*createLinearGradient)(Context*, float, float, float, float, std::uint32_t,
                                           std::uint32_t);
    GradientHandle (*createBoxGradient)(Context*, float, float, float, float, float, float, std::uint32_t,
                                        std::uint32_t);
    GradientHandle (*createRadialGradient)(Context*, float, float, float, float, std::uint32_t,
                                           std::uint32_t);
    ImagePatternHandle (*createImagePattern)(Context*, float, float, float, float, float, ImageHandle);
    void (*pushState)(Context*);
    void (*popState)(Context*);
    void (*resetScissor)(Context*);
    void (*setScissor)(Context*, float, float, float, float);
    bool (*intersectScissor)(Context*, float, float, float, float);
    void (*transformIdentity)(Context*);
    void (*transformScale)(Context*, float, float);
    void (*transformTranslate)(Context*, float, float);
    void (*transformRotate)(Context*, float);
    void (*transformMult)(Context*, const float*, TransformOrder);
    void (*setViewBox)(Context*, float, float, float, float);
    void (*text)(Context*, const TextConfig&, float, float, const char*, const char*);
    void (*drawString)(Context*, float, float, StringHandle, const std::uint32_t*);
    void (*textBox)(Context*, const TextConfig&, float, float, float, const char*, const char*);
    void (*drawIndexedTriangles)(Context*, const float*, const std::int16_t*, std::uint32_t,
                                 const std::uint32_t*, std::uint32_t, const std::uint16_t*, std::uint32_t,
                                 ImageHandle);
    void (*submitCommandList)(Context*, CommandListHandle);
};

inline constexpr std::size_t kContextOperationCount = 43;
static_assert(sizeof(ContextVTable) == kContextOperationCount * sizeof(void (*)()),
              "one table slot per operation");

const ContextVTable* immediateOperations();
const ContextVTable* recordingOperations();

namespace imm {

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

void fillPathColor(Context* ctx, std::uint32_t color, std::uint32_t flags);
void fillPathGradient(Context* ctx, GradientHandle gradient, std::uint32_t flags);
void fillPathImagePattern(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, std::uint32_t flags);
void strokePathColor(Context* ctx, std::uint32_t color, float width, std::uint32_t flags);
void strokePathGradient(Context* ctx, GradientHandle gradient, float width, std::uint32_t flags);
void strokePathImagePattern(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, float width,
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

void pushState(Context* ctx);
void popState(Context* ctx);
void resetScissor(Context* ctx);
void setScissor(Context* ctx, float x, float y, float w, float h);
bool intersectScissor(Context* ctx, float x, float y, float w, float h);
void transformIdentity(Context* ctx);
void transformScale(Context* ctx, float sx, float sy);
void transformTranslate(Context* ctx, float tx, float ty);
void transformRotate(Context* ctx, float angle);
void transformMult(Context* ctx, const float* mtx, TransformOrder order);
void setViewBox(Context* ctx, float x, float y, float w, float h);

void text(Context* ctx, const TextConfig& config, float x, float y, const char* begin, const char* end);
void drawString(Context* ctx, float x, float y, StringHandle string, const std::uint32_t* color);
void textBox(Context* ctx, const TextConfig& config, float x, float y, float breakWidth, const char* begin,
             const char* end);
void drawIndexedTriangles(Context* ctx, const float* positions, const std::int16_t* uvs,
                          std::uint32_t numVertices, const std::uint32_t* colors, std::uint32_t numColors,
                          const std::uint16_t* indices, std::uint32_t numIndices, ImageHandle image);
void submitCommandList(Context* ctx, CommandListHandle list);

} // namespace imm

} // namespace vg
