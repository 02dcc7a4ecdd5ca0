#pragma once

// The platform input event that the window layer fills from its pointer, touch and mouse messages, and
// the helpers the user-interface toolkit reads it with.

#include <cstdint>

namespace sys {

struct InputPoint {
    std::int16_t x;
    std::int16_t y;
};

// Kinds 1 to 7 are touch kinds; 8 is the mouse.
inline constexpr std::uint32_t kInputKindFirstTouch = 1;
inline constexpr std::uint32_t kInputKindLastTouch = 7;
inline constexpr std::uint32_t kInputKindMouse = 8;

inline constexpr int kMaxTouchPoints = 10;

struct InputEvent {
    std::uint32_t kind = 0;
    std::int16_t pointCount = 0; // touch kinds: used entries of touchPoints
    InputPoint touchPoints[kMaxTouchPoints] = {};
    InputPoint mouse = {}; // the mouse kind: the pointer position

    // Touch kinds: copies the first min(point count, capacity) points in order and returns their number.
    // The mouse kind: writes the pointer position as the single point (capacity must be at least 1) and
    // returns 1. Other kinds: returns 0 and writes nothing.
    std::uint64_t getPoints(InputPoint* out, std::uint64_t capacity) const;
};

// Whether the user has swapped the left and right mouse buttons in a way the program must undo itself.
bool mouseButtonsSwapped();

} // namespace sys
