#include "graphics/vector-renderer/vg/command_list.h"
#include "graphics/vector-renderer/vg/context_ops.h"
#include "graphics/vector-renderer/vg/damage_tracker.h"
#include "graphics/vector-renderer/vg/occlusion_culler.h"

#include "utils/assert.h"
#include "vg/allocator.h"
#include "vg/batch_kernels.h"
#include "vg/vg_math.h"

#include <cmath>
#include <cstring>
#include <new>

namespace vg {

namespace {

std::size_t alignUp(std::size_t v) {
    return (v + 15) & ~std::size_t{15};
}

void* allocate(Context* ctx, void* ptr, std::size_t bytes, std::size_t alignment) {
    return VG_REALLOC(ctx->m_Allocator, ptr, bytes, alignment);
}

void updateScales(State* s) {
    const float* t = s->m_Transform;
    s->m_AvgScale = (std::sqrt(t[0] * t[0] + t[2] * t[2]) + std::sqrt(t[1] * t[1] + t[3] * t[3])) * 0.5f;
    float fs = std::floor(s->m_AvgScale / 0.1f + 0.5f) * 0.1f;
    fs = fs > 4.0f ? 4.0f : fs;
    s->m_FontScale = fs < 0.1f ? 0.1f : fs;
}

void forceNewCommands(Context* ctx) {
    ctx->m_ForceNewDrawCommand = true;
    ctx->m_ForceNewClipCommand = true;
}

void setScissorBounds(Context* ctx, const MeshBounds& bounds) {
    MeshBounds& scissor = currentState(ctx)->m_Scissor;
    if (scissor.x0 == bounds.x0 && scissor.y0 == bounds.y0 && scissor.x1 == bounds.x1 &&
        scissor.y1 == bounds.y1) {
        return;
    }
    scissor = bounds;
    forceNewCommands(ctx);
}

void checkPathOpen(const Context* ctx) {
    KV_CHECK_MSG(!ctx->m_PathTransformed, "Call beginPath() before starting a new path");
}

} // namespace

void initHandleAlloc(HandleAlloc& h, std::uint16_t* memory, std::uint16_t capacity) {
    h.m_Count = 0;
    h.m_Capacity = capacity;
    h.m_Dense = memory;
    h.m_Sparse = memory + capacity;
    for (std::uint16_t i = 0; i < capacity; ++i) {
        h.m_Dense[i] = i;
    }
}

std::uint16_t allocHandle(HandleAlloc& h) {
    if (h.m_Count == h.m_Capacity) {
        return kInvalidHandle;
    }
    const std::uint16_t handle = h.m_Dense[h.m_Count];
    h.m_Sparse[handle] = h.m_Count++;
    return handle;
}

bool isAllocated(const HandleAlloc& h, std::uint16_t handle) {
    return handle < h.m_Capacity && h.m_Sparse[handle] < h.m_Count && h.m_Dense[h.m_Sparse[handle]] == handle;
}

void freeHandle(HandleAlloc& h, std::uint16_t handle) {
    const std::uint16_t index = h.m_Sparse[handle];
    const std::uint16_t last = h.m_Dense[--h.m_Count];
    h.m_Dense[h.m_Count] = handle;
    h.m_Sparse[last] = index;
    h.m_Dense[index] = last;
    h.m_Sparse[handle] = h.m_Count;
}

Context* createContext(std::uint16_t viewID, AllocatorI* allocator, const ContextConfig* userConfig) {
    const ContextConfig config = userConfig != nullptr ? *userConfig : ContextConfig{};
    KV_CHECK_MSG(config.m_MaxVBVertices <= 65536,
                 "Vertex buffers cannot be larger than 64k vertices because indices are always uint16");
    KV_CHECK_MSG(config.m_MaxStateStackSize > 0, "state stack size");
    const std::size_t offGradients = alignUp(sizeof(Context));
    const std::size_t offPatterns = offGradients + alignUp(sizeof(Gradient) * config.m_MaxGradients);
    const std::size_t offStates = offPatterns + alignUp(sizeof(ImagePattern) * config.m_MaxImagePatterns);
    const std::size_t offImages = offStates + alignUp(sizeof(State) * config.m_MaxStateStackSize);
    const std::size_t offHandles = offImages + alignUp(sizeof(Image) * config.m_MaxImages);
    const std::size_t offLists = offHandles + alignUp(sizeof(std::uint16_t) * 2 * config.m_MaxImages);
    const std::size_t offListHandles = offLists + alignUp(sizeof(CommandList) * config.m_MaxCommandLists);
    const std::size_t total = offListHandles + alignUp(sizeof(std::uint16_t) * 2 * config.m_MaxCommandLists);
    auto* memory = static_cast<std::uint8_t*>(VG_REALLOC(allocator, nullptr, total, 16));
    if (memory == nullptr) {
        return nullptr;
    }
    std::memset(memory, 0, total);
    auto* ctx = new (memory) Context{};
    ctx->m_Config = config;
    ctx->m_Allocator = allocator;
    ctx->m_ViewID = viewID;
    ctx->m_DevicePixelRatio = 1.0f;
    ctx->m_TesselationTolerance = 0.25f;
    ctx->m_FringeWidth = 1.0f;
    ctx->m_Gradients = reinterpret_cast<Gradient*>(memory + offGradients);
    ctx->m_ImagePatterns = reinterpret_cast<ImagePattern*>(memory + offPatterns);
    ctx->m_StateStack = reinterpret_cast<State*>(memory + offStates);
    ctx->m_Images = reinterpret_cast<Image*>(memory + offImages);
    initHandleAlloc(ctx->m_ImageHandles, reinterpret_cast<std::uint16_t*>(memory + offHandles),
                    config.m_MaxImages);
    ctx->m_CommandLists = reinterpret_cast<CommandList*>(memory + offLists);
    initHandleAlloc(ctx->m_CommandListHandles, reinterpret_cast<std::uint16_t*>(memory + offListHandles),
                    config.m_MaxCommandLists);
    ctx->m_ActiveCommandList = nullptr;
    ctx->m_CmdListCacheStackTop = ~0u;
    ctx->m_VTable = immediateOperations();
    ctx->m_StateStack[0].m_GlobalAlpha = 1.0f;
    ctx->m_VTable->resetScissor(ctx);
    ctx->m_VTable->transformIdentity(ctx);
    ctx->m_Path = createPath(allocator);
    ctx->m_Stroker = createStroker(allocator);
    KV_CHECK_MSG(ctx->m_Path != nullptr && ctx->m_Stroker != nullptr, "vector context out of memory");

    static const char* const kPrograms[5][2] = {{"vs_textured", "fs_textured"},
                                                {"vs_color_gradient", "fs_color_gradient"},
                                                {"vs_image_pattern", "fs_image_pattern"},
                                                {"vs_stencil", "fs_stencil"},
                                                {"vs_solid", "fs_solid"}};
    for (int i = 0; i < 5; ++i) {
        ctx->m_ProgramHandles[i] =
            vg_rs::createProgram(vg_rs::createShader(kPrograms[i][0]), vg_rs::createShader(kPrograms[i][1]));
    }
    static const char* const kUniformNames[5] = {"s_tex", "u_paintMat", "u_extentRadiusFeather", "u_innerCol",
                                                 "u_outerCol"};
    for (int i = 0; i < 5; ++i) {
        ctx->m_UniformHandles[i] = vg_rs::findUniform(kUniformNames[i]);
    }
    createContextText(ctx);
    ctx->m_Damage = new DamageTracker();
    ctx->m_Occlusion = new OcclusionCuller();
    return ctx;
}

void destroyContext(Context* ctx) {
    if (ctx == nullptr) {
        return;
    }
    destroyAllCommandLists(ctx);
    destroyContextText(ctx);
    delete ctx->m_Damage;
    ctx->m_Damage = nullptr;
    delete ctx->m_Occlusion;
    ctx->m_Occlusion = nullptr;
    for (std::uint16_t i = 0; i < ctx->m_ImageHandles.m_Count; ++i) {
        const Image& img = ctx->m_Images[ctx->m_ImageHandles.m_Dense[i]];
        if (img.m_OwnsTexture) {
            vg_rs::destroyTexture(img.m_TexIdx);
        }
    }
    releaseBuffers(ctx);
    destroyPath(ctx->m_Path);
    destroyStroker(ctx->m_Stroker);
    allocate(ctx, ctx->m_TransformedVertices, 0, 16);
    allocate(ctx, ctx->m_DrawCommands, 0, 8);
    allocate(ctx, ctx->m_ClipCommands, 0, 8);
    AllocatorI* allocator = ctx->m_Allocator;
    ctx->~Context();
    VG_REALLOC(allocator, ctx, 0, 16);
}

void setDevicePixelRatio(Context* ctx, float ratio) {
    if (ratio == ctx->m_DevicePixelRatio) {
        return;
    }
    ctx->m_DevicePixelRatio = ratio;
    resetFontAtlas(ctx);
}

void beginFrame(Context* ctx, std::uint16_t canvasWidth, std::uint16_t canvasHeight, float devicePixelRatio) {
    KV_CHECK_MSG(ctx->m_StateStackTop == 0, "State stack hasn't been properly reset in the previous frame");
    setDevicePixelRatio(ctx, devicePixelRatio);
    ctx->m_CanvasWidth = canvasWidth;
    ctx->m_CanvasHeight = canvasHeight;
    ctx->m_TesselationTolerance = 0.25f / devicePixelRatio;
    ctx->m_FringeWidth = 1.0f / devicePixelRatio;
    ctx->m_SubmitCmdListRecursionDepth = 0;
    ctx->m_ActiveCommandList = nullptr;
    ctx->m_VTable = immediateOperations();
    ctx->m_CmdListCacheStackTop = ~0u;
    ctx->m_VTable->resetScissor(ctx);
    ctx->m_VTable->transformIdentity(ctx);
    ctx->m_NumVertexBuffers = 0;
    ctx->m_NumIndexBuffers = 0;
    startVertexBuffer(ctx);
    startIndexBuffer(ctx);
    ctx->m_NumDrawCommands = 0;
    ctx->m_NumClipCommands = 0;
    forceNewCommands(ctx);
    ctx->m_ClipState = ClipState{0, ~0u, 0};
    ctx->m_RecordClipCommands = false;
    ctx->m_NextGradientID = 0;
    ctx->m_NextImagePatternID = 0;
    ctx->m_Damage->beginFrame();
    ctx->m_Occlusion->beginFrame();
    ctx->m_FrameActive = true;
}

namespace {

// The opaque clear of the retained target as its first mesh, in a command of its own: drawn scissored to
// the damage, it clears only there.
void clearRetainedTarget(Context* ctx, const float colour[4]) {
    const auto w = static_cast<float>(ctx->m_CanvasWidth);
    const auto h = static_cast<float>(ctx->m_CanvasHeight);
    const float positions[8] = {0, 0, w, 0, w, h, 0, h};
    static constexpr std::uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    auto channel = [](float value) {
        return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f));
    };
    const std::uint32_t packed = color4ub(channel(colour[0]), channel(colour[1]), channel(colour[2]), 255);
    const ClipState clip = ctx->m_ClipState;
    ctx->m_ClipState = ClipState{0, ~0u, 0};
    ctx->m_ForceNewDrawCommand = true;
    appendMesh(ctx, DrawCommand::Textured, ctx->m_FontImages[0], positions, nullptr, 4, &packed, 1, kIndices,
               6, 1.0f, false);
    ctx->m_ForceNewDrawCommand = true;
    ctx->m_ClipState = clip;
}

} // namespace

