#pragma once

#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"

#include <cfloat>
#include <cstdint>

// The user interface's text service: fonts by font class and size, cached text layouts, their drawing and
// the caret and hit-test questions of text fields. Text sizes are logical units; a class's size scale
// multiplies them before they reach the renderer.
//
// Thread: main UI thread only. `UIFont` records returned by getFont stay where they are for the context's
// life; a record whose generation differs from the context's current one has a stale font handle and is
// re-resolved by the layouts that hold it. Layouts stay valid until their last destroyTextLayout (or until
// destroyAllTextLayouts, after which nothing may be used).

// Font classes: built-in 0-21, 22 no class, custom 23-32.
namespace EFontClass {
inline constexpr std::int32_t BuiltInCount = 22;
inline constexpr std::int32_t None = 22;
inline constexpr std::int32_t CustomStart = 23;
inline constexpr std::int32_t CustomEnd = 33; // exclusive
} // namespace EFontClass

struct UIFont {
    std::int32_t fontClass = EFontClass::None;
    float size = 0;
    std::uint16_t handle = 0xFFFF; // the renderer's font; 0xFFFF when none
    std::int32_t generation = 0;
};

namespace TextLayoutFlags {
inline constexpr std::uint32_t Ellipsis = 1;   // the last visible row ends with three dots when cut
inline constexpr std::uint32_t SingleLine = 2; // never more than one row
// Rows may also break after a colon that follows a character ("AB:" and "CD", never "AB:C" and "D").
inline constexpr std::uint32_t BreakAfterColons = 4;
} // namespace TextLayoutFlags

// Alignment values of TextLayoutParams.
namespace TextLayoutAlign {
inline constexpr std::int32_t Start = 0;
inline constexpr std::int32_t End = 1;
inline constexpr std::int32_t Center = 2;
} // namespace TextLayoutAlign

// All of its 20 bytes go into the layout cache key.
struct TextLayoutParams {
    std::int32_t horizontalAlign = TextLayoutAlign::Start;
    std::int32_t verticalAlign = TextLayoutAlign::Start;
    float maxWidth = FLT_MAX; // FLT_MAX: unbounded
    float maxHeight = FLT_MAX;
    std::uint32_t flags = 0;
};
static_assert(sizeof(TextLayoutParams) == 20);

struct TextLayoutMetrics {
    float x = 0, y = 0, width = 0, height = 0; // box relative to the draw position
    std::uint16_t rows = 0;
};

struct TextLayout;

class UITextContext {
public:
    virtual ~UITextContext() = default;

    virtual void destroyAllTextLayouts() = 0;
    // Ages cached layouts; called once per main-loop pass.
    virtual void purgeTextLayouts() = 0;
    // Binds custom classes (23-32) to the loaded font registered under `name`; false when there is none.
    virtual bool findCustomFont(const char* name, const std::int32_t* classes, const float* sizes,
                                int count) = 0;
    virtual const UIFont* getFont(std::int32_t fontClass, float size) = 0;
    virtual float getFontSize(const UIFont* font) const = 0;
    virtual void setFallbackFont(const UIFont* base, std::int32_t fallbackClass, std::uint32_t firstCodePoint,
                                 std::uint32_t lastCodePoint) = 0;

    // Identical requests (text, font record, params) share one layout; each call adds a reference.
    virtual TextLayout* createTextLayout(const char16_t* text, std::uint32_t length, const UIFont* font,
                                         const TextLayoutParams& params) = 0;
    virtual void destroyTextLayout(TextLayout* layout) = 0;
    virtual TextLayoutMetrics getTextLayoutMetrics(const TextLayout* layout) const = 0;
    // Colour components 0 to 1, not premultiplied.
    virtual void drawTextLayout(TextLayout* layout, float x, float y, const float color[4],
                                UIDrawContext* drawContext) = 0;
    // Rectangles relative to the layout's draw position; returns the number written.
    virtual int getGlyphPositions(TextLayout* layout, int firstCodePoint, int count, UIRect* rects,
                                  int maxRects) = 0;
    // Code point index at the point, or -1 for a null or empty layout.
    virtual int hitTestTextLayout(TextLayout* layout, float x, float y, UIRect* caret) = 0;
};
