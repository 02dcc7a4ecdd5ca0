#pragma once
// Icons are single private-use characters of the icon font (font style 18), looked up by icon id.
//
// Thread: any (constant data).

#include <cstdint>

namespace ui {

inline constexpr uint32_t kIconGlyphCount = 129;
// Stands for "no icon" in widgets that take an icon id; it has no glyph.
inline constexpr uint32_t kNoIcon = 129;

// The NUL-terminated one-unit string of an icon id (0 to 128); the empty string for any other id.
const char16_t* getIconGlyph(uint32_t iconId);

} // namespace ui
