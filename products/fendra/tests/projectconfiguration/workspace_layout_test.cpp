// The workspace's arrangement at and around each breakpoint (401, 721, 1042, 1261), at the smallest
// heights, for every pane and both preview states.

#include "projectconfiguration/workspace_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using workspace::Frame;
using workspace::LayoutInput;
using workspace::LayoutResult;

constexpr float kLayoutHeight = 800;
constexpr float kLayoutHeader = 64;
constexpr float kLayoutBottomPad = 20;

LayoutInput layoutInput(float width, std::int32_t pane, bool open, float height = kLayoutHeight) {
    LayoutInput in;
    in.size = {width, height};
    in.padding = {0, 0, 0, kLayoutBottomPad};
    in.headerHeight = kLayoutHeader;
    in.pane = pane;
    in.previewOpen = open;
    return in;
}

struct LayoutCase {
    float width;
    std::int32_t pane;
    bool open;
    Frame deviceList;
    Frame configuration;
    Frame preview;
    std::uint32_t hidden;
    bool floating;
};

constexpr float kNarrowBody = kLayoutHeight - kLayoutHeader - 60 - kLayoutBottomPad;
constexpr float kWideBody = kLayoutHeight - kLayoutHeader;

TEST(WorkspaceLayout, EachBreakpointPlacesTheThreeAreas) {
    // clang-format off
    const LayoutCase cases[] = {
        // Below 401 the preview fills the window, its tab outside the left edge.
        {400, 2, true, {-821, 64, 400, kNarrowBody}, {-421, 64, 400, kNarrowBody}, {-21, 64, 421, kNarrowBody},
         51, false},
        {400, 1, false, {-400, 64, 400, kNarrowBody}, {0, 64, 400, kNarrowBody}, {400, 64, 341, kNarrowBody}, 37,
         false},
        // From 401 the preview floats over the configuration.
        {401, 2, true, {-401, 64, 401, kNarrowBody}, {0, 64, 380, kNarrowBody}, {60, 64, 341, kNarrowBody}, 33,
         true},
        {720, 0, false, {0, 64, 720, kNarrowBody}, {720, 64, 699, kNarrowBody}, {1440, 64, 341, kNarrowBody}, 38,
         false},
        {720, 1, false, {-720, 64, 720, kNarrowBody}, {0, 64, 699, kNarrowBody}, {699, 64, 341, kNarrowBody}, 33,
         true},
        // 721: medium, side by side with a floating preview.
        {721, 0, false, {0, 64, 320, kWideBody}, {320, 64, 380, kWideBody}, {700, 64, 341, kWideBody}, 8, true},
        {721, 1, true, {0, 64, 320, kWideBody}, {320, 64, 360, kWideBody}, {380, 64, 341, kWideBody}, 8, true},
        {1041, 1, true, {0, 64, 320, kWideBody}, {320, 64, 380, kWideBody}, {700, 64, 341, kWideBody}, 8, true},
        // 1042: wide, the configuration makes room for the preview.
        {1042, 1, false, {0, 64, 320, kWideBody}, {320, 64, 701, kWideBody}, {1021, 64, 341, kWideBody}, 8, false},
        {1260, 1, true, {0, 64, 320, kWideBody}, {320, 64, 599, kWideBody}, {919, 64, 341, kWideBody}, 8, false},
        // 1261: the side column grows by half the extra width, up to 346; the open panel is the side + 21.
        {1261, 1, false, {0, 64, 320, kWideBody}, {320, 64, 920, kWideBody}, {1240, 64, 341, kWideBody}, 8, false},
        {1313, 1, true, {0, 64, 346, kWideBody}, {346, 64, 600, kWideBody}, {946, 64, 367, kWideBody}, 8, false},
        {1600, 1, true, {0, 64, 346, kWideBody}, {346, 64, 887, kWideBody}, {1233, 64, 367, kWideBody}, 8, false},
    };
    // clang-format on
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " pane " + std::to_string(c.pane) +
                     (c.open ? " open" : " closed"));
        const LayoutResult r = workspace::computeLayout(layoutInput(c.width, c.pane, c.open));
        EXPECT_EQ(r.deviceList, c.deviceList);
        EXPECT_EQ(r.configuration, c.configuration);
        EXPECT_EQ(r.preview, c.preview);
        EXPECT_EQ(r.hiddenViews, c.hidden);
        EXPECT_EQ(r.previewFloating, c.floating);
        EXPECT_EQ(r.narrow, c.width < 721);
    }
}

