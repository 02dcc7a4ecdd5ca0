// Command lists: creation, reset and destruction, and the recording operation table whose entries append
// one command each to the active list instead of drawing.

#include "graphics/vector-renderer/vg/command_list.h"
#include "graphics/vector-renderer/vg/context_ops.h"

#include "utils/assert.h"
#include "vg/allocator.h"
#include "vg/batch_kernels.h"

#include <cstring>

namespace vg {

namespace {

constexpr std::uint32_t kCmdListBufferGrowth = 256;
constexpr std::uint32_t kCmdListStringGrowth = 128;

std::uint32_t cmdListAlign16(std::uint32_t bytes) {
    return (bytes + 15u) & ~15u;
}

void freeCommandListMemory(Context* ctx, CommandList& list) {
    if (list.m_Cache != nullptr) {
        clearCommandListCache(ctx, list.m_Cache);
        VG_REALLOC(ctx->m_Allocator, list.m_Cache, 0, 8);
    }
    VG_REALLOC(ctx->m_Allocator, list.m_CommandBuffer, 0, 16);
    VG_REALLOC(ctx->m_Allocator, list.m_StringBuffer, 0, 8);
    list = CommandList{};
}

// --- recording ---

// Appends a record of the given payload size and returns a writer over its payload.
class CommandWriter {
public:
    CommandWriter(Context* ctx, CommandType type, std::uint32_t payloadSize) {
        KV_CHECK_MSG(ctx->m_ActiveCommandList != nullptr, "Invalid Context state");
        CommandList& list = *ctx->m_ActiveCommandList;
        KV_CHECK_MSG((list.m_CommandBufferPos & 15u) == 0, "Unaligned command buffer position");
        const std::uint32_t recordSize = kCommandHeaderSize + cmdListAlign16(payloadSize);
        KV_CHECK_MSG(recordSize >= payloadSize &&
                         list.m_CommandBufferPos + recordSize > list.m_CommandBufferPos,
                     "Command too large");
        if (list.m_CommandBufferPos + recordSize > list.m_CommandBufferCapacity) {
            const std::uint32_t growth =
                recordSize > kCmdListBufferGrowth ? recordSize : kCmdListBufferGrowth;
            void* grown =
                VG_REALLOC(ctx->m_Allocator, list.m_CommandBuffer, list.m_CommandBufferCapacity + growth, 16);
            KV_CHECK_MSG(grown != nullptr, "vector context out of memory");
            list.m_CommandBuffer = static_cast<std::uint8_t*>(grown);
            list.m_CommandBufferCapacity += growth;
        }
        std::uint8_t* record = list.m_CommandBuffer + list.m_CommandBufferPos;
        CommandHeader header{};
        header.m_Type = type;
        header.m_Size = payloadSize;
        std::memcpy(record, &header, sizeof header);
        cursor_ = record + kCommandHeaderSize;
        // The padding is written too, so that a list's bytes do not depend on earlier memory.
        std::memset(cursor_, 0, cmdListAlign16(payloadSize));
        list.m_CommandBufferPos += recordSize;
    }

