#pragma once
// Shows that work is in progress, in one of four styles: two sizes of a pair of coloured squares that split
// apart and merge again while cycling through eight colours, a row of dots that sweep across the view, and
// dots that run around an ellipse. It animates from the UI run loop, fades in when started and out when
// stopped, and hides itself when the fade-out ends.
//
// The run loop is given at construction (null: the window's, through the view manager); the indicator
// registers while it animates or fades and removes itself in its destructor.
//
// Thread: main thread only.

#include "ui/run_loop_item.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>

namespace ui {

class UIActivityIndicatorView : public UIView, public IUIRunLoopItem {
public:
    enum Style : int32_t { kLargeSquares = 0, kSmallSquares = 1, kSweepingDots = 2, kEllipseDots = 3 };
    static constexpr int kDotCount = 5;
    static constexpr int kColorPairCount = 8;
    // Seconds of a fade in or out.
    static constexpr float kFadeSeconds = 0.4f;

    UIActivityIndicatorView(math::vec2 position, UISize size, int32_t style, UIRunLoop* runLoop = nullptr);
    ~UIActivityIndicatorView() override;

    void onDraw(UIDrawContext& context) override;
    void onHierarchyChanged(HierarchyChange change, UIView* root) override;
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // Styles 2 and 3.
    void setColor(const UIColor& color) { color_ = color; }
    // Not while animating (a fatal check).
    void setStyle(int32_t style);
    int32_t getStyle() const { return style_; }

    // 0: steady; negative: fading in, counting up to 0; positive: fading out, counting down to 0.
    float getFade() const { return fade_; }
    int getPhase() const { return phase_; }
    int getColorIndex() const { return colorIndex_; }
    float getDotDelay(int index) const { return dotDelays_[index]; }
    float getDotPosition(int index) const { return dots_[index].position; }

private:
    struct Dot {
        float position = 0;
        float top = 0;
    };

    void resetDots();
    void advanceDots(float seconds);
    void drawSquares(UIDrawContext& context, UISize size) const;
    void drawDots(UIDrawContext& context, UISize size) const;

    UIRunLoop* runLoop_;
    int phaseDuration_ = 500;
    int colorIndex_ = 0;
    int phase_ = 0;
    int phaseElapsed_ = 0;
    UIColor color_;
    Dot dots_[kDotCount];
    float dotDelays_[kDotCount] = {};
    float dotTimes_[kDotCount] = {};
    float cruiseSpeed_ = 0.2f;
    float segmentTime_ = 1.0f;
    float entrySpeed_ = 0.6f;
    float acceleration_ = 0.4f;
    UISize dotSize_;
    int32_t style_;
    bool animating_ = false;
    float fade_ = 0;
};

} // namespace ui
