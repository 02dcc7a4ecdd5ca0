#include "graphics/vector-renderer/vg/command_list.h"
#include "graphics/vector-renderer/vg/context_ops.h"

#include "utils/assert.h"
#include "vg/allocator.h"
#include "vg/batch_kernels.h"
#include "vg/vg_math.h"

#include <cmath>
#include <cstring>

namespace vg {

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xff000000u;

bool hasAlpha(std::uint32_t color) {
    return (color >> 24) != 0;
}

struct Paint {
    DrawCommand::Type type;
    std::uint16_t handle;
    std::uint32_t color;
};

// Appends one sub-path's mesh to a clip command or to a draw command of the paint's kind.
void submitMesh(Context* ctx, const Paint& paint, const Mesh& mesh) {
    if (mesh.m_NumVertices == 0 || mesh.m_NumIndices == 0) {
        return;
    }
    const bool cached = boundCommandListCache(ctx) != nullptr;
    if (cached) {
        addCachedMesh(ctx, mesh);
    }
    if (ctx->m_RecordClipCommands) {
        appendClipMesh(ctx, mesh.m_PosBuffer, mesh.m_NumVertices, mesh.m_IndexBuffer, mesh.m_NumIndices);
        return;
    }
    const std::uint32_t* colors = mesh.m_ColorBuffer != nullptr ? mesh.m_ColorBuffer : &paint.color;
    const std::uint32_t numColors = mesh.m_ColorBuffer != nullptr ? mesh.m_NumVertices : 1;
    const float alpha = cached ? currentState(ctx)->m_GlobalAlpha : 1.0f;
    appendMesh(ctx, paint.type, paint.handle, mesh.m_PosBuffer, nullptr, mesh.m_NumVertices, colors,
               numColors, mesh.m_IndexBuffer, mesh.m_NumIndices, alpha, true);
}

void fillSubPaths(Context* ctx, const Paint& paint, std::uint32_t flags) {
    const float* vertices = transformedPathVertices(ctx);
    if (vertices == nullptr || !ctx->m_Path->isComplete()) {
        return; // the path lost vertices to a failed allocation: drawing it would show a wrong shape
    }
    const bool aa = (flags & FillFlags::AntiAlias) != 0 && !ctx->m_RecordClipCommands;
    const bool concave = (flags & FillFlags::Concave) != 0;
    // A colour fill (drawn without reading the font image) and a clip mask read no position between
    // the vertices: how the polygon is cut into triangles does not change their pixels.
    const bool oneColour = paint.type == DrawCommand::Textured || ctx->m_RecordClipCommands;
    Stroker* s = ctx->m_Stroker;
    const SubPath* subPaths = ctx->m_Path->getSubPaths();
    for (std::uint32_t i = 0; i < ctx->m_Path->getNumSubPaths(); ++i) {
        const SubPath& sp = subPaths[i];
        if (sp.numVertices < 3) {
            continue;
        }
        const float* pts = vertices + static_cast<std::size_t>(sp.firstVertex) * 2;
        Mesh mesh;
        if (concave) {
            const bool made = aa ? s->fillConcaveAA(&mesh, pts, sp.numVertices, paint.color)
                                 : s->fillConcave(&mesh, pts, sp.numVertices);
            if (!made) {
                continue;
            }
        } else if (aa) {
            s->fillConvexAA(&mesh, pts, sp.numVertices, paint.color, oneColour);
        } else {
            s->fillConvex(&mesh, pts, sp.numVertices, oneColour);
        }
        submitMesh(ctx, paint, mesh);
    }
}

struct StrokeWidth {
    float width;
    bool thin;
};

StrokeWidth strokeWidth(Context* ctx, float width) {
    float w = width * currentState(ctx)->m_AvgScale;
    w = w < 0.0f ? 0.0f : (w > 200.0f ? 200.0f : w);
    return StrokeWidth{w, ctx->m_FringeWidth >= w};
}

void strokeSubPaths(Context* ctx, const Paint& paint, StrokeWidth sw, std::uint32_t flags) {
    const float* vertices = transformedPathVertices(ctx);
    if (vertices == nullptr || !ctx->m_Path->isComplete()) {
        return;
    }
    const float width = ctx->m_FringeWidth > sw.width ? ctx->m_FringeWidth : sw.width;
    const std::uint32_t join = flags & 3u;
    const std::uint32_t cap = (flags >> 2) & 3u;
    const bool aa = (flags & StrokeFlags::AntiAlias) != 0 && !ctx->m_RecordClipCommands;
    const SubPath* subPaths = ctx->m_Path->getSubPaths();
    for (std::uint32_t i = 0; i < ctx->m_Path->getNumSubPaths(); ++i) {
        const SubPath& sp = subPaths[i];
        if (sp.numVertices < 2) {
            continue;
        }
        const float* pts = vertices + static_cast<std::size_t>(sp.firstVertex) * 2;
        const bool closed = sp.isClosed != 0;
        Mesh mesh;
        if (aa && sw.thin) {
            strokePolylineAAThin(ctx->m_Stroker, &mesh, pts, sp.numVertices, closed, paint.color, cap, join);
        } else if (aa) {
            strokePolylineAA(ctx->m_Stroker, &mesh, pts, sp.numVertices, closed, paint.color, width, cap,
                             join);
        } else {
            strokePolyline(ctx->m_Stroker, &mesh, pts, sp.numVertices, closed, width, cap, join);
        }
        submitMesh(ctx, paint, mesh);
    }
}

// Gradient and pattern handles must come from this frame; an unknown one draws nothing.
bool gradientUsable(const Context* ctx, GradientHandle g) {
    KV_CHECK_MSG(!isLocal(g), "Invalid gradient handle");
    return isValid(g) && g.idx < ctx->m_NextGradientID;
}

bool patternUsable(const Context* ctx, ImagePatternHandle p) {
    KV_CHECK_MSG(!isLocal(p), "Invalid image pattern handle");
    return isValid(p) && p.idx < ctx->m_NextImagePatternID;
}

// A thin stroke is a ridge one fringe wide on either side, which carries a fringe width of ink: fading it by
// the stroke's share of the fringe leaves the ink of a line of the stroke's width.
float thinStrokeFactor(const Context* ctx, StrokeWidth sw) {
    const float m = sw.width < ctx->m_FringeWidth ? sw.width : ctx->m_FringeWidth;
    return ctx->m_FringeWidth > 0.0f ? m / ctx->m_FringeWidth : 1.0f;
}

// While a command list's cache is bound, every paint operation is one cached command holding the meshes it
// made (none when it drew nothing), so that a cached replay can walk fills and strokes in step.
class PaintCacheScope {
public:
    explicit PaintCacheScope(Context* ctx) : ctx_(ctx), cached_(boundCommandListCache(ctx) != nullptr) {
        if (cached_) {
            beginCachedCommand(ctx_);
        }
    }
    ~PaintCacheScope() {
        if (cached_) {
            endCachedCommand(ctx_);
        }
    }
    PaintCacheScope(const PaintCacheScope&) = delete;
    PaintCacheScope& operator=(const PaintCacheScope&) = delete;

