#include "vg_rs/text_queries.h"

#include "utils/assert.h"
#include "vg/text_stash.h"

#include <algorithm>
#include <cstring>

namespace vg_rs {
namespace {

void setFontState(const TextQueryContext& context, FontHandle font, float size) {
    KV_CHECK(context.stash != nullptr);
    context.stash->setStateSize(size * context.textScale);
    context.stash->setStateFont(font);
    context.stash->setStateAlign(vg::TextAlign::Left | vg::TextAlign::Top);
}

bool inRange(std::uint32_t c, std::uint32_t first, std::uint32_t last) {
    return c >= first && c <= last;
}

bool isCjkRange(std::uint32_t c) {
    return inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0x3000, 0x30FF) || inRange(c, 0xFF00, 0xFFEF) ||
           inRange(c, 0x1100, 0x11FF) || inRange(c, 0x3130, 0x318F) || inRange(c, 0xAC00, 0xD7AF);
}

int classify(std::uint32_t c, std::uint32_t previousCodePoint, int previousClass, std::uint32_t flags) {
    switch (c) {
    case 9:
    case 11:
    case 12:
    case 160:
        return CharClass::Space;
    case 32:
        return (flags & BreakFlags::SpacesAsCharacters) != 0 ? CharClass::Char : CharClass::Space;
    case 10:
        return previousCodePoint == 13 ? CharClass::Space : CharClass::Newline;
    case 13:
        return previousCodePoint == 10 ? CharClass::Space : CharClass::Newline;
    case 133:
        return CharClass::Newline;
    case 44:
        if ((flags & BreakFlags::PlainClasses) != 0) {
            return CharClass::Char;
        }
        return previousClass == CharClass::Punct ? CharClass::Punct : CharClass::Char;
    case 58:
        if ((flags & BreakFlags::BreakAfterColons) == 0) {
            return CharClass::Char;
        }
        [[fallthrough]];
    case 45:
    case 47:
    case 92:
        if ((flags & BreakFlags::PlainClasses) != 0) {
            return CharClass::Char;
        }
        return previousClass == CharClass::Char || previousClass == CharClass::Punct ? CharClass::Punct
                                                                                     : CharClass::Char;
    default:
        break;
    }
    if ((flags & BreakFlags::PlainClasses) != 0 || !isCjkRange(c)) {
        return CharClass::Char;
    }
    if (inRange(c, 0x3000, 0x303F)) {
        return CharClass::Punct;
    }
    if (inRange(c, 0xFF01, 0xFF5E)) {
        return c == 0xFF0C || c == 0xFF0E ? CharClass::Punct : CharClass::Char;
    }
    return CharClass::CJK;
}

// Row state of breakLines, in scaled units.
class LineBreaker {
public:
    LineBreaker(float breakRowWidth, float scale, TextRow* rows, int maxRows, std::uint32_t flags)
        : breakRowWidth_(breakRowWidth), scale_(scale), rows_(rows), maxRows_(maxRows), flags_(flags) {}

    // False once maxRows rows have been emitted.
    bool step(const vg::TextIterator& it, const vg::StashQuad& q) {
        const int type = classify(it.codePoint, previousCodePoint_, previousClass_, flags_);
        bool more = true;
        if (type == CharClass::Newline) {
            more = newline(it);
        } else if (rowStart_ == nullptr) {
            // With plain classes spaces before a row are skipped; otherwise they open it.
            if (type != CharClass::Space || (flags_ & BreakFlags::PlainClasses) == 0) {
                openRow(it, q);
            }
        } else {
            more = continueRow(it, q, type);
        }
        previousCodePoint_ = it.codePoint;
        previousClass_ = type;
        return more;
    }

    void finish(const char* end) {
        if (rowStart_ != nullptr && count_ < maxRows_) {
            emit(rowStart_, rowEnd_, end, rowWidth_, rowMinX_, rowMaxX_);
        }
    }

    int count() const { return count_; }

private:
    void emit(const char* start, const char* end, const char* next, float width, float minX, float maxX) {
        rows_[count_++] = {start, end, next, width / scale_, minX / scale_, maxX / scale_};
    }

    bool newline(const vg::TextIterator& it) {
        const bool open = rowStart_ != nullptr;
        emit(open ? rowStart_ : it.current, open ? rowEnd_ : it.current, it.next, rowWidth_, rowMinX_,
             rowMaxX_);
        rowStart_ = nullptr;
        rowEnd_ = nullptr;
        rowWidth_ = rowMinX_ = rowMaxX_ = 0;
        breakWidth_ = breakMaxX_ = 0;
        return count_ < maxRows_;
    }

