#include "ui/popover_options.h"

#include "ui/style.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

bool popoverRectIsZero(const UIRect& r) {
    return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

// Moves `value` down in steps of 1 while value + extent exceeds limit.
float popoverShiftBack(float value, float extent, float limit) {
    if (value + extent > limit) {
        value -= std::ceil(value + extent - limit);
    }
    return value;
}

struct PopoverPlacementInput {
    float SW, SH, RW, RH, O;
    float AT, AL, AB, AR;
    float cx() const { return AL + (AR - AL) / 2 - SW / 2; }
    float cy() const { return AT + (AB - AT) / 2 - SH / 2; }
};

void popoverWrite(UIPopoverOptions& o, int arrow, math::vec2 position, UISize size, math::vec2 contentOffset,
                  math::vec2 arrowOffset) {
    o.arrow = arrow;
    o.position = position;
    o.size = size;
    o.contentOffset = contentOffset;
    o.arrowOffset = arrowOffset;
}

// A candidate with a reduced size replaces the best one when it keeps more of the content's larger side.
void popoverOfferPartial(const UIPopoverOptions& candidate, UIPopoverOptions& best, float SW, float SH) {
    bool better = false;
    if (SH < SW) {
        better = candidate.size.width > best.size.width;
    } else if (SH > SW) {
        better = candidate.size.height > best.size.height;
    } else {
        better = candidate.size.width * candidate.size.height > best.size.width * best.size.height;
    }
    if (better) {
        best = candidate;
    }
}

// One side: answers true on a complete fit; a partial candidate is written and offered instead.
bool popoverTrySide(int side, const PopoverPlacementInput& in, UIPopoverOptions& o, UIPopoverOptions& best) {
    const float cx = in.cx();
    const float cy = in.cy();
    const UISize full{in.SW, in.SH};
    switch (side) {
    case Arrow::Up: {
        const float y = in.AB - in.O;
        if (in.SH + y + 10 < in.RH - 20) {
            const float x = std::max(popoverShiftBack(cx, in.SW, in.RW - 5), 5.0f);
            popoverWrite(o, Arrow::Up, {x, y}, full, {0, 10}, {x - cx, o.arrowOffset.y});
            best = o;
            return true;
        }
        if (in.SH <= in.RH - 20 - y) {
            const float x = std::max(cx, 5.0f);
            popoverWrite(o, Arrow::Up, {x, y}, {in.SW, in.RH - 30 - y}, {0, 10}, {x - cx, o.arrowOffset.y});
            popoverOfferPartial(o, best, in.SW, in.SH);
        }
        return false;
    }
    case Arrow::Down: {
        const float y = in.AT - in.SH - 10 + in.O;
        if (y > 20) {
            const float x = std::max(popoverShiftBack(cx, in.SW, in.RW - 5), 5.0f);
            popoverWrite(o, Arrow::Down, {x, y}, full, {0, 0}, {x - cx, o.arrowOffset.y});
            best = o;
            return true;
        }
        if (y > 0) {
            const float x = std::max(cx, 5.0f);
            popoverWrite(o, Arrow::Down, {x, 20}, {in.SW, in.SH + y - 20}, {0, 0}, {x - cx, o.arrowOffset.y});
            popoverOfferPartial(o, best, in.SW, in.SH);
        }
        return false;
    }
    case Arrow::Left:
    case Arrow::Right: {
        const bool left = side == Arrow::Left;
        const float x = left ? in.AR - in.O : in.AL - in.SW - 10 + in.O;
        const bool room = left ? in.SW + x + 10 < in.RW - 5 : x > 5;
        if (!room) {
            return false;
        }
        const float y = popoverShiftBack(std::max(cy, 20.0f), in.SH, in.RH - 20);
        const math::vec2 offset{left ? 10.0f : 0.0f, 0};
        if (y >= 20) {
            popoverWrite(o, side, {x, y}, full, offset, {o.arrowOffset.x, y - cy});
            best = o;
            return true;
        }
        if (in.SH <= in.RH - 40) {
            const float span = in.RH - 40;
            const float arrowY = left ? ((y - cy) / span) * in.SH : 20 - (cy / span) * in.SH;
            popoverWrite(o, side, {x, 20}, {in.SW, span}, offset, {o.arrowOffset.x, arrowY});
            popoverOfferPartial(o, best, in.SW, in.SH);
        }
        return false;
    }
    default:
        return false;
    }
}

bool popoverPlaceAnchored(UIPopoverOptions& o, UIPopoverOptions& best, const PopoverPlacementInput& in,
                          const UIPopoverPlacementRoot& root) {
    const float X = in.AL + (in.AR - in.AL) / 2 - (root.position.x + root.size.width / 2);
    const float Y = in.AT + (in.AB - in.AT) / 2 - (root.position.y + root.size.height / 2);
    best.size = {0, 0};
    static constexpr int kUpperLeft[4] = {Arrow::Up, Arrow::Left, Arrow::Down, Arrow::Right};
    static constexpr int kUpperRight[4] = {Arrow::Up, Arrow::Right, Arrow::Down, Arrow::Left};
    static constexpr int kLowerLeft[4] = {Arrow::Down, Arrow::Left, Arrow::Up, Arrow::Right};
    static constexpr int kLowerRight[4] = {Arrow::Down, Arrow::Right, Arrow::Up, Arrow::Left};
    const int* order = Y < 0 ? (X < 0 ? kUpperLeft : kUpperRight) : (X < 0 ? kLowerLeft : kLowerRight);
    for (int i = 0; i < 4; ++i) {
        if ((o.permittedArrows & order[i]) != 0 && popoverTrySide(order[i], in, o, best)) {
            return true;
        }
    }
    if (best.size.width != 0 || best.size.height != 0) {
        o = best;
        return true;
    }
    return false;
}

void popoverPlaceUnanchored(UIPopoverOptions& o, const UIPopoverPlacementRoot& root, bool fits) {
    const float SW = o.contentSize.width;
    const float SH = o.contentSize.height;
    const float RW = root.size.width;
    const float RH = root.size.height;
    if (o.layoutMode == 1 && RW < 480) {
        o.position = {0, 0};
        o.size = {RW, RH};
    } else if (o.layoutMode == 1) {
        const float T = std::max(20.0f, root.padding.top);
        const float B = std::max(20.0f, root.padding.bottom);
        const float w = std::min(SW, RW - 10);
        const float H = RH - T - B;
        const float h = std::min(SH, H);
        o.position = {std::max(5.0f, (RW - w) / 2), (H - h) / 2 + T};
        o.size = {w, h};
    } else if (fits) {
        o.size = {SW, SH};
        o.position = {(RW - SW) / 2, (RH - SH) / 2};
    } else {
        const float w = std::min({SW, RW - 10, 1024.0f});
        const float h = std::min({SH, RH - 40, 768.0f});
        o.position = {(RW - w) / 2, std::max(20.0f, (RH - h) / 2)};
        o.size = {w, h};
    }
    o.contentOffset = {0, 0};
}

UISize popoverBaseSizeOf(const UIPopoverOptions& o) {
    if (o.arrow == Arrow::Left || o.arrow == Arrow::Right) {
        return {o.size.width + 10, o.size.height};
    }
    if (o.arrow == Arrow::Up || o.arrow == Arrow::Down) {
        return {o.size.width, o.size.height + 10};
    }
    return o.size;
}

// Keeps the base rectangle inside the root: smaller first, then moved; the arrow keeps pointing where it did.
void popoverKeepInside(UIPopoverOptions& o, const UIPopoverPlacementRoot& root) {
    const float RW = std::max(root.size.width, 0.0f);
    const float RH = std::max(root.size.height, 0.0f);
    UISize base = popoverBaseSizeOf(o);
    if (base.width > RW) {
        o.size.width = std::max(0.0f, o.size.width - (base.width - RW));
    }
    if (base.height > RH) {
        o.size.height = std::max(0.0f, o.size.height - (base.height - RH));
    }
    base = popoverBaseSizeOf(o);
    const float x = std::clamp(o.position.x, 0.0f, std::max(0.0f, RW - base.width));
    const float y = std::clamp(o.position.y, 0.0f, std::max(0.0f, RH - base.height));
    o.arrowOffset.x += x - o.position.x;
    o.arrowOffset.y += y - o.position.y;
    o.position = {x, y};
    o.baseSize = base;
}

} // namespace

