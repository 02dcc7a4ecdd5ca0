#include "projects/indicator_view.h"

#include "ui/draw_context.h"
#include "ui/style.h"

namespace {

constexpr math::vec2 kIndicatorShadowCentre{21, 18};
constexpr float kIndicatorShadowInner = 10;
constexpr float kIndicatorShadowOuter = 18;

} // namespace

IndicatorView::IndicatorView() : ui::UIView(math::vec2{0, 0}, UISize{40, 40}) {
    setCacheRenderMode(3);
}

void IndicatorView::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    // A soft shadow: black at 40 % fading out between radii 10 and 18 around a point left of the centre.
    const UIPaint previous = context.getPaint();
    context.setPaint(UIPaint::makeRadialGradient(UIColor{0, 0, 0, 0.4f}, UIColor{0, 0, 0, 0},
                                                 kIndicatorShadowCentre, kIndicatorShadowInner,
                                                 kIndicatorShadowOuter, 1));
    context.fillEllipse(UIRect{0, 0, size.height, size.width});
    context.setPaint(previous);
    const UIRect badge{3, 6, size.height - 7, size.width - 4};
    context.fillEllipse(badge, ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGreen));
    context.drawText(u"\uE0E9", 1, badge, 12, UIColor{1, 1, 1, 1}, 1, 1, 0);
}
