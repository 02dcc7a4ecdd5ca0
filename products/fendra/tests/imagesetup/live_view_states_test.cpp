// The live view's own states: where the video and the tab strip go for a root size, what the status overlay
// shows through overlapping writes and a camera restart, and which stream kind runs after the user's choice
// and the camera's reports.

#include "imagesetup/device_settings.h"
#include "imagesetup/live_view_layout.h"
#include "imagesetup/live_view_status.h"
#include "imagesetup/live_view_streams.h"
#include "video/session/stream_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LiveViewLayoutCase {
    float width, height;
    LiveViewLayout::Kind kind;
    float videoLeft, videoTop, videoWidth, videoHeight;
    float stripLeft, stripTop, stripWidth;
};

TEST(LiveViewLayoutTest, RootSizeChoosesTheArrangement) {
    using K = LiveViewLayout::Kind;
    // Navigation bar 60 high (top 75), bottom inset 10.
    const LiveViewLayoutCase cases[] = {
        // Narrow below 820: tall above 900 (video H - 600), medium above 540 (300), short otherwise.
        {819, 901, K::NarrowTall, 15, 75, 789, 301, 15, 391, 789},
        {819, 900, K::NarrowMedium, 15, 75, 789, 300, 15, 390, 789},
        {819, 541, K::NarrowMedium, 15, 75, 789, 300, 15, 390, 789},
        {819, 540, K::NarrowShort, 0, 0, 819, 566, 0, 566, 819},
        // Wide from 820: column 480 up to 980, W - 500 above.
        {820, 700, K::Wide, 15, 75, 450, 610, 480, 75, 325},
        {980, 700, K::Wide, 15, 75, 450, 610, 480, 75, 485},
        {1280, 800, K::Wide, 15, 75, 750, 710, 780, 75, 485},
    };
    for (const LiveViewLayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const LiveViewLayout l = LiveViewLayout::compute(UISize{c.width, c.height}, 60, 10, 1);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_FLOAT_EQ(l.videoContainer.left, c.videoLeft);
        EXPECT_FLOAT_EQ(l.videoContainer.top, c.videoTop);
        EXPECT_FLOAT_EQ(l.videoContainer.width(), c.videoWidth);
        EXPECT_FLOAT_EQ(l.videoContainer.height(), c.videoHeight);
        EXPECT_FLOAT_EQ(l.tabStrip.left, c.stripLeft);
        EXPECT_FLOAT_EQ(l.tabStrip.top, c.stripTop);
        EXPECT_FLOAT_EQ(l.tabStrip.width(), c.stripWidth);
        EXPECT_FLOAT_EQ(l.tabStrip.height(), LiveViewLayout::kTabStripHeight);
        // The tabs' content starts under the strip, beside the video in the wide arrangement.
        EXPECT_FLOAT_EQ(l.contentInsets.top, c.stripTop + LiveViewLayout::kTabStripHeight);
        EXPECT_FLOAT_EQ(l.contentInsets.left, c.kind == K::Wide ? c.stripLeft : c.videoLeft);
        EXPECT_FLOAT_EQ(l.contentInsets.bottom, 10);
        // The three buttons fill the strip exactly.
        EXPECT_FLOAT_EQ(l.tabWidths[0] + l.tabWidths[1] + l.tabWidths[2], c.stripWidth);
        EXPECT_GT(l.tabWidths[2], 0);
    }
}

TEST(LiveViewLayoutTest, TabWidthsSitOnThePixelGrid) {
    // A 325-wide strip: whole thirds of 108, the last button takes the rest.
    const LiveViewLayout one = LiveViewLayout::compute(UISize{820, 700}, 60, 0, 1);
    EXPECT_FLOAT_EQ(one.tabWidths[0], 108);
    EXPECT_FLOAT_EQ(one.tabWidths[2], 109);
    const LiveViewLayout wideBottom = LiveViewLayout::compute(UISize{820, 700}, 60, 40, 2);
    EXPECT_FLOAT_EQ(wideBottom.tabWidths[1], 108);
    // A bottom inset above 15 shortens the video by itself.
    EXPECT_FLOAT_EQ(wideBottom.videoContainer.height(), 700 - (40 + 75));
}

TEST(LiveViewOverlayStateTest, OverlappingWritesKeepTheOverlayUntilTheLastCompletes) {
    LiveViewOverlayState overlay;
    overlay.commandStarted(DeviceSettings::Rotation);
    EXPECT_TRUE(overlay.isShown());
    EXPECT_TRUE(overlay.isIndicatorRunning());
    EXPECT_EQ(overlay.backgroundAlpha(), LiveViewOverlayState::kBusyAlpha);
    overlay.commandStarted(DeviceSettings::Mirror);
    overlay.commandCompleted(DeviceSettings::Rotation);
    EXPECT_TRUE(overlay.isShown());
    overlay.commandCompleted(DeviceSettings::Mirror);
    EXPECT_FALSE(overlay.isShown());
    EXPECT_FALSE(overlay.isIndicatorRunning());
    // A surplus completion leaves the count at zero: the next write shows the overlay again.
    overlay.commandCompleted(DeviceSettings::Orientation);
    EXPECT_EQ(overlay.busyCount(), 0);
    overlay.commandStarted(DeviceSettings::Orientation);
    EXPECT_TRUE(overlay.isShown());
}