    template<class T>
    CommandWriter& put(T value) {
        std::memcpy(cursor_, &value, sizeof value);
        cursor_ += sizeof value;
        return *this;
    }
    CommandWriter& putBytes(const void* data, std::size_t bytes) {
        if (bytes != 0) {
            std::memcpy(cursor_, data, bytes);
            cursor_ += bytes;
        }
        return *this;
    }

private:
    std::uint8_t* cursor_ = nullptr;
};

CommandWriter record(Context* ctx, CommandType type, std::uint32_t payloadSize) {
    return CommandWriter(ctx, type, payloadSize);
}

// Copies text into the active list's string buffer; returns its offset there.
std::uint32_t recordString(Context* ctx, const char* text, std::uint32_t length) {
    CommandList& list = *ctx->m_ActiveCommandList;
    if (list.m_StringBufferPos + length > list.m_StringBufferCapacity) {
        const std::uint32_t growth = length > kCmdListStringGrowth ? length : kCmdListStringGrowth;
        void* grown =
            VG_REALLOC(ctx->m_Allocator, list.m_StringBuffer, list.m_StringBufferCapacity + growth, 8);
        KV_CHECK_MSG(grown != nullptr, "vector context out of memory");
        list.m_StringBuffer = static_cast<char*>(grown);
        list.m_StringBufferCapacity += growth;
    }
    const std::uint32_t offset = list.m_StringBufferPos;
    std::memcpy(list.m_StringBuffer + offset, text, length);
    list.m_StringBufferPos += length;
    return offset;
}

CommandWriter& putConfig(CommandWriter& w, const TextConfig& config) {
    return w.put(config.m_FontHandle.idx)
        .put(std::uint16_t{0})
        .put(config.m_FontSize)
        .put(config.m_Alignment)
        .put(config.m_Color);
}

// The text's length (up to the terminating zero when end is null); text longer than a list can hold is
// refused by the check rather than cut.
std::uint32_t recordedTextLength(const char* begin, const char* end) {
    if (begin == nullptr) {
        return 0;
    }
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - begin) : std::strlen(begin);
    KV_CHECK_MSG(length < 0x7fffffffu, "Text too long for a command list");
    return static_cast<std::uint32_t>(length);
}

void recBeginPath(Context* ctx) {
    record(ctx, CommandType::BeginPath, 0);
}
void recMoveTo(Context* ctx, float x, float y) {
    record(ctx, CommandType::MoveTo, 8).put(x).put(y);
}
void recLineTo(Context* ctx, float x, float y) {
    record(ctx, CommandType::LineTo, 8).put(x).put(y);
}
void recCubicTo(Context* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
    record(ctx, CommandType::CubicTo, 24).put(c1x).put(c1y).put(c2x).put(c2y).put(x).put(y);
}
void recQuadraticTo(Context* ctx, float cx, float cy, float x, float y) {
    record(ctx, CommandType::QuadraticTo, 16).put(cx).put(cy).put(x).put(y);
}
void recArcTo(Context* ctx, float x1, float y1, float x2, float y2, float r) {
    record(ctx, CommandType::ArcTo, 20).put(x1).put(y1).put(x2).put(y2).put(r);
}
void recArc(Context* ctx, float cx, float cy, float r, float a0, float a1, std::uint32_t direction) {
    record(ctx, CommandType::Arc, 24).put(cx).put(cy).put(r).put(a0).put(a1).put(direction);
}
void recRect(Context* ctx, float x, float y, float w, float h) {
    record(ctx, CommandType::Rect, 16).put(x).put(y).put(w).put(h);
}
void recRoundedRect(Context* ctx, float x, float y, float w, float h, float r) {
    record(ctx, CommandType::RoundedRect, 20).put(x).put(y).put(w).put(h).put(r);
}
void recRoundedRectVarying(Context* ctx, float x, float y, float w, float h, float rtl, float rtr, float rbr,
                           float rbl) {
    record(ctx, CommandType::RoundedRectVarying, 32)
        .put(x)
        .put(y)
        .put(w)
        .put(h)
        .put(rtl)
        .put(rtr)
        .put(rbr)
        .put(rbl);
}
void recCircle(Context* ctx, float cx, float cy, float r) {
    record(ctx, CommandType::Circle, 12).put(cx).put(cy).put(r);
}
void recEllipse(Context* ctx, float cx, float cy, float rx, float ry) {
    record(ctx, CommandType::Ellipse, 16).put(cx).put(cy).put(rx).put(ry);
}
void recPolyline(Context* ctx, const float* coords, std::uint32_t numPoints) {
    KV_CHECK_MSG(numPoints < 0x10000000u, "Too many polyline points");
    record(ctx, CommandType::Polyline, 4 + 8 * numPoints)
        .put(numPoints)
        .putBytes(coords, std::size_t{numPoints} * 8);
}
void recClosePath(Context* ctx) {
    record(ctx, CommandType::ClosePath, 0);
}

void recFillPathColor(Context* ctx, std::uint32_t color, std::uint32_t flags) {
    record(ctx, CommandType::FillPathColor, 8).put(flags).put(color);
}
void recFillPathGradient(Context* ctx, GradientHandle gradient, std::uint32_t flags) {
    record(ctx, CommandType::FillPathGradient, 8).put(flags).put(gradient.idx).put(gradient.flags);
}
void recFillPathImagePattern(Context* ctx, ImagePatternHandle pattern, std::uint32_t color,
                             std::uint32_t flags) {
    record(ctx, CommandType::FillPathImagePattern, 12)
        .put(flags)
        .put(color)
        .put(pattern.idx)
        .put(pattern.flags);
}
void recStrokePathColor(Context* ctx, std::uint32_t color, float width, std::uint32_t flags) {
    record(ctx, CommandType::StrokePathColor, 12).put(width).put(flags).put(color);
}
void recStrokePathGradient(Context* ctx, GradientHandle gradient, float width, std::uint32_t flags) {
    record(ctx, CommandType::StrokePathGradient, 12)
        .put(width)
        .put(flags)
        .put(gradient.idx)
        .put(gradient.flags);
}
void recStrokePathImagePattern(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, float width,
                               std::uint32_t flags) {
    record(ctx, CommandType::StrokePathImagePattern, 16)
        .put(width)
        .put(flags)
        .put(color)
        .put(pattern.idx)
        .put(pattern.flags);
}

void recBeginClip(Context* ctx, ClipRule rule) {
    record(ctx, CommandType::BeginClip, 4).put(static_cast<std::uint32_t>(rule));
}
void recEndClip(Context* ctx) {
    record(ctx, CommandType::EndClip, 0);
}
void recResetClip(Context* ctx) {
    record(ctx, CommandType::ResetClip, 0);
}

// Gradients and patterns made by a list are numbered within the list; a replay offsets them by what the
// frame already had.
GradientHandle localGradient(Context* ctx) {
    return GradientHandle{ctx->m_ActiveCommandList->m_NumGradients++, 1};
}
GradientHandle recCreateLinearGradient(Context* ctx, float sx, float sy, float ex, float ey,
                                       std::uint32_t inner, std::uint32_t outer) {
    record(ctx, CommandType::CreateLinearGradient, 24).put(sx).put(sy).put(ex).put(ey).put(inner).put(outer);
    return localGradient(ctx);
}
GradientHandle recCreateBoxGradient(Context* ctx, float x, float y, float w, float h, float r, float f,
                                    std::uint32_t inner, std::uint32_t outer) {
    record(ctx, CommandType::CreateBoxGradient, 32)
        .put(x)
        .put(y)
        .put(w)
        .put(h)
        .put(r)
        .put(f)
        .put(inner)
        .put(outer);
    return localGradient(ctx);
}
GradientHandle recCreateRadialGradient(Context* ctx, float cx, float cy, float inr, float outr,
                                       std::uint32_t inner, std::uint32_t outer) {
    record(ctx, CommandType::CreateRadialGradient, 24)
        .put(cx)
        .put(cy)
        .put(inr)
        .put(outr)
        .put(inner)
        .put(outer);
    return localGradient(ctx);
}
ImagePatternHandle recCreateImagePattern(Context* ctx, float cx, float cy, float w, float h, float angle,
                                         ImageHandle image) {
    KV_CHECK_MSG(isValid(image), "Invalid image handle");
    record(ctx, CommandType::CreateImagePattern, 22).put(cx).put(cy).put(w).put(h).put(angle).put(image.idx);
    return ImagePatternHandle{ctx->m_ActiveCommandList->m_NumImagePatterns++, 1};
}

void recPushState(Context* ctx) {
    record(ctx, CommandType::PushState, 0);
}
void recPopState(Context* ctx) {
    record(ctx, CommandType::PopState, 0);
}
void recResetScissor(Context* ctx) {
    record(ctx, CommandType::ResetScissor, 0);
}
void recSetScissor(Context* ctx, float x, float y, float w, float h) {
    record(ctx, CommandType::SetScissor, 16).put(x).put(y).put(w).put(h);
}
bool recIntersectScissor(Context* ctx, float x, float y, float w, float h) {
    record(ctx, CommandType::IntersectScissor, 16).put(x).put(y).put(w).put(h);
    return true;
}
void recTransformIdentity(Context* ctx) {
    record(ctx, CommandType::TransformIdentity, 0);
}
void recTransformScale(Context* ctx, float sx, float sy) {
    record(ctx, CommandType::TransformScale, 8).put(sx).put(sy);
}
void recTransformTranslate(Context* ctx, float tx, float ty) {
    record(ctx, CommandType::TransformTranslate, 8).put(tx).put(ty);
}
void recTransformRotate(Context* ctx, float angle) {
    record(ctx, CommandType::TransformRotate, 4).put(angle);
}
void recTransformMult(Context* ctx, const float* mtx, TransformOrder order) {
    record(ctx, CommandType::TransformMult, 25).putBytes(mtx, 24).put(static_cast<std::uint8_t>(order));
}
void recSetViewBox(Context* ctx, float x, float y, float w, float h) {
    record(ctx, CommandType::SetViewBox, 16).put(x).put(y).put(w).put(h);
}

void recText(Context* ctx, const TextConfig& config, float x, float y, const char* begin, const char* end) {
    const std::uint32_t length = recordedTextLength(begin, end);
    if (length == 0) {
        return;
    }
    const std::uint32_t offset = recordString(ctx, begin, length);
    CommandWriter w = record(ctx, CommandType::Text, 32);
    putConfig(w, config).put(x).put(y).put(offset).put(length);
}
void recDrawString(Context* ctx, float x, float y, StringHandle string, const std::uint32_t* color) {
    record(ctx, CommandType::DrawString, 14)
        .put(x)
        .put(y)
        .put(string.idx)
        .put(color != nullptr ? *color : 0u);
}
void recTextBox(Context* ctx, const TextConfig& config, float x, float y, float breakWidth, const char* begin,
                const char* end) {
    const std::uint32_t length = recordedTextLength(begin, end);
    if (length == 0) {
        return;
    }
    const std::uint32_t offset = recordString(ctx, begin, length);
    CommandWriter w = record(ctx, CommandType::TextBox, 36);
    putConfig(w, config).put(x).put(y).put(breakWidth).put(offset).put(length);
}
void recDrawIndexedTriangles(Context* ctx, const float* positions, const std::int16_t* uvs,
                             std::uint32_t numVertices, const std::uint32_t* colors, std::uint32_t numColors,
                             const std::uint16_t* indices, std::uint32_t numIndices, ImageHandle image) {
    KV_CHECK_MSG(numVertices < 0x1000000u && numColors < 0x1000000u && numIndices < 0x1000000u,
                 "Too many triangles for a command list");
    const std::uint32_t numUVs = uvs != nullptr ? numVertices : 0;
    const std::uint32_t size = 18 + 8 * numVertices + 4 * numUVs + 4 * numColors + 2 * numIndices;
    record(ctx, CommandType::IndexedTriList, size)
        .put(numVertices)
        .putBytes(positions, std::size_t{numVertices} * 8)
        .put(numUVs)
        .putBytes(uvs, std::size_t{numUVs} * 4)
        .put(numColors)
        .putBytes(colors, std::size_t{numColors} * 4)
        .put(numIndices)
        .putBytes(indices, std::size_t{numIndices} * 2)
        .put(image.idx);
}
void recSubmitCommandList(Context* ctx, CommandListHandle list) {
    record(ctx, CommandType::SubmitCommandList, 2).put(list.idx);
}

constexpr ContextVTable kRecordingOperations = {
    recBeginPath,
    recMoveTo,
    recLineTo,
    recCubicTo,
    recQuadraticTo,
    recArcTo,
    recArc,
    recRect,
    recRoundedRect,
    recRoundedRectVarying,
    recCircle,
    recEllipse,
    recPolyline,
    recClosePath,
    recFillPathColor,
    recFillPathGradient,
    recFillPathImagePattern,
    recStrokePathColor,
    recStrokePathGradient,
    recStrokePathImagePattern,
    recBeginClip,
    recEndClip,
    recResetClip,
    recCreateLinearGradient,
    recCreateBoxGradient,
    recCreateRadialGradient,
    recCreateImagePattern,
    recPushState,
    recPopState,
    recResetScissor,
    recSetScissor,
    recIntersectScissor,
    recTransformIdentity,
    recTransformScale,
    recTransformTranslate,
    recTransformRotate,
    recTransformMult,
    recSetViewBox,
    recText,
    recDrawString,
    recTextBox,
    recDrawIndexedTriangles,
    recSubmitCommandList,
};

} // namespace

