// The timeline view with recordings, alarms, a selected event showing its thumbnail card and a selected
// range, drawn headless in English and in the layout-test language, compared with goldens.

#include "support/view_golden_fixture.h"
#include "timeline/timeline_view.h"
#include "ui/event.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ui {
namespace {

constexpr uint64_t kGoldenMinute = 60 * 90000;
// 2026-03-02 10:00 UTC in 90 kHz ticks.
constexpr Time64 kGoldenOrigin = 90000ULL * 1772445600ULL;

// A camera's recordings and alarms, fixed, with a striped thumbnail for any event asked for.
class GoldenPlaybackData final : public IPlaybackDataProvider {
public:
    GoldenPlaybackData() {
        slices.insert(kGoldenOrigin - 50 * kGoldenMinute, kGoldenOrigin - 20 * kGoldenMinute);
        slices.insert(kGoldenOrigin - 12 * kGoldenMinute, kGoldenOrigin + 45 * kGoldenMinute);
        for (const int minute : {-40, -30, -28, -5, 10, 20}) {
            const UIEventNode* node =
                events.insert(kGoldenOrigin + static_cast<Time64>(minute) * kGoldenMinute,
                              kGoldenOrigin + static_cast<Time64>(minute + 2) * kGoldenMinute);
            if (minute == 10) {
                selected = node;
            }
        }
        picture.resize(kPictureWidth * kPictureHeight * 4);
        for (uint32_t y = 0; y < kPictureHeight; ++y) {
            for (uint32_t x = 0; x < kPictureWidth; ++x) {
                uint8_t* p = &picture[(y * kPictureWidth + x) * 4];
                const bool stripe = (x / 8 + y / 8) % 2 == 0;
                p[0] = stripe ? 200 : 60; // blue
                p[1] = static_cast<uint8_t>(y * 4);
                p[2] = stripe ? 40 : 180;
                p[3] = 255;
            }
        }
    }

    static constexpr uint32_t kPictureWidth = 64;
    static constexpr uint32_t kPictureHeight = 48;
    UIEventNodeList slices{100};
    UIEventNodeList events{100};
    const UIEventNode* selected = nullptr;
    std::vector<uint8_t> picture;
    std::vector<const UIEventNode*> requests;
    ThumbnailCallback callback = nullptr;
    void* context = nullptr;

    void deliverRequested() {
        const std::vector<const UIEventNode*> asked = std::move(requests);
        requests.clear();
        for (const UIEventNode* node : asked) {
            callback({node->start, static_cast<uint64_t>(node->gap), kPictureWidth, kPictureHeight,
                      kPictureWidth * 4, 0, picture.data()},
                     0, context);
        }
    }

    int registerThumbnailCallback(ThumbnailCallback cb, void* ctx) override {
        callback = cb;
        context = ctx;
        return 1;
    }
    void requestThumbnail(int, const UIEventNode* node, int32_t, uint32_t) override {
        requests.push_back(node);
    }
    void unregisterThumbnailCallback(int) override { callback = nullptr; }
    const UIEventNodeList* getEventNodes() override { return &events; }
    const UIEventNodeList* getRecordingSlices() override { return &slices; }
    void getTimeRange(TimeRange& out) override {
        out.firstSecond = static_cast<uint32_t>((kGoldenOrigin - 50 * kGoldenMinute) / 90000);
        out.lastSecond = static_cast<uint32_t>((kGoldenOrigin + 45 * kGoldenMinute) / 90000);
    }
    void providerDetached(int) override {}
    int openWindow() override { return 1; }
    void closeWindow(int) override {}
    void setVisibleWindow(int, uint32_t, uint32_t) override {}
    bool activateEvent(const UIEventNode*, UITimelineActivation&) override { return false; }
};

struct TimelineGoldenCase {
    const char* language;
    const char* golden;
    const char* zoomGolden;
    const char* verticalGolden;
    const char* stripGolden;
    const char* markerGolden;
    const char* draggedGolden;
};

class TimelineViewGoldensTest : public testing_support::WidgetViewGoldenTest,
                                public ::testing::WithParamInterface<TimelineGoldenCase> {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        savedZone_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
        WidgetViewGoldenTest::SetUp();
    }
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        chooseUiLanguage("en-US", false);
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // The thumbnails are bitmaps of the application's graphics context.
    bool loadsBitmaps() const override { return true; }

