#include "imagesetup/live_view_layout.h"

#include <algorithm>
#include <cmath>

namespace {

UIRect liveViewLayoutRect(float x, float y, float width, float height) {
    UIRect rect;
    rect.left = x;
    rect.top = y;
    rect.right = x + width;
    rect.bottom = y + height;
    return rect;
}

float liveViewLayoutSnap(float value, float scale) {
    return scale > 0 ? std::round(value * scale) / scale : std::round(value);
}

} // namespace

LiveViewLayout LiveViewLayout::compute(UISize root, float barHeight, float bottomInset, float scale) {
    LiveViewLayout out;
    const float w = root.width;
    const float h = root.height;
    float top = barHeight + 15;
    float stripWidth = 0;
    if (w < kNarrowBelow) {
        float videoHeight = 300;
        float margin = 15;
        out.kind = Kind::NarrowMedium;
        if (h > 900) {
            out.kind = Kind::NarrowTall;
            videoHeight = h - 600;
        } else if (h <= 540) {
            out.kind = Kind::NarrowShort;
            videoHeight = h + 26;
            margin = 0;
            top = 0;
        }
        stripWidth = w - 2 * margin;
        out.videoContainer = liveViewLayoutRect(margin, top, stripWidth, videoHeight);
        const float stripTop = top + videoHeight + margin;
        out.tabStrip = liveViewLayoutRect(margin, stripTop, stripWidth, kTabStripHeight);
        out.contentInsets = {margin, stripTop + kTabStripHeight, margin, bottomInset};
    } else {
        out.kind = Kind::Wide;
        const float column = w > 980 ? w - 500 : 480;
        out.videoContainer =
            liveViewLayoutRect(15, top, column - 30, h - (std::max(bottomInset, 15.0f) + top));
        stripWidth = w - column - 15;
        out.tabStrip = liveViewLayoutRect(column, top, stripWidth, kTabStripHeight);
        out.contentInsets = {column, top + kTabStripHeight, 15, bottomInset};
    }
    // The buttons share the strip: a third each on the pixel grid, the last one takes what is left.
    const float third = liveViewLayoutSnap(std::round(stripWidth / 3), scale);
    out.tabWidths[0] = third;
    out.tabWidths[1] = third;
    out.tabWidths[2] = stripWidth - 2 * third;
    return out;
}
