#pragma once

#include "vg/vg_fwd.h"

#include <cstdint>

// Text layout queries of the vector renderer's adapter: measure a run, break text into rows, list glyph
// positions, read vertical metrics, register fallback fonts. They draw nothing.
//
// Every query first sets the stash's text state for the given font and size: the stash receives
// size * text scale (the vector context's transform font scale times the device pixel ratio), the font and
// alignment left | top. Inputs (positions, widths) are logical and are multiplied by the text scale before
// use; every result is divided by it again, so callers see logical units.
//
// Thread: the thread that drives the vector graphics context (main UI thread). Pointers in the results point
// into the caller's text.

namespace vg_rs {

using FontHandle = std::uint16_t;
inline constexpr FontHandle kInvalidFontHandle = 0xFFFF;

// What the queries need of the vector context: its text stash and its current text scale.
struct TextQueryContext {
    vg::TextStash* stash = nullptr;
    float textScale = 1.0f;
};

struct TextRow {
    const char* start = nullptr; // first byte of the row
    const char* end = nullptr;   // past the last visible glyph
    const char* next = nullptr;  // where the following row begins
    float width = 0;
    float minX = 0;
    float maxX = 0;
};

struct GlyphPosition {
    const char* str = nullptr; // first byte of the glyph
    float x = 0;               // pen position
    float minX = 0;
    float maxX = 0;
    const char* next = nullptr; // past the glyph
};

// Character classes of line breaking.
namespace CharClass {
inline constexpr int Space = 1;
inline constexpr int Newline = 2;
inline constexpr int Char = 4;
inline constexpr int CJK = 8;
inline constexpr int Punct = 16;
} // namespace CharClass

// Advance of the run from (x, y); with bounds, they receive {minX, minY, maxX, maxY} where minY and maxY are
// the line's vertical extent, and the result is the larger of the advance and maxX. A null end means the text
// runs to its terminating zero.
float measureText(const TextQueryContext& context, FontHandle font, float size, float x, float y,
                  const char* start, const char* end, float* bounds);

namespace BreakFlags {
// Spaces (32) are ordinary characters: rows break only at other spaces, newlines or inside words.
inline constexpr std::uint32_t SpacesAsCharacters = 1;
// Only spaces, newlines and characters: no break opportunities at CJK ideographs or after punctuation,
// spaces before a row are skipped, and a row that breaks at a space keeps the space's width.
inline constexpr std::uint32_t PlainClasses = 2;
// A colon after a character is a break opportunity, as a hyphen is: "AB:CD" breaks only as "AB:" and "CD"
// (fingerprints and hardware addresses keep each byte whole). Not with PlainClasses.
inline constexpr std::uint32_t BreakAfterColons = 4;
} // namespace BreakFlags

// Rows of at most maxWidth; returns the number written (at most maxRows).
int breakLines(const TextQueryContext& context, FontHandle font, float size, const char* start,
               const char* end, float maxWidth, TextRow* rows, int maxRows, std::uint32_t flags = 0);

// One record per glyph from (x, y); returns the number written (at most maxPositions).
int glyphPositions(const TextQueryContext& context, FontHandle font, float size, float x, float y,
                   const char* start, const char* end, GlyphPosition* positions, int maxPositions);

// Null outputs are skipped.
void verticalMetrics(const TextQueryContext& context, FontHandle font, float size, float* ascender,
                     float* descender, float* lineHeight);

// Registers fallbackFont for the base font's missing code points (unrestricted) or for [first, last].
// False when the base font already has six fallbacks. Both handles must be valid.
bool addFallbackFont(const TextQueryContext& context, FontHandle baseFont, FontHandle fallbackFont,
                     float scale, float verticalOffset);
bool addFallbackFont(const TextQueryContext& context, FontHandle baseFont, FontHandle fallbackFont,
                     std::uint32_t firstCodePoint, std::uint32_t lastCodePoint, float scale,
                     float verticalOffset);

} // namespace vg_rs
