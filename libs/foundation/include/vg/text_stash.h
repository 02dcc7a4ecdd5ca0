#pragma once

#include "sys/thread_checker.h"
#include "vg/stash_quad.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

// The text stash: fonts held in memory, rasterised by FreeType into one 8-bit coverage texture (the glyph
// atlas) with a per-font cache of the glyphs already placed, and the text runs, prepared strings and metrics
// built on it.
//
// Thread: the stash lives on the thread that drives the vector graphics context (the main UI thread) and
// takes no locks. Pointers to glyphs (`StashGlyph*`) stay valid until the atlas is reset; pointers to fonts
// stay valid for the stash's life.
//
// Call flow: create once; register fonts and fallbacks; per text draw set the state (font, size, alignment)
// and run the text operations; once per frame, and before the owner switches atlas textures, take the dirty
// rectangle and copy its rows of `textureData()` into the atlas texture (`AtlasTextureSink` does that).
// Coordinates are atlas texels and device pixels; with `TextStashFlags::OriginTopLeft` y grows downward.

typedef struct FT_FaceRec_* FT_Face;

namespace vg {

namespace TextStashFlags {
inline constexpr std::uint8_t OriginTopLeft = 1;
}

// Alignment bits of text runs; 0 horizontally means no horizontal shift.
namespace TextAlign {
inline constexpr std::uint32_t Left = 1;
inline constexpr std::uint32_t Center = 2;
inline constexpr std::uint32_t Right = 4;
inline constexpr std::uint32_t Top = 8;
inline constexpr std::uint32_t Middle = 16;
inline constexpr std::uint32_t Bottom = 32;
inline constexpr std::uint32_t Baseline = 64;
} // namespace TextAlign

enum class GlyphMode : std::int32_t {
    MetricsOnly = 1,
    Rasterize = 2,
};

using TextStashCreateHook = int (*)(void* user, int width, int height);
using TextStashResizeHook = int (*)(void* user, int width, int height);
using TextStashDeleteHook = void (*)(void* user);
using TextStashErrorHook = void (*)(void* user, int code, int value);

inline constexpr int kTextStashGlyphDidNotFit = 1;
inline constexpr int kMaxFallbacksPerFont = 6;
inline constexpr int kMaxGlyphBlur = 20;

struct TextStashParams {
    std::int32_t width = 512;
    std::int32_t height = 512;
    std::uint8_t flags = TextStashFlags::OriginTopLeft;
    void* user = nullptr;
    std::int32_t whiteRectWidth = 2; // 0 or less means 2
    std::int32_t whiteRectHeight = 2;
    TextStashCreateHook onCreate = nullptr;
    TextStashResizeHook onResize = nullptr;
    TextStashDeleteHook onDelete = nullptr;
};

struct StashGlyph {
    std::uint64_t key = 0; // code point (bits 0-31), size in tenths (32-47), blur (48-63)
    std::int32_t next = -1;
    std::uint32_t glyphIndex = 0;
    std::int16_t x0 = -1, y0 = -1, x1 = 0, y1 = 0; // atlas rectangle with its margin; x0 = y0 = -1: no pixels
    std::int16_t xOffset = 0, yOffset = 0;         // rectangle's top-left corner relative to the pen
    float advance = 0;                             // pixels, from the unhinted outline
    std::int32_t shapeFont = -1; // the font whose face drew it (a fallback's id, or the own)
    float verticalOffset = 0;    // font units, applied when the glyph is drawn

