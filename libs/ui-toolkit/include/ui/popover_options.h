#pragma once

#include "math/types.h"
#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/ui_insets.h"
#include "ui/ui_rect.h"

#include <memory>

// How a popover is presented (inputs) and where the placement put it (results), and the placement itself:
// on an explicit frame, next to an anchor with an arrow on the side facing it, centred, or as a sheet.
//
// The placement works in the coordinates of the placement root (by default the view manager's overlay root
// view). Whatever the inputs, the popover's base rectangle ends up inside the root: an anchor outside the
// root points at the nearest place on its edge, and a root smaller than the popover shrinks the popover.
//
// Thread: main thread only (plain data and a pure function).

namespace ui {

// The side of the popover that carries the arrow, combined as a bit set in the permitted arrows.
struct Arrow {
    static constexpr int None = 1;
    static constexpr int Up = 2;     // below the anchor, arrow on the top edge
    static constexpr int Down = 4;   // above the anchor
    static constexpr int Left = 8;   // right of the anchor
    static constexpr int Right = 16; // left of the anchor
    static constexpr int All = Up | Down | Left | Right;
};

struct UIPopoverOptions {
    UIPopoverOptions();

    // ---- inputs
    UISize contentSize{0, 0}; // (0, 0): the content view's own size
    UIRect frame{0, 0, 0, 0}; // all 0: none
    UIColor backgroundColor;
    UIColor arrowColor{0, 0, 0, 0};
    float shadowInset = 0;
    float shadowRadius = 3; // 0: no shadow
    bool modal = false;
    bool dismissOnDeactivation = false;
    int permittedArrows = Arrow::All;
    UIRect anchorRect{0, 0, 0, 0};
    // Held weakly: an anchor view that goes away leaves the last anchor rectangle in place.
    std::weak_ptr<UIView> anchorView;
    float arrowOverlap = 5;
    std::weak_ptr<UIView> placementRoot; // empty: the view manager's overlay root view
    int presentationKind = 1;
    int appearAnimation = 0; // 0 fade, 1 slide in from above, 2 from below, other: none
    int layoutMode = 0;      // 1: sheet

    // ---- results
    math::vec2 position{0, 0};
    math::vec2 contentOffset{0, 0};
    UISize size{0, 0};
    int arrow = -1;
    math::vec2 arrowOffset{0, 0};
    UISize baseSize{0, 0};
};

// The options of the self-placing popover view (ui/popover_view.h) and of UIPopoverController_2.
struct UIPopoverViewOptions {
    int permittedArrows = Arrow::Down;
    UIColor fillColor{1, 1, 1, 1};
    bool wideMargins = true; // 4 px from the container's edges, else 2
    std::weak_ptr<UIView> anchorView;
    UIRect anchorRect{0, 0, 0, 0};
    int presentationKind = 0;
};

// The root a popover is placed in: its size and padding.
struct UIPopoverPlacementRoot {
    UISize size{0, 0};
    UIInsets padding{0, 0, 0, 0};
    math::vec2 position{0, 0};
};

// Computes the results of `options` for the root; `bestPartial` is the controller's record of the best
// placement that needed a reduced size. The anchor rectangle must already be in the root's coordinates (the
// controller converts an anchor view's frame before calling). Answers whether the popover could be placed
// where it was asked (false after a failed room check or when no side had room).
bool placePopover(UIPopoverOptions& options, UIPopoverOptions& bestPartial,
                  const UIPopoverPlacementRoot& root);

} // namespace ui
