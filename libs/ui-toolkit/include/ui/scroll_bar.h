#pragma once
// The bar along one edge of a scroll view: a thin line while hidden, a wider knob over a translucent track
// while shown. It draws and reacts only while its ratio (the visible fraction of the content) is below 1.
// A press on the knob drags the content; a press on the track pages by 95 % of the view on release.
//
// Thread: main thread only.

#include "ui/animatable.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

namespace ui {

// The one style of all scroll bars.
struct UIScrollBarStyle {
    float thinThickness;
    float fullThickness;
    uint32_t knobColorStyle;
    UIColor initialTrackColor;
};
const UIScrollBarStyle& scrollBarStyle();
// Installed once at start-up, before any scroll view exists; bars made earlier keep their look.
void setScrollBarStyle(const UIScrollBarStyle& style);

class UIScrollBar : public UIView {
public:
    enum Orientation : int32_t { Horizontal = 0, Vertical = 1 };

    UIScrollBar(math::vec2 position, UISize size, Orientation orientation);

    static std::shared_ptr<UIScrollBar> makeShared(const char* identifier, math::vec2 position, UISize size,
                                                   Orientation orientation);

    void onDraw(UIDrawContext& context) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;

    void setOwner(UIScrollView* owner) { owner_ = owner; }
    void setRatio(float ratio);
    float getRatio() const { return ratio_; }
    void setKnobOffset(float offset);
    const UIRect& getKnob() const { return knob_; }
    void setTrackColor(const UIColor& color);
    UIColor getTrackColor() const { return trackColor_.target(); }
    void setKnobColor(const UIColor& color) { knobColor_ = color; }
    // Sets the drawn thickness (animated inside an animation block); redraws when it changes.
    void setThickness(float thickness);
    float getThicknessTarget() const { return thickness_.target(); }
    bool isDraggingKnob() const { return dragging_; }
    Orientation getOrientation() const { return orientation_; }

private:
    bool reacts() const { return thickness_.target() > 0 && ratio_ < 1; }
    float barLength() const;
    math::vec2 localPointer(const UIEvent& event) const;

    bool dragging_ = false;
    math::vec2 grabOffset_{0, 0};
    Orientation orientation_;
    UIRect knob_;
    float ratio_ = 1;
    UIAnimatableFloat thickness_{1.0f};
    UIAnimatableColor trackColor_;
    UIColor knobColor_;
    UIScrollView* owner_ = nullptr;
};

} // namespace ui