    bool hasPixels() const { return x0 >= 0 && y0 >= 0; }
};

struct FallbackEntry {
    std::uint32_t first = 0;
    std::uint32_t last = 0; // first > last: applies to any code point, after the font itself
    std::int32_t font = -1;
    float scale = 1.0f;
    float verticalOffset = 0; // font units of the fallback font
};

inline constexpr int kGlyphHashSlots = 256;

struct StashFont {
    std::int32_t id = -1; // index in the stash
    FT_Face face = nullptr;
    char name[64] = {};
    const std::uint8_t* data = nullptr;
    std::int32_t dataSize = 0;
    std::int32_t faceIndex = 0;
    bool openPending = false; // registered for first use: the face is opened when a lookup first needs it
    // Normalised by the face's ascender - descender span.
    float ascender = 0, descender = 0, lineHeight = 0;
    // A deque, so that glyphs handed out stay where they are while later glyphs are added.
    std::deque<StashGlyph> glyphs;
    std::int32_t hashSlots[kGlyphHashSlots];
    FallbackEntry fallbacks[kMaxFallbacksPerFont];
    std::int32_t fallbackCount = 0;
    // Kerning of the glyph pairs the text has met so far, in font units, keyed by (previous glyph index << 32
    // | glyph index): the face's kerning table (thousands of pairs in many subtables) is searched once a
    // pair.
    std::unordered_map<std::uint64_t, std::int32_t> kerningPairs;
};

// Result of fallback selection: which face draws a code point, at what scale and offset.
struct GlyphLookup {
    std::uint32_t glyphIndex = 0; // 0: the face's missing-glyph shape
    StashFont* font = nullptr;
    float scale = 1.0f;
    float verticalOffset = 0;
};

// The text state all text operations read.
struct StashState {
    std::int32_t font = 0;
    std::uint32_t align = TextAlign::Left | TextAlign::Baseline;
    float size = 12.0f; // pixels of the ascender-to-descender span
    std::uint32_t color = 0xFFFFFFFFu;
    float blur = 0;
    float spacing = 0;
};

// A prepared string: code points looked up once, quads recomputed only after an atlas reset.
struct StashString {
    struct CodePoint {
        std::uint32_t codePoint = 0;
        std::uint32_t glyphIndex = 0;
        float scale = 1.0f;
        StashFont* font = nullptr;
        float verticalOffset = 0;
    };
    std::vector<StashQuad> quads;
    std::vector<CodePoint> codePoints;
    std::uint32_t length = 0;
    std::int32_t generation = 0; // atlas generation of the quads; 0 after preparation
    float bounds[4] = {};        // minX, minY, maxX, maxY
    float advance = 0;
};

struct TextIterator {
    float x = 0, y = 0, nextX = 0, nextY = 0;
    float scale = 0; // pixels per font unit of the base font
    float spacing = 0;
    std::uint32_t codePoint = 0;
    bool hasGlyph = false; // the last nextGlyph completed a code point that has a glyph
    std::int16_t isize = 0, blur = 0;
    StashFont* font = nullptr;
    const StashGlyph* previousGlyph = nullptr;
    const char* current = nullptr;
    const char* next = nullptr;
    const char* end = nullptr;
    GlyphMode mode = GlyphMode::MetricsOnly;
};

class GlyphAtlas;

class TextStash {
public:
    // Null when FreeType, a hook or memory fails (the delete hook is then called).
    static std::unique_ptr<TextStash> create(const TextStashParams& params);
    ~TextStash();
    TextStash(const TextStash&) = delete;
    TextStash& operator=(const TextStash&) = delete;

    // ---- fonts and glyph cache
    // The data must outlive the stash unless ownsData is set (then the stash frees it with delete[]).
    // Returns the font id or -1 when FreeType refuses the data.
    int addFontFromMemory(const char* name, const std::uint8_t* data, std::int32_t dataSize, int faceIndex,
                          bool ownsData);
    // Registers a font whose face FreeType opens only when a glyph lookup or a text run first needs it, so
    // that a fallback that no text reaches takes no FreeType memory. Ownership as for addFontFromMemory.
    // Returns the font id, or -1 for empty data; a face that FreeType refuses at its first use has no glyphs.
    int addFontOpenedOnFirstUse(const char* name, const std::uint8_t* data, std::int32_t dataSize,
                                int faceIndex, bool ownsData);
    int fontCount() const { return static_cast<int>(fonts_.size()); }
    StashFont* font(int id);
    int addFallback(int baseFont, int fallbackFont, std::uint32_t firstCodePoint, std::uint32_t lastCodePoint,
                    float scale, float verticalOffset);
    GlyphLookup findGlyphIndex(int baseFont, std::uint32_t codePoint);
    StashGlyph* getGlyph(StashFont* font, std::uint32_t glyphIndex, std::uint32_t codePoint, int isize,
                         int blur, float scale);
    StashGlyph* getGlyphForCodePoint(StashFont* font, std::uint32_t codePoint, int isize, int blur,
                                     GlyphMode mode);
    int resetAtlas(int width, int height);
    int takeDirtyRect(int rect[4]);
    const std::uint8_t* textureData(int* width, int* height) const;
    int atlasGeneration() const { return generation_; }
    int width() const { return params_.width; }
    int height() const { return params_.height; }
    void setErrorHook(TextStashErrorHook hook, void* user);