TEST(LiveViewOverlayStateTest, VariantAndSceneModeWritesNeverRaiseTheOverlay) {
    LiveViewOverlayState overlay;
    for (uint32_t code : {uint32_t(DeviceSettings::Variant), uint32_t(DeviceSettings::SceneMode)}) {
        overlay.commandStarted(code);
        EXPECT_FALSE(overlay.isShown());
        EXPECT_EQ(overlay.busyCount(), 0);
    }
    // Nor do their completions lower the count of another write.
    overlay.commandStarted(DeviceSettings::SensorMode);
    overlay.commandCompleted(DeviceSettings::Variant);
    EXPECT_TRUE(overlay.isShown());
    EXPECT_EQ(overlay.busyCount(), 1);
}

TEST(LiveViewOverlayStateTest, RestartCoverStaysOpaqueUntilTheCameraIsReady) {
    LiveViewOverlayState overlay;
    overlay.commandStarted(DeviceSettings::Rotation);
    overlay.enterReboot();
    EXPECT_TRUE(overlay.isRebootNoticeShown());
    EXPECT_EQ(overlay.backgroundAlpha(), LiveViewOverlayState::kRebootAlpha);
    // The write that was running completes while the camera restarts: the cover stays.
    overlay.commandCompleted(DeviceSettings::Rotation);
    EXPECT_TRUE(overlay.isShown());
    EXPECT_TRUE(overlay.isIndicatorRunning());
    overlay.deviceReady();
    EXPECT_FALSE(overlay.isShown());
    EXPECT_FALSE(overlay.isRebootNoticeShown());
    EXPECT_EQ(overlay.backgroundAlpha(), LiveViewOverlayState::kBusyAlpha);
    // A write cut off by the restart does not hold the next one's overlay.
    LiveViewOverlayState cut;
    cut.commandStarted(DeviceSettings::Mirror);
    cut.enterReboot();
    cut.deviceReady();
    cut.commandStarted(DeviceSettings::Mirror);
    cut.commandCompleted(DeviceSettings::Mirror);
    EXPECT_FALSE(cut.isShown());
}

TEST(LiveViewStreamChoiceTest, UserSettingGivesTheFirstKind) {
    for (const auto& [setting, kind] :
         {std::pair{1, LiveViewStreamChoice::Jpeg}, std::pair{0, LiveViewStreamChoice::Video},
          std::pair{2, LiveViewStreamChoice::Video}}) {
        const LiveViewStreamChoice choice{setting};
        EXPECT_EQ(choice.current(), kind);
        EXPECT_EQ(choice.selected(), kind);
    }
    EXPECT_EQ(LiveViewStreamChoice::selectionKind(LiveViewStreamChoice::Video), 2u);
    EXPECT_EQ(LiveViewStreamChoice::selectionKind(LiveViewStreamChoice::Jpeg), 1u);
}

TEST(LiveViewStreamChoiceTest, OfferedStreamsFillTheChooser) {
    using C = LiveViewStreamChoice;
    struct Case {
        uint32_t kind, flags;
        std::vector<C::Kind> offered;
    };
    const std::vector<C::Kind> untouched{C::Jpeg, C::Jpeg};
    for (const Case& c : {Case{9, 3, {C::Video, C::Jpeg}}, Case{19, 2, {C::Video}}, Case{9, 1, {C::Jpeg}},
                          Case{9, 0, untouched}, Case{5, 3, untouched}}) {
        SCOPED_TRACE(testing::Message() << c.kind << " / " << c.flags);
        C choice{0};
        std::vector<C::Kind> offered = untouched;
        EXPECT_FALSE(choice.onStatus(video::makeStatus(c.kind, c.flags), &offered));
        EXPECT_EQ(offered, c.offered);
    }
}

TEST(LiveViewStreamChoiceTest, UnsupportedVideoFallsBackToJpegOnceAndKeepsTheChoice) {
    using C = LiveViewStreamChoice;
    for (uint32_t status : {C::kStatusResolutionUnsupported, C::kStatusCodecUnsupported}) {
        C choice{0};
        EXPECT_TRUE(choice.onStatus(video::makeStatus(status), nullptr));
        EXPECT_EQ(choice.current(), C::Jpeg);
        EXPECT_EQ(choice.selected(), C::Video);
        // Already on JPEG: nothing more to switch.
        EXPECT_FALSE(choice.onStatus(video::makeStatus(status), nullptr));
        // The next video starts with the user's choice again.
        choice.videoStarted();
        EXPECT_EQ(choice.current(), C::Video);
    }
}

TEST(LiveViewStreamChoiceTest, ChoosingSwitchesOnlyWhenTheKindDiffers) {
    using C = LiveViewStreamChoice;
    C choice{0};
    EXPECT_FALSE(choice.choose(C::Video));
    EXPECT_TRUE(choice.choose(C::Jpeg));
    EXPECT_EQ(choice.current(), C::Jpeg);
    EXPECT_EQ(choice.selected(), C::Jpeg);
    // After a fallback the user picks video again: the stream switches back.
    C fallen{0};
    fallen.onStatus(video::makeStatus(C::kStatusCodecUnsupported), nullptr);
    EXPECT_TRUE(fallen.choose(C::Video));
    EXPECT_EQ(fallen.current(), C::Video);
}

} // namespace
