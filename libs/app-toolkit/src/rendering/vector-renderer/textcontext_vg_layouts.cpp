// Text layouts of the text context: creation with line breaking and ellipsis, the layout cache, drawing, and
// the caret and hit-test queries.

#include "app/rendering/vector-renderer/textcontext_vg.h"

#include "ui/draw_context.h"
#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"
#include "utils/spooky_hash.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kRowsPerBreak = 2;
constexpr int kPositionBatch = 64;
constexpr int kEllipsisDots = 3;
constexpr int kMaxPurgeAge = 3;

bool bounded(float limit) {
    return limit < FLT_MAX;
}

bool isLeadByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u;
}

// Byte offset of code point `index` (the end when the text is shorter).
std::uint32_t codePointOffset(std::string_view text, int index) {
    std::uint32_t offset = 0;
    for (int seen = -1; offset < text.size(); ++offset) {
        if (isLeadByte(text[offset]) && ++seen == index) {
            return offset;
        }
    }
    return static_cast<std::uint32_t>(text.size());
}

int codePointCount(const char* begin, const char* end) {
    return static_cast<int>(std::count_if(begin, end, isLeadByte));
}

std::uint32_t premultipliedColor(const float color[4]) {
    const float a = std::clamp(color[3], 0.0f, 1.0f);
    auto channel = [a](float c) {
        return static_cast<std::uint32_t>(std::clamp(c * a, 0.0f, 1.0f) * 255.0f);
    };
    return (static_cast<std::uint32_t>(a * 255.0f) << 24) | (channel(color[2]) << 16) |
           (channel(color[1]) << 8) | channel(color[0]);
}

// Calls visit(position) for every glyph of [begin, end) laid out from x = 0, in batches; stops when visit
// returns false. Each batch continues after the last position returned, from the largest right edge so far.
template<typename Visit>
void forEachGlyph(const vg_rs::TextQueryContext& queries, vg_rs::FontHandle font, float size, float x,
                  float y, const char* begin, const char* end, Visit&& visit) {
    vg_rs::GlyphPosition batch[kPositionBatch];
    for (const char* cursor = begin; cursor < end;) {
        const int n = vg_rs::glyphPositions(queries, font, size, x, y, cursor, end, batch, kPositionBatch);
        if (n == 0) {
            return;
        }
        for (int i = 0; i < n; ++i) {
            const vg_rs::GlyphPosition* following = i + 1 < n ? &batch[i + 1] : nullptr;
            if (!visit(batch[i], following)) {
                return;
            }
            x = std::max(x, batch[i].maxX);
        }
        cursor = batch[n - 1].next;
    }
}

} // namespace

float UITextContextImpl::drawingSize(const TextLayout& layout) const {
    return classScale(layout.fontClass) * layout.font.size;
}

void UITextContextImpl::refreshFont(TextLayout& layout) {
    if (layout.font.generation != generation_) {
        layout.font = *getFont(layout.fontClass, layout.size);
    }
}

TextLayout* UITextContextImpl::findCachedLayout(std::uint64_t hash, const char16_t* text,
                                                std::uint32_t length, const UIFont* font,
                                                const TextLayoutParams& params) {
    for (CacheEntry& entry : cache_) {
        TextLayout* layout = entry.layout;
        // The hash only narrows the search: the request itself must match.
        if (entry.hash == hash && layout->requestedFont == font &&
            std::memcmp(&layout->params, &params, sizeof(params)) == 0 && layout->source.size() == length &&
            (length == 0 ||
             std::memcmp(layout->source.data(), text, 2 * static_cast<std::size_t>(length)) == 0)) {
            entry.age = 0;
            return layout;
        }
    }
    return nullptr;
}