void beginPass(Context* ctx, std::uint32_t passID, const ViewportRect& viewport, std::uint16_t canvasWidth,
               std::uint16_t canvasHeight, float devicePixelRatio, const std::uint32_t* clearColor) {
    if (!ctx->m_FrameActive) {
        return;
    }
    ctx->m_CanvasWidth = canvasWidth;
    ctx->m_CanvasHeight = canvasHeight;
    ctx->m_DevicePixelRatio = devicePixelRatio;
    ctx->m_TesselationTolerance = 0.25f / devicePixelRatio;
    ctx->m_FringeWidth = 1.0f / devicePixelRatio;
    ctx->m_VTable->resetScissor(ctx);
    ctx->m_VTable->transformIdentity(ctx);
    ctx->m_ForceNewDrawCommand = true;
    DrawCommand* cmd = appendPassCommand(ctx, DrawCommand::BeginPass);
    cmd->m_PassID = passID;
    cmd->m_Viewport = viewport;
    cmd->m_DevicePixelRatio = devicePixelRatio;
    cmd->m_HasClear = clearColor != nullptr;
    for (int i = 0; i < 4 && clearColor != nullptr; ++i) {
        std::memcpy(&cmd->m_ClearColor[i], &clearColor[i], sizeof(float));
    }
    float clear[4] = {};
    if (clearColor != nullptr) {
        std::memcpy(clear, clearColor, sizeof clear);
    }
    const bool retained = ctx->m_Damage->beginPass(passID, clearColor != nullptr ? clear : nullptr, viewport,
                                                   canvasWidth, canvasHeight, devicePixelRatio);
    if (retained && ctx->m_Damage->recording() && clearColor != nullptr) {
        cmd->m_HasClear = false;
        cmd->m_ClearsStencilOnly = true;
        clearRetainedTarget(ctx, clear);
    }
}

