#include "timeline/recording_canvas.h"
#include "ui/timeline/selection_item.h"
#include "ui/timeline/time_scale_item.h"
#include "ui/timeline/timeline_model.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ui {
namespace {

constexpr uint64_t kScaleMinute = 60 * 90000;
// A whole hour, so that the major ticks fall on round times.
constexpr Time64 kScaleOrigin = 90000ULL * 3600 * 24 * 7000;

TEST(TimeScaleTest, LevelFollowsTheSpan) {
    struct Case {
        uint64_t span;
        int minimumSteps;
        int level;
    };
    const Case cases[] = {
        {60 * kScaleMinute, 2, 10}, // 10 minutes: 6 steps
        {60 * kScaleMinute, 5, 10},
        {20 * kScaleMinute, 5, 12}, // 5 minutes would show only 4 steps
        {3 * 90000, 2, 16},         // 1 s: 3 steps
    };
    for (const Case& c : cases) {
        UITime64Timeline scale;
        scale.setMinimumSteps(c.minimumSteps);
        EXPECT_EQ(scale.chooseLevel(c.span), c.level) << c.span << " " << c.minimumSteps;
    }
    // Zooming in searches finer levels from the current one; zooming out coarser ones.
    UITime64Timeline scale;
    scale.setMinimumSteps(2);
    EXPECT_EQ(scale.chooseLevel(60 * kScaleMinute), 10);
    EXPECT_EQ(scale.chooseLevel(3 * kScaleMinute), 12);
    EXPECT_EQ(scale.chooseLevel(3 * kScaleMinute), 12);
    EXPECT_EQ(scale.chooseLevel(48 * 60 * kScaleMinute), 7);
}

struct ScaleFixture {
    UITimelineModel model{kScaleOrigin + 30 * kScaleMinute, 60};
    test::RecordingTimelineCanvas canvas;
    UITime64Timeline scale;
    explicit ScaleFixture(float width) {
        model.setFollowPlayhead(false);
        model.attachCanvas(&canvas);
        model.setViewSize(width, 100);
        model.addItem(&scale, 0, 999);
        scale.setMinimumSteps(2);
        model.setVisibleRange(kScaleOrigin, kScaleOrigin + 60 * kScaleMinute, true);
    }
    ~ScaleFixture() { model.removeAllItems(); }
    // Times of the labelled major ticks of the last frame (each has two labels).
    std::set<Time64> labelled() const {
        std::set<Time64> times;
        for (const std::string& call : canvas.only("text")) {
            std::istringstream in(call);
            std::vector<std::string> fields;
            std::string word;
            while (in >> word) {
                fields.push_back(word);
            }
            // label words, position, dx, y, anchor, @colour
            times.insert(std::stoull(fields[fields.size() - 5]));
        }
        return times;
    }
};

TEST(TimeScaleTest, TicksAndLabelThinning) {
    {
        // 133 pixels per 10-minute step: every major tick is labelled.
        ScaleFixture f(800);
        f.model.updateFrame(1, true);
        EXPECT_EQ(f.scale.currentLevel(), 10);
        EXPECT_EQ(f.canvas.only("tick").size(), 5u + 54)
            << "the major ticks after the start and every minute";
        EXPECT_EQ(f.labelled().size(), 5u);
    }
    {
        // 50 pixels per step: only even multiples of the step carry labels.
        ScaleFixture f(300);
        f.model.updateFrame(1, true);
        const std::set<Time64> times = f.labelled();
        EXPECT_EQ(times.size(), 2u);
        for (Time64 t : times) {
            EXPECT_EQ(t / (10 * kScaleMinute) % 2, 0u) << t;
        }
    }
}

// Each labelled tick has its date right-aligned on the left of the tick and its time left-aligned on the
// right; in a horizontal scale of either style the two keep apart instead of touching or overlapping.
TEST(TimeScaleTest, TheDateAndTheTimeOfATickKeepApart) {
    for (const int style : {0, 1}) {
        SCOPED_TRACE(style);
        ScaleFixture f(800);
        f.scale.setStyle(style);
        f.model.updateFrame(1, true);
        const std::vector<std::string> labels = f.canvas.only("text");
        ASSERT_FALSE(labels.empty());
        for (const std::string& call : labels) {
            std::istringstream in(call);
            std::vector<std::string> fields;
            std::string word;
            while (in >> word) {
                fields.push_back(word);
            }
            const float dx = std::stof(fields[fields.size() - 4]);
            const int anchor = std::stoi(fields[fields.size() - 2]);
            if (anchor == 15) {
                EXPECT_LE(dx, -3.0f) << call;
            } else {
                EXPECT_EQ(anchor, 13) << call;
                EXPECT_GE(dx, 3.0f) << call;
            }
        }
    }
}

TEST(TimeScaleTest, LevelChangeFadesOut) {
    ScaleFixture f(800);
    f.model.updateFrame(1, true);
    EXPECT_FALSE(f.scale.isAnimating());
    f.model.setVisibleRange(kScaleOrigin, kScaleOrigin + 10 * kScaleMinute, true);
    f.model.updateFrame(1, true);
    EXPECT_NE(f.scale.currentLevel(), 10);
    EXPECT_TRUE(f.scale.isAnimating());
    int frames = 1;
    while (f.scale.isAnimating() && frames < 50) {
        f.model.updateFrame(1, true);
        ++frames;
    }
    EXPECT_EQ(frames, 9);
}

TEST(TimelineSelectionTest, PressDragAndRelease) {
    UITimelineModel model(kScaleOrigin + 30 * kScaleMinute, 60);
    model.setFollowPlayhead(false);
    test::RecordingTimelineCanvas canvas;
    model.attachCanvas(&canvas);
    UISelectionTimeline selection;
    model.addItem(&selection, 0, 1000);
    EXPECT_EQ(selection.bandHeight(), 56);
    const Time64 t = model.visibleStart() + 10 * kScaleMinute;
    const uint32_t selecting = kTimelinePointerSelecting;

    // A press starts a selection at t with the end handle active.
    selection.handlePointer(t, 10, selecting | kTimelinePointerPress, false);
    EXPECT_EQ(selection.selectionStart(false), t);
    EXPECT_EQ(selection.selectionEnd(false), t);
    EXPECT_EQ(selection.dragState(), 2);
    // Released after moving less than 18 pixels (a 10-second band is about 2 pixels): dropped.
    selection.handlePointer(t + 10 * 90000, 10, selecting | kTimelinePointerMove, false);
    canvas.drawItem(0, 1, &selection);
    EXPECT_FALSE(selection.valid());
    selection.handlePointer(t + 10 * 90000, 10, selecting | kTimelinePointerRelease, false);
    EXPECT_EQ(selection.selectionEnd(false), 0u);

    // A wide one survives, and grabbing it exactly between its handles takes the end handle.
    selection.handlePointer(t, 10, selecting | kTimelinePointerPress, false);
    selection.handlePointer(t + 20 * kScaleMinute, 10, selecting | kTimelinePointerMove, false);
    canvas.drawItem(0, 1, &selection);
    EXPECT_TRUE(selection.valid());
    selection.handlePointer(t + 20 * kScaleMinute, 10, selecting | kTimelinePointerRelease, false);
    EXPECT_EQ(selection.selectionEnd(true), t + 20 * kScaleMinute);
    selection.handlePointer(t + 10 * kScaleMinute, 10, selecting | kTimelinePointerMove, false);
    EXPECT_EQ(selection.dragState(), 2);
    Time64 dragged = 0;
    EXPECT_TRUE(selection.hasSelection(&dragged));
    EXPECT_EQ(dragged, t + 10 * kScaleMinute);

    // Without the selection gesture the item ignores input and resets its drag state.
    selection.handlePointer(t, 10, kTimelinePointerMove, false);
    EXPECT_EQ(selection.dragState(), 0);
    EXPECT_EQ(selection.selectionEnd(false), t + 10 * kScaleMinute);

    // Band and handle lines in pixels.
    canvas.calls.clear();
    canvas.drawItem(0, 1, &selection);
    const auto rects = canvas.only("rect");
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], "rect 133 266 0 56 filled @FF009AED px");
    model.removeAllItems();
}

} // namespace
} // namespace ui
