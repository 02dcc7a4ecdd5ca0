#pragma once

// The vector context's record, shared by its source files. Main thread only.

#include "graphics/vector-renderer/vg/mesh_bounds.h"
#include "vg/path.h"
#include "vg/stroker.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <cstdint>

namespace vg {

struct State {
    float m_Transform[6];
    // Its edges in canvas units, not yet whole: an intersection narrows the exact extent.
    MeshBounds m_Scissor;
    float m_GlobalAlpha;
    float m_FontScale;
    float m_AvgScale;
};

// A state's scissor as a draw command keeps it: its origin and its size, each truncated to whole canvas
// units.
inline CanvasRect wholeScissor(const MeshBounds& scissor) {
    const auto whole = [](float value) {
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(value));
    };
    return {whole(scissor.x0), whole(scissor.y0), whole(scissor.x1 - scissor.x0),
            whole(scissor.y1 - scissor.y0)};
}

// Whether a state's scissor is less than one unit wide or high: whatever is drawn under it is culled.
inline bool scissorBelowOneUnit(const MeshBounds& scissor) {
    return scissor.x1 - scissor.x0 < 1.0f || scissor.y1 - scissor.y0 < 1.0f;
}

struct ClipState {
    std::uint32_t m_Rule;
    std::uint32_t m_FirstCmdID;
    std::uint32_t m_NumCmds;
};

struct DrawCommand {
    enum Type : std::uint32_t {
        Textured = 0,
        ColorGradient = 1,
        ImagePattern = 2,
        Clip = 3,
        // A plain colour: the meshes of solid fills and strokes, drawn without reading a texture.
        Solid = 4,
        BeginPass = 5,
        EndPass = 6
    };
    std::uint32_t m_Type;
    ClipState m_ClipState;
    std::uint32_t m_VertexBufferID;
    std::uint32_t m_FirstVertexID;
    std::uint32_t m_FirstIndexID;
    std::uint32_t m_NumVertices;
    std::uint32_t m_IndexBufferID;
    std::uint32_t m_NumIndices;
    CanvasRect m_ScissorRect;
    std::uint16_t m_HandleID;
    std::uint8_t m_SamplerKind; // filter of the sampled image when the command was made: 0 linear, 1 nearest
    float m_Alpha;
    // Pass markers.
    std::uint32_t m_PassID;
    ViewportRect m_Viewport;
    float m_DevicePixelRatio;
    float m_ClearColor[4];
    bool m_HasClear;
    // A pass into the retained target: its colour stays, only the stencil is cleared (the first mesh
    // covers the target in the clear colour instead, so that a frame drawn by damage clears only there).
    bool m_ClearsStencilOnly;
    // Draws into the retained target: the bounds of their meshes.
    bool m_HasBounds;
    MeshBounds m_Bounds;
};

struct VertexBuffer {
    float* m_Pos;
    std::uint32_t* m_UV; // two i16 per vertex
    std::uint32_t* m_Color;
    std::uint32_t m_Count;
    std::uint16_t m_Handles[3];
};

struct IndexBuffer {
    std::uint16_t* m_Indices;
    std::uint32_t m_Count;
    std::uint16_t m_Handle;
};

struct Gradient {
    float m_Params[9 + 4 + 4 + 4]; // paint matrix, extent radius feather, inner, outer
};

struct ImagePattern {
    float m_Matrix[9];
    std::uint16_t m_ImageHandle;
};

struct Image {
    std::uint16_t m_Width;
    std::uint16_t m_Height;
    std::uint32_t m_Flags;
    std::uint16_t m_TexIdx; // adapter registry index
    bool m_OwnsTexture;
};

// Swap-remove handle allocator over u16 values.
struct HandleAlloc {
    std::uint16_t m_Count;
    std::uint16_t m_Capacity;
    std::uint16_t* m_Dense;
    std::uint16_t* m_Sparse;
};

struct ContextText;
struct ContextVTable;
class DamageTracker;
class OcclusionCuller;
struct CommandList;
struct CommandListCache;

inline constexpr std::uint32_t kCmdListCacheStackSize = 32;

struct Context {
    // The operation table in force: immediate (draws) or recording (appends to m_ActiveCommandList).
    const ContextVTable* m_VTable;
    ContextConfig m_Config;
    AllocatorI* m_Allocator;
    std::uint16_t m_ViewID;
    std::uint16_t m_CanvasWidth;
    std::uint16_t m_CanvasHeight;
    float m_DevicePixelRatio;
    float m_TesselationTolerance;
    float m_FringeWidth;
    bool m_FrameActive;

    Path* m_Path;
    Stroker* m_Stroker;

    VertexBuffer* m_VertexBuffers;
    std::uint32_t m_NumVertexBuffers;
    std::uint32_t m_VertexBufferCapacity;
    IndexBuffer* m_IndexBuffers;
    std::uint32_t m_NumIndexBuffers;
    std::uint32_t m_IndexBufferCapacity;
    // GPU buffers of list slots made in earlier frames, kept for reuse.
    std::uint32_t m_NumVertexBufferSlotsMade;
    std::uint32_t m_NumIndexBufferSlotsMade;