    void openRow(const vg::TextIterator& it, const vg::StashQuad& q) {
        rowStart_ = wordStart_ = breakEnd_ = it.current;
        rowEnd_ = it.next;
        rowStartX_ = wordStartX_ = it.x;
        rowWidth_ = it.nextX - rowStartX_;
        rowMinX_ = wordMinX_ = q.x0 - rowStartX_;
        rowMaxX_ = q.x1 - rowStartX_;
        breakWidth_ = breakMaxX_ = 0;
    }

    void extendRow(const vg::TextIterator& it, const vg::StashQuad& q, float nextWidth) {
        rowEnd_ = it.next;
        rowWidth_ = nextWidth;
        rowMaxX_ = q.x1 - rowStartX_;
    }

    void markBreak(const vg::TextIterator& it, float nextWidth) {
        breakEnd_ = it.current;
        // With plain classes a row that breaks at a space keeps the space's width.
        breakWidth_ = (flags_ & BreakFlags::PlainClasses) != 0 ? nextWidth : rowWidth_;
        breakMaxX_ = rowMaxX_;
    }

    void startWord(const vg::TextIterator& it, const vg::StashQuad& q) {
        wordStart_ = it.current;
        wordStartX_ = it.x;
        wordMinX_ = q.x0 - rowStartX_;
    }

    bool continueRow(const vg::TextIterator& it, const vg::StashQuad& q, int type) {
        const float nextWidth = it.nextX - rowStartX_;
        if (type == CharClass::CJK) {
            if (previousClass_ != CharClass::Char) {
                markBreak(it, nextWidth);
                startWord(it, q);
            }
            extendRow(it, q, nextWidth);
        } else {
            const bool afterWord = previousClass_ == CharClass::Char || previousClass_ == CharClass::CJK;
            if ((type == CharClass::Space && afterWord) ||
                (type != CharClass::Punct && previousClass_ == CharClass::Punct)) {
                markBreak(it, nextWidth);
            }
            if (type != CharClass::Space) {
                extendRow(it, q, nextWidth);
            } else if ((flags_ & BreakFlags::PlainClasses) != 0) {
                rowWidth_ = nextWidth;
            }
            if (type == CharClass::Char &&
                (previousClass_ == CharClass::Space || previousClass_ == CharClass::Punct)) {
                startWord(it, q);
            }
        }
        if (type == CharClass::Space || nextWidth <= breakRowWidth_) {
            return true;
        }
        return breakRow(it, q);
    }

    bool breakRow(const vg::TextIterator& it, const vg::StashQuad& q) {
        float newMinX = 0;
        if (breakEnd_ == rowStart_) {
            // No opportunity in this row: it ends before this glyph.
            emit(rowStart_, it.current, it.current, it.x - rowStartX_, rowMinX_, rowMaxX_);
            wordStart_ = it.current;
            wordStartX_ = it.x;
            newMinX = q.x0 - it.x;
        } else {
            emit(rowStart_, breakEnd_, wordStart_, breakWidth_, rowMinX_, breakMaxX_);
            newMinX = wordMinX_ + rowStartX_ - wordStartX_;
        }
        if (count_ >= maxRows_) {
            return false;
        }
        rowStart_ = breakEnd_ = wordStart_;
        rowStartX_ = wordStartX_;
        rowEnd_ = it.next;
        rowWidth_ = it.nextX - rowStartX_;
        rowMinX_ = newMinX;
        rowMaxX_ = q.x1 - rowStartX_;
        breakWidth_ = breakMaxX_ = 0;
        return true;
    }

