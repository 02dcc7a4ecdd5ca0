// Draw batching and frame submission: meshes are copied straight into the adapter's mapped vertex and
// index memory and merged into draw commands while paint, buffers, scissor and clip stay the same; the
// frame's commands then go to the adapter in order, clip masks drawn into the stencil buffer first.

#include "graphics/vector-renderer/vg/context_impl.h"

#include "graphics/vector-renderer/vg/damage_tracker.h"
#include "graphics/vector-renderer/vg/occlusion_culler.h"
#include "utils/assert.h"
#include "utils/profiler.h"
#include "utils/spooky_hash.h"
#include "vg/allocator.h"
#include "vg/batch_kernels.h"
#include "vg/vg_math.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vg {

namespace {

constexpr std::uint32_t kCommandGrowth = 32;

template<class T>
bool growList(Context* ctx, T*& list, std::uint32_t count, std::uint32_t& capacity, std::uint32_t step) {
    if (count < capacity) {
        return true;
    }
    void* grown = VG_REALLOC(ctx->m_Allocator, list, sizeof(T) * (capacity + step), alignof(T) > 8 ? 16 : 8);
    if (grown == nullptr) {
        return false;
    }
    list = static_cast<T*>(grown);
    capacity += step;
    return true;
}

struct Alloc {
    std::uint32_t buffer;
    std::uint32_t first;
};

Alloc allocVertices(Context* ctx, std::uint32_t n) {
    KV_CHECK_MSG(n < ctx->m_Config.m_MaxVBVertices, "A single draw call cannot have more than %u vertices",
                 ctx->m_Config.m_MaxVBVertices);
    VertexBuffer* vb = &ctx->m_VertexBuffers[ctx->m_NumVertexBuffers - 1];
    if (vb->m_Count + n > ctx->m_Config.m_MaxVBVertices) {
        startVertexBuffer(ctx);
        ctx->m_ForceNewDrawCommand = true;
        ctx->m_ForceNewClipCommand = true;
        vb = &ctx->m_VertexBuffers[ctx->m_NumVertexBuffers - 1];
    }
    const Alloc a{ctx->m_NumVertexBuffers - 1, vb->m_Count};
    vb->m_Count += n;
    return a;
}

Alloc allocIndices(Context* ctx, std::uint32_t n) {
    const std::uint32_t limit = ctx->m_Config.m_MaxVBVertices * 4;
    KV_CHECK_MSG(n < limit, "A single draw call cannot have more than %u indices", limit);
    IndexBuffer* ib = &ctx->m_IndexBuffers[ctx->m_NumIndexBuffers - 1];
    if (ib->m_Count + n > limit) {
        startIndexBuffer(ctx);
        ctx->m_ForceNewDrawCommand = true;
        ctx->m_ForceNewClipCommand = true;
        ib = &ctx->m_IndexBuffers[ctx->m_NumIndexBuffers - 1];
    }
    const Alloc a{ctx->m_NumIndexBuffers - 1, ib->m_Count};
    ib->m_Count += n;
    return a;
}

void copyScissor(Context* ctx, DrawCommand* cmd) {
    cmd->m_ScissorRect = wholeScissor(currentState(ctx)->m_Scissor);
}

bool sameScissor(Context* ctx, const DrawCommand& cmd) {
    return cmd.m_ScissorRect == wholeScissor(currentState(ctx)->m_Scissor);
}

// The filter the image sampled by a draw of this type and handle has now (0 linear, 1 nearest): a draw
// keeps the filter of its moment, though the image's filter may change before the frame is submitted.
std::uint8_t batchSamplerKind(const Context* ctx, DrawCommand::Type type, std::uint16_t handle) {
    std::uint16_t image = kInvalidHandle;
    if (type == DrawCommand::Textured) {
        image = handle;
    } else if (type == DrawCommand::ImagePattern && handle != kInvalidHandle) {
        image = ctx->m_ImagePatterns[handle].m_ImageHandle;
    }
    if (image == kInvalidHandle) {
        return 0;
    }
    return static_cast<std::uint8_t>(vg_rs::getTextureFilter(ctx->m_Images[image].m_TexIdx));
}

// The command to append n vertices and m indices to: the last one of the list when it can take them,
// else a new one. Meshes drawn with another alpha multiplier than the last command's (cached meshes under
// a global alpha), or sampling their image with another filter, start a new command, or the whole command
// would be drawn with one of the two.
DrawCommand* commandFor(Context* ctx, bool clip, DrawCommand::Type type, std::uint16_t handle,
                        std::uint32_t n, std::uint32_t m, float alpha) {
    const std::uint8_t samplerKind = clip ? 0 : batchSamplerKind(ctx, type, handle);
    const Alloc v = allocVertices(ctx, n);
    const Alloc i = allocIndices(ctx, m);
    DrawCommand*& list = clip ? ctx->m_ClipCommands : ctx->m_DrawCommands;
    std::uint32_t& count = clip ? ctx->m_NumClipCommands : ctx->m_NumDrawCommands;
    std::uint32_t& capacity = clip ? ctx->m_ClipCommandCapacity : ctx->m_DrawCommandCapacity;
    bool& force = clip ? ctx->m_ForceNewClipCommand : ctx->m_ForceNewDrawCommand;
    if (!force && count > 0) {
        DrawCommand& last = list[count - 1];
        KV_CHECK_MSG(last.m_IndexBufferID == i.buffer,
                     "Cannot merge draw commands with different index buffers");
        KV_CHECK_MSG(last.m_VertexBufferID == v.buffer,
                     "Cannot merge draw commands with different vertex buffers");
        KV_CHECK_MSG(sameScissor(ctx, last), "Invalid scissor rect");
        if (last.m_Type == type && last.m_HandleID == handle && last.m_Alpha == alpha &&
            last.m_SamplerKind == samplerKind) {
            return &last;
        }
    }
    if (!growList(ctx, list, count, capacity, kCommandGrowth)) {
        return nullptr;
    }
    DrawCommand* cmd = &list[count++];
    *cmd = DrawCommand{};
    cmd->m_Type = type;
    cmd->m_VertexBufferID = v.buffer;
    cmd->m_FirstVertexID = v.first;
    cmd->m_IndexBufferID = i.buffer;
    cmd->m_FirstIndexID = i.first;
    cmd->m_HandleID = handle;
    cmd->m_SamplerKind = samplerKind;
    cmd->m_ClipState = clip ? ClipState{0, ~0u, 0} : ctx->m_ClipState;
    cmd->m_Alpha = 1.0f;
    copyScissor(ctx, cmd);
    force = false;
    return cmd;
}

// ---- damage of the retained target

std::uint64_t batchHash(const void* bytes, std::size_t length, std::uint64_t seed) {
    return utils::spookyHash64(bytes, length, seed);
}

// What an image's pixels are (0: they may change unseen). The font atlas only gains glyphs while its
// layout lasts, so the pixels that drawn glyphs sample stay until it is laid out anew.
std::uint64_t batchImageContent(const Context* ctx, std::uint16_t image) {
    if (image == kInvalidHandle) {
        return 0;
    }
    const Image& img = ctx->m_Images[image];
    if (isFontAtlasImage(ctx, image)) {
        const std::uint64_t words[4] = {image, img.m_TexIdx, fontAtlasGeneration(ctx),
                                        static_cast<std::uint64_t>(img.m_Width) << 16 | img.m_Height};
        return batchHash(words, sizeof words, 1) | 1;
    }
    return vg_rs::textureContent(img.m_TexIdx);
}

// The paint of every solid mesh: its colours are in its vertices.
constexpr std::uint64_t kBatchSolidPaint = 3;

// What the paint of a draw of this type and handle is (0: it may change unseen).
std::uint64_t batchPaintContent(const Context* ctx, DrawCommand::Type type, std::uint16_t handle) {
    switch (type) {
    case DrawCommand::Textured:
        return batchImageContent(ctx, handle);
    case DrawCommand::Solid:
        return kBatchSolidPaint;
    case DrawCommand::ColorGradient:
        return batchHash(ctx->m_Gradients[handle].m_Params, sizeof(Gradient::m_Params), 2) | 1;
    case DrawCommand::ImagePattern: {
        const ImagePattern& pattern = ctx->m_ImagePatterns[handle];
        const std::uint64_t image = batchImageContent(ctx, pattern.m_ImageHandle);
        return image == 0 ? 0 : batchHash(pattern.m_Matrix, sizeof pattern.m_Matrix, image) | 1;
    }
    default:
        return 0;
    }
}

// The bounds of a mesh's vertices inside the command's scissor.
MeshBounds batchMeshBounds(const DrawCommand& cmd, const float* positions, std::uint32_t n) {
    float x0 = positions[0], y0 = positions[1], x1 = positions[0], y1 = positions[1];
    for (std::uint32_t i = 1; i < n; ++i) {
        x0 = std::min(x0, positions[2 * i]);
        x1 = std::max(x1, positions[2 * i]);
        y0 = std::min(y0, positions[2 * i + 1]);
        y1 = std::max(y1, positions[2 * i + 1]);
    }
    return MeshBounds{x0, y0, x1, y1}.clippedTo(cmd.m_ScissorRect);
}

// The scissor as one word of a mesh's key.
std::uint64_t batchScissorWord(const CanvasRect& r) {
    return static_cast<std::uint64_t>(r.x) | static_cast<std::uint64_t>(r.y) << 16 |
           static_cast<std::uint64_t>(r.width) << 32 | static_cast<std::uint64_t>(r.height) << 48;
}

// Keeps a mesh drawn into the retained target: its key is everything that decides its pixels.
void recordDamageMesh(Context* ctx, DrawCommand* cmd, const MeshBounds& bounds, const float* positions,
                      const std::uint32_t* uvs, std::uint32_t n, const std::uint32_t* colors,
                      std::uint32_t numColors, const std::uint16_t* indices, std::uint32_t m, float alpha) {
    cmd->m_Bounds = cmd->m_HasBounds ? cmd->m_Bounds.united(bounds) : bounds;
    cmd->m_HasBounds = true;
    const std::uint64_t paint =
        batchPaintContent(ctx, static_cast<DrawCommand::Type>(cmd->m_Type), cmd->m_HandleID);
    if (paint == 0) {
        ctx->m_Damage->addMesh(0, bounds);
        return;
    }
    std::uint32_t alphaBits = 0;
    std::memcpy(&alphaBits, &alpha, sizeof alphaBits);
    const ClipState& clip = cmd->m_ClipState;
    const std::uint64_t header[8] = {
        cmd->m_Type,
        paint,
        cmd->m_SamplerKind,
        alphaBits,
        batchScissorWord(cmd->m_ScissorRect),
        ctx->m_Damage->clipKey(clip.m_Rule, clip.m_FirstCmdID, clip.m_NumCmds),
        static_cast<std::uint64_t>(n) | static_cast<std::uint64_t>(numColors) << 32,
        static_cast<std::uint64_t>(m) | static_cast<std::uint64_t>(uvs != nullptr ? 1 : 0) << 32,
    };
    std::uint64_t key = batchHash(header, sizeof header, 3);
    key = batchHash(positions, std::size_t{n} * 8u, key);
    key = batchHash(colors, std::size_t{numColors} * 4u, key);
    if (uvs != nullptr) {
        key = batchHash(uvs, std::size_t{n} * 4u, key);
    }
    key = batchHash(indices, std::size_t{m} * 2u, key);
    ctx->m_Damage->addMesh(key == 0 ? 1 : key, bounds);
}

void writeIndices(Context* ctx, DrawCommand* cmd, const std::uint16_t* indices, std::uint32_t m) {
    IndexBuffer& ib = ctx->m_IndexBuffers[cmd->m_IndexBufferID];
    offsetIndices16(indices, m, ib.m_Indices + cmd->m_FirstIndexID + cmd->m_NumIndices,
                    static_cast<std::uint16_t>(cmd->m_NumVertices));
}

} // namespace

