// Text side of the text stash: glyph quads, vertical alignment, prepared strings, glyph runs and metrics.

#include "graphics/vector-renderer/vg/utf8_decoder.h"
#include "vg/text_stash.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vg {
namespace {

const char* terminatedEnd(const char* text, const char* end) {
    return end != nullptr ? end : text + std::strlen(text);
}

float faceSpan(const StashFont* font) {
    return static_cast<float>(font->face->ascender - font->face->descender);
}

// Decodes the next code point of [*cursor, end): true with the code point, *cursor past its bytes; false
// when the bytes ran out inside a sequence (*cursor = end).
bool decodeNext(Utf8Decoder& decoder, const char** cursor, const char* end, std::uint32_t* codePoint) {
    while (*cursor < end) {
        const auto byte = static_cast<std::uint8_t>(**cursor);
        const Utf8Decoder::Step step = decoder.feed(byte);
        if (step != Utf8Decoder::Step::DoneRetryByte) {
            ++*cursor;
        }
        if (step != Utf8Decoder::Step::NeedMore) {
            *codePoint = decoder.codePoint();
            return true;
        }
    }
    return false;
}

} // namespace

std::int32_t TextStash::pairKerning(StashFont* font, std::uint32_t previousGlyph, std::uint32_t glyph) {
    // A face without a kerning table (the CJK collection) keeps no pairs.
    if (!FT_HAS_KERNING(font->face)) {
        return 0;
    }
    const std::uint64_t pair = static_cast<std::uint64_t>(previousGlyph) << 32 | glyph;
    const auto known = font->kerningPairs.find(pair);
    if (known != font->kerningPairs.end()) {
        return known->second;
    }
    FT_Vector kerning{};
    if (FT_Get_Kerning(font->face, previousGlyph, glyph, FT_KERNING_UNSCALED, &kerning) != 0) {
        kerning.x = 0;
    }
    const auto units = static_cast<std::int32_t>(kerning.x);
    font->kerningPairs.emplace(pair, units);
    return units;
}

void TextStash::computeQuad(StashFont* font, const StashGlyph* previous, const StashGlyph* glyph, float scale,
                            float spacing, float* x, float* y, StashQuad* quad, float* glyphX) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (previous != nullptr) {
        // Kerning in font units, scaled here (the face may be sized for another run), and only between two
        // glyphs of the font itself: a fallback's glyph numbers mean nothing in its table.
        std::int32_t kerning = 0;
        if (previous->shapeFont == font->id && glyph->shapeFont == font->id) {
            kerning = pairKerning(font, previous->glyphIndex, glyph->glyphIndex);
        }
        *x += static_cast<float>(kerning) * scale + spacing;
    }
    if (glyphX != nullptr) {
        *glyphX = *x;
    }
    const float yShift = glyph->verticalOffset != 0 ? glyph->verticalOffset * scale : 0.0f;
    const auto ry =
        static_cast<std::int16_t>(static_cast<int>(static_cast<float>(glyph->yOffset) + 1.0f + yShift));
    const float innerWidth = static_cast<float>((glyph->x1 - 1) - (glyph->x0 + 1));
    const float innerHeight = static_cast<float>((glyph->y1 - 1) - (glyph->y0 + 1));
    // The pen keeps its fractions; the glyph's pixels stand on the nearest whole pixel.
    quad->x0 = std::round(*x) + static_cast<float>(glyph->xOffset + 1);
    quad->x1 = quad->x0 + innerWidth;
    if ((params_.flags & TextStashFlags::OriginTopLeft) != 0) {
        quad->y0 = *y + static_cast<float>(ry);
        quad->y1 = quad->y0 + innerHeight;
    } else {
        quad->y0 = *y - static_cast<float>(ry);
        quad->y1 = quad->y0 - innerHeight;
    }
    quad->s0 = static_cast<float>(glyph->x0 + 1) * inverseWidth_;
    quad->t0 = static_cast<float>(glyph->y0 + 1) * inverseHeight_;
    quad->s1 = static_cast<float>(glyph->x1 - 1) * inverseWidth_;
    quad->t1 = static_cast<float>(glyph->y1 - 1) * inverseHeight_;
    *x += glyph->advance;
}

float TextStash::verticalAlignOffset(const StashFont* font, std::uint32_t align, int isize) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float size = static_cast<float>(isize) / 10.0f;
    float offset = 0;
    if ((align & TextAlign::Top) != 0) {
        offset = font->ascender * size;
    } else if ((align & TextAlign::Middle) != 0) {
        offset = (font->ascender + font->descender) * 0.5f * size;
    } else if ((align & TextAlign::Baseline) != 0) {
        offset = 0;
    } else if ((align & TextAlign::Bottom) != 0) {
        offset = font->descender * size;
    }
    return (params_.flags & TextStashFlags::OriginTopLeft) != 0 ? offset : -offset;
}

// ---- prepared strings