void endPass(Context* ctx, std::uint32_t passID) {
    if (!ctx->m_FrameActive) {
        return;
    }
    ctx->m_Damage->endPass();
    ctx->m_ForceNewDrawCommand = true;
    appendPassCommand(ctx, DrawCommand::EndPass)->m_PassID = passID;
}

void endFrame(Context* ctx) {
    KV_CHECK_MSG(ctx->m_StateStackTop == 0, "pushState()/popState() mismatch");
    if (!ctx->m_FrameActive) {
        return;
    }
    submitFrame(ctx);
    ctx->m_FrameActive = false;
}

void setRetainedTarget(Context* ctx, std::uint32_t passID) {
    ctx->m_Damage->setTarget(passID);
}

void invalidateRetainedTarget(Context* ctx) {
    ctx->m_Damage->invalidate();
}

DamageStats getDamageStats(const Context* ctx) {
    return ctx->m_Damage->stats();
}

FrameCounts getFrameCounts(const Context* ctx) {
    std::uint32_t vertices = 0;
    for (std::uint32_t i = 0; i < ctx->m_NumVertexBuffers; ++i) {
        vertices += ctx->m_VertexBuffers[i].m_Count;
    }
    return FrameCounts{ctx->m_NumDrawCommands, ctx->m_NumClipCommands, ctx->m_NumVertexBuffers,
                       ctx->m_NumIndexBuffers, vertices};
}

