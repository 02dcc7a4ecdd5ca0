// Replay of command lists: each record calls the immediate operation it was recorded from, or, for a
// cacheable list whose cache was built, fills and strokes append their cached meshes instead.

#include "graphics/vector-renderer/vg/command_list.h"
#include "graphics/vector-renderer/vg/context_ops.h"

#include "utils/assert.h"
#include "vg/allocator.h"

#include <cstring>

namespace vg {

namespace {

// Reads one record's payload; the record must be read exactly to its end.
class CommandReader {
public:
    CommandReader(const std::uint8_t* payload, std::uint32_t size) : cursor_(payload), end_(payload + size) {}

    template<class T>
    T get() {
        KV_CHECK_MSG(cursor_ + sizeof(T) <= end_, "Incomplete command parsing");
        T value;
        std::memcpy(&value, cursor_, sizeof value);
        cursor_ += sizeof value;
        return value;
    }
    float f() { return get<float>(); }
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::uint16_t u16() { return get<std::uint16_t>(); }
    // A pointer to count items of bytesEach inside the payload (records are 16-byte aligned, so floats and
    // integers can be read in place).
    const void* take(std::uint32_t count, std::uint32_t bytesEach) {
        const std::size_t bytes = std::size_t{count} * bytesEach;
        KV_CHECK_MSG(bytes <= static_cast<std::size_t>(end_ - cursor_), "Incomplete command parsing");
        const std::uint8_t* at = cursor_;
        cursor_ += bytes;
        return count != 0 ? at : nullptr;
    }
    void finish() const { KV_CHECK_MSG(cursor_ == end_, "Incomplete command parsing"); }

private:
    const std::uint8_t* cursor_;
    const std::uint8_t* end_;
};

struct ReplayState {
    const CommandList* list;
    std::uint16_t gradientOffset;
    std::uint16_t patternOffset;
    bool cullingAllowed;
    bool culling = false;
};

bool isPaintCommand(CommandType type) {
    return type >= CommandType::FillPathColor && type <= CommandType::IndexedTriList;
}
bool isFillOrStroke(CommandType type) {
    return type >= CommandType::FillPathColor && type <= CommandType::StrokePathImagePattern;
}
bool isPathCommand(CommandType type) {
    return type <= CommandType::ClosePath;
}

GradientHandle replayGradient(const ReplayState& s, std::uint16_t idx, std::uint16_t flags) {
    if ((flags & 1u) != 0 && isValid(idx)) {
        return GradientHandle{static_cast<std::uint16_t>(idx + s.gradientOffset), 0};
    }
    return GradientHandle{idx, flags};
}
ImagePatternHandle replayPattern(const ReplayState& s, std::uint16_t idx, std::uint16_t flags) {
    if ((flags & 1u) != 0 && isValid(idx)) {
        return ImagePatternHandle{static_cast<std::uint16_t>(idx + s.patternOffset), 0};
    }
    return ImagePatternHandle{idx, flags};
}

const char* replayString(const ReplayState& s, std::uint32_t offset, std::uint32_t length) {
    KV_CHECK_MSG(offset < s.list->m_StringBufferPos, "Invalid string offset");
    KV_CHECK_MSG(std::uint64_t{offset} + length <= s.list->m_StringBufferPos, "Invalid string length");
    return s.list->m_StringBuffer + offset;
}

TextConfig readTextConfig(CommandReader& r) {
    TextConfig config;
    config.m_FontHandle = FontHandle{r.u16()};
    r.u16();
    config.m_FontSize = r.f();
    config.m_Alignment = r.u32();
    config.m_Color = r.u32();
    return config;
}

bool scissorEmpty(Context* ctx) {
    return scissorBelowOneUnit(currentState(ctx)->m_Scissor);
}

// Executes one record that is not a fill or stroke (those differ between the direct and the cached replay).
void replayCommon(Context* ctx, ReplayState& s, CommandType type, CommandReader& r) {
    switch (type) {
    case CommandType::IndexedTriList: {
        const std::uint32_t n = r.u32();
        const auto* pos = static_cast<const float*>(r.take(n, 8));
        const std::uint32_t numUVs = r.u32();
        const auto* uvs = static_cast<const std::int16_t*>(r.take(numUVs, 4));
        const std::uint32_t c = r.u32();
        const auto* colors = static_cast<const std::uint32_t*>(r.take(c, 4));
        const std::uint32_t i = r.u32();
        const auto* indices = static_cast<const std::uint16_t*>(r.take(i, 2));
        const ImageHandle image{r.u16()};
        r.finish();
        imm::drawIndexedTriangles(ctx, pos, uvs, n, colors, c, indices, i, image);
        return;
    }
    case CommandType::BeginClip:
        imm::beginClip(ctx, static_cast<ClipRule>(r.u32()));
        break;
    case CommandType::EndClip:
        imm::endClip(ctx);
        break;
    case CommandType::ResetClip:
        imm::resetClip(ctx);
        break;
    case CommandType::CreateLinearGradient: {
        const float sx = r.f(), sy = r.f(), ex = r.f(), ey = r.f();
        const std::uint32_t inner = r.u32(), outer = r.u32();
        imm::createLinearGradient(ctx, sx, sy, ex, ey, inner, outer);
        break;
    }
    case CommandType::CreateBoxGradient: {
        const float x = r.f(), y = r.f(), w = r.f(), h = r.f(), radius = r.f(), feather = r.f();
        const std::uint32_t inner = r.u32(), outer = r.u32();
        imm::createBoxGradient(ctx, x, y, w, h, radius, feather, inner, outer);
        break;
    }
    case CommandType::CreateRadialGradient: {
        const float cx = r.f(), cy = r.f(), inr = r.f(), outr = r.f();
        const std::uint32_t inner = r.u32(), outer = r.u32();
        imm::createRadialGradient(ctx, cx, cy, inr, outr, inner, outer);
        break;
    }
    case CommandType::CreateImagePattern: {
        const float cx = r.f(), cy = r.f(), w = r.f(), h = r.f(), angle = r.f();
        imm::createImagePattern(ctx, cx, cy, w, h, angle, ImageHandle{r.u16()});
        break;
    }
    case CommandType::PushState:
        imm::pushState(ctx);
        break;
    case CommandType::PopState:
        imm::popState(ctx);
        s.culling = scissorEmpty(ctx);
        break;
    case CommandType::ResetScissor:
        imm::resetScissor(ctx);
        s.culling = false;
        break;
    case CommandType::SetScissor: {
        const float x = r.f(), y = r.f(), w = r.f(), h = r.f();
        imm::setScissor(ctx, x, y, w, h);
        s.culling = scissorEmpty(ctx);
        break;
    }
    case CommandType::IntersectScissor: {
        const float x = r.f(), y = r.f(), w = r.f(), h = r.f();
        s.culling = !imm::intersectScissor(ctx, x, y, w, h);
        break;
    }
    case CommandType::TransformIdentity:
        imm::transformIdentity(ctx);
        break;
    case CommandType::TransformScale: {
        const float sx = r.f(), sy = r.f();
        imm::transformScale(ctx, sx, sy);
        break;
    }
    case CommandType::TransformTranslate: {
        const float tx = r.f(), ty = r.f();
        imm::transformTranslate(ctx, tx, ty);
        break;
    }
    case CommandType::TransformRotate:
        imm::transformRotate(ctx, r.f());
        break;
    case CommandType::TransformMult: {
        float mtx[6];
        for (float& v : mtx) {
            v = r.f();
        }
        imm::transformMult(ctx, mtx, static_cast<TransformOrder>(r.get<std::uint8_t>()));
        break;
    }
    case CommandType::SetViewBox: {
        const float x = r.f(), y = r.f(), w = r.f(), h = r.f();
        imm::setViewBox(ctx, x, y, w, h);
        break;
    }
    case CommandType::Text: {
        const TextConfig config = readTextConfig(r);
        const float x = r.f(), y = r.f();
        const std::uint32_t offset = r.u32(), length = r.u32();
        const char* text = replayString(s, offset, length);
        imm::text(ctx, config, x, y, text, text + length);
        break;
    }
    case CommandType::TextBox: {
        const TextConfig config = readTextConfig(r);
        const float x = r.f(), y = r.f(), breakWidth = r.f();
        const std::uint32_t offset = r.u32(), length = r.u32();
        const char* text = replayString(s, offset, length);
        imm::textBox(ctx, config, x, y, breakWidth, text, text + length);
        break;
    }
    case CommandType::DrawString: {
        const float x = r.f(), y = r.f();
        const StringHandle string{r.u16()};
        const std::uint32_t color = r.u32();
        imm::drawString(ctx, x, y, string, color != 0 ? &color : nullptr);
        break;
    }
    case CommandType::SubmitCommandList:
        imm::submitCommandList(ctx, CommandListHandle{r.u16()});
        break;
    default:
        KV_FAIL("Unknown command");
    }
    r.finish();
}

// Path building and painting, recorded as they were called.
void replayDirectCommand(Context* ctx, ReplayState& s, CommandType type, CommandReader& r) {
    switch (type) {
    case CommandType::BeginPath:
        imm::beginPath(ctx);
        break;
    case CommandType::MoveTo: {
        const float x = r.f(), y = r.f();
        imm::moveTo(ctx, x, y);
        break;
    }
    case CommandType::LineTo: {
        const float x = r.f(), y = r.f();
        imm::lineTo(ctx, x, y);
        break;
    }
    case CommandType::CubicTo: {
        const float c1x = r.f(), c1y = r.f(), c2x = r.f(), c2y = r.f(), x = r.f(), y = r.f();
        imm::cubicTo(ctx, c1x, c1y, c2x, c2y, x, y);
        break;
    }
    case CommandType::QuadraticTo: {
        const float cx = r.f(), cy = r.f(), x = r.f(), y = r.f();
        imm::quadraticTo(ctx, cx, cy, x, y);
        break;
    }
    case CommandType::ArcTo: {
        const float x1 = r.f(), y1 = r.f(), x2 = r.f(), y2 = r.f(), radius = r.f();
        imm::arcTo(ctx, x1, y1, x2, y2, radius);
        break;
    }
    case CommandType::Arc: {
        const float cx = r.f(), cy = r.f(), radius = r.f(), a0 = r.f(), a1 = r.f();
        imm::arc(ctx, cx, cy, radius, a0, a1, r.u32());
        break;
    }
    case CommandType::Rect: {
        const float x = r.f(), y = r.f(), w = r.f(), h = r.f();
        imm::rect(ctx, x, y, w, h);
        break;
    }
    case CommandType::RoundedRect: {
        const float x = r.f(), y = r.f(), w = r.f(), h = r.f(), radius = r.f();
        imm::roundedRect(ctx, x, y, w, h, radius);
        break;
    }
    case CommandType::RoundedRectVarying: {
        const float x = r.f(), y = r.f(), w = r.f(), h = r.f();
        const float tl = r.f(), tr = r.f(), br = r.f(), bl = r.f();
        imm::roundedRectVarying(ctx, x, y, w, h, tl, tr, br, bl);
        break;
    }
    case CommandType::Circle: {
        const float cx = r.f(), cy = r.f(), radius = r.f();
        imm::circle(ctx, cx, cy, radius);
        break;
    }
    case CommandType::Ellipse: {
        const float cx = r.f(), cy = r.f(), rx = r.f(), ry = r.f();
        imm::ellipse(ctx, cx, cy, rx, ry);
        break;
    }
    case CommandType::Polyline: {
        const std::uint32_t n = r.u32();
        imm::polyline(ctx, static_cast<const float*>(r.take(n, 8)), n);
        break;
    }
    case CommandType::ClosePath:
        imm::closePath(ctx);
        break;
    case CommandType::FillPathColor: {
        const std::uint32_t flags = r.u32(), color = r.u32();
        imm::fillPathColor(ctx, color, flags);
        break;
    }
    case CommandType::FillPathGradient: {
        const std::uint32_t flags = r.u32();
        const std::uint16_t idx = r.u16(), handleFlags = r.u16();
        imm::fillPathGradient(ctx, replayGradient(s, idx, handleFlags), flags);
        break;
    }
    case CommandType::FillPathImagePattern: {
        const std::uint32_t flags = r.u32(), color = r.u32();
        const std::uint16_t idx = r.u16(), handleFlags = r.u16();
        imm::fillPathImagePattern(ctx, replayPattern(s, idx, handleFlags), color, flags);
        break;
    }
    case CommandType::StrokePathColor: {
        const float width = r.f();
        const std::uint32_t flags = r.u32(), color = r.u32();
        imm::strokePathColor(ctx, color, width, flags);
        break;
    }
    case CommandType::StrokePathGradient: {
        const float width = r.f();
        const std::uint32_t flags = r.u32();
        const std::uint16_t idx = r.u16(), handleFlags = r.u16();
        imm::strokePathGradient(ctx, replayGradient(s, idx, handleFlags), width, flags);
        break;
    }
    case CommandType::StrokePathImagePattern: {
        const float width = r.f();
        const std::uint32_t flags = r.u32(), color = r.u32();
        const std::uint16_t idx = r.u16(), handleFlags = r.u16();
        imm::strokePathImagePattern(ctx, replayPattern(s, idx, handleFlags), color, width, flags);
        break;
    }
    default:
        replayCommon(ctx, s, type, r);
        return;
    }
    r.finish();
}

// A fill or stroke from the cache: the recorded paint on the cached meshes of the cursor's command.
void replayCachedPaint(Context* ctx, const ReplayState& s, CommandType type, CommandReader& r,
                       const CommandListCache& cache, const CachedCommand& command) {
    CachedPaint paint{DrawCommand::Textured, ctx->m_FontImages[0], 0};
    if (type == CommandType::StrokePathColor || type == CommandType::StrokePathGradient ||
        type == CommandType::StrokePathImagePattern) {
        r.f(); // width: the meshes are made
    }
    r.u32(); // flags
    switch (type) {
    case CommandType::FillPathColor:
    case CommandType::StrokePathColor:
        paint.color = r.u32();
        break;
    case CommandType::FillPathGradient:
    case CommandType::StrokePathGradient: {
        const std::uint16_t idx = r.u16(), flags = r.u16();
        const GradientHandle g = replayGradient(s, idx, flags);
        KV_CHECK_MSG(isValid(g) && !isLocal(g), "Invalid gradient handle");
        paint = CachedPaint{DrawCommand::ColorGradient, g.idx, 0xff000000u};
        break;
    }
    default: {
        const std::uint32_t color = r.u32();
        const std::uint16_t idx = r.u16(), flags = r.u16();
        const ImagePatternHandle p = replayPattern(s, idx, flags);
        KV_CHECK_MSG(isValid(p) && !isLocal(p), "Invalid image pattern handle");
        paint = CachedPaint{DrawCommand::ImagePattern, p.idx, color};
        break;
    }
    }
    r.finish();
    const bool known = paint.type == DrawCommand::Textured ||
                       (paint.type == DrawCommand::ColorGradient ? paint.handle < ctx->m_NextGradientID
                                                                 : paint.handle < ctx->m_NextImagePatternID);
    if (known) {
        submitCachedMesh(ctx, paint, cache, command);
    }
}

template<class Step>
void walkRecords(const CommandList& list, Step step) {
    std::uint32_t pos = 0;
    while (pos < list.m_CommandBufferPos) {
        KV_CHECK_MSG(list.m_CommandBufferPos - pos >= kCommandHeaderSize, "Incomplete command parsing");
        CommandHeader header;
        std::memcpy(&header, list.m_CommandBuffer + pos, sizeof header);
        const std::uint32_t padded = (header.m_Size + 15u) & ~15u;
        KV_CHECK_MSG(padded >= header.m_Size && padded <= list.m_CommandBufferPos - pos - kCommandHeaderSize,
                     "Incomplete command parsing");
        CommandReader reader(list.m_CommandBuffer + pos + kCommandHeaderSize, header.m_Size);
        step(header.m_Type, reader);
        pos += kCommandHeaderSize + padded;
    }
}

// The frame's gradient and pattern counts now are the offsets of the list's own ones.
void checkPaintCapacity(Context* ctx, const CommandList& list, ReplayState* s) {
    s->gradientOffset = static_cast<std::uint16_t>(ctx->m_NextGradientID);
    s->patternOffset = static_cast<std::uint16_t>(ctx->m_NextImagePatternID);
    KV_CHECK_MSG(ctx->m_NextGradientID + list.m_NumGradients <= ctx->m_Config.m_MaxGradients,
                 "Not enough free gradients for command list. Increase ContextConfig::m_MaxGradients");
    KV_CHECK_MSG(
        ctx->m_NextImagePatternID + list.m_NumImagePatterns <= ctx->m_Config.m_MaxImagePatterns,
        "Not enough free image patterns for command list. Increase ContextConfig::m_MaxImagePatterns");
}

void replayDirect(Context* ctx, const CommandList& list, CommandListCache* cache, bool culling) {
    ReplayState s{&list, 0, 0, culling};
    checkPaintCapacity(ctx, list, &s);
    if (list.m_CommandBufferPos == 0) {
        return;
    }
    pushCommandListCache(ctx, cache);
    walkRecords(list, [&](CommandType type, CommandReader& r) {
        if (s.cullingAllowed && s.culling && isPaintCommand(type)) {
            return;
        }
        replayDirectCommand(ctx, s, type, r);
    });
    popCommandListCache(ctx);
}

void replayFromCache(Context* ctx, const CommandList& list) {
    KV_CHECK_MSG(list.m_Cache != nullptr,
                 "No CommandListCache in CommandList; this function shouldn't have been called!");
    const CommandListCache& cache = *list.m_Cache;
    ReplayState s{&list, 0, 0, (list.m_Flags & CommandListFlags::AllowCommandCulling) != 0};
    checkPaintCapacity(ctx, list, &s);
    std::uint32_t cursor = 0;
    walkRecords(list, [&](CommandType type, CommandReader& r) {
        if (isPathCommand(type)) {
            return;
        }
        if (s.cullingAllowed && s.culling && isPaintCommand(type)) {
            cursor += isFillOrStroke(type) ? 1 : 0;
            return;
        }
        if (!isFillOrStroke(type)) {
            replayCommon(ctx, s, type, r);
            return;
        }
        KV_CHECK_MSG(cursor < cache.m_NumCommands, "Invalid cached command");
        replayCachedPaint(ctx, s, type, r, cache, cache.m_Commands[cursor++]);
    });
}

} // namespace

void imm::submitCommandList(Context* ctx, CommandListHandle handle) {
    CommandList& list = *commandList(ctx, handle);
    if (!ctx->m_FrameActive) {
        return; // nothing can be drawn (nor cached) before the frame begins
    }
    if (ctx->m_SubmitCmdListRecursionDepth >= ctx->m_Config.m_MaxCommandListDepth) {
        KV_FAIL("Recursion limit reached");
    }
    ++ctx->m_SubmitCmdListRecursionDepth;
    const bool cacheable = (list.m_Flags & CommandListFlags::Cacheable) != 0;
    if (cacheable && list.m_Cache == nullptr) {
        list.m_Cache = static_cast<CommandListCache*>(
            VG_REALLOC(ctx->m_Allocator, nullptr, sizeof(CommandListCache), 8));
        KV_CHECK_MSG(list.m_Cache != nullptr, "vector context out of memory");
        *list.m_Cache = CommandListCache{};
    }
    if (cacheable && list.m_Cache->m_AvgScale > 0.0f) {
        replayFromCache(ctx, list);
    } else if (cacheable) {
        clearCommandListCache(ctx, list.m_Cache);
        list.m_Cache->m_AvgScale = currentState(ctx)->m_AvgScale;
        replayDirect(ctx, list, list.m_Cache, false);
    } else {
        replayDirect(ctx, list, nullptr, (list.m_Flags & CommandListFlags::AllowCommandCulling) != 0);
    }
    --ctx->m_SubmitCmdListRecursionDepth;
}

} // namespace vg