void startVertexBuffer(Context* ctx) {
    KV_CHECK_MSG(growList(ctx, ctx->m_VertexBuffers, ctx->m_NumVertexBuffers, ctx->m_VertexBufferCapacity, 1),
                 "vector context out of memory");
    const std::uint32_t slot = ctx->m_NumVertexBuffers++;
    VertexBuffer& vb = ctx->m_VertexBuffers[slot];
    if (slot >= ctx->m_NumVertexBufferSlotsMade) {
        static const vg_rs::VertexLayout kLayouts[3] = {{1u}, {2u}, {4u}};
        for (int k = 0; k < 3; ++k) {
            vb.m_Handles[k] = vg_rs::createVertexStream(ctx->m_Config.m_MaxVBVertices, kLayouts[k]);
        }
        ctx->m_NumVertexBufferSlotsMade = slot + 1;
    }
    vb.m_Pos = static_cast<float*>(vg_rs::mapVertexStream(vb.m_Handles[0]));
    vb.m_UV = static_cast<std::uint32_t*>(vg_rs::mapVertexStream(vb.m_Handles[1]));
    vb.m_Color = static_cast<std::uint32_t*>(vg_rs::mapVertexStream(vb.m_Handles[2]));
    vb.m_Count = 0;
}

void startIndexBuffer(Context* ctx) {
    KV_CHECK_MSG(growList(ctx, ctx->m_IndexBuffers, ctx->m_NumIndexBuffers, ctx->m_IndexBufferCapacity, 1),
                 "vector context out of memory");
    const std::uint32_t slot = ctx->m_NumIndexBuffers++;
    IndexBuffer& ib = ctx->m_IndexBuffers[slot];
    if (slot >= ctx->m_NumIndexBufferSlotsMade) {
        ib.m_Handle = vg_rs::createIndexBuffer(ctx->m_Config.m_MaxVBVertices * 4);
        ctx->m_NumIndexBufferSlotsMade = slot + 1;
    }
    ib.m_Indices = static_cast<std::uint16_t*>(vg_rs::mapIndexBuffer(ib.m_Handle, 0));
    ib.m_Count = 0;
}

