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

} // namespace ui::sdl_window