TextLayout* UITextContextImpl::createTextLayout(const char16_t* text, std::uint32_t length,
                                                const UIFont* font, const TextLayoutParams& params) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("vg: createTextLayout");
    KV_CHECK_MSG(target_ != nullptr, "vg_ != NULL");
    KV_CHECK(font != nullptr);
    if (text == nullptr) {
        length = 0;
    }
    utils::SpookyHashState state;
    utils::spookyHashInit(&state, 0, 0);
    utils::spookyHashUpdate(&state, text, 2 * static_cast<std::size_t>(length));
    utils::spookyHashUpdate(&state, &font, sizeof(font));
    utils::spookyHashUpdate(&state, &params, sizeof(params));
    std::uint64_t hash = 0;
    std::uint64_t unused = 0;
    utils::spookyHashFinal(&state, &hash, &unused);

    if (TextLayout* cached = findCachedLayout(hash, text, length, font, params)) {
        ++cached->refCount;
        return cached;
    }
    void* memory = heap_->allocate(sizeof(TextLayout), alignof(TextLayout));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* layout = new (memory) TextLayout(utils::defaultHeap());
    const char16_t none = 0;
    if (!layout->source.insertRepeated(0, length, &none) || !convertText(*layout, text, length)) {
        layout->~TextLayout();
        heap_->dealloc(layout);
        return nullptr;
    }
    if (length != 0) {
        std::memcpy(layout->source.data(), text, 2 * static_cast<std::size_t>(length));
    }
    layout->refCount = 1;
    ++cnt_;
    ++createdSincePurge_;
    if (static_cast<int>(cache_.size()) < kLayoutCacheSize) {
        cache_.pushBack(CacheEntry{hash, 0, layout});
        layout->cached = true;
    }
    layout->requestedFont = font;
    layout->params = params;
    countLayout(*layout, 1);

    KV_CHECK_MSG(font->generation == generation_, "h->generation == generation_");
    layout->fontClass = font->fontClass;
    layout->size = font->size;
    layout->font = *font;
    const float s = drawingSize(*layout);
    vg_rs::verticalMetrics(target_->textQueries(), font->handle, s, nullptr, nullptr, &layout->lineHeight);

    const bool singleLine = (params.flags & TextLayoutFlags::SingleLine) != 0;
    const bool ellipsis = (params.flags & TextLayoutFlags::Ellipsis) != 0;
    if (singleLine && (!ellipsis || !bounded(params.maxWidth))) {
        layOutSingleLine(*layout, s);
    } else {
        layOutRows(*layout, s);
    }
    if (params.verticalAlign != TextLayoutAlign::Start && bounded(params.maxHeight)) {
        const float room = params.maxHeight - layout->height;
        layout->y = params.verticalAlign == TextLayoutAlign::End ? room : room * 0.5f;
        for (TextLayout::Row& row : layout->rows) {
            row.y += layout->y;
        }
    }
    if (params.horizontalAlign != TextLayoutAlign::Start && bounded(params.maxWidth)) {
        const float room = params.maxWidth - layout->width;
        layout->x = params.horizontalAlign == TextLayoutAlign::End ? room : room * 0.5f;
    }
    reportCounts();
    return layout;
}

// Invalid UTF-16 (unpaired surrogates) becomes U+FFFD; the rest of the text is kept.
bool UITextContextImpl::convertText(TextLayout& layout, const char16_t* text, std::uint32_t length) {
    if (length == 0) {
        // The converter answers input shorter than one unit with a replacement character: an empty text
        // would lay out (and draw) as one glyph box.
        return layout.text.resize(0);
    }
    const std::size_t bytes = 2 * static_cast<std::size_t>(length);
    const std::size_t needed = utils::convertUtf16ToUtf8(text, bytes, nullptr, 0);
    if (!layout.text.resize(needed)) {
        return false;
    }
    const std::size_t written = utils::convertUtf16ToUtf8(text, bytes, layout.text.data(), needed);
    return layout.text.resize(written);
}

bool TextLayoutText::resize(std::size_t size) {
    const std::size_t current = bytes_.size();
    if (size + 1 > current) {
        const char zero = 0;
        if (!bytes_.insertRepeated(current, size + 1 - current, &zero)) {
            return false;
        }
    }
    while (bytes_.size() > size + 1) {
        bytes_.popBack();
    }
    bytes_[size] = '\0';
    return true;
}