TEST(WorkspaceLayout, NarrowWindowsShareTheStripBetweenThePaneButtonsAndLimitTheTitle) {
    LayoutInput in = layoutInput(500, 0, false);
    in.captionWidth = 120;
    in.scale = 2;
    const LayoutResult r = workspace::computeLayout(in);
    EXPECT_EQ(r.paneButtons[0], (Frame{0, 0, 167, 60}));
    EXPECT_EQ(r.paneButtons[1], (Frame{167, 0, 167, 60}));
    EXPECT_EQ(r.paneButtons[2], (Frame{334, 0, 166, 60}));
    EXPECT_EQ(r.tabStrip, (Frame{0, kLayoutHeight - 60 - kLayoutBottomPad, 500, kLayoutBottomPad + 61}));
    EXPECT_EQ(r.stripShadow, (Frame{0, kLayoutHeight - 60 - kLayoutBottomPad - 5, 500, 5}));
    EXPECT_FLOAT_EQ(r.maxTitleWidth, 500 - 80 - 30 - 120);
    EXPECT_EQ(r.headerComponents, 9u);
    in.regularProject = false;
    EXPECT_FLOAT_EQ(workspace::computeLayout(in).maxTitleWidth, 500 - 80 - 120);
    // The full-width preview moves the companion's content in from the tab.
    const LayoutResult preview = workspace::computeLayout(layoutInput(390, 2, true));
    EXPECT_NEAR(preview.companionLeft, 16 + (390 - 330) * 0.07042254f + 21, 1e-3);
    EXPECT_NEAR(preview.companionRight, 16 + (390 - 330) * 0.07042254f, 1e-3);
    const LayoutResult wide = workspace::computeLayout(layoutInput(1100, 1, true));
    EXPECT_FLOAT_EQ(wide.companionLeft, 42);
    EXPECT_EQ(wide.headerComponents, 1u);
    EXPECT_FLOAT_EQ(wide.maxTitleWidth, -1);
}

// Every width from a phone-sized window up, every pane and both panel states, at the usual height and at
// heights too small for the bars: no size is negative, a shown list or configuration lies inside the
// window, the preview's tab stays reachable unless the panel fills the window, and the pane buttons cover
// the strip without gaps.
TEST(WorkspaceLayout, EveryWidthKeepsTheShownAreasInsideTheWindow) {
    for (const float height : {kLayoutHeight, 120.0f, 0.0f}) {
        for (float width = 320; width <= 1700; width += 1) {
            for (std::int32_t pane = 0; pane < 3; ++pane) {
                for (const bool open : {false, true}) {
                    const LayoutResult r = workspace::computeLayout(layoutInput(width, pane, open, height));
                    const std::string where = std::to_string(width) + "x" + std::to_string(height) +
                                              " pane " + std::to_string(pane) + (open ? " open" : "");
                    for (const Frame& f : {r.deviceList, r.configuration, r.preview, r.header,
                                           r.navigationBar, r.tabStrip, r.listShadow}) {
                        ASSERT_GE(f.width, 0) << where;
                        ASSERT_GE(f.height, 0) << where;
                    }
                    ASSERT_GE(r.togglePosition.y, 0) << where;
                    for (const auto& [frame, bit] :
                         {std::pair{r.deviceList, workspace::HV_DeviceList},
                          std::pair{r.configuration, workspace::HV_Configuration}}) {
                        if ((r.hiddenViews & bit) == 0) {
                            ASSERT_GE(frame.x, 0) << where;
                            ASSERT_LE(frame.x + frame.width, width + 0.01f) << where;
                        }
                    }
                    if ((r.hiddenViews & workspace::HV_Preview) == 0 &&
                        (r.hiddenViews & workspace::HV_PreviewToggle) == 0) {
                        ASSERT_GE(r.preview.x, 0) << where;
                        ASSERT_LE(r.preview.x, width - workspace::kClosedPreviewWidth) << where;
                    }
                    float right = 0;
                    for (const Frame& button : r.paneButtons) {
                        ASSERT_FLOAT_EQ(button.x, right) << where;
                        right = button.x + button.width;
                    }
                    ASSERT_FLOAT_EQ(right, width) << where;
                }
            }
        }
    }
}

} // namespace