    // Colours are faded by the global alpha at once, unless the meshes are cached: a cached replay applies
    // the alpha in force then through the draw command's multiplier.
    float alphaFactor() const { return cached_ ? 1.0f : currentState(ctx_)->m_GlobalAlpha; }
    // A transparent paint draws nothing, unless it is cached: a later replay may still need its meshes.
    bool skips(std::uint32_t color) const { return !cached_ && !hasAlpha(color); }

private:
    Context* ctx_;
    bool cached_;
};

} // namespace

std::uint32_t scaleColor(std::uint32_t color, float factor) {
    if (factor >= 1.0f) {
        return color;
    }
    factor = factor < 0.0f ? 0.0f : factor;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<std::uint32_t>(static_cast<float>((color >> shift) & 0xffu) * factor);
        out |= c << shift;
    }
    return out;
}

void imm::fillPathColor(Context* ctx, std::uint32_t color, std::uint32_t flags) {
    if (!ctx->m_FrameActive) {
        return;
    }
    const PaintCacheScope cache(ctx);
    if (ctx->m_RecordClipCommands) {
        color = kOpaqueBlack;
    } else {
        color = scaleColor(color, cache.alphaFactor());
        if (cache.skips(color)) {
            return;
        }
    }
    fillSubPaths(ctx, Paint{DrawCommand::Textured, ctx->m_FontImages[0], color}, flags);
}

void imm::fillPathGradient(Context* ctx, GradientHandle gradient, std::uint32_t flags) {
    KV_CHECK_MSG(!ctx->m_RecordClipCommands,
                 "Only fillPath(Color) is supported inside BeginClip()/EndClip()");
    if (!ctx->m_FrameActive) {
        return;
    }
    const PaintCacheScope cache(ctx);
    if (gradientUsable(ctx, gradient)) {
        fillSubPaths(ctx, Paint{DrawCommand::ColorGradient, gradient.idx, kOpaqueBlack}, flags);
    }
}

void imm::fillPathImagePattern(Context* ctx, ImagePatternHandle pattern, std::uint32_t color,
                               std::uint32_t flags) {
    KV_CHECK_MSG(!ctx->m_RecordClipCommands,
                 "Only fillPath(Color) is supported inside BeginClip()/EndClip()");
    if (!ctx->m_FrameActive) {
        return;
    }
    const PaintCacheScope cache(ctx);
    color = scaleColor(color, cache.alphaFactor());
    if (patternUsable(ctx, pattern) && !cache.skips(color)) {
        fillSubPaths(ctx, Paint{DrawCommand::ImagePattern, pattern.idx, color}, flags);
    }
}