    // A golden of a view whose frames keep running: a frame time of 0 would let the canvas drop its labels,
    // so the pictured frame is one of a steady 60 Hz run in which every label was laid out.
    void expectRunningGolden(UIView& root, UISize size, const char* name) {
        testing_support::Pixels pixels;
        for (int frame = 0; frame < 30; ++frame) {
            pixels = renderViewTree(root, size, 1, {1, 1, 1, 1}, 0.016f);
        }
        testing_support::expectGolden(pixels, pixelExtent(size.width, 1), pixelExtent(size.height, 1), name);
    }

private:
    std::optional<std::string> savedZone_;
};

TEST_P(TimelineViewGoldensTest, RecordingsEventsThumbnailAndSelection) {
    const TimelineGoldenCase& c = GetParam();
    chooseUiLanguage(c.language, false);
    constexpr UISize kSize{800, 320};
    GoldenPlaybackData data;
    auto timeline = UITimelineView::create({0, 0}, kSize, &textContext());
    timeline->getEventVisualizer().addProvider(&data);
    UITimelineModel& model = timeline->getModel();
    model.setFollowPlayhead(false);
    timeline->setPlayheadTime(kGoldenOrigin, -1);
    timeline->showRange(kGoldenOrigin - 55 * kGoldenMinute, kGoldenOrigin + 55 * kGoldenMinute);
    timeline->setSelection(kGoldenOrigin - 15 * kGoldenMinute, kGoldenOrigin + 5 * kGoldenMinute, 0);
    // The first frame settles the range; then the event is selected, its card asks for its picture, which
    // arrives before the last.
    float clock = 0;
    renderViewTree(*timeline, kSize, 1, {1, 1, 1, 1}, clock);
    timeline->getEventVisualizer().eventsRow().setSelectedEvent(data.selected, 0);
    // Twelve frames, each picture asked for delivered before the next; returns how many were asked for.
    const auto drawFrames = [&] {
        int asked = 0;
        for (int frame = 0; frame < 12; ++frame) {
            clock += 0.5f;
            renderViewTree(*timeline, kSize, 1, {1, 1, 1, 1}, clock);
            asked += static_cast<int>(data.requests.size());
            data.deliverRequested();
        }
        return asked;
    };
    EXPECT_EQ(drawFrames(), 1);
    ASSERT_EQ(timeline->getEventVisualizer().thumbnailCache().usedSlots(), 1u);
    expectViewGolden(*timeline, kSize, 1, c.golden);

    // The graphics go (as when the window's drawing context is replaced): nothing made on them stays, and
    // the next frames make the same picture again, asking for the thumbnail anew.
    timeline->releaseSurfaceCache(true);
    EXPECT_EQ(timeline->renderer().bitmapRefs(), 0);
    EXPECT_EQ(timeline->renderer().layoutRefs(), 0);
    EXPECT_EQ(timeline->renderer().cachedLayouts(), 0u);
    EXPECT_EQ(timeline->getEventVisualizer().thumbnailCache().usedSlots(), 0u);
    EXPECT_EQ(drawFrames(), 1);
    expectViewGolden(*timeline, kSize, 1, c.golden);
    timeline->getEventVisualizer().removeAllProviders();
}

// The time axis down a narrow view with the rows from the right (layout kind 0), and the calibration's
// player strip: 40 pixels high, upside down with the scale along the bottom, in colour scheme 3.
TEST_P(TimelineViewGoldensTest, VerticalLayoutAndTheUpsideDownStrip) {
    const TimelineGoldenCase& c = GetParam();
    chooseUiLanguage(c.language, false);
    struct Layout {
        UISize size;
        int scheme;
        int kind;
        const char* golden;
    };
    const Layout layouts[] = {{{260, 560}, 0, 0, c.verticalGolden}, {{800, 40}, 3, 1, c.stripGolden}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.golden);
        GoldenPlaybackData data;
        auto timeline = UITimelineView::create({0, 0}, layout.size, &textContext());
        timeline->getEventVisualizer().addProvider(&data);
        timeline->setColorScheme(layout.scheme);
        timeline->setLayoutKind(layout.kind);
        timeline->getModel().setFollowPlayhead(false);
        timeline->setPlayheadTime(kGoldenOrigin, -1);
        timeline->showRange(kGoldenOrigin - 55 * kGoldenMinute, kGoldenOrigin + 55 * kGoldenMinute);
        timeline->setSelection(kGoldenOrigin - 15 * kGoldenMinute, kGoldenOrigin + 5 * kGoldenMinute, 0);
        for (int frame = 0; frame < 12; ++frame) {
            renderViewTree(*timeline, layout.size, 1, {1, 1, 1, 1}, 3.0f);
        }
        expectViewGolden(*timeline, layout.size, 1, layout.golden);
        timeline->getEventVisualizer().removeAllProviders();
    }
}

