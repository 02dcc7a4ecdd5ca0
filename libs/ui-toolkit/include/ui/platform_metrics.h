#pragma once

#include <cstdint>

// The toolkit's fixed sizes, durations and input timings in one place. Sizes are in view units (96 per
// inch), durations in seconds unless a name says otherwise.
//
// The desktop's double-click time and caret blink time come from the window layer, which reads them from
// the desktop settings and hands them over with setSystemInputTimings; until it does, the common defaults
// (500 ms double click, 530 ms blink) hold.
//
// Thread: main thread only.
namespace UIPlatformMetrics {

// Caret blink value for "blinking switched off"; passes through caretBlinkTime unchanged.
inline constexpr std::uint32_t kCaretBlinkOff = 0xFFFFFFFFu;

float dialogButtonHeight();
float dialogButtonMinWidth();
float dragThreshold();
float notificationDuration();
float defaultAnimationDuration();
// The desktop's double-click time in milliseconds, read on each call.
std::uint32_t systemDoubleClickTime();
// The double-click time as counter ticks (milliseconds x frequency / 1000, signed 64-bit).
std::int64_t doubleClickTicks();
std::int64_t inputIdleTimeout();
std::uint64_t longPressTicks();
// Writes width 1024 and height 768.
void maxPopoverSize(float size[2]);
float touchSlop();
float minTouchContactSize();
float defaultControlHeight();
float aboutHeaderHeight();
float closeButtonWidth();
float physicalScaleFromDpi(float pixelsPerInch);
float rowAnimationDuration();
// The caret blink time in milliseconds; 500 when the desktop reports 0.
std::uint32_t caretBlinkTime();

// The double-click time captured once, at the first call, for pairing taps: a later change of the desktop
// setting is not seen by it.
std::uint32_t capturedDoubleClickTime();

// Milliseconds to ticks of a counter running at `frequency`, multiplying before dividing.
std::int64_t millisecondsToTicksAt(std::int64_t milliseconds, std::int64_t frequency);

// Called by the window layer with the desktop's values.
void setSystemInputTimings(std::uint32_t doubleClickMilliseconds, std::uint32_t caretBlinkMilliseconds);

} // namespace UIPlatformMetrics