void imm::strokePathColor(Context* ctx, std::uint32_t color, float width, std::uint32_t flags) {
    if (!ctx->m_FrameActive) {
        return;
    }
    const PaintCacheScope cache(ctx);
    const StrokeWidth sw = strokeWidth(ctx, width);
    if (ctx->m_RecordClipCommands) {
        color = kOpaqueBlack;
    } else {
        const float alpha = cache.alphaFactor();
        color = scaleColor(color, sw.thin ? thinStrokeFactor(ctx, sw) * alpha : alpha);
        if (cache.skips(color)) {
            return;
        }
    }
    strokeSubPaths(ctx, Paint{DrawCommand::Textured, ctx->m_FontImages[0], color}, sw, flags);
}

void imm::strokePathGradient(Context* ctx, GradientHandle gradient, float width, std::uint32_t flags) {
    KV_CHECK_MSG(!ctx->m_RecordClipCommands,
                 "Only strokePath(Color) is supported inside BeginClip()/EndClip()");
    if (!ctx->m_FrameActive) {
        return;
    }
    const PaintCacheScope cache(ctx);
    if (gradientUsable(ctx, gradient)) {
        strokeSubPaths(ctx, Paint{DrawCommand::ColorGradient, gradient.idx, kOpaqueBlack},
                       strokeWidth(ctx, width), flags);
    }
}

void imm::strokePathImagePattern(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, float width,
                                 std::uint32_t flags) {
    KV_CHECK_MSG(!ctx->m_RecordClipCommands,
                 "Only strokePath(Color) is supported inside BeginClip()/EndClip()");
    if (!ctx->m_FrameActive) {
        return;
    }
    const PaintCacheScope cache(ctx);
    const StrokeWidth sw = strokeWidth(ctx, width);
    const float alpha = cache.alphaFactor();
    color = scaleColor(color, sw.thin ? thinStrokeFactor(ctx, sw) * alpha : alpha);
    if (patternUsable(ctx, pattern) && !cache.skips(color)) {
        strokeSubPaths(ctx, Paint{DrawCommand::ImagePattern, pattern.idx, color}, sw, flags);
    }
}

// --- clipping ---

void imm::beginClip(Context* ctx, ClipRule rule) {
    KV_CHECK_MSG(!ctx->m_RecordClipCommands, "Already inside beginClip()/endClip() block");
    ctx->m_ClipState = ClipState{static_cast<std::uint32_t>(rule), ctx->m_NumClipCommands, 0};
    ctx->m_RecordClipCommands = true;
    ctx->m_ForceNewClipCommand = true;
}

void imm::endClip(Context* ctx) {
    KV_CHECK_MSG(ctx->m_RecordClipCommands, "Must be called once after beginClip()");
    ctx->m_ClipState.m_NumCmds = ctx->m_NumClipCommands - ctx->m_ClipState.m_FirstCmdID;
    ctx->m_RecordClipCommands = false;
    ctx->m_ForceNewDrawCommand = true;
}

void imm::resetClip(Context* ctx) {
    KV_CHECK_MSG(!ctx->m_RecordClipCommands, "Must be called outside beginClip()/endClip() pair.");
    if (ctx->m_ClipState.m_FirstCmdID != ~0u) {
        ctx->m_ClipState.m_FirstCmdID = ~0u;
        ctx->m_ClipState.m_NumCmds = 0;
        ctx->m_ForceNewDrawCommand = true;
    }
}

// --- gradients and patterns ---

namespace {

void toFloatColor(std::uint32_t c, float* out) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<float>((c >> (i * 8)) & 0xffu) / 255.0f;
    }
}

// Inverse of T x L as the three rows (a, b, 0), (c, d, 0), (e, f, 1).
void paintMatrix(Context* ctx, const float* local, float* out9) {
    const float* t = currentState(ctx)->m_Transform;
    const float m[6] = {local[0] * t[0] + local[1] * t[2],        local[0] * t[1] + local[1] * t[3],
                        local[2] * t[0] + local[3] * t[2],        local[2] * t[1] + local[3] * t[3],
                        local[4] * t[0] + local[5] * t[2] + t[4], local[4] * t[1] + local[5] * t[3] + t[5]};
    float inv[6];
    invertAffine2x3(m, inv);
    const float rows[9] = {inv[0], inv[1], 0.0f, inv[2], inv[3], 0.0f, inv[4], inv[5], 1.0f};
    std::memcpy(out9, rows, sizeof rows);
}

