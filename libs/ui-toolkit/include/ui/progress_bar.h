#pragma once
// UIProgressBar shows a value from 0 to 1 as a bar, a pie or a ring.
//
// Thread: main thread only.

#include "ui/view.h"

#include <cstdint>

namespace ui {

class UIProgressBar : public UIView {
public:
    enum Kind : int32_t { kBar = 0, kPie = 1, kRing = 2 };

    UIProgressBar(math::vec2 position, UISize size, int32_t kind);
    ~UIProgressBar() override;

    void onDraw(UIDrawContext& context) override;

    // Stored as given; the bar clamps it to 0..1 when drawing.
    void setProgress(float value);
    float getProgress() const { return progress_; }
    void setColor(const UIColor& color);
    // Also turns the track disc of the pie on.
    void setTrackColor(const UIColor& color);
    void setShowOutline(bool show) { showOutline_ = show; }
    int32_t getKind() const { return kind_; }

private:
    UIRect circleSquare(UISize size) const;

    float progress_ = 0;
    UIColor color_;
    UIColor trackColor_;
    bool showTrack_ = false;
    bool showOutline_ = true;
    int32_t kind_;
};

} // namespace ui