void TextStash::initString(StashString* string) {
    *string = StashString{};
}

void TextStash::freeString(StashString* string) {
    string->quads = {};
    string->codePoints = {};
    string->length = 0;
}

void TextStash::prepareString(StashString* string, const char* text, const char* end) {
    KV_ASSERT_OWNER_THREAD(thread_);
    end = terminatedEnd(text, end);
    const auto bytes = static_cast<std::size_t>(end - text);
    if (bytes > string->codePoints.size()) {
        string->codePoints.resize(bytes);
        string->quads.resize(bytes);
    }
    Utf8Decoder decoder;
    std::uint32_t count = 0;
    std::uint32_t codePoint = 0;
    for (const char* cursor = text; decodeNext(decoder, &cursor, end, &codePoint);) {
        const GlyphLookup lookup = findGlyphIndex(state_.font, codePoint);
        string->codePoints[count++] = {codePoint, lookup.glyphIndex, lookup.scale, lookup.font,
                                       lookup.verticalOffset};
    }
    string->length = count;
    string->generation = 0;
}

int TextStash::layoutString(StashString* string) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (string->generation == generation_) {
        return static_cast<int>(string->length);
    }
    const int isize = stateIsize();
    if (isize < 2) {
        return 0;
    }
    const int blur = static_cast<int>(std::min(static_cast<float>(kMaxGlyphBlur), state_.blur));
    float x = 0;
    float y = 0;
    float bounds[4] = {0, 0, 0, 0};
    const StashGlyph* previous = nullptr;
    const StashString::CodePoint* previousEntry = nullptr;
    float scale = 0;
    const bool topLeft = (params_.flags & TextStashFlags::OriginTopLeft) != 0;
    for (std::uint32_t i = 0; i < string->length; ++i) {
        const StashString::CodePoint& entry = string->codePoints[i];
        if (entry.font == nullptr) {
            return -1;
        }
        if (previousEntry == nullptr || entry.font != previousEntry->font ||
            entry.scale != previousEntry->scale) {
            scale = entry.scale * stateQuantisedSize() / faceSpan(entry.font);
        }
        StashGlyph* glyph = getGlyph(entry.font, entry.glyphIndex, entry.codePoint, isize, blur, scale);
        if (glyph == nullptr) {
            return -1;
        }
        glyph->verticalOffset = entry.verticalOffset;
        StashQuad& quad = string->quads[i];
        computeQuad(entry.font, previous, glyph, scale, state_.spacing, &x, &y, &quad);
        bounds[0] = std::min(bounds[0], quad.x0);
        bounds[2] = std::max(bounds[2], quad.x1);
        bounds[1] = std::min(bounds[1], topLeft ? quad.y0 : quad.y1);
        bounds[3] = std::max(bounds[3], topLeft ? quad.y1 : quad.y0);
        previous = glyph;
        previousEntry = &entry;
    }
    std::memcpy(string->bounds, bounds, sizeof(bounds));
    string->advance = x;
    string->generation = generation_;
    return static_cast<int>(string->length);
}

float TextStash::stringAlignOffset(const StashString* string, std::uint32_t align, float* dx, float* dy) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (dx != nullptr && (align & TextAlign::Left) == 0) {
        if ((align & TextAlign::Right) != 0) {
            *dx -= string->advance;
        } else if ((align & TextAlign::Center) != 0) {
            *dx -= string->advance * 0.5f;
        }
    }
    if (dy != nullptr) {
        *dy += verticalAlignOffset(font(state_.font), align, stateIsize());
    }
    return string->advance;
}

// ---- runs

// The state's size in tenths of a pixel, to the nearest tenth: the one size that laying out, measuring,
// runs and the glyph cache's keys all use.
int TextStash::stateIsize() const {
    return static_cast<std::int16_t>(static_cast<int>(std::lround(state_.size * 10.0f)));
}

float TextStash::stateQuantisedSize() const {
    return static_cast<float>(stateIsize()) / 10.0f;
}

StashFont* TextStash::validStateFont() {
    StashFont* f = font(state_.font);
    return f != nullptr && f->data != nullptr && ensureFace(f) ? f : nullptr;
}

int TextStash::beginTextIteration(TextIterator* it, float x, float y, const char* text, const char* end,
                                  GlyphMode mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    StashFont* base = validStateFont();
    if (base == nullptr) {
        return 0;
    }
    *it = TextIterator{};
    it->font = base;
    it->isize = static_cast<std::int16_t>(stateIsize());
    it->blur = static_cast<std::int16_t>(static_cast<int>(state_.blur));
    it->scale = (static_cast<float>(it->isize) / 10.0f) / faceSpan(base);
    end = terminatedEnd(text, end);
    if ((state_.align & TextAlign::Left) == 0) {
        if ((state_.align & TextAlign::Right) != 0) {
            x -= measureTextBounds(x, y, text, end, nullptr);
        } else if ((state_.align & TextAlign::Center) != 0) {
            x -= measureTextBounds(x, y, text, end, nullptr) * 0.5f;
        }
    }
    y += verticalAlignOffset(base, state_.align, it->isize);
    it->x = it->nextX = x;
    it->y = it->nextY = y;
    it->spacing = state_.spacing;
    it->mode = mode;
    it->current = it->next = text;
    it->end = end;
    setStashFaceEmSize(base->face, static_cast<float>(base->face->units_per_EM) * it->scale);
    return 1;
}

