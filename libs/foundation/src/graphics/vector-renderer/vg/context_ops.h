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

// Every operation once, in slot order: X(result, slot and immediate name, public name, (parameters),
// (arguments)). The table's slots, the immediate declarations and the public calls that forward to the table
// are all made from this list.
#define KV_VG_CONTEXT_OPERATIONS(X)                                                                          \
    X(void, beginPath, beginPath, (Context * ctx), (ctx))                                                    \
    X(void, moveTo, moveTo, (Context * ctx, float x, float y), (ctx, x, y))                                  \
    X(void, lineTo, lineTo, (Context * ctx, float x, float y), (ctx, x, y))                                  \
    X(void, cubicTo, cubicTo, (Context * ctx, float c1x, float c1y, float c2x, float c2y, float x, float y), \
      (ctx, c1x, c1y, c2x, c2y, x, y))                                                                       \
    X(void, quadraticTo, quadraticTo, (Context * ctx, float cx, float cy, float x, float y),                 \
      (ctx, cx, cy, x, y))                                                                                   \
    X(void, arcTo, arcTo, (Context * ctx, float x1, float y1, float x2, float y2, float r),                  \
      (ctx, x1, y1, x2, y2, r))                                                                              \
    X(void, arc, arc,                                                                                        \
      (Context * ctx, float cx, float cy, float r, float a0, float a1, std::uint32_t direction),             \
      (ctx, cx, cy, r, a0, a1, direction))                                                                   \
    X(void, rect, rect, (Context * ctx, float x, float y, float w, float h), (ctx, x, y, w, h))              \
    X(void, roundedRect, roundedRect, (Context * ctx, float x, float y, float w, float h, float r),          \
      (ctx, x, y, w, h, r))                                                                                  \
    X(void, roundedRectVarying, roundedRectVarying,                                                          \
      (Context * ctx, float x, float y, float w, float h, float rtl, float rtr, float rbr, float rbl),       \
      (ctx, x, y, w, h, rtl, rtr, rbr, rbl))                                                                 \
    X(void, circle, circle, (Context * ctx, float cx, float cy, float r), (ctx, cx, cy, r))                  \
    X(void, ellipse, ellipse, (Context * ctx, float cx, float cy, float rx, float ry),                       \
      (ctx, cx, cy, rx, ry))                                                                                 \
    X(void, polyline, polyline, (Context * ctx, const float* coords, std::uint32_t numPoints),               \
      (ctx, coords, numPoints))                                                                              \
    X(void, closePath, closePath, (Context * ctx), (ctx))                                                    \
    X(void, fillPathColor, fillPath, (Context * ctx, std::uint32_t color, std::uint32_t flags),              \
      (ctx, color, flags))                                                                                   \
    X(void, fillPathGradient, fillPath, (Context * ctx, GradientHandle gradient, std::uint32_t flags),       \
      (ctx, gradient, flags))                                                                                \
    X(void, fillPathImagePattern, fillPath,                                                                  \
      (Context * ctx, ImagePatternHandle pattern, std::uint32_t color, std::uint32_t flags),                 \
      (ctx, pattern, color, flags))                                                                          \
    X(void, strokePathColor, strokePath,                                                                     \
      (Context * ctx, std::uint32_t color, float width, std::uint32_t flags), (ctx, color, width, flags))    \
    X(void, strokePathGradient, strokePath,                                                                  \
      (Context * ctx, GradientHandle gradient, float width, std::uint32_t flags),                            \
      (ctx, gradient, width, flags))                                                                         \
    X(void, strokePathImagePattern, strokePath,                                                              \
      (Context * ctx, ImagePatternHandle pattern, std::uint32_t color, float width, std::uint32_t flags),    \
      (ctx, pattern, color, width, flags))                                                                   \
    X(void, beginClip, beginClip, (Context * ctx, ClipRule rule), (ctx, rule))                               \
    X(void, endClip, endClip, (Context * ctx), (ctx))                                                        \
    X(void, resetClip, resetClip, (Context * ctx), (ctx))                                                    \
    X(GradientHandle, createLinearGradient, createLinearGradient,                                            \
      (Context * ctx, float sx, float sy, float ex, float ey, std::uint32_t inner, std::uint32_t outer),     \
      (ctx, sx, sy, ex, ey, inner, outer))                                                                   \
    X(GradientHandle, createBoxGradient, createBoxGradient,                                                  \
      (Context * ctx, float x, float y, float w, float h, float r, float f, std::uint32_t inner,             \
       std::uint32_t outer),                                                                                 \
      (ctx, x, y, w, h, r, f, inner, outer))                                                                 \
    X(GradientHandle, createRadialGradient, createRadialGradient,                                            \
      (Context * ctx, float cx, float cy, float inr, float outr, std::uint32_t inner, std::uint32_t outer),  \
      (ctx, cx, cy, inr, outr, inner, outer))                                                                \
    X(ImagePatternHandle, createImagePattern, createImagePattern,                                            \
      (Context * ctx, float cx, float cy, float w, float h, float angle, ImageHandle image),                 \
      (ctx, cx, cy, w, h, angle, image))                                                                     \
    X(void, pushState, pushState, (Context * ctx), (ctx))                                                    \
    X(void, popState, popState, (Context * ctx), (ctx))                                                      \
    X(void, resetScissor, resetScissor, (Context * ctx), (ctx))                                              \
    X(void, setScissor, setScissor, (Context * ctx, float x, float y, float w, float h), (ctx, x, y, w, h))  \
    X(bool, intersectScissor, intersectScissor, (Context * ctx, float x, float y, float w, float h),         \
      (ctx, x, y, w, h))                                                                                     \
    X(void, transformIdentity, transformIdentity, (Context * ctx), (ctx))                                    \
    X(void, transformScale, transformScale, (Context * ctx, float sx, float sy), (ctx, sx, sy))              \
    X(void, transformTranslate, transformTranslate, (Context * ctx, float tx, float ty), (ctx, tx, ty))      \
    X(void, transformRotate, transformRotate, (Context * ctx, float angle), (ctx, angle))                    \
    X(void, transformMult, transformMult, (Context * ctx, const float* mtx, TransformOrder order),           \
      (ctx, mtx, order))                                                                                     \
    X(void, setViewBox, setViewBox, (Context * ctx, float x, float y, float w, float h), (ctx, x, y, w, h))  \
    X(void, text, text,                                                                                      \
      (Context * ctx, const TextConfig& config, float x, float y, const char* begin, const char* end),       \
      (ctx, config, x, y, begin, end))                                                                       \
    X(void, drawString, drawString,                                                                          \
      (Context * ctx, float x, float y, StringHandle string, const std::uint32_t* color),                    \
      (ctx, x, y, string, color))                                                                            \
    X(void, textBox, textBox,                                                                                \
      (Context * ctx, const TextConfig& config, float x, float y, float breakWidth, const char* begin,       \
       const char* end),                                                                                     \
      (ctx, config, x, y, breakWidth, begin, end))                                                           \
    X(void, drawIndexedTriangles, drawIndexedTriangles,                                                      \
      (Context * ctx, const float* positions, const std::int16_t* uvs, std::uint32_t numVertices,            \
       const std::uint32_t* colors, std::uint32_t numColors, const std::uint16_t* indices,                   \
       std::uint32_t numIndices, ImageHandle image),                                                         \
      (ctx, positions, uvs, numVertices, colors, numColors, indices, numIndices, image))                     \
    X(void, submitCommandList, submitCommandList, (Context * ctx, CommandListHandle list), (ctx, list))

struct ContextVTable {
#define KV_VG_OPERATION_SLOT(result, slot, name, params, args) result(*slot) params;
    KV_VG_CONTEXT_OPERATIONS(KV_VG_OPERATION_SLOT)
#undef KV_VG_OPERATION_SLOT
};

inline constexpr std::size_t kContextOperationCount = 43;
static_assert(sizeof(ContextVTable) == kContextOperationCount * sizeof(void (*)()),
              "one table slot per operation");

const ContextVTable* immediateOperations();
const ContextVTable* recordingOperations();

namespace imm {

#define KV_VG_IMMEDIATE_OPERATION(result, slot, name, params, args) result slot params;
KV_VG_CONTEXT_OPERATIONS(KV_VG_IMMEDIATE_OPERATION)
#undef KV_VG_IMMEDIATE_OPERATION

} // namespace imm

} // namespace vg
