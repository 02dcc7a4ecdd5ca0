#include "support/widget_fixture.h"
#include "ui/progress_bar.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

using testing_support::keyEvent;
using testing_support::pointerEvent;
using testing_support::WidgetTest;

class ProgressBarTest : public WidgetTest {
protected:
    std::vector<testing_support::RecordingDrawContext::Call> callsNamed(const std::string& name) const {
        std::vector<testing_support::RecordingDrawContext::Call> out;
        for (const auto& call : context.calls) {
            if (call.name == name) {
                out.push_back(call);
            }
        }
        return out;
    }
};

TEST_F(ProgressBarTest, BarClampsAndRoundsDown) {
    auto bar = attach(makeSharedView<UIProgressBar>("progre0-1#UIProgressBar", math::vec2{0, 0},
                                                    UISize{101, 4}, UIProgressBar::kBar));
    struct Case {
        float progress;
        int fills; // the background, then the bar when it has width
        float right;
    };
    for (const Case& c : {Case{-0.5f, 1, 0}, Case{0.5f, 2, 50}, Case{1.7f, 2, 101}}) {
        bar->setProgress(c.progress);
        draw();
        const auto fills = callsNamed("fillRect");
        ASSERT_EQ(static_cast<int>(fills.size()), c.fills) << c.progress;
        EXPECT_FLOAT_EQ(fills.back().rect.right, c.fills == 1 ? 101 : c.right) << c.progress;
    }
    EXPECT_FLOAT_EQ(bar->getProgress(), 1.7f);
}

TEST_F(ProgressBarTest, PieAndRingDrawInTheCentredSquare) {
    auto pie = attach(makeSharedView<UIProgressBar>("progre0-2#UIProgressBar", math::vec2{0, 0},
                                                    UISize{64, 44}, UIProgressBar::kPie));
    pie->setProgress(0.25f);
    pie->setTrackColor({1, 1, 1, 1});
    draw();
    const UIRect square{2, 12, 42, 52};
    ASSERT_EQ(callsNamed("fillArc").size(), 1u);
    EXPECT_FLOAT_EQ(callsNamed("fillArc")[0].rect.left, square.left);
    EXPECT_EQ(callsNamed("fillEllipse").size(), 1u); // the track
    EXPECT_EQ(callsNamed("strokeEllipse").size(), 1u);
    pie->setShowOutline(false);
    pie->setNeedsDisplay(false);
    draw();
    EXPECT_TRUE(callsNamed("strokeEllipse").empty());

    pie->removeFromParent(true);
    auto ring = attach(makeSharedView<UIProgressBar>("progre0-3#UIProgressBar", math::vec2{0, 0},
                                                     UISize{44, 44}, UIProgressBar::kRing));
    draw();
    EXPECT_EQ(callsNamed("strokeEllipse").size(), 1u); // the view's own background as the ring's track
    EXPECT_EQ(callsNamed("strokeArc").size(), 1u);
}

} // namespace
} // namespace ui