void releaseBuffers(Context* ctx) {
    // Mappings still open (a frame that never ended) are closed before the buffers go.
    for (std::uint32_t i = 0; i < ctx->m_NumVertexBuffers; ++i) {
        for (std::uint16_t h : ctx->m_VertexBuffers[i].m_Handles) {
            vg_rs::commitVertexStream(h, 0);
        }
    }
    for (std::uint32_t i = 0; i < ctx->m_NumIndexBuffers; ++i) {
        vg_rs::commitIndexBuffer(ctx->m_IndexBuffers[i].m_Handle, 0);
    }
    vg_rs::destroyBuffers();
    VG_REALLOC(ctx->m_Allocator, ctx->m_VertexBuffers, 0, 8);
    VG_REALLOC(ctx->m_Allocator, ctx->m_IndexBuffers, 0, 8);
    ctx->m_VertexBuffers = nullptr;
    ctx->m_IndexBuffers = nullptr;
    ctx->m_NumVertexBuffers = ctx->m_NumIndexBuffers = 0;
}

bool appendMesh(Context* ctx, DrawCommand::Type type, std::uint16_t handle, const float* positions,
                const std::uint32_t* uvs, std::uint32_t n, const std::uint32_t* colors,
                std::uint32_t numColors, const std::uint16_t* indices, std::uint32_t m, float alpha,
                bool setAlpha) {
    KV_CHECK_MSG(type != DrawCommand::Textured ||
                     (handle != kInvalidHandle && handle < ctx->m_Config.m_MaxImages),
                 "Invalid image handle");
    KV_CHECK_MSG(numColors == n || numColors == 1, "Invalid size of color array passed.");
    // A mesh of the white texel is a plain colour: it goes to the solid program, which reads no texture.
    if (type == DrawCommand::Textured && uvs == nullptr) {
        type = DrawCommand::Solid;
        handle = kInvalidHandle;
    }
    DrawCommand* cmd = commandFor(ctx, false, type, handle, n, m, setAlpha ? alpha : 1.0f);
    if (cmd == nullptr) {
        return false;
    }
    VertexBuffer& vb = ctx->m_VertexBuffers[cmd->m_VertexBufferID];
    const std::uint32_t first = cmd->m_FirstVertexID + cmd->m_NumVertices;
    vgMemCopy(vb.m_Pos + first * 2, positions, n * 8u);
    if (numColors == n) {
        vgMemCopy(vb.m_Color + first, colors, n * 4u);
    } else {
        fill32(vb.m_Color + first, n, colors);
    }
    if (uvs != nullptr) {
        vgMemCopy(vb.m_UV + first, uvs, n * 4u);
    } else {
        const std::uint32_t white = whiteTexelUV(ctx);
        fill32(vb.m_UV + first, n, &white);
    }
    writeIndices(ctx, cmd, indices, m);
    cmd->m_NumVertices += n;
    cmd->m_NumIndices += m;
    if (setAlpha) {
        cmd->m_Alpha = alpha;
    }
    if (ctx->m_Damage->recording() && n > 0) {
        const MeshBounds bounds = batchMeshBounds(*cmd, positions, n);
        recordDamageMesh(ctx, cmd, bounds, positions, uvs, n, colors, numColors, indices, m,
                         setAlpha ? alpha : 1.0f);
        ctx->m_Occlusion->addMesh(static_cast<std::uint32_t>(cmd - ctx->m_DrawCommands), *cmd,
                                  cmd->m_NumIndices - m, bounds, positions, n, colors, numColors, indices, m);
    }
    return true;
}

