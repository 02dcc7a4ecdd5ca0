#include "sys/clock.h"
#include "ui/platform_metrics.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformMetricsTest, ConversionsAndConstants) {
    EXPECT_EQ(UIPlatformMetrics::millisecondsToTicksAt(500, 10'000'000), 5'000'000);
    EXPECT_EQ(UIPlatformMetrics::millisecondsToTicksAt(1, 3'579'545), 3'579) << "multiplied before dividing";
    EXPECT_NEAR(UIPlatformMetrics::physicalScaleFromDpi(254), 1.8f, 1e-5f);
    EXPECT_EQ(UIPlatformMetrics::longPressTicks(), sys::millisecondsToTicks(500));
    float size[2] = {};
    UIPlatformMetrics::maxPopoverSize(size);
    EXPECT_EQ(size[0], 1024.0f);
    EXPECT_EQ(size[1], 768.0f);
    EXPECT_EQ(UIPlatformMetrics::touchSlop(), 30.0f);
    EXPECT_EQ(UIPlatformMetrics::inputIdleTimeout(), 1000);
}

TEST(PlatformMetricsTest, DesktopTimings) {
    const std::uint32_t captured = UIPlatformMetrics::capturedDoubleClickTime();
    struct Case {
        std::uint32_t blinkReported;
        std::uint32_t blinkExpected;
    };
    for (const Case& c : {Case{0, 500}, Case{1200, 1200},
                          Case{UIPlatformMetrics::kCaretBlinkOff, UIPlatformMetrics::kCaretBlinkOff}}) {
        UIPlatformMetrics::setSystemInputTimings(400, c.blinkReported);
        EXPECT_EQ(UIPlatformMetrics::caretBlinkTime(), c.blinkExpected);
    }
    EXPECT_EQ(UIPlatformMetrics::systemDoubleClickTime(), 400u);
    EXPECT_EQ(
        UIPlatformMetrics::doubleClickTicks(),
        UIPlatformMetrics::millisecondsToTicksAt(400, static_cast<std::int64_t>(sys::ticksFrequency())));
    EXPECT_EQ(UIPlatformMetrics::capturedDoubleClickTime(), captured) << "captured once";
    UIPlatformMetrics::setSystemInputTimings(500, 530);
}

} // namespace
