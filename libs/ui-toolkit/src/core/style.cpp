#include "ui/style.h"

#include "utils/assert.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

constexpr UIStylePaletteEntry kStylePalette[kStylePaletteSize] = {
    {0, colorFromRgb(0xAFB7BA)},  {1, colorFromRgb(0x0081C7)},  {2, colorFromRgb(0x787D80)},
    {3, colorFromRgb(0x112D44)},  {4, colorFromRgb(0xF9F9F9)},  {5, colorFromRgb(0x0081C7)},
    {6, colorFromRgb(0xFFFFFF)},  {7, colorFromRgb(0x0081C7)},  {8, colorFromRgb(0x045D8C)},
    {9, colorFromRgb(0x0093E3)},  {10, colorFromRgb(0x0081C7)}, {11, colorFromRgb(0x045D8C)},
    {12, colorFromRgb(0x0093E3)}, {13, colorFromRgb(0xFF4343)}, {14, colorFromRgb(0xB52323)},
    {15, colorFromRgb(0xFF7A7A)}, {16, colorFromRgb(0xEEF2F3)}, {17, colorFromRgb(0xE1E5E6)},
    {18, colorFromRgb(0x45484D)}, {19, colorFromRgb(0x3F4047)}, {20, colorFromRgb(0x6B6F74)},
    {21, colorFromRgb(0xF2F2F2)}, {22, colorFromRgb(0x39C0FF)}, {23, colorFromRgb(0x0081C7)},
    {24, colorFromRgb(0xFF4343)}, {25, colorFromRgb(0xFFE400)}, {26, colorFromRgb(0x27A730)},
    {27, colorFromRgb(0x898B8E)}, {28, colorFromRgb(0xF2F1F2)}, {29, colorFromRgb(0x60646A)},
    {30, colorFromRgb(0x3096EA)}, {31, colorFromRgb(0xFC4348)}, {32, colorFromRgb(0x112D44)},
    {33, colorFromRgb(0x0081C7)}, {34, colorFromRgb(0x00A2FA)}, {35, colorFromRgb(0x0091E0)},
    {36, colorFromRgb(0xFFFFFF)}, {37, colorFromRgb(0x4D4D4D)}, {38, colorFromRgb(0xF9F9F9)},
    {39, colorFromRgb(0x8D8D8D)}, {40, colorFromRgb(0x45484D)}, {41, colorFromRgb(0x707376)},
};

constexpr bool stylePaletteInOrder() {
    for (uint32_t i = 0; i < kStylePaletteSize; ++i) {
        if (kStylePalette[i].style != i) {
            return false;
        }
    }
    return true;
}
static_assert(stylePaletteInOrder(), "palette entries must be sorted by style id without gaps");

constexpr UIColor kCorporateColors[kCorporateColorCount] = {
    colorFromRgb(0xEA0016), colorFromRgb(0xB90276), colorFromRgb(0x50237F), colorFromRgb(0x005691),
    colorFromRgb(0x008ECF), colorFromRgb(0x00A8B0), colorFromRgb(0x78BE20), colorFromRgb(0x006249),
    colorFromRgb(0xBFC0C2), colorFromRgb(0x525F6B), colorFromRgb(0xFCAF17), colorFromRgb(0x000000),
    colorFromRgb(0xFFFFFF),
};

struct StyleShade {
    uint8_t grey;
    float weight;
};

constexpr StyleShade kStyleShades[kShadeLevelCount] = {
    {255, 0.75f}, {255, 0.5f}, {255, 0.25f}, {0, 0.0f}, {0, 0.25f}, {0, 0.5f}, {0, 0.75f},
};

constexpr UIStyleMetrics kStyleSmallMetrics{UISizeClass::Small, 14, 8, 12, 48};
constexpr UIStyleMetrics kStyleMediumMetrics{UISizeClass::Medium, 16, 32, 12, 48};
constexpr UIStyleMetrics kStyleLargeMetrics{UISizeClass::Large, 32, 32, 12, 64};

float styleClamp01(float value) {
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace

const UIStylePaletteEntry& UIStyle::paletteEntry(uint32_t style) {
    KV_CHECK(style < kStylePaletteSize);
    const UIStylePaletteEntry& entry = kStylePalette[style];
    KV_CHECK_MSG(entry.style == style, "Component index does not match array index!!! Check order");
    return entry;
}

UIColor UIStyle::getColor(uint32_t style) {
    if (style >= kStylePaletteSize) {
        return UIColor{};
    }
    return paletteEntry(style).color;
}

UIColor UIStyle::getColorWithAlpha(uint32_t style, float alpha) {
    UIColor color = getColor(style);
    color.a = alpha;
    return color;
}

UIColor UIStyle::getCorporateColor(uint32_t index) {
    return index < kCorporateColorCount ? kCorporateColors[index] : UIColor{};
}

UIStyleMetrics UIStyle::getResponsiveMetrics(float width) {
    if (width >= 1194.0f) {
        return kStyleLargeMetrics;
    }
    return width >= 768.0f ? kStyleMediumMetrics : kStyleSmallMetrics;
}

namespace {

float styleLinearChannel(float value) {
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float styleRelativeLuminance(const UIColor& color) {
    return 0.2126f * styleLinearChannel(color.r) + 0.7152f * styleLinearChannel(color.g) +
           0.0722f * styleLinearChannel(color.b);
}

} // namespace

float contrastRatio(const UIColor& a, const UIColor& b) {
    const float la = styleRelativeLuminance(a);
    const float lb = styleRelativeLuminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

UIColor shadeColor(const UIColor& color, uint32_t level) {
    const StyleShade shade = level < kShadeLevelCount ? kStyleShades[level] : StyleShade{0, 0.0f};
    const float grey = static_cast<float>(shade.grey) / 255.0f * shade.weight;
    const float keep = 1.0f - shade.weight;
    return UIColor{keep * color.r + grey, keep * color.g + grey, keep * color.b + grey, 1.0f};
}

UIHsv rgbToHsv(const UIColor& color) {
    float r = color.r;
    float g = color.g;
    float b = color.b;
    float k = 0.0f;
    if (g < b) {
        std::swap(g, b);
        k = -1.0f;
    }
    // g is now the larger of g and b.
    if (r < g) {
        std::swap(r, g);
        k = -1.0f / 3.0f - k;
    }
    const float chroma = r - (g < b ? g : b);
    const float h = std::fabs(k + (g - b) / (6.0f * chroma + 1e-20f));
    const float s = chroma / (r + 1e-20f);
    return UIHsv{h, s, r};
}

UIColor hsvToRgb(const UIHsv& hsv) {
    const float six = 6.0f * hsv.h;
    const float r = hsv.v * (1.0f + hsv.s * (styleClamp01(std::fabs(six - 3.0f) - 1.0f) - 1.0f));
    const float g = hsv.v * (1.0f + hsv.s * (styleClamp01(2.0f - std::fabs(six - 2.0f)) - 1.0f));
    const float b = hsv.v * (1.0f + hsv.s * (styleClamp01(2.0f - std::fabs(six - 4.0f)) - 1.0f));
    return UIColor{r, g, b, 1.0f};
}

} // namespace ui