const ContextVTable* recordingOperations() {
    return &kRecordingOperations;
}

CommandList* commandList(Context* ctx, CommandListHandle handle) {
    KV_CHECK_MSG(isValid(handle) && isAllocated(ctx->m_CommandListHandles, handle.idx),
                 "Invalid command list handle");
    return &ctx->m_CommandLists[handle.idx];
}

CommandListHandle createCommandList(Context* ctx, std::uint32_t flags) {
    KV_CHECK_MSG(ctx->m_ActiveCommandList == nullptr,
                 "Cannot create command list while inside a beginCommandList()/endCommandList() block");
    const std::uint16_t handle = allocHandle(ctx->m_CommandListHandles);
    if (handle == kInvalidHandle) {
        return CommandListHandle{};
    }
    KV_CHECK_MSG(handle < ctx->m_Config.m_MaxCommandLists, "Allocated invalid command list handle");
    CommandList& list = ctx->m_CommandLists[handle];
    list = CommandList{};
    list.m_Flags = flags;
    return CommandListHandle{handle};
}

void destroyCommandList(Context* ctx, CommandListHandle handle) {
    KV_CHECK_MSG(ctx->m_ActiveCommandList == nullptr,
                 "Cannot destroy command list while inside a beginCommandList()/endCommandList() block");
    freeCommandListMemory(ctx, *commandList(ctx, handle));
    freeHandle(ctx->m_CommandListHandles, handle.idx);
}