// --- paths ---

void imm::beginPath(Context* ctx) {
    const float scale = currentState(ctx)->m_AvgScale;
    ctx->m_Path->reset(scale, ctx->m_TesselationTolerance);
    ctx->m_Stroker->reset(scale, ctx->m_TesselationTolerance, ctx->m_FringeWidth);
    ctx->m_PathTransformed = false;
}

void imm::moveTo(Context* ctx, float x, float y) {
    checkPathOpen(ctx);
    ctx->m_Path->moveTo(x, y);
}
void imm::lineTo(Context* ctx, float x, float y) {
    checkPathOpen(ctx);
    ctx->m_Path->lineTo(x, y);
}
void imm::cubicTo(Context* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
    checkPathOpen(ctx);
    ctx->m_Path->cubicTo(c1x, c1y, c2x, c2y, x, y);
}
void imm::quadraticTo(Context* ctx, float cx, float cy, float x, float y) {
    checkPathOpen(ctx);
    ctx->m_Path->quadraticTo(cx, cy, x, y);
}
void imm::arcTo(Context* ctx, float x1, float y1, float x2, float y2, float r) {
    checkPathOpen(ctx);
    ctx->m_Path->arcTo(x1, y1, x2, y2, r);
}
void imm::arc(Context* ctx, float cx, float cy, float r, float a0, float a1, std::uint32_t direction) {
    checkPathOpen(ctx);
    ctx->m_Path->arc(cx, cy, r, a0, a1, static_cast<std::int32_t>(direction));
}
void imm::rect(Context* ctx, float x, float y, float w, float h) {
    checkPathOpen(ctx);
    ctx->m_Path->rect(x, y, w, h);
}
void imm::roundedRect(Context* ctx, float x, float y, float w, float h, float r) {
    checkPathOpen(ctx);
    ctx->m_Path->roundedRect(x, y, w, h, r);
}
void imm::roundedRectVarying(Context* ctx, float x, float y, float w, float h, float rtl, float rtr,
                             float rbr, float rbl) {
    checkPathOpen(ctx);
    ctx->m_Path->roundedRectVarying(x, y, w, h, rtl, rtr, rbr, rbl);
}
void imm::circle(Context* ctx, float cx, float cy, float r) {
    checkPathOpen(ctx);
    ctx->m_Path->circle(cx, cy, r);
}
void imm::ellipse(Context* ctx, float cx, float cy, float rx, float ry) {
    checkPathOpen(ctx);
    ctx->m_Path->ellipse(cx, cy, rx, ry);
}
void imm::polyline(Context* ctx, const float* coords, std::uint32_t numPoints) {
    checkPathOpen(ctx);
    ctx->m_Path->polyline(coords, numPoints);
}
void imm::closePath(Context* ctx) {
    checkPathOpen(ctx);
    ctx->m_Path->closePath();
}

