#pragma once
// The alignment grid over the live video: three vertical and three horizontal guide lines at the quarters
// of the view, 2 pixels wide in `color` (the view's alpha is set apart).
//
// Thread: main thread only.

#include "ui/view.h"

class GridView : public ui::UIView {
public:
    GridView(math::vec2 position, UISize size) : UIView(position, size) {}

    void onDraw(UIDrawContext& context) override;

    UIColor color{1, 1, 1, 1};
};

// The item of the grid menu that shows a colour: `colour` inset by a border of 8 above and below and 20 on
// the right, outlined in grey. The view's own background stays clear, so that the menu's title above the
// item shows through the border.
class GridColorSwatch : public ui::UIView {
public:
    GridColorSwatch(math::vec2 position, UISize size) : UIView(position, size) {}

    void onDraw(UIDrawContext& context) override;
    void setColour(const UIColor& colour);
    const UIColor& colour() const { return colour_; }

private:
    UIColor colour_{1, 1, 1, 1};
};