void UITextContextImpl::layOutSingleLine(TextLayout& layout, float s) {
    const vg_rs::TextQueryContext queries = target_->textQueries();
    const char* begin = layout.text.c_str();
    float bounds[4] = {0, 0, 0, 0};
    const float advance =
        vg_rs::measureText(queries, layout.font.handle, s, 0, 0, begin, begin + layout.text.size(), bounds);
    layout.width = std::max(bounds[2] - bounds[0], advance);
    layout.height = bounds[3] - bounds[1];
    TextLayout::Row row;
    row.start = 0;
    row.end = static_cast<std::uint32_t>(layout.text.size());
    row.width = bounds[2] - bounds[0];
    row.advance = advance;
    const float maxWidth = layout.params.maxWidth;
    if (layout.params.horizontalAlign != TextLayoutAlign::Start && bounded(maxWidth)) {
        row.x = layout.params.horizontalAlign == TextLayoutAlign::Center ? (maxWidth - advance) * 0.5f
                                                                         : maxWidth - advance;
    }
    layout.rows.pushBack(row);
}

void UITextContextImpl::layOutRows(TextLayout& layout, float s) {
    const vg_rs::TextQueryContext queries = target_->textQueries();
    const TextLayoutParams& params = layout.params;
    const bool singleLine = (params.flags & TextLayoutFlags::SingleLine) != 0;
    const char* text = layout.text.c_str();
    const char* end = text + layout.text.size();
    const std::uint32_t breakFlags =
        (params.flags & TextLayoutFlags::BreakAfterColons) != 0 ? vg_rs::BreakFlags::BreakAfterColons : 0;
    float y = 0;
    for (const char* cursor = text; cursor < end;) {
        vg_rs::TextRow rows[kRowsPerBreak];
        const int n = vg_rs::breakLines(queries, layout.font.handle, s, cursor, end, params.maxWidth, rows,
                                        kRowsPerBreak, breakFlags);
        if (n == 0) {
            break;
        }
        bool stop = false;
        for (int i = 0; i < n && !stop; ++i) {
            const vg_rs::TextRow& r = rows[i];
            stop = (singleLine && (r.width > params.maxWidth || n > 1)) ||
                   (y + 2 * layout.lineHeight > params.maxHeight && r.next != end);
            TextLayout::Row row;
            row.start = static_cast<std::uint32_t>(r.start - text);
            row.y = y;
            row.advance = r.width;
            row.width = r.maxX - r.minX;
            if (stop && (params.flags & TextLayoutFlags::Ellipsis) != 0) {
                placeEllipsis(layout, s, row, static_cast<std::uint32_t>(r.end - text));
            } else if (stop) {
                row.end = static_cast<std::uint32_t>(layout.text.size());
                float bounds[4] = {0, 0, 0, 0};
                row.advance =
                    vg_rs::measureText(queries, layout.font.handle, s, 0, 0, text + row.start, end, bounds);
                row.width = bounds[2] - bounds[0];
            } else {
                row.end = static_cast<std::uint32_t>(r.end - text);
            }
            if (params.horizontalAlign == TextLayoutAlign::End) {
                row.x = std::max(params.maxWidth - row.advance, 0.0f);
            } else if (params.horizontalAlign == TextLayoutAlign::Center) {
                row.x = (params.maxWidth - row.advance) * 0.5f;
            }
            layout.rows.pushBack(row);
            layout.width = std::max({layout.width, row.advance, row.width});
            y += layout.lineHeight;
        }
        if (stop) {
            break;
        }
        cursor = rows[n - 1].next;
    }
    layout.height = y;
}

// Cuts the row where the text crosses the maximum width and ends it with up to three dots.
void UITextContextImpl::placeEllipsis(TextLayout& layout, float s, TextLayout::Row& row,
                                      std::uint32_t rowEnd) {
    const vg_rs::TextQueryContext queries = target_->textQueries();
    const float maxWidth = layout.params.maxWidth;
    char* text = layout.text.data();
    const char* end = text + layout.text.size();
    std::uint32_t cut = 0;
    forEachGlyph(queries, layout.font.handle, s, 0, 0, text + row.start, end,
                 [&](const vg_rs::GlyphPosition& glyph, const vg_rs::GlyphPosition* following) {
                     if (glyph.maxX > maxWidth && (following == nullptr || following->minX > maxWidth)) {
                         cut = static_cast<std::uint32_t>(glyph.str - text);
                         return false;
                     }
                     return true;
                 });
    if (cut == 0 && rowEnd > 0) {
        cut = rowEnd - 1;
    }
    cut = std::min(cut, static_cast<std::uint32_t>(layout.text.size()) - 1);
    int dots = 0;
    std::uint32_t first = cut + 1;
    for (std::uint32_t pos = cut; dots < kEllipsisDots && pos > row.start; --pos) {
        if (isLeadByte(text[pos])) {
            ++dots;
        }
        text[pos] = '.';
        first = pos;
    }
    row.end = first + static_cast<std::uint32_t>(dots);
    if (layout.params.horizontalAlign != TextLayoutAlign::Start) {
        float bounds[4] = {0, 0, 0, 0};
        row.advance = vg_rs::measureText(queries, layout.font.handle, s, 0, 0, text + row.start,
                                         text + row.end, bounds);
        row.width = bounds[2] - bounds[0];
    }
}

