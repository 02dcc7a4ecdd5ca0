#pragma once

// The font styles of the text context: a font file and its own size (a size of 0 in a font request takes
// the style's own size). Styles 10 to 21 are the two icon fonts at six sizes each.

#include <cstdint>

namespace ui {

inline constexpr std::int32_t kFontLight = 0;        // sans Light 16
inline constexpr std::int32_t kFontRegular = 1;      // sans Regular 16
inline constexpr std::int32_t kFontItalic = 2;       // sans Regular Italic 16
inline constexpr std::int32_t kFontMedium = 3;       // sans Medium 16
inline constexpr std::int32_t kFontBold = 4;         // sans Bold 16
inline constexpr std::int32_t kFontBoldSmall = 5;    // sans Bold 11
inline constexpr std::int32_t kFontRegularLarge = 6; // sans Regular 20
inline constexpr std::int32_t kFontBody = 7;         // sans Regular 16
inline constexpr std::int32_t kFontHeading = 8;      // sans Bold 16
inline constexpr std::int32_t kFontRegularSmall = 9; // sans Regular 12
inline constexpr std::int32_t kFontIcon13 = 10;      // icon font at 13, 20, 24, 32, 48 and 150
inline constexpr std::int32_t kFontIcon20 = 11;
inline constexpr std::int32_t kFontIcon24 = 12;
inline constexpr std::int32_t kFontIcon32 = 13;
inline constexpr std::int32_t kFontIcon48 = 14;
inline constexpr std::int32_t kFontIcon150 = 15;
inline constexpr std::int32_t kFontSymbol13 = 16; // symbol icon font at 13, 20, 24, 32, 48 and 150
inline constexpr std::int32_t kFontSymbol20 = 17;
inline constexpr std::int32_t kFontSymbol24 = 18;
inline constexpr std::int32_t kFontSymbol32 = 19;
inline constexpr std::int32_t kFontSymbol48 = 20;
inline constexpr std::int32_t kFontSymbol150 = 21;

// Sizes that several views give a style for one role (a font request's size, in place of 0): a status line
// or a form's note in kFontMedium, and a content area's title or its empty-state text in the bold styles.
inline constexpr float kFontCaptionSize = 12;
inline constexpr float kFontLargeHeadingSize = 24;

} // namespace ui