bool appendClipMesh(Context* ctx, const float* positions, std::uint32_t n, const std::uint16_t* indices,
                    std::uint32_t m) {
    DrawCommand* cmd = commandFor(ctx, true, DrawCommand::Clip, kInvalidHandle, n, m, 1.0f);
    if (cmd == nullptr) {
        return false;
    }
    VertexBuffer& vb = ctx->m_VertexBuffers[cmd->m_VertexBufferID];
    vgMemCopy(vb.m_Pos + (cmd->m_FirstVertexID + cmd->m_NumVertices) * 2, positions, n * 8u);
    if (ctx->m_Damage->hasTarget()) {
        const std::uint64_t scissor = batchScissorWord(cmd->m_ScissorRect);
        const std::uint64_t key =
            batchHash(indices, std::size_t{m} * 2u, batchHash(positions, n * 8u, scissor));
        ctx->m_Damage->addClipMesh(static_cast<std::uint32_t>(cmd - ctx->m_ClipCommands), key);
    }
    writeIndices(ctx, cmd, indices, m);
    cmd->m_NumVertices += n;
    cmd->m_NumIndices += m;
    return true;
}

DrawCommand* appendPassCommand(Context* ctx, DrawCommand::Type type) {
    KV_CHECK_MSG(growList(ctx, ctx->m_DrawCommands, ctx->m_NumDrawCommands, ctx->m_DrawCommandCapacity,
                          kCommandGrowth),
                 "vector context out of memory");
    DrawCommand* cmd = &ctx->m_DrawCommands[ctx->m_NumDrawCommands++];
    *cmd = DrawCommand{};
    cmd->m_Type = type;
    cmd->m_ClipState = ClipState{0, ~0u, 0};
    cmd->m_HandleID = kInvalidHandle;
    cmd->m_Alpha = 1.0f;
    return cmd;
}

