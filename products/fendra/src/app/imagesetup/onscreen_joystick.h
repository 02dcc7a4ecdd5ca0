#pragma once
// The pan-tilt-zoom control of the alignment tab: a round pad with a draggable knob for continuous pan and
// tilt and four step zones on its rim, and beside it a vertical zoom bar with a draggable knob and a step
// zone at each end. It reports deflections (-1..1, x right, y down; zoom -1 at the top) and steps (1 left,
// 2 right, 3 up, 4 down, 5 zoom bar top, 6 bottom) and knows nothing of cameras. Releasing springs both knobs
// back and reports zero.
//
// Thread: main thread only.

#include "ui/event.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

class OnscreenJoystick : public ui::UIView {
public:
    static constexpr float kKnobRadius = 10;
    static constexpr float kTouchExtra = 10;
    static constexpr float kZoomBarWidth = 40;
    static constexpr float kRimWidth = 20;

    enum Area : int { None = 0, ZoomBar = 1, Pad = 3 };
    struct Hit {
        int region = None;
        int zone = 0;
        bool operator==(const Hit&) const = default;
    };

    OnscreenJoystick(math::vec2 position, UISize size);
    ~OnscreenJoystick() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const ui::UILayoutRecord& record) override;
    bool onEvent(const ui::UIEvent&) override { return false; }
    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerMove(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    bool onPointerHover(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    // Puts both knobs back to rest and reports (0, 0) and 0.
    void recenter();
    // Classifies a point in view coordinates (region 0) or drags the requested region; with apply the knob
    // moves and the callback runs.
    Hit hitTest(math::vec2 point, bool apply, int region, ui::UIPointerDevice device);

    int activeRegion() const { return activeRegion_; }
    const Hit& lastHit() const { return lastHit_; }
    const UIRect& padKnobRect() const { return padKnobRect_; }
    const UIRect& zoomKnobRect() const { return zoomKnobRect_; }

    utils::FixedFunction<void(float x, float y)> onPadMoved;
    utils::FixedFunction<void(float v)> onZoomMoved;
    utils::FixedFunction<void(int zone)> onStep;

private:
    float padLeft() const;

    int activeRegion_ = None;
    Hit lastHit_;
    UIRect padKnobRect_;
    UIRect zoomKnobRect_;
};
