#pragma once

// Command lists of the vector context: the recorded form of the operation table and the mesh cache that a
// cacheable list builds on its first replay. Main thread only, like the context.
//
// Command buffer: records of a 16-byte header {u32 type, u32 payload size, 8 bytes unused} followed by the
// payload (fields packed in call order, no padding between them), padded to a multiple of 16 bytes, so
// every record starts 16-byte aligned. Text bytes of text and textBox go to a separate string buffer; the
// record keeps their offset and length.

#include "graphics/vector-renderer/vg/context_impl.h"
#include "vg/stroker.h"

#include <cstdint>

namespace vg {

// Command types: the table slot for slots 0-19 and 42; the clip, gradient, state and transform slots
// 20-38 are one higher, text box and string drawing swap places, and caller triangles are type 20.
enum class CommandType : std::uint32_t {
    BeginPath = 0,
    MoveTo = 1,
    LineTo = 2,
    CubicTo = 3,
    QuadraticTo = 4,
    ArcTo = 5,
    Arc = 6,
    Rect = 7,
    RoundedRect = 8,
    RoundedRectVarying = 9,
    Circle = 10,
    Ellipse = 11,
    Polyline = 12,
    ClosePath = 13,
    FillPathColor = 14,
    FillPathGradient = 15,
    FillPathImagePattern = 16,
    StrokePathColor = 17,
    StrokePathGradient = 18,
    StrokePathImagePattern = 19,
    IndexedTriList = 20,
    BeginClip = 21,
    EndClip = 22,
    ResetClip = 23,
    CreateLinearGradient = 24,
    CreateBoxGradient = 25,
    CreateRadialGradient = 26,
    CreateImagePattern = 27,
    PushState = 28,
    PopState = 29,
    ResetScissor = 30,
    SetScissor = 31,
    IntersectScissor = 32,
    TransformIdentity = 33,
    TransformScale = 34,
    TransformTranslate = 35,
    TransformRotate = 36,
    TransformMult = 37,
    SetViewBox = 38,
    Text = 39,
    TextBox = 40,
    DrawString = 41,
    SubmitCommandList = 42,
};

inline constexpr std::uint32_t kCommandHeaderSize = 16;

struct CommandHeader {
    CommandType m_Type;
    std::uint32_t m_Size;
    std::uint8_t m_Reserved[8];
};
static_assert(sizeof(CommandHeader) == kCommandHeaderSize, "records start 16-byte aligned");

// One mesh of a cached fill or stroke in canvas units; colours only for meshes with per-vertex colours.
// The three arrays share one allocation (16-byte aligned, each array padded to 16 bytes).
struct CachedMesh {
    float* m_Pos;
    std::uint32_t* m_Colors;
    std::uint16_t* m_Indices;
    std::uint32_t m_NumVertices;
    std::uint32_t m_NumIndices;
};

// One fill or stroke: its meshes and the inverse of the transform they were made under.
struct CachedCommand {
    std::uint16_t m_FirstMeshID;
    std::uint16_t m_NumMeshes;
    float m_InvTransform[6];
};

struct CommandListCache {
    CachedMesh* m_Meshes;
    std::uint32_t m_NumMeshes;
    std::uint32_t m_MeshCapacity;
    CachedCommand* m_Commands;
    std::uint32_t m_NumCommands;
    std::uint32_t m_CommandCapacity;
    float m_AvgScale; // the scale it was built at; 0 = not built
};

struct CommandList {
    std::uint8_t* m_CommandBuffer;
    std::uint32_t m_CommandBufferCapacity;
    std::uint32_t m_CommandBufferPos;
    char* m_StringBuffer;
    std::uint32_t m_StringBufferCapacity;
    std::uint32_t m_StringBufferPos;
    std::uint32_t m_Flags;
    std::uint16_t m_NumGradients;
    std::uint16_t m_NumImagePatterns;
    CommandListCache* m_Cache;
};

// The list of a handle (checked).
CommandList* commandList(Context* ctx, CommandListHandle handle);

// The cache bound by the replay in progress (command_list_cache.cpp). Every fill and stroke made while a
// cache is bound is one cached command: begin, add each mesh, end.
void beginCachedCommand(Context* ctx);
void addCachedMesh(Context* ctx, const Mesh& mesh);
void endCachedCommand(Context* ctx);
void clearCommandListCache(Context* ctx, CommandListCache* cache);
void pushCommandListCache(Context* ctx, CommandListCache* cache);
void popCommandListCache(Context* ctx);

// Cached meshes appended again under the current transform, with the paint given (colour, gradient or
// image pattern of this frame).
struct CachedPaint {
    DrawCommand::Type type;
    std::uint16_t handle;
    std::uint32_t color;
};
void submitCachedMesh(Context* ctx, const CachedPaint& paint, const CommandListCache& cache,
                      const CachedCommand& command);

} // namespace vg