// --- end of frame ---

namespace {

struct Submission {
    CanvasRect scissor;
    std::uint16_t scissorID = 0xffff;
    bool scissorSet = false;
    std::uint32_t preparedClip = ~0u;
    std::uint32_t stencilRef = 1;
    std::uint32_t drawStencil = 0;
    std::uint32_t pass = 0;
    // The pass draws into the retained target (its draws are counted), only inside the damage (limited).
    bool retained = false;
    bool limited = false;
};

void setViewOrtho(Context* ctx, float width, float height) {
    float proj[16];
    makeOrthoProjection(proj, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 0.0f, false);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    vg_rs::setViewTransform(ctx->m_ViewID, identity, proj);
}

void applyScissor(Submission& s, const CanvasRect& rect) {
    if (s.scissorSet && s.scissor == rect) {
        vg_rs::reuseScissor(s.scissorID);
        return;
    }
    s.scissor = rect;
    s.scissorID = vg_rs::setScissor(rect.x, rect.y, rect.width, rect.height);
    s.scissorSet = true;
}

// The scissor of a draw or clip mesh: its own, or within a limited pass its portion inside the damage.
void applyDrawScissor(Context* ctx, Submission& s, const CanvasRect& rect) {
    applyScissor(s, s.limited ? ctx->m_Damage->limitScissor(rect) : rect);
}

void bindRange(Context* ctx, const DrawCommand& cmd) {
    const VertexBuffer& vb = ctx->m_VertexBuffers[cmd.m_VertexBufferID];
    for (std::uint32_t k = 0; k < 3; ++k) {
        vg_rs::setVertexRange(k, vb.m_Handles[k], cmd.m_FirstVertexID, cmd.m_NumVertices);
    }
    vg_rs::setIndexRange(ctx->m_IndexBuffers[cmd.m_IndexBufferID].m_Handle, cmd.m_FirstIndexID,
                         cmd.m_NumIndices);
}

// Draws the clip meshes of a draw's clip state into the stencil buffer with a fresh reference.
void prepareClip(Context* ctx, Submission& s, const ClipState& clip) {
    s.drawStencil = 0;
    if (clip.m_NumCmds == 0 || clip.m_FirstCmdID == ~0u) {
        return;
    }
    if (s.stencilRef > 0xff) {
        // Every reference was used in this pass. Wrapping to 0 would match every pixel no mask covered (a
        // cleared stencil holds 0), and reusing 1 would match the first mask's pixels: the stencil is
        // cleared and the references start over.
        vg_rs::clearStencilCommand(gfx::ResourceHandle{s.pass});
        s.stencilRef = 1;
    }
    for (std::uint32_t i = 0; i < clip.m_NumCmds; ++i) {
        const std::uint32_t id = clip.m_FirstCmdID + i;
        KV_CHECK_MSG(id < ctx->m_NumClipCommands, "Invalid clip command index");
        const DrawCommand& cc = ctx->m_ClipCommands[id];
        KV_CHECK_MSG(cc.m_Type == DrawCommand::Clip, "Invalid clip command");
        KV_CHECK_MSG(cc.m_HandleID == kInvalidHandle, "Invalid clip command image handle");
        bindRange(ctx, cc);
        applyDrawScissor(ctx, s, cc.m_ScissorRect);
        vg_rs::setBlendState(0);
        vg_rs::setStencil(vg_rs::kStencilReplace + s.stencilRef, 0);
        vg_rs::submit(ctx->m_ViewID, ctx->m_ProgramHandles[kProgramStencil]);
    }
    s.drawStencil = (clip.m_Rule == 0 ? vg_rs::kStencilEqual : vg_rs::kStencilNotEqual) + s.stencilRef;
    ++s.stencilRef;
}

void submitRun(Context* ctx, const DrawCommand& cmd, std::uint16_t program, std::uint16_t texture) {
    if (texture != 0) {
        vg_rs::setTexture(texture, cmd.m_SamplerKind);
    }
    vg_rs::submit(ctx->m_ViewID, program);
}

void submitDraw(Context* ctx, Submission& s, const DrawCommand& cmd, std::uint32_t index) {
    const std::vector<OcclusionCuller::IndexRun>* runs = nullptr;
    if (s.retained) {
        // A draw of a limited pass that stays outside the damage would not change a pixel, nor the meshes
        // that later opaque rectangles cover.
        runs = &ctx->m_Occlusion->visibleRuns(index, cmd);
        const bool drawn =
            !runs->empty() && (!s.limited || !cmd.m_HasBounds || ctx->m_Damage->reaches(cmd.m_Bounds));
        ctx->m_Damage->countDraw(drawn);
        if (!drawn) {
            return;
        }
    }
    if (cmd.m_ClipState.m_FirstCmdID != s.preparedClip) {
        s.preparedClip = cmd.m_ClipState.m_FirstCmdID;
        prepareClip(ctx, s, cmd.m_ClipState);
    }
    bindRange(ctx, cmd);
    vg_rs::setDrawAlpha(cmd.m_Alpha);
    std::uint16_t program = 0;
    std::uint16_t texture = 0;
    switch (cmd.m_Type) {
    case DrawCommand::Solid: {
        // The solid program reads only the alpha multiplier of the inner colour.
        const float inner[4] = {0.0f, 0.0f, cmd.m_Alpha, 0.0f};
        vg_rs::setUniform(ctx->m_UniformHandles[kUniformInnerCol], inner, 1);
        program = ctx->m_ProgramHandles[kProgramSolid];
        break;
    }
    case DrawCommand::Textured:
        texture = ctx->m_Images[cmd.m_HandleID].m_TexIdx;
        program = ctx->m_ProgramHandles[kProgramTextured];
        break;
    case DrawCommand::ColorGradient: {
        // The gradient program has no alpha multiplier of its own: a faded draw (a cached replay under a
        // global alpha) fades both (premultiplied) colours of its copy of the gradient instead.
        float g[sizeof(Gradient::m_Params) / sizeof(float)];
        std::memcpy(g, ctx->m_Gradients[cmd.m_HandleID].m_Params, sizeof g);
        for (int c = 13; c < 21; ++c) {
            g[c] *= cmd.m_Alpha;
        }
        vg_rs::setUniform(ctx->m_UniformHandles[kUniformPaintMat], g, 1);
        vg_rs::setUniform(ctx->m_UniformHandles[kUniformExtentRadiusFeather], g + 9, 1);
        vg_rs::setUniform(ctx->m_UniformHandles[kUniformInnerCol], g + 13, 1);
        vg_rs::setUniform(ctx->m_UniformHandles[kUniformOuterCol], g + 17, 1);
        program = ctx->m_ProgramHandles[kProgramColorGradient];
        break;
    }
    case DrawCommand::ImagePattern: {
        const ImagePattern& p = ctx->m_ImagePatterns[cmd.m_HandleID];
        KV_CHECK_MSG(p.m_ImageHandle != kInvalidHandle, "Invalid image handle in pattern");
        texture = ctx->m_Images[p.m_ImageHandle].m_TexIdx;
        vg_rs::setUniform(ctx->m_UniformHandles[kUniformPaintMat], p.m_Matrix, 1);
        program = ctx->m_ProgramHandles[kProgramImagePattern];
        break;
    }
    default:
        return;
    }
    vg_rs::setBlendState(vg_rs::kBlendAlpha);
    vg_rs::setStencil(s.drawStencil, 0);
    if (runs == nullptr ||
        (runs->size() == 1 && runs->front().count == cmd.m_NumIndices && !runs->front().limited)) {
        applyDrawScissor(ctx, s, cmd.m_ScissorRect);
        submitRun(ctx, cmd, program, texture);
        return;
    }
    // The runs of indices between hidden meshes, each in its scissor: the texture and alpha are given again
    // for each.
    const std::uint16_t indexBuffer = ctx->m_IndexBuffers[cmd.m_IndexBufferID].m_Handle;
    for (const OcclusionCuller::IndexRun& run : *runs) {
        applyDrawScissor(ctx, s,
                         run.limited ? intersectScissors(cmd.m_ScissorRect, run.limit) : cmd.m_ScissorRect);
        vg_rs::setIndexRange(indexBuffer, cmd.m_FirstIndexID + run.first, run.count);
        vg_rs::setDrawAlpha(cmd.m_Alpha);
        submitRun(ctx, cmd, program, texture);
    }
}

void unmapBuffers(Context* ctx) {
    for (std::uint32_t i = 0; i < ctx->m_NumVertexBuffers; ++i) {
        VertexBuffer& vb = ctx->m_VertexBuffers[i];
        vg_rs::commitVertexStream(vb.m_Handles[0], vb.m_Count * 8);
        vg_rs::commitVertexStream(vb.m_Handles[1], vb.m_Count * 4);
        vg_rs::commitVertexStream(vb.m_Handles[2], vb.m_Count * 4);
        vb.m_Pos = nullptr;
        vb.m_UV = nullptr;
        vb.m_Color = nullptr;
    }
    for (std::uint32_t i = 0; i < ctx->m_NumIndexBuffers; ++i) {
        IndexBuffer& ib = ctx->m_IndexBuffers[i];
        vg_rs::commitIndexBuffer(ib.m_Handle, ib.m_Count * 2);
        ib.m_Indices = nullptr;
    }
}

} // namespace

