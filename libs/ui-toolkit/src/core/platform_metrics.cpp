#include "ui/platform_metrics.h"

#include "sys/clock.h"

namespace {

constexpr std::uint32_t kMetricsDefaultDoubleClickMs = 500;
constexpr std::uint32_t kMetricsDefaultCaretBlinkMs = 530;
constexpr std::uint32_t kMetricsCaretBlinkFallbackMs = 500;
constexpr std::uint64_t kMetricsLongPressMs = 500;

struct MetricsInputTimings {
    std::uint32_t doubleClickMs = kMetricsDefaultDoubleClickMs;
    std::uint32_t caretBlinkMs = kMetricsDefaultCaretBlinkMs;
};

MetricsInputTimings& metricsInputTimings() {
    static MetricsInputTimings timings;
    return timings;
}

} // namespace

namespace UIPlatformMetrics {

float dialogButtonHeight() {
    return 48.0f;
}
float dialogButtonMinWidth() {
    return 80.0f;
}
float dragThreshold() {
    return 10.0f;
}
float notificationDuration() {
    return 3.0f;
}
float defaultAnimationDuration() {
    return 0.25f;
}
std::uint32_t systemDoubleClickTime() {
    return metricsInputTimings().doubleClickMs;
}
std::int64_t millisecondsToTicksAt(std::int64_t milliseconds, std::int64_t frequency) {
    return milliseconds * frequency / 1000;
}
std::int64_t doubleClickTicks() {
    return millisecondsToTicksAt(systemDoubleClickTime(), static_cast<std::int64_t>(sys::ticksFrequency()));
}
std::int64_t inputIdleTimeout() {
    return 1000;
}
std::uint64_t longPressTicks() {
    return sys::millisecondsToTicks(kMetricsLongPressMs);
}
void maxPopoverSize(float size[2]) {
    size[0] = 1024.0f;
    size[1] = 768.0f;
}
float touchSlop() {
    return 30.0f;
}
float minTouchContactSize() {
    return 5.0f;
}
float defaultControlHeight() {
    return 32.0f;
}
float aboutHeaderHeight() {
    return 68.0f;
}
float closeButtonWidth() {
    return 46.0f;
}
float physicalScaleFromDpi(float pixelsPerInch) {
    return pixelsPerInch / 25.4f / 50.0f * 9.0f;
}
float rowAnimationDuration() {
    return 0.35f;
}
std::uint32_t caretBlinkTime() {
    const std::uint32_t reported = metricsInputTimings().caretBlinkMs;
    return reported == 0 ? kMetricsCaretBlinkFallbackMs : reported;
}
std::uint32_t capturedDoubleClickTime() {
    static const std::uint32_t captured = systemDoubleClickTime();
    return captured;
}
void setSystemInputTimings(std::uint32_t doubleClickMilliseconds, std::uint32_t caretBlinkMilliseconds) {
    metricsInputTimings().doubleClickMs = doubleClickMilliseconds;
    metricsInputTimings().caretBlinkMs = caretBlinkMilliseconds;
}

} // namespace UIPlatformMetrics
