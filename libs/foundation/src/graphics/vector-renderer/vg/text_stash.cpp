// Fonts, fallback selection, the glyph cache and the atlas of the text stash. The text runs, prepared strings
// and metrics are in text_stash_text.cpp.

#include "vg/text_stash.h"

#include "graphics/vector-renderer/vg/glyph_atlas.h"
#include "graphics/vector-renderer/vg/glyph_blur.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vg {
namespace {

constexpr int kDefaultWhiteRect = 2;
constexpr int kGlyphMargin = 2; // the cleared ring plus one texel of filtering room

// The one FreeType library of the process, made when the first stash is created and kept until exit.
FT_Library freeTypeLibrary() {
    static FT_Library library = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
        }
    });
    return library;
}

std::int16_t clampToI16(long value) {
    return static_cast<std::int16_t>(std::clamp<long>(value, SHRT_MIN, SHRT_MAX));
}

} // namespace

bool setStashFaceEmSize(FT_Face face, float emPixels) {
    const float units = std::round(emPixels * 64.0f);
    if (!(units >= 1.0f) || units > static_cast<float>(SHRT_MAX) * 64.0f) {
        return false;
    }
    // At 72 dots per inch a point is a pixel.
    return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(units), 72, 72) == 0;
}

std::uint64_t makeGlyphKey(std::uint32_t codePoint, int isize, int blur) {
    return static_cast<std::uint64_t>(codePoint) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(isize))) << 32) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(blur))) << 48);
}

int glyphHashSlot(std::uint64_t key) {
    std::uint32_t h = 0;
    for (int i = 0; i < 8; ++i) {
        h = (h * 131u + static_cast<std::uint32_t>((key >> (8 * i)) & 0xFFu)) & 0xFFu;
    }
    return static_cast<int>(h);
}

TextStash::TextStash(const TextStashParams& params) : params_(params) {
    if (params_.whiteRectWidth <= 0) {
        params_.whiteRectWidth = kDefaultWhiteRect;
    }
    if (params_.whiteRectHeight <= 0) {
        params_.whiteRectHeight = kDefaultWhiteRect;
    }
}

TextStash::~TextStash() {
    for (auto& font : fonts_) {
        freeFont(font.get());
    }
}

std::unique_ptr<TextStash> TextStash::create(const TextStashParams& params) {
    std::unique_ptr<TextStash> stash(new TextStash(params));
    const bool sizeValid =
        params.width > 0 && params.height > 0 && params.width <= SHRT_MAX && params.height <= SHRT_MAX;
    bool ok = sizeValid && freeTypeLibrary() != nullptr;
    if (ok && params.onCreate != nullptr) {
        ok = params.onCreate(params.user, params.width, params.height) != 0;
    }
    ok = ok && stash->allocateAtlas();
    if (!ok) {
        if (params.onDelete != nullptr) {
            params.onDelete(params.user);
        }
        return nullptr;
    }
    stash->generation_ = 1;
    return stash;
}

bool TextStash::allocateAtlas() {
    const int w = params_.width;
    const int h = params_.height;
    atlas_ = std::make_unique<GlyphAtlas>(w, h);
    pixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    inverseWidth_ = 1.0f / static_cast<float>(w);
    inverseHeight_ = 1.0f / static_cast<float>(h);
    dirty_[0] = w;
    dirty_[1] = h;
    dirty_[2] = 0;
    dirty_[3] = 0;
    return placeWhiteRect();
}

bool TextStash::placeWhiteRect() {
    const int w = params_.whiteRectWidth;
    const int h = params_.whiteRectHeight;
    int gx = 0;
    int gy = 0;
    if (!atlas_->addRect(w, h, &gx, &gy)) {
        return false;
    }
    for (int y = 0; y < h; ++y) {
        std::memset(&pixels_[static_cast<std::size_t>(gy + y) * params_.width + gx], 0xFF,
                    static_cast<std::size_t>(w));
    }
    growDirtyRect(gx, gy, gx + w, gy + h);
    return true;
}

void TextStash::freeFont(StashFont* font) {
    if (font->face != nullptr) {
        FT_Done_Face(font->face);
        font->face = nullptr;
    }
}

int TextStash::addFontFromMemory(const char* name, const std::uint8_t* data, std::int32_t dataSize,
                                 int faceIndex, bool ownsData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::unique_ptr<std::uint8_t[]> owned(ownsData ? const_cast<std::uint8_t*>(data) : nullptr);
    const int id = addFontOpenedOnFirstUse(name, data, dataSize, faceIndex, false);
    if (id < 0 || !ensureFace(fonts_.back().get())) {
        if (id >= 0) {
            fonts_.pop_back();
        }
        return -1;
    }
    if (owned) {
        ownedData_.push_back(std::move(owned));
    }
    return id;
}