    Image* m_Images;
    HandleAlloc m_ImageHandles;
    // Mirrors the text's font atlas images: slot 0 holds the white texel of solid geometry.
    std::uint16_t m_FontImages[4];
    std::uint32_t m_FontImageID;
    ContextText* m_Text;

    float* m_TransformedVertices;
    std::uint32_t m_TransformedVertexCapacity;
    bool m_PathTransformed;

    DrawCommand* m_DrawCommands;
    std::uint32_t m_NumDrawCommands;
    std::uint32_t m_DrawCommandCapacity;
    DrawCommand* m_ClipCommands;
    std::uint32_t m_NumClipCommands;
    std::uint32_t m_ClipCommandCapacity;

    State* m_StateStack;
    std::uint32_t m_StateStackTop;
    ClipState m_ClipState;
    bool m_RecordClipCommands;
    bool m_ForceNewDrawCommand;
    bool m_ForceNewClipCommand;

    Gradient* m_Gradients;
    std::uint32_t m_NextGradientID;
    ImagePattern* m_ImagePatterns;
    std::uint32_t m_NextImagePatternID;

    CommandList* m_CommandLists;
    HandleAlloc m_CommandListHandles;
    CommandList* m_ActiveCommandList;
    std::uint32_t m_SubmitCmdListRecursionDepth;
    CommandListCache* m_CmdListCacheStack[kCmdListCacheStackSize];
    std::uint32_t m_CmdListCacheStackTop; // ~0 when empty

    std::uint16_t m_ProgramHandles[5];
    std::uint16_t m_UniformHandles[5];

    DamageTracker* m_Damage;
    OcclusionCuller* m_Occlusion;
};

enum Program {
    kProgramTextured = 0,
    kProgramColorGradient,
    kProgramImagePattern,
    kProgramStencil,
    kProgramSolid
};
enum Uniform {
    kUniformTexture = 0,
    kUniformPaintMat,
    kUniformExtentRadiusFeather,
    kUniformInnerCol,
    kUniformOuterCol
};

inline State* currentState(Context* ctx) {
    return &ctx->m_StateStack[ctx->m_StateStackTop];
}

// The cache bound by the command list being replayed, or null.
inline CommandListCache* boundCommandListCache(const Context* ctx) {
    return ctx->m_CmdListCacheStackTop == ~0u ? nullptr
                                              : ctx->m_CmdListCacheStack[ctx->m_CmdListCacheStackTop];
}

// Handle allocators (context.cpp): dense/sparse u16 tables, a freed handle is the next one handed out.
void initHandleAlloc(HandleAlloc& h, std::uint16_t* memory, std::uint16_t capacity);
std::uint16_t allocHandle(HandleAlloc& h);
bool isAllocated(const HandleAlloc& h, std::uint16_t handle);
void freeHandle(HandleAlloc& h, std::uint16_t handle);

// Batching (context_batch.cpp).
void startVertexBuffer(Context* ctx);
void startIndexBuffer(Context* ctx);
void releaseBuffers(Context* ctx);
// Appends a mesh of numVertices positions (canvas units) with colours (one per vertex, or exactly one);
// uvs null: the white texel. Returns false when the mesh cannot be drawn.
bool appendMesh(Context* ctx, DrawCommand::Type type, std::uint16_t handle, const float* positions,
                const std::uint32_t* uvs, std::uint32_t numVertices, const std::uint32_t* colors,
                std::uint32_t numColors, const std::uint16_t* indices, std::uint32_t numIndices, float alpha,
                bool setAlpha);
bool appendClipMesh(Context* ctx, const float* positions, std::uint32_t numVertices,
                    const std::uint16_t* indices, std::uint32_t numIndices);
DrawCommand* appendPassCommand(Context* ctx, DrawCommand::Type type);
void submitFrame(Context* ctx);

// Paths (context.cpp).
const float* transformedPathVertices(Context* ctx);
std::uint32_t whiteTexelUV(const Context* ctx);

// Every channel of a premultiplied colour times factor (clamped to [0, 1]).
std::uint32_t scaleColor(std::uint32_t color, float factor);

// Images (context.cpp): an image of one 8-bit channel for the font atlas, or the invalid handle; releasing
// an image destroys its texture (when owned) and frees the handle.
std::uint16_t createAtlasImage(Context* ctx, std::uint16_t width, std::uint16_t height);
void releaseImage(Context* ctx, std::uint16_t handle);

// Command lists (command_list.cpp): frees every list with its buffers and cache.
void destroyAllCommandLists(Context* ctx);

// Text (context_text.cpp): the text stash with its atlas images and the string table.
void createContextText(Context* ctx);
void destroyContextText(Context* ctx);
bool isFontAtlasImage(const Context* ctx, std::uint16_t handle);
// Changes whenever glyphs already placed in the font atlas may move (the atlas is laid out anew).
std::uint64_t fontAtlasGeneration(const Context* ctx);
// Glyphs render again at the current pixel ratio into a cleared atlas of the current image's size.
void resetFontAtlas(Context* ctx);
void uploadFontAtlas(Context* ctx);
// At the end of a frame: the newest atlas image becomes image 0, smaller ones are destroyed.
void compactFontImages(Context* ctx);

} // namespace vg