    // ---- text state
    void setStateFont(int font) { state_.font = font; }
    // Text is laid out, measured and cached at this size taken to the nearest tenth of a pixel (the glyph
    // cache's key), so that a run measured before it is drawn has the width it is drawn with.
    void setStateSize(float size) { state_.size = size; }
    void setStateAlign(std::uint32_t align) { state_.align = align; }
    void setStateColor(std::uint32_t color) { state_.color = color; }
    void setStateSpacing(float spacing) { state_.spacing = spacing; }
    void setStateBlur(float blur) { state_.blur = blur; }
    const StashState& state() const { return state_; }

    // ---- quads and alignment
    // Moves the pen by the pair's kerning and spacing, places the quad there and moves the pen past the
    // glyph; *glyphX (when given) is where the glyph was placed, so that a run reports the same pen its
    // quads and advances used.
    void computeQuad(StashFont* font, const StashGlyph* previous, const StashGlyph* glyph, float scale,
                     float spacing, float* x, float* y, StashQuad* quad, float* glyphX = nullptr) const;
    // Kerning of a pair of the font's own glyphs in font units (0 for a pair the face does not kern).
    static std::int32_t pairKerning(StashFont* font, std::uint32_t previousGlyph, std::uint32_t glyph);
    float verticalAlignOffset(const StashFont* font, std::uint32_t align, int isize) const;

    // ---- prepared strings
    static void initString(StashString* string);
    void prepareString(StashString* string, const char* text, const char* end);
    int layoutString(StashString* string);
    float stringAlignOffset(const StashString* string, std::uint32_t align, float* dx, float* dy);
    static void freeString(StashString* string);

    // ---- runs (all use the current state)
    int beginTextIteration(TextIterator* iterator, float x, float y, const char* text, const char* end,
                           GlyphMode mode);
    int nextGlyph(TextIterator* iterator, StashQuad* quad);
    float measureTextBounds(float x, float y, const char* text, const char* end, float* bounds);
    void lineBounds(float y, float* minY, float* maxY);
    void fontVerticalMetrics(float* ascender, float* descender, float* lineHeight);

private:
    explicit TextStash(const TextStashParams& params);
    bool allocateAtlas();
    bool placeWhiteRect();
    bool placeGlyphRect(int width, int height, int* x, int* y);
    StashGlyph* findCached(StashFont* font, std::uint64_t key);
    StashGlyph* appendGlyph(StashFont* font, std::uint64_t key);
    void loadGlyphBox(StashFont* font, std::uint32_t glyphIndex, float scale, StashGlyph* glyph, int box[4],
                      int blur);
    bool rasterizeInto(StashFont* font, StashGlyph* glyph, const int box[4], int blur);
    void growDirtyRect(int x0, int y0, int x1, int y1);
    StashFont* validStateFont();
    int stateIsize() const;
    float stateQuantisedSize() const;
    void freeFont(StashFont* font);
    bool openFace(StashFont* font);
    bool ensureFace(StashFont* font);

    TextStashParams params_;
    float inverseWidth_ = 0, inverseHeight_ = 0;
    std::vector<std::uint8_t> pixels_;
    int dirty_[4] = {};
    std::vector<std::unique_ptr<StashFont>> fonts_;
    std::vector<std::unique_ptr<std::uint8_t[]>> ownedData_;
    std::unique_ptr<GlyphAtlas> atlas_;
    StashState state_;
    TextStashErrorHook errorHook_ = nullptr;
    void* errorUser_ = nullptr;
    int generation_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// Packs a glyph key: code point, quantised size and blur (both as signed 16-bit values).
// Sizes a face to an em of emPixels, fractions kept (26.6); false when the size is not positive or too large.
bool setStashFaceEmSize(FT_Face face, float emPixels);

std::uint64_t makeGlyphKey(std::uint32_t codePoint, int isize, int blur);
// Chain slot of a key: h = h * 131 + byte over its 8 bytes, lowest first, low 8 bits kept.
int glyphHashSlot(std::uint64_t key);

} // namespace vg