int TextStash::addFontOpenedOnFirstUse(const char* name, const std::uint8_t* data, std::int32_t dataSize,
                                       int faceIndex, bool ownsData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::unique_ptr<std::uint8_t[]> owned(ownsData ? const_cast<std::uint8_t*>(data) : nullptr);
    if (data == nullptr || dataSize <= 0 || faceIndex < 0) {
        return -1;
    }
    auto font = std::make_unique<StashFont>();
    std::snprintf(font->name, sizeof(font->name), "%s", name != nullptr ? name : "");
    font->data = data;
    font->dataSize = dataSize;
    font->faceIndex = faceIndex;
    font->openPending = true;
    std::fill(std::begin(font->hashSlots), std::end(font->hashSlots), -1);
    font->id = static_cast<std::int32_t>(fonts_.size());
    fonts_.push_back(std::move(font));
    if (owned) {
        ownedData_.push_back(std::move(owned));
    }
    return static_cast<int>(fonts_.size()) - 1;
}

// Opens the font's face and takes its vertical metrics; false, with no face kept, when FreeType refuses the
// data or the face has no usable vertical metrics (it cannot be sized).
bool TextStash::openFace(StashFont* font) {
    if (FT_New_Memory_Face(freeTypeLibrary(), font->data, font->dataSize, font->faceIndex, &font->face) !=
        0) {
        font->face = nullptr;
        return false;
    }
    const float span = static_cast<float>(font->face->ascender - font->face->descender);
    if (span <= 0) {
        freeFont(font);
        return false;
    }
    font->ascender = static_cast<float>(font->face->ascender) / span;
    font->descender = static_cast<float>(font->face->descender) / span;
    font->lineHeight = static_cast<float>(font->face->height) / span;
    return true;
}

// The face of a font registered for first use is opened once, at the first call; a refused face stays
// absent.
bool TextStash::ensureFace(StashFont* font) {
    if (font->openPending) {
        font->openPending = false;
        openFace(font);
    }
    return font->face != nullptr;
}

StashFont* TextStash::font(int id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (id < 0 || id >= static_cast<int>(fonts_.size())) {
        return nullptr;
    }
    return fonts_[static_cast<std::size_t>(id)].get();
}

int TextStash::addFallback(int baseFont, int fallbackFont, std::uint32_t firstCodePoint,
                           std::uint32_t lastCodePoint, float scale, float verticalOffset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    StashFont* base = font(baseFont);
    if (base == nullptr || font(fallbackFont) == nullptr || base->fallbackCount >= kMaxFallbacksPerFont) {
        return 0;
    }
    base->fallbacks[base->fallbackCount++] = {firstCodePoint, lastCodePoint, fallbackFont, scale,
                                              verticalOffset};
    return 1;
}

GlyphLookup TextStash::findGlyphIndex(int baseFont, std::uint32_t codePoint) {
    KV_ASSERT_OWNER_THREAD(thread_);
    GlyphLookup result;
    StashFont* base = font(baseFont);
    if (base == nullptr || !ensureFace(base)) {
        return result;
    }
    result.font = base;
    auto lookUpIn = [&](const FallbackEntry& entry) {
        result.font = font(entry.font);
        result.scale = entry.scale;
        result.verticalOffset = entry.verticalOffset;
        result.glyphIndex = ensureFace(result.font) ? FT_Get_Char_Index(result.font->face, codePoint) : 0;
    };
    bool someOutOfRange = false;
    for (int i = 0; i < base->fallbackCount && result.glyphIndex == 0; ++i) {
        const FallbackEntry& entry = base->fallbacks[i];
        if (entry.first <= codePoint && codePoint <= entry.last) {
            lookUpIn(entry);
        } else {
            someOutOfRange = true;
        }
    }
    if (result.glyphIndex == 0) {
        result = {FT_Get_Char_Index(base->face, codePoint), base, 1.0f, 0};
    }
    for (int i = 0; someOutOfRange && i < base->fallbackCount && result.glyphIndex == 0; ++i) {
        const FallbackEntry& entry = base->fallbacks[i];
        if (entry.first > entry.last) {
            lookUpIn(entry);
        }
    }
    if (result.glyphIndex == 0) {
        // No face has it: draw the base font's own missing-glyph shape, not a fallback's at its scale.
        result = {0, base, 1.0f, 0};
    }
    return result;
}

StashGlyph* TextStash::findCached(StashFont* font, std::uint64_t key) {
    for (int i = font->hashSlots[glyphHashSlot(key)]; i != -1;
         i = font->glyphs[static_cast<std::size_t>(i)].next) {
        if (font->glyphs[static_cast<std::size_t>(i)].key == key) {
            return &font->glyphs[static_cast<std::size_t>(i)];
        }
    }
    return nullptr;
}