    const float breakRowWidth_;
    const float scale_;
    TextRow* const rows_;
    const int maxRows_;
    const std::uint32_t flags_;
    int count_ = 0;
    const char* rowStart_ = nullptr;
    const char* rowEnd_ = nullptr;
    float rowStartX_ = 0, rowWidth_ = 0, rowMinX_ = 0, rowMaxX_ = 0;
    const char* wordStart_ = nullptr;
    float wordStartX_ = 0, wordMinX_ = 0;
    const char* breakEnd_ = nullptr;
    float breakWidth_ = 0, breakMaxX_ = 0;
    int previousClass_ = CharClass::Space;
    std::uint32_t previousCodePoint_ = 0;
};

// Sets the font state and starts a metrics-only run of [start, *end) at the logical position (x, y); false
// for an empty text or an invalid font. A null *end becomes the terminating zero.
bool beginRun(const TextQueryContext& context, FontHandle font, float size, float x, float y,
              const char* start, const char** end, vg::TextIterator* it) {
    if (start == nullptr) {
        return false;
    }
    if (*end == nullptr) {
        *end = start + std::strlen(start);
    }
    if (start == *end) {
        return false;
    }
    setFontState(context, font, size);
    const float scale = context.textScale;
    return context.stash->beginTextIteration(it, x * scale, y * scale, start, *end,
                                             vg::GlyphMode::MetricsOnly) != 0;
}

} // namespace

float measureText(const TextQueryContext& context, FontHandle font, float size, float x, float y,
                  const char* start, const char* end, float* bounds) {
    setFontState(context, font, size);
    const float scale = context.textScale;
    const float advance = context.stash->measureTextBounds(x * scale, y * scale, start, end, bounds);
    if (bounds == nullptr) {
        return advance / scale;
    }
    context.stash->lineBounds(y * scale, &bounds[1], &bounds[3]);
    for (int i = 0; i < 4; ++i) {
        bounds[i] /= scale;
    }
    return std::max(advance / scale, bounds[2]);
}

int breakLines(const TextQueryContext& context, FontHandle font, float size, const char* start,
               const char* end, float maxWidth, TextRow* rows, int maxRows, std::uint32_t flags) {
    vg::TextIterator it;
    if (maxRows <= 0 || !beginRun(context, font, size, 0, 0, start, &end, &it)) {
        return 0;
    }
    const float scale = context.textScale;
    LineBreaker breaker(maxWidth * scale, scale, rows, maxRows, flags);
    vg::StashQuad quad;
    while (context.stash->nextGlyph(&it, &quad) != 0) {
        // A step without a glyph (a cut sequence, a size too small to measure) takes no room.
        if (it.hasGlyph && !breaker.step(it, quad)) {
            return breaker.count();
        }
    }
    breaker.finish(end);
    return breaker.count();
}

int glyphPositions(const TextQueryContext& context, FontHandle font, float size, float x, float y,
                   const char* start, const char* end, GlyphPosition* positions, int maxPositions) {
    vg::TextIterator it;
    if (maxPositions <= 0 || !beginRun(context, font, size, x, y, start, &end, &it)) {
        return 0;
    }
    const float scale = context.textScale;
    int count = 0;
    vg::StashQuad quad;
    while (count < maxPositions && context.stash->nextGlyph(&it, &quad) != 0) {
        if (!it.hasGlyph) {
            continue;
        }
        positions[count++] = {it.current, it.x / scale, std::min(it.x, quad.x0) / scale,
                              std::max(it.nextX, quad.x1) / scale, it.next};
    }
    return count;
}

void verticalMetrics(const TextQueryContext& context, FontHandle font, float size, float* ascender,
                     float* descender, float* lineHeight) {
    setFontState(context, font, size);
    float values[3] = {0, 0, 0};
    context.stash->fontVerticalMetrics(&values[0], &values[1], &values[2]);
    float* outputs[3] = {ascender, descender, lineHeight};
    for (int i = 0; i < 3; ++i) {
        if (outputs[i] != nullptr) {
            *outputs[i] = values[i] / context.textScale;
        }
    }
}

bool addFallbackFont(const TextQueryContext& context, FontHandle baseFont, FontHandle fallbackFont,
                     float scale, float verticalOffset) {
    return addFallbackFont(context, baseFont, fallbackFont, 1, 0, scale, verticalOffset);
}

bool addFallbackFont(const TextQueryContext& context, FontHandle baseFont, FontHandle fallbackFont,
                     std::uint32_t firstCodePoint, std::uint32_t lastCodePoint, float scale,
                     float verticalOffset) {
    KV_CHECK_MSG(baseFont != kInvalidFontHandle && fallbackFont != kInvalidFontHandle &&
                     context.stash->font(baseFont) != nullptr && context.stash->font(fallbackFont) != nullptr,
                 "vg::isValid(baseFont) && vg::isValid(fallbackFont)");
    return context.stash->addFallback(baseFont, fallbackFont, firstCodePoint, lastCodePoint, scale,
                                      verticalOffset) != 0;
}

} // namespace vg_rs
