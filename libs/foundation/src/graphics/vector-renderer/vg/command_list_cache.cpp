// The mesh cache of a cacheable command list: the meshes of each fill and stroke, kept in canvas units with
// the inverse of the transform they were made under, appended again under any later transform without
// flattening or tessellating anything.

#include "graphics/vector-renderer/vg/command_list.h"
#include "graphics/vector-renderer/vg/context_ops.h"

#include "utils/assert.h"
#include "vg/allocator.h"
#include "vg/batch_kernels.h"

namespace vg {

namespace {

constexpr std::uint32_t kCacheGrowth = 16;

std::size_t cacheAlign16(std::size_t bytes) {
    return (bytes + 15) & ~std::size_t{15};
}

template<class T>
void cacheGrow(Context* ctx, T*& array, std::uint32_t count, std::uint32_t& capacity) {
    if (count < capacity) {
        return;
    }
    void* grown = VG_REALLOC(ctx->m_Allocator, array, sizeof(T) * (capacity + kCacheGrowth), 8);
    KV_CHECK_MSG(grown != nullptr, "vector context out of memory");
    array = static_cast<T*>(grown);
    capacity += kCacheGrowth;
}

CommandListCache* requireBoundCache(Context* ctx) {
    CommandListCache* cache = boundCommandListCache(ctx);
    KV_CHECK_MSG(cache != nullptr, "No bound CommandListCache");
    return cache;
}

// out = a after b (the point goes through b first).
void cacheConcat(const float* a, const float* b, float* out) {
    out[0] = a[0] * b[0] + a[2] * b[1];
    out[1] = a[1] * b[0] + a[3] * b[1];
    out[2] = a[0] * b[2] + a[2] * b[3];
    out[3] = a[1] * b[2] + a[3] * b[3];
    out[4] = a[0] * b[4] + a[2] * b[5] + a[4];
    out[5] = a[1] * b[4] + a[3] * b[5] + a[5];
}

// Room for n transformed vertices in the context's scratch array.
float* cacheScratch(Context* ctx, std::uint32_t n) {
    if (n > ctx->m_TransformedVertexCapacity) {
        void* grown =
            VG_REALLOC(ctx->m_Allocator, ctx->m_TransformedVertices, static_cast<std::size_t>(n) * 8, 16);
        KV_CHECK_MSG(grown != nullptr, "vector context out of memory");
        ctx->m_TransformedVertices = static_cast<float*>(grown);
        ctx->m_TransformedVertexCapacity = n;
    }
    // The path's transformed vertices are gone: a later paint of the same path transforms them again.
    ctx->m_PathTransformed = false;
    return ctx->m_TransformedVertices;
}

} // namespace

void beginCachedCommand(Context* ctx) {
    CommandListCache* cache = requireBoundCache(ctx);
    cacheGrow(ctx, cache->m_Commands, cache->m_NumCommands, cache->m_CommandCapacity);
    CachedCommand& cmd = cache->m_Commands[cache->m_NumCommands++];
    KV_CHECK_MSG(cache->m_NumMeshes <= 0xffff, "Too many meshes in CommandListCache");
    cmd.m_FirstMeshID = static_cast<std::uint16_t>(cache->m_NumMeshes);
    cmd.m_NumMeshes = 0;
    if (!invertAffine2x3(currentState(ctx)->m_Transform, cmd.m_InvTransform)) {
        // A degenerate transform made no visible geometry; identity keeps the replay finite.
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        vgMemCopy(cmd.m_InvTransform, identity, sizeof identity);
    }
}

void addCachedMesh(Context* ctx, const Mesh& mesh) {
    CommandListCache* cache = requireBoundCache(ctx);
    KV_CHECK_MSG(cache->m_NumMeshes < 0xffff, "Too many meshes in CommandListCache");
    cacheGrow(ctx, cache->m_Meshes, cache->m_NumMeshes, cache->m_MeshCapacity);
    const std::uint32_t n = mesh.m_NumVertices;
    const std::uint32_t m = mesh.m_NumIndices;
    const bool hasColors = mesh.m_ColorBuffer != nullptr;
    const std::size_t posBytes = cacheAlign16(std::size_t{n} * 8);
    const std::size_t colorBytes = hasColors ? cacheAlign16(std::size_t{n} * 4) : 0;
    const std::size_t indexBytes = cacheAlign16(std::size_t{m} * 2);
    auto* memory = static_cast<std::uint8_t*>(
        VG_REALLOC(ctx->m_Allocator, nullptr, posBytes + colorBytes + indexBytes, 16));
    KV_CHECK_MSG(memory != nullptr, "vector context out of memory");
    CachedMesh& cached = cache->m_Meshes[cache->m_NumMeshes++];
    cached.m_Pos = reinterpret_cast<float*>(memory);
    cached.m_Colors = hasColors ? reinterpret_cast<std::uint32_t*>(memory + posBytes) : nullptr;
    cached.m_Indices = reinterpret_cast<std::uint16_t*>(memory + posBytes + colorBytes);
    cached.m_NumVertices = n;
    cached.m_NumIndices = m;
    vgMemCopy(cached.m_Pos, mesh.m_PosBuffer, std::size_t{n} * 8);
    if (hasColors) {
        vgMemCopy(cached.m_Colors, mesh.m_ColorBuffer, std::size_t{n} * 4);
    }
    vgMemCopy(cached.m_Indices, mesh.m_IndexBuffer, std::size_t{m} * 2);
}

void endCachedCommand(Context* ctx) {
    CommandListCache* cache = requireBoundCache(ctx);
    KV_CHECK_MSG(cache->m_NumCommands > 0, "beginCachedCommand() hasn't been called");
    CachedCommand& cmd = cache->m_Commands[cache->m_NumCommands - 1];
    KV_CHECK_MSG(cmd.m_NumMeshes == 0, "endCachedCommand() called too many times");
    cmd.m_NumMeshes = static_cast<std::uint16_t>(cache->m_NumMeshes - cmd.m_FirstMeshID);
}

void clearCommandListCache(Context* ctx, CommandListCache* cache) {
    for (std::uint32_t i = 0; i < cache->m_NumMeshes; ++i) {
        VG_REALLOC(ctx->m_Allocator, cache->m_Meshes[i].m_Pos, 0, 16);
    }
    VG_REALLOC(ctx->m_Allocator, cache->m_Meshes, 0, 8);
    VG_REALLOC(ctx->m_Allocator, cache->m_Commands, 0, 8);
    *cache = CommandListCache{};
}

void pushCommandListCache(Context* ctx, CommandListCache* cache) {
    const std::uint32_t top = ctx->m_CmdListCacheStackTop + 1; // ~0 + 1 = 0
    KV_CHECK_MSG(top < kCmdListCacheStackSize, "Command list cache stack overflow");
    ctx->m_CmdListCacheStack[top] = cache;
    ctx->m_CmdListCacheStackTop = top;
}

void popCommandListCache(Context* ctx) {
    KV_CHECK_MSG(ctx->m_CmdListCacheStackTop != ~0u, "Command list cache stack underflow");
    --ctx->m_CmdListCacheStackTop;
}

void submitCachedMesh(Context* ctx, const CachedPaint& paint, const CommandListCache& cache,
                      const CachedCommand& command) {
    const bool clip = ctx->m_RecordClipCommands;
    KV_CHECK_MSG(!clip || paint.type == DrawCommand::Textured,
                 "Only submitCachedMesh(Color) is supported inside BeginClip()/EndClip()");
    float mtx[6];
    cacheConcat(currentState(ctx)->m_Transform, command.m_InvTransform, mtx);
    const float alpha = currentState(ctx)->m_GlobalAlpha;
    for (std::uint32_t i = 0; i < command.m_NumMeshes; ++i) {
        const CachedMesh& mesh = cache.m_Meshes[command.m_FirstMeshID + i];
        float* positions = cacheScratch(ctx, mesh.m_NumVertices);
        transformPoints2D(mesh.m_Pos, mesh.m_NumVertices, positions, mtx);
        if (clip) {
            appendClipMesh(ctx, positions, mesh.m_NumVertices, mesh.m_Indices, mesh.m_NumIndices);
            continue;
        }
        const std::uint32_t* colors = mesh.m_Colors != nullptr ? mesh.m_Colors : &paint.color;
        const std::uint32_t numColors = mesh.m_Colors != nullptr ? mesh.m_NumVertices : 1;
        appendMesh(ctx, paint.type, paint.handle, positions, nullptr, mesh.m_NumVertices, colors, numColors,
                   mesh.m_Indices, mesh.m_NumIndices, alpha, true);
    }
}

} // namespace vg
