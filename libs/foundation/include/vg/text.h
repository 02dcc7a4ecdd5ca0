#pragma once

// Text of the vector graphics context: fonts registered with its text stash, text runs and text boxes drawn
// as textured quads from the glyph atlas (in the same draw commands as solid fills, which sample the
// atlas's white texels), and prepared strings laid out once and drawn many times.
//
// Sizes and positions are logical units; the context renders glyphs at size x font scale x device pixel
// ratio (the text scale) and draws nothing whose size on screen is below 4 pixels. The atlas starts at
// 512 x 512 and grows up to three times in a frame when glyphs no longer fit (2048 x 2048 at most on an
// 8192 texture limit); text that fits in none of them is not drawn. At the end of a frame the newest atlas
// image becomes the first again.
//
// Thread: the main (UI) thread only, like the rest of the context. Text pointers: UTF-8, a null end means
// up to the terminating zero; invalid sequences draw the replacement character.

#include "vg/vg.h"
#include "vg/vg_fwd.h"
#include "vg_rs/text_queries.h"

#include <cstdint>

namespace vg {

struct TextConfig {
    FontHandle m_FontHandle;
    float m_FontSize = 0;
    std::uint32_t m_Alignment = 0; // vg::TextAlign bits
    std::uint32_t m_Color = 0;
};

namespace FontFlags {
// OpenOnFirstUse: FreeType opens the face when text first needs one of its glyphs (a fallback that no
// text reaches costs no FreeType memory); data that FreeType refuses then gives a font without glyphs.
enum : std::uint32_t { DontCopyData = 1, OpenOnFirstUse = 2 };
} // namespace FontFlags
namespace TextBreakFlags {
enum : std::uint32_t { SpacesAsCharacters = 1 };
}

// The invalid handle when the font table is full or the data is no font FreeType can read. Unless
// DontCopyData is set the context keeps a copy of the data; otherwise the data must outlive the context.
FontHandle createFont(Context* ctx, const char* name, const std::uint8_t* data, std::uint32_t size,
                      std::int32_t fontIndex, std::uint32_t flags);

void text(Context* ctx, const TextConfig& config, float x, float y, const char* begin, const char* end);
// Rows broken at breakWidth and drawn one below the other, placed in the break width by the config's
// horizontal alignment (with none, nothing is drawn).
void textBox(Context* ctx, const TextConfig& config, float x, float y, float breakWidth, const char* begin,
             const char* end);
// Rows of at most breakWidth; returns the number written (at most maxRows).
int textBreakLines(Context* ctx, const TextConfig& config, const char* begin, const char* end,
                   float breakWidth, vg_rs::TextRow* rows, int maxRows, std::uint32_t flags);

// The invalid handle when the text is empty, too small on screen, or 2048 strings exist.
StringHandle createString(Context* ctx, const TextConfig& config, const char* begin, const char* end);
bool destroyString(Context* ctx, StringHandle string);
// Draws with the string's own colour when color is null.
void drawString(Context* ctx, float x, float y, StringHandle string, const std::uint32_t* color);

// The text stash set up for measuring text of a font and size, and the text scale it uses. For an invalid
// font only the scale is meaningful.
struct TextMeasure {
    TextStash* stash;
    float scale;
};
TextMeasure prepareTextMeasure(Context* ctx, FontHandle font, float size);

// The font atlas images (for tests and diagnostics): the image handle of a slot (0-3) and the current slot.
ImageHandle getFontAtlasImage(const Context* ctx, int slot);
int getFontAtlasImageIndex(const Context* ctx);
void getImageSize(const Context* ctx, ImageHandle image, std::uint16_t* width, std::uint16_t* height);

} // namespace vg
