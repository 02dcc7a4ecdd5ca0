#pragma once

#include "vg_rs/text_queries.h"

#include <cstdint>

// What the text context needs of the vector graphics context: font registration, the text queries, and
// prepared strings with their drawing. The render-system adapter implements it over its vector context.
//
// Thread: main UI thread only.

using StringHandle = std::uint16_t;
inline constexpr StringHandle kInvalidStringHandle = 0xFFFF;

// The text configuration of a prepared string or a direct text draw.
struct VectorTextConfig {
    vg_rs::FontHandle font = vg_rs::kInvalidFontHandle;
    float size = 0;          // logical; the vector context applies its own text scale
    std::uint32_t align = 9; // TextAlign::Left | TextAlign::Top
    std::uint32_t color = 0; // premultiplied, red in bits 0-7
};

class VectorTextTarget {
public:
    virtual ~VectorTextTarget() = default;

    // The data is not copied: it must stay mapped while the font is registered. With openOnFirstUse the
    // face is read only when text first needs one of its glyphs (for fallbacks that most text never
    // reaches); data that cannot be read then gives a font without glyphs instead of the invalid handle.
    virtual vg_rs::FontHandle createFont(const char* name, const std::uint8_t* data, std::int32_t size,
                                         int faceIndex, bool openOnFirstUse) = 0;
    virtual vg_rs::TextQueryContext textQueries() = 0;
    // kInvalidStringHandle when no handle is free or the size is under 4 device pixels.
    virtual StringHandle createString(const VectorTextConfig& config, const char* begin, const char* end) = 0;
    virtual void destroyString(StringHandle string) = 0;
    virtual void drawString(StringHandle string, std::uint32_t color, float x, float y) = 0;
    virtual void drawText(const VectorTextConfig& config, float x, float y, const char* begin,
                          const char* end) = 0;
};