const float* transformedPathVertices(Context* ctx) {
    if (ctx->m_PathTransformed) {
        return ctx->m_TransformedVertices;
    }
    const std::uint32_t n = ctx->m_Path->getNumVertices();
    if (n > ctx->m_TransformedVertexCapacity) {
        void* grown = allocate(ctx, ctx->m_TransformedVertices, static_cast<std::size_t>(n) * 8, 16);
        if (grown == nullptr) {
            return nullptr;
        }
        ctx->m_TransformedVertices = static_cast<float*>(grown);
        ctx->m_TransformedVertexCapacity = n;
    }
    transformPoints2D(ctx->m_Path->getVertices(), n, ctx->m_TransformedVertices,
                      currentState(ctx)->m_Transform);
    ctx->m_PathTransformed = true;
    return ctx->m_TransformedVertices;
}

// --- state ---

void imm::pushState(Context* ctx) {
    KV_CHECK_MSG(ctx->m_StateStackTop < static_cast<std::uint32_t>(ctx->m_Config.m_MaxStateStackSize - 1),
                 "State stack overflow");
    std::memcpy(&ctx->m_StateStack[ctx->m_StateStackTop + 1], &ctx->m_StateStack[ctx->m_StateStackTop],
                sizeof(State));
    ++ctx->m_StateStackTop;
}

void imm::popState(Context* ctx) {
    KV_CHECK_MSG(ctx->m_StateStackTop > 0, "State stack underflow");
    --ctx->m_StateStackTop;
    if (ctx->m_NumDrawCommands == 0) {
        return;
    }
    const DrawCommand& last = ctx->m_DrawCommands[ctx->m_NumDrawCommands - 1];
    if (last.m_ScissorRect != wholeScissor(currentState(ctx)->m_Scissor)) {
        forceNewCommands(ctx);
    }
}

void setGlobalAlpha(Context* ctx, float alpha) {
    currentState(ctx)->m_GlobalAlpha = alpha;
}

void imm::resetScissor(Context* ctx) {
    setScissorBounds(
        ctx, {0.0f, 0.0f, static_cast<float>(ctx->m_CanvasWidth), static_cast<float>(ctx->m_CanvasHeight)});
}

namespace {
// The corners (x, y) and (x + w, y + h) under the current transform: out = x0, y0, x1, y1.
void transformCorners(Context* ctx, float x, float y, float w, float h, float* out) {
    const float corners[4] = {x, y, x + w, y + h};
    transformPoints2D(corners, 2, out, currentState(ctx)->m_Transform);
}
} // namespace

void imm::setScissor(Context* ctx, float x, float y, float w, float h) {
    const float cw = static_cast<float>(ctx->m_CanvasWidth);
    const float ch = static_cast<float>(ctx->m_CanvasHeight);
    auto clamp = [](float v, float hi) { return v < 0.0f ? 0.0f : (v > hi ? hi : v); };
    float c[4];
    transformCorners(ctx, x, y, w, h, c);
    const float x0 = clamp(c[0], cw);
    const float y0 = clamp(c[1], ch);
    const float x1 = clamp(c[2], cw);
    const float y1 = clamp(c[3], ch);
    setScissorBounds(ctx, {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0});
}

