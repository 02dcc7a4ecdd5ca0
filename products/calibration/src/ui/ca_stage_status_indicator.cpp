#include "ui/ca_stage_status_indicator.h"

#include "ui/draw_context.h"
#include "ui/style.h"

#include <cmath>

namespace {

constexpr UIColor kIndicatorTeal{0.0f, 168.0f / 255, 176.0f / 255, 1};
constexpr UIColor kIndicatorAmber{252.0f / 255, 175.0f / 255, 23.0f / 255, 1};
constexpr UIColor kIndicatorBlue{0.0f, 142.0f / 255, 207.0f / 255, 1};
constexpr UIColor kIndicatorRed{234.0f / 255, 0.0f, 22.0f / 255, 1};
constexpr float kIndicatorRingGrowth = 10;

bool indicatorColour(int32_t status, UIColor* colour) {
    switch (status) {
    case 2:
        *colour = kIndicatorTeal;
        return true;
    case 3:
        *colour = kIndicatorAmber;
        return true;
    case 4:
        *colour = kIndicatorBlue;
        return true;
    case 5:
        *colour = kIndicatorRed;
        return true;
    default:
        return false;
    }
}

} // namespace

void CaStageStatusIndicator::setStatus(int32_t status) {
    if (status != status_) {
        status_ = status;
        setNeedsDisplay(false);
    }
}

void CaStageStatusIndicator::onDraw(UIDrawContext& context) {
    float whole = 0;
    phase_ = std::modf(phase_ + context.getFrameTime(), &whole);
    UIColor colour;
    if (!indicatorColour(status_, &colour)) {
        return;
    }
    const UISize size = getSize();
    const UIRect dot{size.height / 2 - 3, size.width / 2 - 3, size.height / 2 + 3, size.width / 2 + 3};
    if (status_ == 4 || status_ == 5) {
        const float grow = phase_ * kIndicatorRingGrowth;
        const UIRect ring{dot.top - grow, dot.left - grow, dot.bottom + grow, dot.right + grow};
        const UIColor light = ui::shadeColor(colour, 1);
        const UIColor faded{light.r * (1 - phase_) + phase_, light.g * (1 - phase_) + phase_,
                            light.b * (1 - phase_) + phase_, light.a * (1 - phase_) + phase_};
        context.fillAndStrokeEllipse(ring, faded, UIColor{0, 0, 0, 0}, 0);
    }
    const UIColor outline = status_ == 2 ? UIColor{0, 0, 0, 0} : colour;
    context.fillAndStrokeEllipse(dot, outline, colour, 1);
}
