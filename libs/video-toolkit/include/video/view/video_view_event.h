#pragma once
// The pointer and wheel input that a video view hands to its control, layers and view instances: one fixed
// record per input, in view coordinates. The host view fills it from its own toolkit's events.
//
// Thread: main thread only.
#include <cstdint>

namespace video {

// Event kinds.
inline constexpr uint32_t kViewEventTouchBegin = 2;
inline constexpr uint32_t kViewEventTouchEnd = 3;
inline constexpr uint32_t kViewEventTouchMove = 4;
inline constexpr uint32_t kViewEventHover = 5;
inline constexpr uint32_t kViewEventCancel = 6;
inline constexpr uint32_t kViewEventMouse = 8; // wheel and mouse buttons

// Pointer states.
inline constexpr uint32_t kViewPointerDown = 1;
inline constexpr uint32_t kViewPointerMoved = 2;
inline constexpr uint32_t kViewPointerUp = 3;
inline constexpr uint32_t kViewPointerCancelled = 4;

// The action of a mouse event that turns the wheel.
inline constexpr uint32_t kViewMouseWheel = 0;

// Pointer device kinds.
inline constexpr uint32_t kViewDeviceTouch = 1;
inline constexpr uint32_t kViewDeviceMouse = 3;

inline constexpr uint32_t kMaxViewEventPointers = 5;

struct VideoViewPointer {
    uint64_t id = 0;
    float x = 0;
    float y = 0;
    uint32_t state = 0;
    int32_t tapCount = 1; // 2 for the second tap of a double tap
};

struct VideoViewEvent {
    uint32_t kind = 0;
    uint32_t action = kViewMouseWheel; // mouse kind: what the mouse did
    float wheel = 0;                   // mouse kind: wheel amount, one notch is 1/3
    uint32_t deviceKind = kViewDeviceTouch;
    bool fromPinch = false; // a wheel event made from a pinch gesture
    bool handled = false;
    uint32_t pointerCount = 0;
    VideoViewPointer pointers[kMaxViewEventPointers];

    bool isTouch() const { return kind >= 1 && kind <= 7; }
    bool hasPoint() const { return pointerCount > 0; }
};

} // namespace video