void submitFrame(Context* ctx) {
    KV_PROFILE_ZONE("vg: endFrame");
    ctx->m_Damage->endFrame();
    if (ctx->m_NumDrawCommands == 0) {
        for (std::uint32_t i = 0; i < ctx->m_NumVertexBuffers; ++i) {
            ctx->m_VertexBuffers[i].m_Count = 0;
        }
        for (std::uint32_t i = 0; i < ctx->m_NumIndexBuffers; ++i) {
            ctx->m_IndexBuffers[i].m_Count = 0;
        }
        unmapBuffers(ctx);
        return;
    }
    uploadFontAtlas(ctx);
    unmapBuffers(ctx);
    setViewOrtho(ctx, static_cast<float>(ctx->m_CanvasWidth), static_cast<float>(ctx->m_CanvasHeight));
    ctx->m_Occlusion->findHidden(ctx->m_DrawCommands, ctx->m_NumDrawCommands, *ctx->m_Damage);
    ctx->m_Damage->countHiddenMeshes(ctx->m_Occlusion->hiddenMeshes());
    Submission s;
    for (std::uint32_t i = 0; i < ctx->m_NumDrawCommands; ++i) {
        const DrawCommand& cmd = ctx->m_DrawCommands[i];
        if (cmd.m_Type == DrawCommand::BeginPass) {
            const float viewport[6] = {cmd.m_Viewport.x, cmd.m_Viewport.y,        cmd.m_Viewport.w,
                                       cmd.m_Viewport.h, cmd.m_Viewport.minDepth, cmd.m_Viewport.maxDepth};
            vg_rs::beginPassCommand(gfx::ResourceHandle{cmd.m_PassID}, viewport,
                                    cmd.m_HasClear ? cmd.m_ClearColor : nullptr);
            if (cmd.m_ClearsStencilOnly) {
                vg_rs::clearStencilCommand(gfx::ResourceHandle{cmd.m_PassID});
            }
            s.retained = ctx->m_Damage->isTarget(cmd.m_PassID);
            s.limited = s.retained && ctx->m_Damage->limits();
            setViewOrtho(ctx, cmd.m_Viewport.w / cmd.m_DevicePixelRatio,
                         cmd.m_Viewport.h / cmd.m_DevicePixelRatio);
            // A new pass has a stencil of its own: clips are prepared again and references start over.
            s.preparedClip = ~0u;
            s.stencilRef = 1;
            s.pass = cmd.m_PassID;
            s.scissorSet = false;
        } else if (cmd.m_Type == DrawCommand::EndPass) {
            vg_rs::endPassCommand(gfx::ResourceHandle{cmd.m_PassID});
        } else {
            submitDraw(ctx, s, cmd, i);
        }
    }
    compactFontImages(ctx);
}

} // namespace vg