bool imm::intersectScissor(Context* ctx, float x, float y, float w, float h) {
    const MeshBounds& current = currentState(ctx)->m_Scissor;
    float c[4];
    transformCorners(ctx, x, y, w, h, c);
    const float nx = c[0] > current.x0 ? c[0] : current.x0;
    const float ny = c[1] > current.y0 ? c[1] : current.y0;
    const float right = c[2] < current.x1 ? c[2] : current.x1;
    const float bottom = c[3] < current.y1 ? c[3] : current.y1;
    // An intersection that is empty keeps its origin and has no size.
    const MeshBounds next{nx, ny, right - nx < 0.0f ? nx : right, bottom - ny < 0.0f ? ny : bottom};
    setScissorBounds(ctx, next);
    return !scissorBelowOneUnit(next);
}

CanvasRect getScissorRect(const Context* ctx) {
    return wholeScissor(ctx->m_StateStack[ctx->m_StateStackTop].m_Scissor);
}
const float* getTransform(const Context* ctx) {
    return ctx->m_StateStack[ctx->m_StateStackTop].m_Transform;
}

void imm::transformIdentity(Context* ctx) {
    State* s = currentState(ctx);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(s->m_Transform, identity, sizeof identity);
    updateScales(s);
}

void imm::transformScale(Context* ctx, float sx, float sy) {
    State* s = currentState(ctx);
    s->m_Transform[0] *= sx;
    s->m_Transform[1] *= sx;
    s->m_Transform[2] *= sy;
    s->m_Transform[3] *= sy;
    updateScales(s);
}

void imm::transformTranslate(Context* ctx, float tx, float ty) {
    State* s = currentState(ctx);
    float* t = s->m_Transform;
    t[4] += t[0] * tx + t[2] * ty;
    t[5] += t[1] * tx + t[3] * ty;
    updateScales(s);
}

void imm::transformRotate(Context* ctx, float angle) {
    State* s = currentState(ctx);
    float* t = s->m_Transform;
    const float cs = fastCos(angle);
    const float sn = fastSin(angle);
    const float a = t[0], b = t[1], c = t[2], d = t[3];
    t[0] = cs * a + sn * c;
    t[1] = cs * b + sn * d;
    t[2] = cs * c - sn * a;
    t[3] = cs * d - sn * b;
    updateScales(s);
}

void imm::transformMult(Context* ctx, const float* m, TransformOrder order) {
    State* s = currentState(ctx);
    float* t = s->m_Transform;
    const float a = t[0], b = t[1], c = t[2], d = t[3], e = t[4], f = t[5];
    if (order == TransformOrder::Post) {
        t[0] = m[0] * a + m[1] * c;
        t[1] = m[0] * b + m[1] * d;
        t[2] = m[2] * a + m[3] * c;
        t[3] = m[2] * b + m[3] * d;
        t[4] = m[4] * a + m[5] * c + e;
        t[5] = m[4] * b + m[5] * d + f;
    } else {
        t[0] = a * m[0] + b * m[2];
        t[1] = a * m[1] + b * m[3];
        t[2] = c * m[0] + d * m[2];
        t[3] = c * m[1] + d * m[3];
        t[4] = e * m[0] + f * m[2] + m[4];
        t[5] = e * m[1] + f * m[3] + m[5];
    }
    updateScales(s);
}

void imm::setViewBox(Context* ctx, float x, float y, float w, float h) {
    State* s = currentState(ctx);
    float* t = s->m_Transform;
    const float sx = static_cast<float>(ctx->m_CanvasWidth) / w;
    const float sy = static_cast<float>(ctx->m_CanvasHeight) / h;
    t[4] -= sx * t[0] * x + sy * t[2] * y;
    t[5] -= sx * t[1] * x + sy * t[3] * y;
    t[0] *= sx;
    t[1] *= sx;
    t[2] *= sy;
    t[3] *= sy;
    updateScales(s);
}

// --- images ---

