#pragma once
// The dot above a stage tab that tells how far the stage is: teal when nothing is open, amber for warnings,
// blue for required steps and red for errors, the last two with a ring that keeps growing and fading.
// Nothing is drawn for a locked stage. Main thread only.

#include "ui/view.h"

#include <cstdint>

class CaStageStatusIndicator final : public ui::UIView {
public:
    CaStageStatusIndicator(math::vec2 position, UISize size) : ui::UIView(position, size) {}

    void onDraw(UIDrawContext& context) override;

    // A CaStageStatus value; redraws only when it changes.
    void setStatus(int32_t status);
    int32_t getStatus() const { return status_; }
    float getPhase() const { return phase_; }

private:
    int32_t status_ = 0;
    float phase_ = 0;
};