// A pointer held on the timeline brings the zoom buttons in; with "+" held it is drawn larger in the accent
// colour, "-" small and grey.
TEST_P(TimelineViewGoldensTest, ZoomButtonsShownWhileHeld) {
    const TimelineGoldenCase& c = GetParam();
    chooseUiLanguage(c.language, false);
    constexpr UISize kSize{800, 120};
    GoldenPlaybackData data;
    auto timeline = UITimelineView::create({0, 0}, kSize, &textContext());
    timeline->getEventVisualizer().addProvider(&data);
    timeline->getModel().setFollowPlayhead(false);
    timeline->setPlayheadTime(kGoldenOrigin, -1);
    timeline->showRange(kGoldenOrigin - 55 * kGoldenMinute, kGoldenOrigin + 55 * kGoldenMinute);
    for (int frame = 0; frame < 12; ++frame) {
        renderViewTree(*timeline, kSize, 1, {1, 1, 1, 1}, 3.0f); // the range settles
    }
    const auto pointer = [&](EventType type, UIPointerPhase phase, math::vec2 at) {
        UIPointerEntry entry{};
        entry.id = 1;
        entry.phase = phase;
        entry.x = entry.prevX = static_cast<int16_t>(at.x);
        entry.y = entry.prevY = static_cast<int16_t>(at.y);
        entry.clickCount = 1;
        entry.contactSize = 1;
        return UIEvent::makePointer(type, UIPointerDevice::Touch, &entry, 1);
    };
    // Held on the time scale, away from the playhead: the buttons come in.
    timeline->onPointerDown(pointer(UET_PointerDown, UIPointerPhase::Down, {200, 20}));
    for (int frame = 0; frame < 60 && timeline->zoomButtonVisibility() <= 1; ++frame) {
        renderViewTree(*timeline, kSize, 1, {1, 1, 1, 1}, 0.016f);
    }
    ASSERT_GT(timeline->zoomButtonVisibility(), 1);
    timeline->onPointerCancel(pointer(UET_PointerCancel, UIPointerPhase::Cancelled, {200, 20}));
    const UIRect& plus = timeline->zoomButton(1).rect;
    timeline->onPointerDown(pointer(UET_PointerDown, UIPointerPhase::Down,
                                    {(plus.left + plus.right) / 2, (plus.top + plus.bottom) / 2}));
    ASSERT_EQ(timeline->gesture(), UITimelineView::Gesture::ZoomingIn);
    expectViewGolden(*timeline, kSize, 1, c.zoomGolden);
    timeline->onPointerCancel(pointer(UET_PointerCancel, UIPointerPhase::Cancelled, {0, 0}));
    timeline->getEventVisualizer().removeAllProviders();
}

UIEvent goldenTouch(EventType type, UIPointerPhase phase, math::vec2 at, math::vec2 from) {
    UIPointerEntry entry{};
    entry.id = 1;
    entry.phase = phase;
    entry.x = static_cast<int16_t>(at.x);
    entry.y = static_cast<int16_t>(at.y);
    entry.prevX = static_cast<int16_t>(from.x);
    entry.prevY = static_cast<int16_t>(from.y);
    entry.clickCount = 1;
    entry.contactSize = 1;
    return UIEvent::makePointer(type, UIPointerDevice::Touch, &entry, 1);
}

