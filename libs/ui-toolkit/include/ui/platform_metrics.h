#pragma once
// The toolkit's fixed sizes, durations and input timings, asked for in one place. Sizes are in view units
// (96 per inch), durations in seconds unless a name says otherwise.
//
// Thread: main thread (the functions keep no state except the double-click time captured once).

#include "ui/graphics_types.h"

#include <cstdint>

namespace ui {

class UIPlatformMetrics {
public:
    static float dialogButtonHeight() { return 48.0f; }
    static float dialogButtonMinWidth() { return 80.0f; }
    // A drag starts once the pointer is this far from its press point.
    static float dragThreshold() { return 10.0f; }
    static float notificationDuration() { return 3.0f; }
    static float defaultAnimationDuration() { return 0.25f; }
    // The platform's double-click time in milliseconds, read on each call.
    static uint32_t systemDoubleClickTime();
    // systemDoubleClickTime, captured once per process: what the tap recogniser pairs taps with.
    static uint32_t capturedDoubleClickTime();
    // The double-click time in counter ticks (milliseconds x frequency / 1000).
    static int64_t doubleClickTicks();
    static int64_t inputIdleTimeout() { return 1000; }
    // 500 ms in counter ticks.
    static uint64_t longPressTicks();
    static void maxPopoverSize(UISize* size);
    // Half of it is the radius within which a touch still counts as stationary.
    static float touchSlop() { return 30.0f; }
    static float minTouchContactSize() { return 5.0f; }
    static float defaultControlHeight() { return 32.0f; }
    static float aboutHeaderHeight() { return 68.0f; }
    static float closeButtonWidth() { return 46.0f; }
    static float physicalScaleFromDpi(float pixelsPerInch) { return pixelsPerInch / 25.4f / 50.0f * 9.0f; }
    static float rowAnimationDuration() { return 0.35f; }
    // The caret blink time in milliseconds; 500 when the platform reports 0.
    static uint32_t caretBlinkTime();
    // Milliseconds without input after which an editing field's caret stops blinking and stays shown.
    static uint32_t caretBlinkTimeout();

    // The conversion doubleClickTicks uses, for any counter frequency.
    static int64_t millisecondsToCounterTicks(int64_t milliseconds, int64_t frequency) {
        return milliseconds * frequency / 1000;
    }
    // The substitution caretBlinkTime applies to the platform's value.
    static uint32_t caretBlinkTimeFromReported(uint32_t reported) { return reported == 0 ? 500 : reported; }
};

} // namespace ui
