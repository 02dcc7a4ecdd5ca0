#pragma once

// Render contexts: pooled, single-user lists of sort-keyed rendering commands with a stream of shader
// constant data. Record in any order, submit with a submit key; at execution the contexts of a batch run in
// submit-key order and each context's commands in sort-key order.
//
// Threads: a context is used by one thread at a time and takes no lock while recording (addDrawCall reads
// the shader's variants under "shader_res"). After submission it belongs to the render system.

#include "gfx/render_command_stream.h"
#include "gfx/render_types.h"
#include "utils/array.h"

#include <cstdint>

namespace gfx {

struct RenderSystem;

enum RenderCommandKind : std::uint32_t {
    RENDER_COMMAND_INVALID = 0,
    RENDER_COMMAND_DRAWCALL = 1,
    RENDER_COMMAND_COMPUTE = 2,
    RENDER_COMMAND_SET_STATE = 3,
    RENDER_COMMAND_RENDER_PASS_BEGIN = 4,
    RENDER_COMMAND_RENDER_PASS_END = 5,
    RENDER_COMMAND_RENDER_PASS_CLEAR = 6,
    RENDER_COMMAND_COPY_RESOURCE = 7,
    RENDER_COMMAND_GENERATE_MIPMAPS = 8,
    RENDER_COMMAND_BLOCK_TERMINATOR = 0xFFFFFFFF,
};

// Every command payload starts with this header; `size` counts the bytes after it.
struct RenderCommand {
    std::uint32_t kind = RENDER_COMMAND_INVALID;
    std::uint32_t size = 0;
};

inline constexpr std::uint32_t kMaxDrawVertexBuffers = 8;
inline constexpr std::uint32_t kMaxDrawConstants = 4;
inline constexpr std::uint32_t kMaxDrawResourceDescriptors = 4;
// Variant index stored by addDrawCall when no variant of the shader matches: the draw is skipped.
inline constexpr std::uint32_t kNoShaderVariant = 0xFF;

struct DrawCall {
    std::uint32_t elementCount = 0; // vertices, or indices with an index buffer
    std::uint32_t firstElement = 0;
    std::uint32_t stencilReference = 0;
    std::uint32_t instanceCountAndVariant = 1; // instance count in bits 0-23, variant index in bits 24-31
    ResourceHandle shader;
    ResourceHandle indexBuffer;
    ResourceHandle vertexBuffers[kMaxDrawVertexBuffers];
    std::uint32_t vertexOffsets[kMaxDrawVertexBuffers] = {};
    std::uint32_t vertexStrides[kMaxDrawVertexBuffers] = {};
    ConstantReference constants[kMaxDrawConstants];
    ResourceHandle resourceDescriptors[kMaxDrawResourceDescriptors];