int TextStash::nextGlyph(TextIterator* it, StashQuad* quad) {
    KV_ASSERT_OWNER_THREAD(thread_);
    it->current = it->next;
    it->hasGlyph = false;
    if (it->current == it->end) {
        return 0;
    }
    // The decoder keeps no state between calls: a sequence cut by the end of the text yields nothing.
    Utf8Decoder decoder;
    std::uint32_t codePoint = 0;
    const char* cursor = it->next;
    const bool complete = decodeNext(decoder, &cursor, it->end, &codePoint);
    it->next = cursor;
    if (!complete) {
        return 1;
    }
    it->codePoint = codePoint;
    it->x = it->nextX;
    it->y = it->nextY;
    const StashGlyph* glyph = getGlyphForCodePoint(it->font, codePoint, it->isize, it->blur, it->mode);
    if (glyph != nullptr) {
        // The glyph's position is the pen after the pair's kerning, where its quad stands.
        computeQuad(it->font, it->previousGlyph, glyph, it->scale, it->spacing, &it->nextX, &it->nextY, quad,
                    &it->x);
    }
    it->previousGlyph = glyph;
    it->hasGlyph = glyph != nullptr;
    return 1;
}

float TextStash::measureTextBounds(float x, float y, const char* text, const char* end, float* bounds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    StashFont* base = validStateFont();
    if (base == nullptr) {
        return 0;
    }
    const int isize = stateIsize();
    const int blur = static_cast<int>(state_.blur);
    const float scale = (static_cast<float>(isize) / 10.0f) / faceSpan(base);
    end = terminatedEnd(text, end);
    y += verticalAlignOffset(base, state_.align, isize);
    float minX = x, maxX = x, minY = y, maxY = y;
    const float start = x;
    const bool topLeft = (params_.flags & TextStashFlags::OriginTopLeft) != 0;
    const StashGlyph* previous = nullptr;
    Utf8Decoder decoder;
    std::uint32_t codePoint = 0;
    for (const char* cursor = text; decodeNext(decoder, &cursor, end, &codePoint);) {
        const StashGlyph* glyph = getGlyphForCodePoint(base, codePoint, isize, blur, GlyphMode::MetricsOnly);
        if (glyph == nullptr) {
            continue;
        }
        StashQuad quad;
        computeQuad(base, previous, glyph, scale, state_.spacing, &x, &y, &quad);
        minX = std::min(minX, quad.x0);
        maxX = std::max(maxX, quad.x1);
        minY = std::min(minY, topLeft ? quad.y0 : quad.y1);
        maxY = std::max(maxY, topLeft ? quad.y1 : quad.y0);
        previous = glyph;
    }
    const float advance = x - start;
    if ((state_.align & TextAlign::Left) == 0) {
        const float shift = (state_.align & TextAlign::Right) != 0    ? advance
                            : (state_.align & TextAlign::Center) != 0 ? advance * 0.5f
                                                                      : 0.0f;
        minX -= shift;
        maxX -= shift;
    }
    if (bounds != nullptr) {
        bounds[0] = minX;
        bounds[1] = minY;
        bounds[2] = maxX;
        bounds[3] = maxY;
    }
    return advance;
}

void TextStash::lineBounds(float y, float* minY, float* maxY) {
    KV_ASSERT_OWNER_THREAD(thread_);
    StashFont* base = validStateFont();
    if (base == nullptr) {
        return;
    }
    const int isize = stateIsize();
    const float size = static_cast<float>(isize) / 10.0f;
    y += verticalAlignOffset(base, state_.align, isize);
    if ((params_.flags & TextStashFlags::OriginTopLeft) != 0) {
        *minY = y - base->ascender * size;
        *maxY = *minY + base->lineHeight * size;
    } else {
        *maxY = y + base->descender * size;
        *minY = *maxY - base->lineHeight * size;
    }
}

void TextStash::fontVerticalMetrics(float* ascender, float* descender, float* lineHeight) {
    KV_ASSERT_OWNER_THREAD(thread_);
    StashFont* base = validStateFont();
    if (base == nullptr) {
        return;
    }
    const float size = static_cast<float>(stateIsize()) / 10.0f;
    if (ascender != nullptr) {
        *ascender = base->ascender * size;
    }
    if (descender != nullptr) {
        *descender = base->descender * size;
    }
    if (lineHeight != nullptr) {
        *lineHeight = base->lineHeight * size;
    }
}

} // namespace vg
