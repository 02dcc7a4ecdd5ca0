#include "ui/platform_metrics.h"

#include "sys/clock.h"

namespace ui {

namespace {

// The desktop offers SDL programs no double-click or caret-blink setting, so the usual desktop defaults
// stand in for them.
constexpr uint32_t kPlatformDoubleClickMilliseconds = 500;
constexpr uint32_t kPlatformCaretBlinkMilliseconds = 530;
// How long the caret blinks after the last input before it stays shown: the desktop's usual default
// (GTK's cursor-blink-timeout, 10 seconds).
constexpr uint32_t kPlatformCaretBlinkTimeoutMilliseconds = 10000;
constexpr uint64_t kPlatformLongPressMilliseconds = 500;

} // namespace

uint32_t UIPlatformMetrics::systemDoubleClickTime() {
    return kPlatformDoubleClickMilliseconds;
}

uint32_t UIPlatformMetrics::capturedDoubleClickTime() {
    static const uint32_t captured = systemDoubleClickTime();
    return captured;
}

int64_t UIPlatformMetrics::doubleClickTicks() {
    return millisecondsToCounterTicks(systemDoubleClickTime(), static_cast<int64_t>(sys::ticksFrequency()));
}

uint64_t UIPlatformMetrics::longPressTicks() {
    return sys::millisecondsToTicks(kPlatformLongPressMilliseconds);
}

void UIPlatformMetrics::maxPopoverSize(UISize* size) {
    size->width = 1024.0f;
    size->height = 768.0f;
}

uint32_t UIPlatformMetrics::caretBlinkTime() {
    return caretBlinkTimeFromReported(kPlatformCaretBlinkMilliseconds);
}

uint32_t UIPlatformMetrics::caretBlinkTimeout() {
    return kPlatformCaretBlinkTimeoutMilliseconds;
}

} // namespace ui