StashGlyph* TextStash::appendGlyph(StashFont* font, std::uint64_t key) {
    StashGlyph glyph;
    glyph.key = key;
    const int slot = glyphHashSlot(key);
    glyph.next = font->hashSlots[slot];
    font->glyphs.push_back(glyph);
    font->hashSlots[slot] = static_cast<std::int32_t>(font->glyphs.size()) - 1;
    return &font->glyphs.back();
}

// Sizes the face and loads the glyph's metrics: fills advance, deltas and the glyph's pixel box
// (x0, y0, x1, y1 relative to the pen, before the margin). A face that cannot be sized or a glyph that cannot
// be loaded gives an empty box with zero advance.
void TextStash::loadGlyphBox(StashFont* font, std::uint32_t glyphIndex, float scale, StashGlyph* glyph,
                             int box[4], int blur) {
    box[0] = box[1] = box[2] = box[3] = 0;
    glyph->advance = 0;
    FT_Face face = font->face;
    const bool loaded = setStashFaceEmSize(face, static_cast<float>(face->units_per_EM) * scale) &&
                        FT_Load_Glyph(face, glyphIndex, FT_LOAD_BITMAP_METRICS_ONLY) == 0;
    const int pad = blur + kGlyphMargin;
    if (loaded) {
        FT_GlyphSlot slot = face->glyph;
        // The unhinted advance at the fractional em size: a run is as wide as the font says at every size and
        // scale, whichever glyphs were hinted before.
        glyph->advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
        box[0] = slot->bitmap_left;
        box[1] = -slot->bitmap_top;
        box[2] = box[0] + static_cast<int>(slot->bitmap.width);
        box[3] = box[1] + static_cast<int>(slot->bitmap.rows);
    }
    glyph->glyphIndex = glyphIndex;
    glyph->shapeFont = font->id;
    glyph->xOffset = clampToI16(box[0] - pad);
    glyph->yOffset = clampToI16(box[1] - pad);
}

bool TextStash::placeGlyphRect(int width, int height, int* x, int* y) {
    if (width > params_.width || height > params_.height) {
        return false;
    }
    if (atlas_->addRect(width, height, x, y)) {
        return true;
    }
    if (errorHook_ == nullptr) {
        return false;
    }
    errorHook_(errorUser_, kTextStashGlyphDidNotFit, 0);
    return atlas_->addRect(width, height, x, y);
}

// Places the glyph's rectangle, renders the loaded glyph into it, clears the outer ring and blurs. The face's
// slot must still hold the glyph loaded by loadGlyphBox.
bool TextStash::rasterizeInto(StashFont* font, StashGlyph* glyph, const int box[4], int blur) {
    const int pad = blur + kGlyphMargin;
    const int gw = box[2] - box[0] + 2 * pad;
    const int gh = box[3] - box[1] + 2 * pad;
    int gx = 0;
    int gy = 0;
    if (!placeGlyphRect(gw, gh, &gx, &gy)) {
        return false;
    }
    glyph->x0 = static_cast<std::int16_t>(gx);
    glyph->y0 = static_cast<std::int16_t>(gy);
    glyph->x1 = static_cast<std::int16_t>(gx + gw);
    glyph->y1 = static_cast<std::int16_t>(gy + gh);

    const std::size_t stride = static_cast<std::size_t>(params_.width);
    std::uint8_t* origin = &pixels_[static_cast<std::size_t>(gy) * stride + static_cast<std::size_t>(gx)];
    FT_GlyphSlot slot = font->face->glyph;
    const bool hasBitmap =
        slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The rendered bitmap may differ from the preset box (a bitmap strike, a failed render): copy at most the
    // room the rectangle has inside its margin.
    if (hasBitmap && bitmap.buffer != nullptr && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const int rows = std::min(static_cast<int>(bitmap.rows), gh - 2 * pad);
        const int cols = std::min(static_cast<int>(bitmap.width), gw - 2 * pad);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            std::memcpy(origin + static_cast<std::size_t>(y + pad) * stride + static_cast<std::size_t>(pad),
                        src, static_cast<std::size_t>(cols));
        }
    }
    for (int y = 0; y < gh; ++y) {
        origin[static_cast<std::size_t>(y) * stride] = 0;
        origin[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(gw - 1)] = 0;
    }
    std::memset(origin, 0, static_cast<std::size_t>(gw));
    std::memset(origin + static_cast<std::size_t>(gh - 1) * stride, 0, static_cast<std::size_t>(gw));
    if (blur > 0) {
        blurGlyph(origin, gw, gh, static_cast<int>(stride), blur);
    }
    growDirtyRect(gx, gy, gx + gw, gy + gh);
    return true;
}

