#pragma once
// The toolkit's single source of colours and standard measures: the 42-colour palette addressed by style
// id, the 13 accent colours, colour shading and HSV conversion, and the responsive metric sets chosen by
// window width. All of it is constant data.
//
// Thread: main thread (the functions are pure; any thread could call them).

#include "ui/graphics_types.h"

#include <cstdint>

namespace ui {

inline constexpr uint32_t kStylePaletteSize = 42;
inline constexpr uint32_t kCorporateColorCount = 13;
inline constexpr uint32_t kShadeLevelCount = 7;

struct UIStylePaletteEntry {
    uint32_t style;
    UIColor color;
};

enum class UISizeClass : int32_t { Small = 0, Medium = 1, Large = 2 };

struct UIStyleMetrics {
    UISizeClass sizeClass;
    float horizontalMargin; // view units
    float spacing;          // view units
    int32_t columns;
    float barHeight; // view units
};

struct UIHsv {
    float h, s, v; // 0 to 1
};

class UIStyle {
public:
    // The palette colour of a style id (0 to 41); an id outside the palette gives transparent black.
    static UIColor getColor(uint32_t style);
    static UIColor getColorWithAlpha(uint32_t style, float alpha);
    // Accent colour 0 to 12; an index outside the table gives transparent black.
    static UIColor getCorporateColor(uint32_t index);
    // Small below 768 view units, medium below 1194, large from there on.
    static UIStyleMetrics getResponsiveMetrics(float width);
    // The palette entry itself (checked against its id), for code that reads the table directly.
    static const UIStylePaletteEntry& paletteEntry(uint32_t style);
};

// Accent colours by their index in UIStyle::getCorporateColor.
namespace UICorporateColor {
inline constexpr uint32_t Red = 0;
inline constexpr uint32_t Magenta = 1;
inline constexpr uint32_t Purple = 2;
inline constexpr uint32_t DarkBlue = 3;
inline constexpr uint32_t LightBlue = 4;
inline constexpr uint32_t Turquoise = 5;
inline constexpr uint32_t LightGreen = 6;
inline constexpr uint32_t DarkGreen = 7;
inline constexpr uint32_t LightGray = 8;
inline constexpr uint32_t DarkGray = 9;
inline constexpr uint32_t Yellow = 10;
inline constexpr uint32_t Black = 11;
inline constexpr uint32_t White = 12;
} // namespace UICorporateColor

// Levels 0 to 2 mix 75, 50 and 25 % white in, 3 keeps the colour, 4 to 6 mix 25, 50 and 75 % black in.
// The result is opaque. A level outside the table keeps the colour (made opaque).
UIColor shadeColor(const UIColor& color, uint32_t level);
UIHsv rgbToHsv(const UIColor& color);
// Opaque.
UIColor hsvToRgb(const UIHsv& hsv);

} // namespace ui
