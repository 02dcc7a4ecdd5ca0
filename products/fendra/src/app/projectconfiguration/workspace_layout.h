#pragma once

#include "ui/graphics_types.h"
#include "ui/ui_insets.h"

#include <array>
#include <cstdint>

// The responsive arrangement of the project workspace, computed from the window size and the workspace's
// state alone so that every breakpoint can be checked without a window: the device list, the configuration
// and the preview panel side by side on wide windows; on narrow ones a single pane chosen with three pane
// buttons in a strip at the bottom, the others parked outside the window beside it.
//
// Breakpoints: below 721 narrow (with a floating preview from 401 on), 721 medium (the preview floats over
// the configuration), 1042 wide, 1261 very wide (the side column grows with half of the extra width up to
// 346).

namespace workspace {

enum HiddenView : std::uint32_t {
    HV_DeviceList = 1,
    HV_Configuration = 2,
    HV_Preview = 4,
    HV_TabStrip = 8,
    HV_PreviewToggle = 16,
    HV_ListShadow = 32,
};

enum Pane : std::int32_t { P_DeviceList = 0, P_Configuration = 1, P_Preview = 2 };

inline constexpr float kNarrowLimit = 721;
inline constexpr float kWideLimit = 1042;
inline constexpr float kVeryWideLimit = 1261;
inline constexpr float kFloatingLimit = 401;
inline constexpr float kSideWidth = 320;
inline constexpr float kMaxSideWidth = 346;
inline constexpr float kPreviewWidth = 341;
inline constexpr float kClosedPreviewWidth = 21;
inline constexpr float kStripHeight = 60;
inline constexpr float kShadowWidth = 5;
inline constexpr float kMinConfigurationWidth = 360;

struct Frame {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

struct LayoutInput {
    UISize size;
    // The root view's padding; (0, 44, 0, 34) stands in while the view is not loaded.
    UIInsets padding{0, 44, 0, 34};
    // The bar height the window's metrics give (48 or 64) and the height the header bar takes for it.
    float barHeight = 64;
    float headerHeight = 64;
    // The width of the window's caption area at the top right (0 when it draws none).
    float captionWidth = 0;
    // Device pixels per point, for the pane buttons' edges.
    float scale = 1;
    bool previewOpen = false;
    std::int32_t pane = P_DeviceList;
    bool regularProject = true;
};

struct LayoutResult {
    Frame header;
    Frame navigationBar;
    Frame deviceList;
    Frame configuration;
    Frame preview;
    Frame tabStrip;
    Frame stripShadow;
    Frame listShadow;
    std::array<Frame, 3> paneButtons{};
    // The preview toggle's place inside the panel.
    math::vec2 togglePosition{0, 0};
    // Header bar components (1 back button, 8 bottom strip) and its title limit (-1 none).
    std::uint32_t headerComponents = 1;
    float maxTitleWidth = -1;
    // The companion panel's left and right content insets while the preview is open.
    float companionLeft = 42;
    float companionRight = 42;
    std::uint32_t hiddenViews = 0;
    bool previewFloating = false;
    bool narrow = false;
};

inline constexpr float kToggleHeight = 44;

LayoutResult computeLayout(const LayoutInput& input);

} // namespace workspace