void UITextContextImpl::destroyTextLayout(TextLayout* layout) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("vg: destroyTextLayout");
    if (layout == nullptr) {
        return;
    }
    if (--layout->refCount <= 0 && !layout->cached) {
        destroyLayoutInternal(layout);
    }
}

void UITextContextImpl::destroyLayoutInternal(TextLayout* layout) {
    KV_PROFILE_ZONE("vg: destroyTextLayoutInternal");
    for (const TextLayout::Row& row : layout->rows) {
        if (row.string != kInvalidStringHandle) {
            target_->destroyString(row.string);
        }
    }
    countLayout(*layout, -1);
    layout->~TextLayout();
    heap_->dealloc(layout);
    --cnt_;
    utils::profilerPlot(cnt_, "ui/text/layout #count");
}

void UITextContextImpl::purgeTextLayouts() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::size_t i = 0; i < cache_.size();) {
        CacheEntry& entry = cache_[i];
        ++entry.age;
        if (entry.layout->refCount <= 0 && entry.age > kMaxPurgeAge) {
            destroyLayoutInternal(entry.layout);
            entry = cache_.back();
            cache_.popBack();
        } else {
            ++i;
        }
    }
    utils::profilerPlot(static_cast<double>(cache_.size()), "ui/text/layout #cache");
    utils::profilerPlot(createdSincePurge_, "ui/text/layout #created_per_frame");
    createdSincePurge_ = 0;
}

void UITextContextImpl::reportCounts() {
    utils::profilerPlot(cnt_, "ui/text/layout #count");
}

void UITextContextImpl::countLayout(const TextLayout& layout, int delta) {
    const auto bytes = static_cast<std::int64_t>(layout.text.size());
    layoutStatistics_.totalBytes += delta * bytes;
    std::int32_t& bucket = bytes <= 64    ? layoutStatistics_.upTo64
                           : bytes <= 128 ? layoutStatistics_.upTo128
                                          : layoutStatistics_.over128;
    bucket += delta;
    utils::profilerPlot(layoutStatistics_.upTo64, "ui/text/layout #count/0-64");
    utils::profilerPlot(layoutStatistics_.upTo128, "ui/text/layout #count/64-128");
    utils::profilerPlot(layoutStatistics_.over128, "ui/text/layout #count/128-x");
    utils::profilerPlot(static_cast<double>(layoutStatistics_.totalBytes),
                        "ui/text/layout total buffer(bytes)");
}

TextLayoutMetrics UITextContextImpl::getTextLayoutMetrics(const TextLayout* layout) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (layout == nullptr) {
        return {};
    }
    return {layout->x, layout->y, layout->width, layout->height,
            static_cast<std::uint16_t>(layout->rows.size())};
}

void UITextContextImpl::drawTextLayout(TextLayout* layout, float x, float y, const float color[4],
                                       UIDrawContext* drawContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("vg: drawTextLayout");
    if (layout == nullptr) {
        return;
    }
    refreshFont(*layout);
    const std::uint32_t packed = premultipliedColor(color);
    const UIRect box{y + layout->y, x + layout->x, y + layout->y + layout->height,
                     x + layout->x + layout->width};
    if (drawContext != nullptr && !drawContext->isRectVisible(box)) {
        return;
    }
    VectorTextConfig config{layout->font.handle, drawingSize(*layout), 9, 0};
    for (TextLayout::Row& row : layout->rows) {
        const char* begin = layout->text.c_str() + row.start;
        const char* end = layout->text.c_str() + row.end;
        if (row.string == kInvalidStringHandle) {
            row.string = target_->createString(config, begin, end);
        }
        if (row.string == kInvalidStringHandle) {
            VectorTextConfig direct = config;
            direct.color = packed;
            target_->drawText(direct, x + row.x, y + row.y, begin, end);
        } else {
            target_->drawString(row.string, packed, x + row.x, y + row.y);
        }
    }
}