namespace {
// ImageFlags to the adapter's sampling flags (Filter_Nearest 0x140, Filter_Mode2 0x400); both filter bits at
// once name no sampling mode.
bool samplingFlags(std::uint32_t flags, std::uint32_t* out) {
    const std::uint32_t filter = flags & (ImageFlags::Filter_Nearest | ImageFlags::Filter_Mode2);
    if (filter == (ImageFlags::Filter_Nearest | ImageFlags::Filter_Mode2)) {
        return false;
    }
    *out = filter == ImageFlags::Filter_Nearest ? 320 : (filter == ImageFlags::Filter_Mode2 ? 1024 : 0);
    return true;
}

constexpr std::uint32_t kContextNearestSampling = 320;
} // namespace

ImageHandle createImage(Context* ctx, std::uint16_t w, std::uint16_t h, std::uint32_t flags,
                        const std::uint8_t* data) {
    std::uint32_t sampling = 0;
    if (w == 0 || h == 0 || !samplingFlags(flags, &sampling)) {
        return ImageHandle{};
    }
    const bool rgba = (flags & ImageFlags::TextureFormat_Mask) == ImageFlags::TextureFormat_RGBA8;
    const std::uint16_t handle = allocHandle(ctx->m_ImageHandles);
    if (handle == kInvalidHandle) {
        return ImageHandle{};
    }
    const std::uint16_t tex = vg_rs::createTexture(
        w, h, rgba ? vg_rs::TextureFormat::RGBA8 : vg_rs::TextureFormat::R8, sampling, data);
    if (sampling == kContextNearestSampling) {
        vg_rs::setTextureFilter(tex, 1);
    }
    ctx->m_Images[handle] = Image{w, h, flags, tex, true};
    return ImageHandle{handle};
}

ImageHandle createImageFromAdapterTexture(Context* ctx, std::uint16_t w, std::uint16_t h,
                                          std::uint16_t textureIdx) {
    if (textureIdx == 0) {
        return ImageHandle{};
    }
    const std::uint16_t handle = allocHandle(ctx->m_ImageHandles);
    if (handle == kInvalidHandle) {
        return ImageHandle{};
    }
    ctx->m_Images[handle] = Image{w, h, 0, textureIdx, false};
    return ImageHandle{handle};
}

bool isImageValid(Context* ctx, ImageHandle image) {
    return isValid(image) && isAllocated(ctx->m_ImageHandles, image.idx);
}

void destroyImage(Context* ctx, ImageHandle image) {
    if (!isImageValid(ctx, image) || isFontAtlasImage(ctx, image.idx)) {
        return; // unknown handles and the font atlas images are refused
    }
    releaseImage(ctx, image.idx);
}

void releaseImage(Context* ctx, std::uint16_t handle) {
    Image& img = ctx->m_Images[handle];
    if (img.m_OwnsTexture) {
        vg_rs::destroyTexture(img.m_TexIdx);
    }
    img = Image{};
    freeHandle(ctx->m_ImageHandles, handle);
}

std::uint16_t createAtlasImage(Context* ctx, std::uint16_t width, std::uint16_t height) {
    const std::uint16_t handle = allocHandle(ctx->m_ImageHandles);
    if (handle == kInvalidHandle) {
        return kInvalidHandle;
    }
    const std::uint16_t tex = vg_rs::createTexture(width, height, vg_rs::TextureFormat::R8, 0, nullptr);
    ctx->m_Images[handle] = Image{width, height, ctx->m_Config.m_FontAtlasImageFlags, tex, true};
    return handle;
}

std::uint16_t getImageTextureIdx(const Context* ctx, ImageHandle image) {
    if (!isValid(image) || !isAllocated(ctx->m_ImageHandles, image.idx)) {
        return 0;
    }
    return ctx->m_Images[image.idx].m_TexIdx;
}

std::uint32_t whiteTexelUV(const Context* ctx) {
    const Image& atlas = ctx->m_Images[ctx->m_FontImages[0]];
    const auto u = static_cast<std::uint16_t>(32767 / atlas.m_Width);
    const auto v = static_cast<std::uint16_t>(32767 / atlas.m_Height);
    return static_cast<std::uint32_t>(u) | static_cast<std::uint32_t>(v) << 16;
}

} // namespace vg
