#pragma once
// Where the live view places its video and its tab strip for a root size: a narrow column (video above the
// strip, tall, medium or short) below 820 pixels of width, else a wide arrangement (video on the left, the
// strip and the tabs' content on the right).
//
// Thread: any (a pure computation).

#include "ui/graphics_types.h"
#include "ui/ui_insets.h"
#include "ui/ui_rect.h"

struct LiveViewLayout {
    enum class Kind { NarrowTall, NarrowMedium, NarrowShort, Wide };

    static constexpr float kNarrowBelow = 820;
    static constexpr float kTabStripHeight = 44;

    Kind kind = Kind::Wide;
    UIRect videoContainer{};
    UIRect tabStrip{};
    UIInsets contentInsets{};
    float tabWidths[3] = {};

    // `barHeight` is the navigation bar's, `bottomInset` the root's, `scale` the window's pixel scale.
    static LiveViewLayout compute(UISize root, float barHeight, float bottomInset, float scale);
};