void resetCommandList(Context* ctx, CommandListHandle handle) {
    CommandList& list = *commandList(ctx, handle);
    if (list.m_Cache != nullptr) {
        clearCommandListCache(ctx, list.m_Cache);
    }
    list.m_CommandBufferPos = 0;
    list.m_StringBufferPos = 0;
    list.m_NumGradients = 0;
    list.m_NumImagePatterns = 0;
}

void beginCommandList(Context* ctx, CommandListHandle handle) {
    KV_CHECK_MSG(ctx->m_ActiveCommandList == nullptr,
                 "Cannot call beginCommandList() while inside a beginCommandList()/endCommandList() block");
    ctx->m_ActiveCommandList = commandList(ctx, handle);
    ctx->m_VTable = recordingOperations();
}

void endCommandList(Context* ctx) {
    KV_CHECK_MSG(ctx->m_ActiveCommandList != nullptr, "beginCommandList() hasn't been called yet.");
    ctx->m_ActiveCommandList = nullptr;
    ctx->m_VTable = immediateOperations();
}

CommandListStats getCommandListStats(Context* ctx, CommandListHandle handle) {
    const CommandList& list = *commandList(ctx, handle);
    const CommandListCache* cache = list.m_Cache;
    return CommandListStats{
        list.m_CommandBufferPos, list.m_StringBufferPos, cache != nullptr ? cache->m_NumCommands : 0,
        cache != nullptr ? cache->m_NumMeshes : 0, cache != nullptr ? cache->m_AvgScale : 0.0f};
}

void destroyAllCommandLists(Context* ctx) {
    while (ctx->m_CommandListHandles.m_Count > 0) {
        const std::uint16_t handle = ctx->m_CommandListHandles.m_Dense[0];
        freeCommandListMemory(ctx, ctx->m_CommandLists[handle]);
        freeHandle(ctx->m_CommandListHandles, handle);
    }
}

} // namespace vg