int UITextContextImpl::getGlyphPositions(TextLayout* layout, int firstCodePoint, int count, UIRect* rects,
                                         int maxRects) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (layout == nullptr) {
        return 0;
    }
    if (layout->rows.empty()) {
        if (maxRects > 0) {
            rects[0] = {0, 0, layout->lineHeight, 0};
        }
        return 0;
    }
    refreshFont(*layout);
    const vg_rs::TextQueryContext queries = target_->textQueries();
    const float s = drawingSize(*layout);
    const char* text = layout->text.c_str();
    std::uint32_t p = codePointOffset(layout->text.view(), firstCodePoint);
    int written = 0;
    for (std::size_t r = 0; r < layout->rows.size() && written < maxRects && count > 0; ++r) {
        const TextLayout::Row& row = layout->rows[r];
        const float bottom = row.y + layout->lineHeight;
        if (r + 1 == layout->rows.size() && p >= row.end) {
            const float caretX = row.x + row.advance;
            rects[written++] = {row.y, caretX, bottom, caretX};
            break;
        }
        if (p < row.start || p > row.end) {
            continue;
        }
        UIRect rect{row.y, row.width, bottom, row.x};
        bool started = false;
        forEachGlyph(queries, layout->font.handle, s, row.x, row.y, text + row.start, text + row.end,
                     [&](const vg_rs::GlyphPosition& glyph, const vg_rs::GlyphPosition*) {
                         const auto at = static_cast<std::uint32_t>(glyph.str - text);
                         if (!started && at != p) {
                             return true;
                         }
                         if (!started) {
                             rect.left = std::min(rect.left, std::max(0.0f, glyph.minX));
                             started = true;
                         }
                         rect.right = std::max(rect.right, glyph.maxX);
                         p = static_cast<std::uint32_t>(glyph.next - text);
                         return --count > 0;
                     });
        if (started) {
            rects[written++] = rect;
        }
        if (p == row.end && r + 1 < layout->rows.size()) {
            p = layout->rows[r + 1].start;
        }
    }
    return written;
}

// The index of the glyph under x (its rectangle is the caret), or the number of glyphs when x lies right of
// the text: always a position inside the text.
int UITextContextImpl::hitTestTextLayout(TextLayout* layout, float x, float, UIRect* caret) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (layout == nullptr || layout->rows.empty()) {
        return -1;
    }
    KV_CHECK_MSG(layout->rows.size() == 1, "num_rows == 1");
    refreshFont(*layout);
    const TextLayout::Row& row = layout->rows[0];
    const float bottom = row.y + layout->lineHeight;
    UIRect found{row.y, row.x, bottom, row.x};
    int index = 0;
    int hit = -1;
    float rightmost = row.x;
    const char* text = layout->text.c_str();
    forEachGlyph(target_->textQueries(), layout->font.handle, drawingSize(*layout), row.x, row.y,
                 text + row.start, text + row.end,
                 [&](const vg_rs::GlyphPosition& glyph, const vg_rs::GlyphPosition* following) {
                     rightmost = std::max(rightmost, glyph.maxX);
                     if (glyph.maxX > x && (following == nullptr || following->minX > x)) {
                         found = {row.y, glyph.minX, bottom, glyph.maxX};
                         hit = index;
                         return false;
                     }
                     ++index;
                     return true;
                 });
    if (hit < 0) {
        if (x >= rightmost) {
            found = {row.y, rightmost, bottom, rightmost};
            hit = codePointCount(text + row.start, text + row.end);
        } else {
            hit = 0;
        }
    }
    if (caret != nullptr) {
        *caret = found;
    }
    return hit;
}
