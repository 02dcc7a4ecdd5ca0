#pragma once
// The toolkit's single source of colours and standard measures: the 42-colour palette addressed by style
// id, the 13 accent colours, colour shading and HSV conversion, and the responsive metric sets chosen by
// window width. All of it is constant data.
//
// Thread: main thread (the functions are pure; any thread could call them).

#include "ui/graphics_types.h"
#include "ui/style_targets.h"

#include <cstdint>

namespace ui {

inline constexpr uint32_t kStylePaletteSize = 42;
inline constexpr uint32_t kCorporateColorCount = 13;
inline constexpr uint32_t kShadeLevelCount = 7;

// An opaque colour from 0xRRGGBB, each component an 8-bit value divided by 255.
constexpr UIColor colorFromRgb(uint32_t rgb) {
    return UIColor{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                   static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
                   1.0f};
}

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

// The replaceable style hooks through which widgets receive their default look, by kind. A null slot in a
// record given to UIStyle::setStyleHooks restores the default.
struct UIStyleHooks {
    void (*styleButton)(IUIButtonStyleTarget* button, int32_t kind, int32_t fontStyle) = nullptr;
    void (*styleIconButton)(IUIIconButtonStyleTarget* button, int32_t kind) = nullptr;
    void (*styleLegacyToggle)(IUILegacyToggleStyleTarget* toggle, int32_t kind) = nullptr;
    void (*styleLabel)(IUILabelStyleTarget* label, int32_t kind) = nullptr;
    void (*styleTextField)(IUITextFieldStyleTarget* textField, int32_t kind) = nullptr;
    void (*styleBackgroundRecord)(UIStyleBackgroundRecord* record, int32_t kind) = nullptr;
    // Writes a colour into the output or leaves it unchanged.
    void (*notificationColor)(UIColor* color, int32_t kind) = nullptr;
};

// Action button kinds of UIStyle::applyActionButtonStyle.
enum class UIActionButtonKind : int32_t { Filled = 0, Outlined = 1, TextOnly = 2, Underline = 3 };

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

    // Action buttons: tint null means accent 3. Kinds other than the four change nothing.
    static void applyActionButtonStyle(IUIButtonStyleTarget* button, int32_t kind, const UIColor* tint);
    static void applyTabButtonStyle(IUIButtonStyleTarget* toggleButton);

    // Through the live hooks.
    static void applyButtonStyle(IUIButtonStyleTarget* button, int32_t kind, int32_t fontStyle);
    static void applyIconButtonStyle(IUIIconButtonStyleTarget* button, int32_t kind);
    static void applyLegacyToggleStyle(IUILegacyToggleStyleTarget* toggle, int32_t kind);
    static void applyLabelStyle(IUILabelStyleTarget* label, int32_t kind);
    static void applyTextFieldStyle(IUITextFieldStyleTarget* textField, int32_t kind);
    static void applyBackgroundRecordStyle(UIStyleBackgroundRecord* record, int32_t kind);
    static void getNotificationColor(UIColor* color, int32_t kind);

    // The constant defaults, for replacement hooks that hand cases on.
    static const UIStyleHooks& getDefaultStyleHooks();
    // Installed once at start-up, before any widget is styled; views styled earlier keep their look.
    static void setStyleHooks(const UIStyleHooks& hooks);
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
// The contrast ratio of two opaque sRGB colours (1 to 21) from their relative luminances, as the web content
// accessibility guidelines define them.
float contrastRatio(const UIColor& a, const UIColor& b);
// Opaque.
UIColor hsvToRgb(const UIHsv& hsv);

} // namespace ui