// A playhead before the range shows its marker with the arrow at the left edge, while the end of the
// selection is dragged with its time in the label box above the band.
TEST_P(TimelineViewGoldensTest, MarkerOfAnEarlierPlayheadAndADraggedSelectionEdge) {
    const TimelineGoldenCase& c = GetParam();
    chooseUiLanguage(c.language, false);
    constexpr UISize kSize{800, 120};
    GoldenPlaybackData data;
    auto timeline = UITimelineView::create({0, 0}, kSize, &textContext());
    timeline->getEventVisualizer().addProvider(&data);
    timeline->getModel().setFollowPlayhead(false);
    timeline->setPlayheadTime(kGoldenOrigin - 70 * kGoldenMinute, -1);
    timeline->showRange(kGoldenOrigin - 55 * kGoldenMinute, kGoldenOrigin + 55 * kGoldenMinute);
    timeline->setSelection(kGoldenOrigin - 15 * kGoldenMinute, kGoldenOrigin + 5 * kGoldenMinute, 0);
    for (int frame = 0; frame < 12; ++frame) {
        renderViewTree(*timeline, kSize, 1, {1, 1, 1, 1}, 3.0f);
    }
    ASSERT_GT(timeline->renderer().playheadMarker().x1, 0) << "the marker shows";
    // The selection's end lies at 60 / 110 of the width.
    const float end = 800.0f * 60 / 110;
    timeline->onPointerDown(goldenTouch(UET_PointerDown, UIPointerPhase::Down, {end, 3}, {end, 3}));
    ASSERT_EQ(timeline->gesture(), UITimelineView::Gesture::Selecting);
    timeline->onPointerMove(
        goldenTouch(UET_PointerMove, UIPointerPhase::MovedInContact, {end + 2, 3}, {end, 3}));
    renderViewTree(*timeline, kSize, 1, {1, 1, 1, 1}, 0.016f);
    timeline->onPointerMove(
        goldenTouch(UET_PointerMove, UIPointerPhase::MovedInContact, {end + 60, 3}, {end + 2, 3}));
    expectRunningGolden(*timeline, kSize, c.markerGolden);
    timeline->onPointerCancel(goldenTouch(UET_PointerCancel, UIPointerPhase::Cancelled, {0, 0}, {0, 0}));
    timeline->getEventVisualizer().removeAllProviders();
}

// Down a narrow view the dragged playhead shows its time in a box across the rows.
TEST_P(TimelineViewGoldensTest, DraggedPlayheadShowsItsTimeDownTheView) {
    const TimelineGoldenCase& c = GetParam();
    chooseUiLanguage(c.language, false);
    constexpr UISize kSize{260, 560};
    GoldenPlaybackData data;
    auto timeline = UITimelineView::create({0, 0}, kSize, &textContext());
    timeline->getEventVisualizer().addProvider(&data);
    timeline->setLayoutKind(0);
    timeline->getModel().setFollowPlayhead(false);
    timeline->setPlayheadTime(kGoldenOrigin, -1);
    timeline->showRange(kGoldenOrigin - 55 * kGoldenMinute, kGoldenOrigin + 55 * kGoldenMinute);
    for (int frame = 0; frame < 12; ++frame) {
        renderViewTree(*timeline, kSize, 1, {1, 1, 1, 1}, 3.0f);
    }
    // The rows run in from the right; the playhead lies half-way down.
    timeline->onPointerDown(goldenTouch(UET_PointerDown, UIPointerPhase::Down, {257, 280}, {257, 280}));
    ASSERT_EQ(timeline->gesture(), UITimelineView::Gesture::DraggingPlayhead);
    expectRunningGolden(*timeline, kSize, c.draggedGolden);
    timeline->onPointerCancel(goldenTouch(UET_PointerCancel, UIPointerPhase::Cancelled, {0, 0}, {0, 0}));
    timeline->getEventVisualizer().removeAllProviders();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TimelineViewGoldensTest,
    ::testing::Values(TimelineGoldenCase{"en-US", "timeline_view_en", "timeline_zoom_buttons_en",
                                         "timeline_vertical_en", "timeline_strip_en", "timeline_marker_en",
                                         "timeline_dragged_playhead_en"},
                      TimelineGoldenCase{"xx-XX", "timeline_view_xx", "timeline_zoom_buttons_xx",
                                         "timeline_vertical_xx", "timeline_strip_xx", "timeline_marker_xx",
                                         "timeline_dragged_playhead_xx"}));

} // namespace
} // namespace ui