UIPopoverOptions::UIPopoverOptions() : backgroundColor(UIStyle::getColor(4)) {}

bool placePopover(UIPopoverOptions& o, UIPopoverOptions& best, const UIPopoverPlacementRoot& root) {
    const float RW = root.size.width;
    const float RH = root.size.height;
    const float SW = o.contentSize.width;
    const float SH = o.contentSize.height;
    const bool hasFrame = !popoverRectIsZero(o.frame);
    o.arrow = -1;
    o.arrowOffset = {0, 0};
    if (hasFrame) {
        o.position = {o.frame.left, o.frame.top + root.padding.top};
        o.contentOffset = {0, 0};
        o.size = {o.frame.right - o.frame.left, o.frame.bottom - o.frame.top};
    }
    bool fits = true;
    if (RW < SW + 10 || RH < SH + 40) {
        fits = false;
        o.appearAnimation = 2;
        o.anchorRect = UIRect{0, 0, 0, 0};
    }
    bool anchored = false;
    if (fits && !popoverRectIsZero(o.anchorRect) && o.permittedArrows != Arrow::None) {
        // An anchor outside the root points at the nearest place on the root's edge.
        UIRect a = o.anchorRect;
        a.left = std::clamp(a.left, 0.0f, RW);
        a.right = std::clamp(a.right, a.left, RW);
        a.top = std::clamp(a.top, 0.0f, RH);
        a.bottom = std::clamp(a.bottom, a.top, RH);
        const PopoverPlacementInput in{SW, SH, RW, RH, o.arrowOverlap, a.top, a.left, a.bottom, a.right};
        anchored = popoverPlaceAnchored(o, best, in, root);
        fits = anchored;
        if (!anchored) {
            o.arrow = -1;
            o.arrowOffset = {0, 0};
        }
    }
    if (o.arrow == -1 && !hasFrame) {
        popoverPlaceUnanchored(o, root, fits);
    }
    popoverKeepInside(o, root);
    return fits;
}

} // namespace ui
