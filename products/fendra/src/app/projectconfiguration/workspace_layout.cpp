#include "projectconfiguration/workspace_layout.h"

#include <algorithm>
#include <cmath>

namespace workspace {

namespace {

float layoutRoundToPixels(float value, float scale) {
    return std::round(value * scale) / scale;
}

// Three buttons share the strip: each as wide as a third, the last one taking what is left.
void layoutPaneButtons(LayoutResult& out, float width, float scale) {
    const int count = static_cast<int>(out.paneButtons.size());
    const float buttonWidth = std::floor(width / static_cast<float>(count) + 0.5f);
    float x = 0;
    for (int i = 0; i < count; ++i) {
        const float right = i + 1 == count ? layoutRoundToPixels(width, scale) : x + buttonWidth;
        out.paneButtons[static_cast<std::size_t>(i)] = {x, 0, std::max(0.0f, right - x), kStripHeight};
        x = layoutRoundToPixels(x + buttonWidth, scale);
    }
}

void layoutNarrow(const LayoutInput& in, LayoutResult& out, float diff) {
    const float w = in.size.width;
    const float h = in.size.height;
    const float f = in.headerHeight;
    out.narrow = true;
    out.hiddenViews = HV_ListShadow;
    out.headerComponents = 9;
    out.header = {0, 0, w, f};
    out.navigationBar = {w, 0, 0, f};
    const float titleLimit = w - 80 - (in.regularProject ? 30.0f : 0.0f) - in.captionWidth;
    out.maxTitleWidth = std::max(0.0f, titleLimit);
    const float b = std::max(0.0f, h - f - kStripHeight - in.padding.bottom);
    // The panes that are not shown wait beside the window, in the order list, configuration, preview, so
    // that an animated change slides them in from the side they belong to.
    if (in.pane == P_DeviceList) {
        out.deviceList = {0, f, w, b};
        out.configuration = {w, f, std::max(0.0f, w - kClosedPreviewWidth), b};
        out.preview = {2 * w, f, kPreviewWidth, b};
        out.hiddenViews |= HV_Configuration | HV_Preview;
    } else if (in.pane == P_Configuration || w >= kFloatingLimit) {
        out.deviceList = {-w, f, w, b};
        if (w >= kFloatingLimit) {
            out.configuration = {0, f, w - kClosedPreviewWidth, b};
            out.previewFloating = true;
            out.preview = {diff, f, kPreviewWidth, b};
            out.hiddenViews |= HV_DeviceList;
        } else {
            out.configuration = {0, f, w, b};
            out.preview = {w, f, kPreviewWidth, b};
            out.hiddenViews |= HV_DeviceList | HV_Preview;
        }
    } else {
        // The preview fills the window; its tab lies outside the left edge.
        out.preview = {-kClosedPreviewWidth, f, w + kClosedPreviewWidth, b};
        out.configuration = {-w - kClosedPreviewWidth, f, w, b};
        out.deviceList = {-2 * w - kClosedPreviewWidth, f, w, b};
        out.hiddenViews |= HV_DeviceList | HV_Configuration | HV_PreviewToggle;
        if (in.previewOpen) {
            const float inset = std::max(16.0f, (w - 330) * 0.07042254f + 16);
            out.companionLeft = inset + kClosedPreviewWidth;
            out.companionRight = inset;
        }
    }
    layoutPaneButtons(out, w, in.scale);
    out.tabStrip = {0, h - kStripHeight - in.padding.bottom, w, in.padding.bottom + kStripHeight + 1};
    out.stripShadow = {0, h - kStripHeight - in.padding.bottom - kShadowWidth, w, kShadowWidth};
}

void layoutSideBySide(const LayoutInput& in, LayoutResult& out, float e, float diff) {
    const float w = in.size.width;
    const float h = in.size.height;
    const float f = in.headerHeight;
    const float b = std::max(0.0f, h - f);
    float side = kSideWidth;
    if (w >= kVeryWideLimit) {
        side = std::min((w - kVeryWideLimit) * 0.5f + kSideWidth, kMaxSideWidth);
    }
    out.headerComponents = 1;
    out.maxTitleWidth = -1;
    out.header = {0, 0, side, f};
    out.navigationBar = {side, 0, w - side, f};
    out.deviceList = {0, f, side, b};
    if (w < kWideLimit) {
        out.previewFloating = true;
        out.configuration = {side, f, std::max(kMinConfigurationWidth, diff - side), b};
        out.preview = {diff, f, kPreviewWidth, b};
    } else if (w < kVeryWideLimit) {
        out.configuration = {side, f, std::max(0.0f, w - side - e), b};
        out.preview = {diff, f, kPreviewWidth, b};
    } else {
        const float panel = in.previewOpen ? side + kClosedPreviewWidth : kClosedPreviewWidth;
        out.configuration = {side, f, std::max(0.0f, w - side - panel), b};
        out.preview = {w - panel, f, std::max(kPreviewWidth, panel), b};
    }
    layoutPaneButtons(out, w, in.scale);
    out.tabStrip = {0, h, w, in.padding.bottom + kStripHeight + 1};
    out.stripShadow = {0, h, w, kShadowWidth};
    out.hiddenViews = HV_TabStrip;
}

} // namespace

LayoutResult computeLayout(const LayoutInput& in) {
    LayoutResult out;
    const float e = in.previewOpen ? kPreviewWidth : kClosedPreviewWidth;
    const float diff = in.size.width - e;
    if (in.size.width < kNarrowLimit) {
        layoutNarrow(in, out, diff);
    } else {
        layoutSideBySide(in, out, e, diff);
    }
    out.togglePosition = {
        0, std::max(0.0f, (out.preview.height + in.headerHeight - kToggleHeight) * 0.5f - in.headerHeight)};
    out.listShadow = {out.deviceList.x + out.deviceList.width, 0, kShadowWidth, in.size.height};
    return out;
}

} // namespace workspace