StashGlyph* TextStash::getGlyph(StashFont* font, std::uint32_t glyphIndex, std::uint32_t codePoint, int isize,
                                int blur, float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (font == nullptr) {
        return nullptr;
    }
    blur = std::clamp(blur, 0, kMaxGlyphBlur);
    const std::uint64_t key = makeGlyphKey(codePoint, isize, blur);
    StashGlyph* cached = findCached(font, key);
    if (cached != nullptr && cached->hasPixels()) {
        return cached;
    }
    StashGlyph loaded = cached != nullptr ? *cached : StashGlyph{};
    int box[4];
    loadGlyphBox(font, glyphIndex, scale, &loaded, box, blur);
    if (!rasterizeInto(font, &loaded, box, blur)) {
        return nullptr;
    }
    StashGlyph* entry = cached != nullptr ? cached : appendGlyph(font, key);
    loaded.key = key;
    loaded.next = entry->next;
    *entry = loaded;
    return entry;
}

StashGlyph* TextStash::getGlyphForCodePoint(StashFont* font, std::uint32_t codePoint, int isize, int blur,
                                            GlyphMode mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (font == nullptr || isize < 2) {
        return nullptr;
    }
    blur = std::clamp(blur, 0, kMaxGlyphBlur);
    const std::uint64_t key = makeGlyphKey(codePoint, isize, blur);
    StashGlyph* cached = findCached(font, key);
    if (cached != nullptr && (mode == GlyphMode::MetricsOnly || cached->hasPixels())) {
        return cached;
    }
    const GlyphLookup lookup = findGlyphIndex(font->id, codePoint);
    StashFont* shapeFont = lookup.font;
    if (shapeFont == nullptr) {
        return nullptr;
    }
    const float span = static_cast<float>(shapeFont->face->ascender - shapeFont->face->descender);
    const float scale = (static_cast<float>(isize) / 10.0f) * lookup.scale / span;

    StashGlyph loaded = cached != nullptr ? *cached : StashGlyph{};
    int box[4];
    loadGlyphBox(shapeFont, lookup.glyphIndex, scale, &loaded, box, blur);
    if (mode == GlyphMode::Rasterize) {
        if (!rasterizeInto(shapeFont, &loaded, box, blur)) {
            return nullptr;
        }
    } else {
        const int pad = blur + kGlyphMargin;
        loaded.x0 = -1;
        loaded.y0 = -1;
        loaded.x1 = clampToI16(box[2] - box[0] + 2 * pad - 1);
        loaded.y1 = clampToI16(box[3] - box[1] + 2 * pad - 1);
    }
    StashGlyph* entry = cached != nullptr ? cached : appendGlyph(font, key);
    loaded.key = key;
    loaded.next = entry->next;
    loaded.verticalOffset = 0;
    *entry = loaded;
    return entry;
}

int TextStash::resetAtlas(int width, int height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (width <= 0 || height <= 0 || width > SHRT_MAX || height > SHRT_MAX) {
        return 0;
    }
    if (params_.onResize != nullptr && params_.onResize(params_.user, width, height) == 0) {
        return 0;
    }
    params_.width = width;
    params_.height = height;
    for (auto& font : fonts_) {
        font->glyphs.clear();
        std::fill(std::begin(font->hashSlots), std::end(font->hashSlots), -1);
    }
    if (!allocateAtlas()) {
        return 0;
    }
    ++generation_;
    return 1;
}

void TextStash::growDirtyRect(int x0, int y0, int x1, int y1) {
    dirty_[0] = std::min(dirty_[0], x0);
    dirty_[1] = std::min(dirty_[1], y0);
    dirty_[2] = std::max(dirty_[2], x1);
    dirty_[3] = std::max(dirty_[3], y1);
}

int TextStash::takeDirtyRect(int rect[4]) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (dirty_[0] >= dirty_[2] || dirty_[1] >= dirty_[3]) {
        return 0;
    }
    std::memcpy(rect, dirty_, sizeof(dirty_));
    dirty_[0] = params_.width;
    dirty_[1] = params_.height;
    dirty_[2] = 0;
    dirty_[3] = 0;
    return 1;
}

const std::uint8_t* TextStash::textureData(int* width, int* height) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (width != nullptr) {
        *width = params_.width;
    }
    if (height != nullptr) {
        *height = params_.height;
    }
    return pixels_.data();
}

void TextStash::setErrorHook(TextStashErrorHook hook, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    errorHook_ = hook;
    errorUser_ = user;
}

} // namespace vg
