#include "support/widget_fixture.h"
#include "ui/activity_indicator.h"
#include "ui/run_loop.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using testing_support::WidgetTest;

// The run loop is driven by hand: every update hands the indicator the milliseconds of one frame.
class ActivityIndicatorTest : public WidgetTest {
protected:
    // The indicators leave the run loop before it goes.
    void TearDown() override {
        manager.root->removeAllChildren(true);
        manager.root->compactChildren(true);
    }
    std::shared_ptr<UIActivityIndicatorView> make(int32_t style, UISize size = {40, 40}) {
        return attach(makeSharedView<UIActivityIndicatorView>("activi0-1#UIActivityIndicatorView",
                                                              math::vec2{0, 0}, size, style, &runLoop));
    }
    void run(uint32_t milliseconds, uint32_t frame = 50) {
        for (uint32_t t = 0; t < milliseconds; t += frame) {
            total += frame;
            runLoop.update(frame, total);
        }
    }
    float firstFillAlpha() const {
        for (const auto& call : context.calls) {
            if (call.name == "fillRect") {
                return call.color.a;
            }
        }
        return -1;
    }

    UIRunLoop runLoop;
    uint64_t total = 0;
};

TEST_F(ActivityIndicatorTest, HiddenUntilStartedAndRegisteredOnce) {
    auto indicator = make(UIActivityIndicatorView::kLargeSquares);
    EXPECT_TRUE(indicator->isHidden());
    indicator->startAnimating();
    indicator->startAnimating();
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_EQ(runLoop.entryCount(), 1u);
    EXPECT_FLOAT_EQ(indicator->getFade(), -0.4f);
}

TEST_F(ActivityIndicatorTest, SquaresChangeTheirColourPairEverySecond) {
    auto indicator = make(UIActivityIndicatorView::kSmallSquares);
    indicator->startAnimating();
    run(1000);
    EXPECT_EQ(indicator->getColorIndex(), 1);
    EXPECT_EQ(indicator->getPhase(), 2);
    run(7000);
    EXPECT_EQ(indicator->getColorIndex(), 0);
    EXPECT_EQ(indicator->getPhase(), 0);
}

TEST_F(ActivityIndicatorTest, StoppingDuringTheFadeInFadesOutForTheSameTimeThenHides) {
    auto indicator = make(UIActivityIndicatorView::kLargeSquares);
    indicator->startAnimating();
    run(100);
    indicator->stopAnimating();
    EXPECT_NEAR(indicator->getFade(), 0.3f, 1e-5);
    draw();
    EXPECT_NEAR(firstFillAlpha(), 0.75f, 1e-5);
    run(250);
    EXPECT_FALSE(indicator->isHidden());
    run(50);
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_EQ(runLoop.entryCount(), 0u);
    // Started again during a fade-out, it fades back in without registering twice.
    indicator->startAnimating();
    run(100);
    indicator->stopAnimating();
    indicator->startAnimating();
    EXPECT_LT(indicator->getFade(), 0);
    EXPECT_EQ(runLoop.entryCount(), 1u);
}

TEST_F(ActivityIndicatorTest, DotDelaysAndRunsPerStyle) {
    auto sweep = make(UIActivityIndicatorView::kSweepingDots, {200, 10});
    sweep->startAnimating();
    EXPECT_FLOAT_EQ(sweep->getDotDelay(1), 0.5f);
    EXPECT_FLOAT_EQ(sweep->getDotDelay(4), 2.0f);

    auto ellipse = make(UIActivityIndicatorView::kEllipseDots, {100, 100});
    ellipse->startAnimating();
    EXPECT_FLOAT_EQ(ellipse->getDotDelay(1), 0.05f);
    run(1000);
    EXPECT_NEAR(ellipse->getDotPosition(0), 0.4f, 1e-4); // decelerated to 0.4 after one second
    draw();
    EXPECT_FALSE(context.calls.empty());
    // The last dot ends its 3 s run 3.2 s after the reset; then all start again.
    run(2150);
    EXPECT_GT(ellipse->getDotPosition(0), 0.9f);
    run(100);
    EXPECT_LT(ellipse->getDotPosition(0), 0.2f);
}

TEST_F(ActivityIndicatorTest, TheDestructorLeavesTheRunLoop) {
    {
        auto indicator = make(UIActivityIndicatorView::kLargeSquares);
        indicator->startAnimating();
        indicator->removeFromParent(true);
        manager.root->compactChildren(true);
    }
    EXPECT_EQ(runLoop.entryCount(), 0u);
}

TEST(ActivityIndicatorDeathTest, ChangingTheStyleWhileAnimatingIsAFatalCheck) {
    UIRunLoop runLoop;
    auto indicator = makeSharedView<UIActivityIndicatorView>("activi0-2#UIActivityIndicatorView",
                                                             math::vec2{0, 0}, UISize{40, 40}, 0, &runLoop);
    indicator->startAnimating();
    EXPECT_DEATH(indicator->setStyle(2), "bIsAnimating_");
}

} // namespace
} // namespace ui