    std::uint32_t instanceCount() const { return instanceCountAndVariant & 0xFFFFFF; }
    std::uint32_t variantIndex() const { return instanceCountAndVariant >> 24; }
};
static_assert(sizeof(DrawCall) == 184);

struct DrawCallCommand {
    RenderCommand header{RENDER_COMMAND_DRAWCALL, sizeof(DrawCall)};
    DrawCall draw;
};

struct PassBeginCommand {
    RenderCommand header{RENDER_COMMAND_RENDER_PASS_BEGIN, 28};
    ResourceHandle frameBuffer;
    float viewport[6] = {}; // x, y, width, height, minimum depth, maximum depth
};

struct PassEndCommand {
    RenderCommand header{RENDER_COMMAND_RENDER_PASS_END, 28};
    ResourceHandle frameBuffer;
    float viewport[6] = {0, 0, 0, 0, 0, 1.0f}; // not read
};

struct PassClearCommand {
    RenderCommand header{RENDER_COMMAND_RENDER_PASS_CLEAR, 32};
    ResourceHandle frameBuffer;
    float color[4] = {};
    float depth = 0;
    std::uint32_t stencil = 0; // low byte used
    std::uint32_t flags = 0;   // kRHIClearColor, kRHIClearDepth, kRHIClearStencil
};

struct CopyResourceCommand {
    RenderCommand header{RENDER_COMMAND_COPY_RESOURCE, 36};
    ResourceHandle source;
    ResourceHandle destination;
    std::uint32_t sourceOffset = 0;
    std::uint32_t reserved0[2] = {};
    std::uint32_t byteCount = 0;
    std::uint32_t reserved1[2] = {};
    std::uint32_t destinationOffset = 0;
};

// Every payload is the header plus exactly the data size its header states.
static_assert(sizeof(DrawCallCommand) == sizeof(RenderCommand) + 184);
static_assert(sizeof(PassBeginCommand) == sizeof(RenderCommand) + 28);
static_assert(sizeof(PassEndCommand) == sizeof(RenderCommand) + 28);
static_assert(sizeof(PassClearCommand) == sizeof(RenderCommand) + 32);
static_assert(sizeof(CopyResourceCommand) == sizeof(RenderCommand) + 36);

struct GenerateMipmapsCommand {
    RenderCommand header{RENDER_COMMAND_GENERATE_MIPMAPS, 4};
    ResourceHandle image;
};
static_assert(sizeof(GenerateMipmapsCommand) == sizeof(RenderCommand) + 4);

// Entry kinds of a SET_STATE command; every entry takes 28 bytes.
inline constexpr std::uint32_t kStateEntryScissor = 1;
inline constexpr std::uint32_t kStateEntryViewport = 2;
inline constexpr std::uint32_t kStateEntryBytes = 28;

// Builds one SET_STATE command in a fixed buffer of 72 entries.
class RenderStateBlock {
public:
    static constexpr std::uint32_t kCapacity = 72;

    RenderStateBlock();
    // False (and nothing recorded) when the block is full.
    bool addScissor(bool enabled, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    bool addViewport(const float viewport[6]);
    // Writes the size and returns the command for RenderContext::addStateBlock.
    const RenderCommand* finish();
    std::uint32_t entryCount() const { return count_; }

private:
    std::uint8_t* appendEntry(std::uint32_t kind);

    alignas(16) std::uint8_t buffer_[2048];
    std::uint32_t bytes_ = 0;
    std::uint32_t count_ = 0;
};

struct DrawSortParams {
    std::uint64_t view = 0;             // low 8 bits used
    std::uint64_t requiredFeatures = 0; // feature bits of the shader registry
    std::uint32_t requiredFlags = 0;
};

struct RenderCommandEntry {
    std::uint64_t key;
    RenderCommand* payload;
};

// Growable byte stream of constants whose buffer is aligned to the device's buffer alignment.
class ConstantStream {
public:
    ConstantStream(utils::IHeap* heap, std::uint32_t alignment);
    ~ConstantStream();
    ConstantStream(const ConstantStream&) = delete;
    ConstantStream& operator=(const ConstantStream&) = delete;

    // Aligns the position, reserves size bytes and pads to the alignment again. Null when the heap fails.
    std::uint8_t* reserve(std::uint32_t size, std::uint32_t* offset);
    void rewind() { position_ = 0; }
    std::uint32_t size() const { return position_; }
    const std::uint8_t* data() const { return buffer_; }

private:
    bool ensure(std::uint64_t bytes);

    utils::IHeap* heap_;
    std::uint32_t alignment_;
    std::uint8_t* buffer_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t position_ = 0;
};

class RenderContext {
public:
    RenderContext(RenderSystem* system, std::uint32_t id, std::uint32_t bufferAlignment);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Copies the command (header and data) and files it under key; returns the copy, null when out of memory.
    RenderCommand* addCommand(std::uint64_t key, const RenderCommand* payload);
    // Builds the sort key from the view, the chosen shader variant, the shader and the depth. The variant is
    // the one in the draw's variant byte when that is not 0 and the shader has it, otherwise the first that
    // meets the view's required features and flags.
    DrawCallCommand* addDrawCall(const DrawSortParams& sort, const DrawCall& draw, float depth);
    PassBeginCommand* addPassBegin(std::uint64_t key, ResourceHandle frameBuffer, const float viewport[6]);
    PassEndCommand* addPassEnd(std::uint64_t key, ResourceHandle frameBuffer);
    PassClearCommand* addPassClear(std::uint64_t key, ResourceHandle frameBuffer, std::uint32_t flags,
                                   const float color[4], float depth, std::uint8_t stencil);
    GenerateMipmapsCommand* addGenerateMipmaps(std::uint64_t key, ResourceHandle image);
    CopyResourceCommand* addCopyResource(std::uint64_t key, ResourceHandle source, std::uint32_t sourceOffset,
                                         ResourceHandle destination, std::uint32_t destinationOffset,
                                         std::uint32_t byteCount);
    RenderCommand* addStateBlock(std::uint64_t key, const RenderCommand* finishedBlock);

