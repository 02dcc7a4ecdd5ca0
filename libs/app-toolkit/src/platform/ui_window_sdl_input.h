#pragma once
// What the window's event and drop handling share: pointer ids and coordinates.

#include <algorithm>
#include <cstdint>

namespace ui::sdl_window {

// The mouse's pointer id; fingers use SDL's finger ids offset past it.
constexpr std::uint64_t kMousePointer = 1;
constexpr std::uint64_t kFingerBase = 0x100;

inline std::int16_t coordinate(float value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

// A touch's contact size in points: its contact width (pixels; 0 when the device tells none, which counts as
// 1) over the scale, held between 5 and 20.
inline std::int16_t touchContactSize(float widthPixels, float scale) {
    const float size = widthPixels > 0 && scale > 0 ? widthPixels / scale : 1.0f;
    return static_cast<std::int16_t>(std::clamp(size, 5.0f, 20.0f));
}

} // namespace ui::sdl_window