GradientHandle makeGradient(Context* ctx, const float* local, float ex, float ey, float radius, float feather,
                            std::uint32_t inner, std::uint32_t outer) {
    if (!ctx->m_FrameActive || ctx->m_NextGradientID >= ctx->m_Config.m_MaxGradients) {
        return GradientHandle{};
    }
    const auto idx = static_cast<std::uint16_t>(ctx->m_NextGradientID++);
    float* p = ctx->m_Gradients[idx].m_Params;
    paintMatrix(ctx, local, p);
    p[9] = ex;
    p[10] = ey;
    p[11] = radius;
    p[12] = feather;
    toFloatColor(inner, p + 13);
    toFloatColor(outer, p + 17);
    return GradientHandle{idx, 0};
}

} // namespace

GradientHandle imm::createLinearGradient(Context* ctx, float sx, float sy, float ex, float ey,
                                         std::uint32_t inner, std::uint32_t outer) {
    const float large = 1e5f;
    float dx = ex - sx;
    float dy = ey - sy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > 0.0001f) {
        dx /= d;
        dy /= d;
    } else {
        dx = 0.0f;
        dy = 1.0f;
    }
    const float local[6] = {dy, -dx, dx, dy, sx - dx * large, sy - dy * large};
    return makeGradient(ctx, local, large, large + d * 0.5f, 0.0f, d > 1.0f ? d : 1.0f, inner, outer);
}

GradientHandle imm::createBoxGradient(Context* ctx, float x, float y, float w, float h, float r, float f,
                                      std::uint32_t inner, std::uint32_t outer) {
    const float local[6] = {1, 0, 0, 1, x + w * 0.5f, y + h * 0.5f};
    return makeGradient(ctx, local, w * 0.5f, h * 0.5f, r, f > 1.0f ? f : 1.0f, inner, outer);
}

GradientHandle imm::createRadialGradient(Context* ctx, float cx, float cy, float inr, float outr,
                                         std::uint32_t inner, std::uint32_t outer) {
    const float local[6] = {1, 0, 0, 1, cx, cy};
    const float r = (inr + outr) * 0.5f;
    const float f = outr - inr;
    return makeGradient(ctx, local, r, r, r, f > 1.0f ? f : 1.0f, inner, outer);
}

ImagePatternHandle imm::createImagePattern(Context* ctx, float cx, float cy, float w, float h, float angle,
                                           ImageHandle image) {
    if (!ctx->m_FrameActive || !isImageValid(ctx, image) ||
        ctx->m_NextImagePatternID >= ctx->m_Config.m_MaxImagePatterns) {
        return ImagePatternHandle{};
    }
    float local[6] = {1, 0, 0, 1, cx, cy};
    if (angle != 0.0f) {
        const float cs = fastCos(angle);
        const float sn = fastSin(angle);
        local[0] = cs;
        local[1] = sn;
        local[2] = -sn;
        local[3] = cs;
    }
    const auto idx = static_cast<std::uint16_t>(ctx->m_NextImagePatternID++);
    ImagePattern& p = ctx->m_ImagePatterns[idx];
    paintMatrix(ctx, local, p.m_Matrix);
    for (int i = 0; i < 3; ++i) {
        p.m_Matrix[i * 3] /= w;
        p.m_Matrix[i * 3 + 1] /= h;
    }
    p.m_ImageHandle = image.idx;
    return ImagePatternHandle{idx, 0};
}

void imm::drawIndexedTriangles(Context* ctx, const float* positions, const std::int16_t* uvs,
                               std::uint32_t numVertices, const std::uint32_t* colors,
                               std::uint32_t numColors, const std::uint16_t* indices,
                               std::uint32_t numIndices, ImageHandle image) {
    if (!ctx->m_FrameActive || numVertices == 0 || numIndices == 0) {
        return;
    }
    KV_CHECK_MSG(numColors == numVertices || numColors == 1, "Invalid size of color array passed.");
    const std::uint16_t handle = isImageValid(ctx, image) ? image.idx : ctx->m_FontImages[0];
    // Positions go through the current transform; a scratch copy keeps the caller's array untouched.
    const float* t = currentState(ctx)->m_Transform;
    float stack[256];
    float* transformed =
        numVertices * 2 <= 256
            ? stack
            : static_cast<float*>(VG_REALLOC(ctx->m_Allocator, nullptr, numVertices * 8u, 16));
    if (transformed == nullptr) {
        return;
    }
    transformPoints2D(positions, numVertices, transformed, t);
    appendMesh(ctx, DrawCommand::Textured, handle, transformed, reinterpret_cast<const std::uint32_t*>(uvs),
               numVertices, colors, numColors, indices, numIndices, 1.0f, false);
    if (transformed != stack) {
        VG_REALLOC(ctx->m_Allocator, transformed, 0, 16);
    }
}

} // namespace vg