    std::uint32_t id() const { return id_; }
    std::uint64_t submitKey() const { return submitKey_; }
    std::uint32_t commandCount() const { return static_cast<std::uint32_t>(commands_.size()); }
    const RenderCommandEntry* commands() const { return commands_.data(); }
    ConstantStream& constants() { return constants_; }

    // Render system side.
    void setSubmitKey(std::uint64_t key) { submitKey_ = key; }
    void reset();

private:
    RenderSystem* system_;
    utils::Array<RenderCommandEntry> commands_;
    RenderCommandStreamBuffer stream_;
    ConstantStream constants_;
    std::uint64_t submitKey_ = 0;
    std::uint32_t id_;
};

// One field of a 64-bit sort key: `bits` wide, starting at bit `shift`.
struct SortKeyField {
    unsigned shift;
    unsigned bits;

    constexpr std::uint64_t mask() const { return ((std::uint64_t{1} << bits) - 1) << shift; }
    constexpr std::uint64_t place(std::uint64_t value) const { return (value << shift) & mask(); }
    constexpr std::uint64_t of(std::uint64_t key) const { return (key & mask()) >> shift; }
};

// The fields of a draw's sort key, most significant first: the view, the ordering (the variant's flag bit 0
// above a 7-bit ordering number), the shader's slot, and the depth key. Bits 28 to 47 are free.
inline constexpr SortKeyField kSortKeyView{56, 8};
inline constexpr SortKeyField kSortKeyOrder{48, 8};
inline constexpr SortKeyField kSortKeyShaderSlot{16, 12};
inline constexpr SortKeyField kSortKeyDepth{0, 16};
inline constexpr unsigned kSortKeyOrderFlagShift = 7;
inline constexpr std::uint32_t kSortKeyOrderingMask = (1u << kSortKeyOrderFlagShift) - 1;

static_assert((kSortKeyView.mask() & kSortKeyOrder.mask()) == 0 &&
                  ((kSortKeyView.mask() | kSortKeyOrder.mask()) & kSortKeyShaderSlot.mask()) == 0 &&
                  ((kSortKeyView.mask() | kSortKeyOrder.mask() | kSortKeyShaderSlot.mask()) &
                   kSortKeyDepth.mask()) == 0,
              "the sort key's fields overlap");
static_assert(kSortKeyView.shift + kSortKeyView.bits == 64, "the view is the most significant field");

std::uint64_t makeDrawSortKey(std::uint64_t view, std::uint32_t variantFlags, std::uint8_t ordering,
                              ResourceHandle shader, float depth);
// The upper 16 bits of a float made to sort as an unsigned number.
std::uint16_t depthSortKey(float depth);

RenderContext* rsAcquireRenderContext();
// (previous submit sequence << 32) | value; contexts run in the order their keys were drawn.
std::uint64_t rsNextSubmitKey(std::uint32_t value);
// Submitted contexts belong to the render system. False (contexts still the caller's) when the queue is full.
[[nodiscard]] bool rsSubmitRenderContexts(std::uint32_t count, RenderContext* const* contexts,
                                          std::uint64_t key);
[[nodiscard]] bool rsSubmitRenderContext(RenderContext* context, std::uint64_t key);

// Copies size bytes of constants into the context's stream, aligned and padded to the device's buffer
// alignment. A reference with size 0 when the stream could not grow.
ConstantReference rsWriteConstantData(RenderContext* context, const void* data, std::uint32_t size);
// Like rsWriteConstantData, but hands out the room for the caller to fill; the pointer is valid until the
// next write or reservation on the same context.
ConstantReference rsReserveConstantData(RenderContext* context, std::uint32_t size, void** out);

} // namespace gfx
