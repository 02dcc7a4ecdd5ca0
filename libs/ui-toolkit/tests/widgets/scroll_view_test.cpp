#include "ui/scroll_view.h"

#include "support/event_fixtures.h"
#include "support/routing_view_manager.h"
#include "ui/animation.h"
#include "ui/event.h"
#include "ui/scroll_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ui {
namespace {

using testing_support::mouseEvent;

// A child that takes presses and records what reaches it.
class RecordingChild final : public UIView {
public:
    using UIView::UIView;
    bool onPointerDown(const UIEvent&) override {
        log.push_back("down");
        return true;
    }
    void onPointerUp(const UIEvent&) override { log.push_back("up"); }
    void onPointerCancel(const UIEvent&) override { log.push_back("cancel"); }
    std::vector<std::string> log;
};

class RecordingLink final : public IUIScrollViewLink {
public:
    void contentSizeChanged(UISize) override { ++sizeCalls; }
    void contentOffsetChanged(math::vec2) override { ++offsetCalls; }
    int sizeCalls = 0;
    int offsetCalls = 0;
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIAnimation::manager().stopAllAnimations();
        UIAnimation::manager().advance(0);
        scroll = makeSharedView<UIScrollView>("scroll0-9#UIScrollView", math::vec2{0, 0}, UISize{200, 300});
        vm.root->addChild(scroll);
        scroll->setContentSize({200, 1000});
        vm.root->updateLayout(false);
    }
    void TearDown() override {
        UIAnimation::manager().stopAllAnimations();
        UIAnimation::manager().advance(0);
    }

    void send(const UIEvent& event) { vm.send(event); }
    void press(int16_t x, int16_t y, uint64_t ms) { send(mouseEvent(UIPointerPhase::Down, x, y, x, y, ms)); }
    void move(int16_t x, int16_t y, uint64_t ms) {
        send(mouseEvent(UIPointerPhase::MovedInContact, x, y, x, y, ms));
    }
    void release(int16_t x, int16_t y, uint64_t ms) { send(mouseEvent(UIPointerPhase::Up, x, y, x, y, ms)); }
    // Runs frames of 16 ms, as the window would.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            frameTime_ += 16;
            vm.runLoop.update(16, frameTime_);
            UIAnimation::manager().advance(0.016f);
        }
    }
    float offsetY() const { return scroll->getContentOffset().y; }

    testing_support::RoutingViewManager vm;
    std::shared_ptr<UIScrollView> scroll;
    uint64_t frameTime_ = 0;
};

TEST_F(ScrollViewTest, DragMovesOnlyPastTheThresholdThenGlidesAndStops) {
    press(100, 250, 1000);
    move(100, 240, 1016); // path 10: below the threshold of 15
    EXPECT_EQ(offsetY(), 0.0f);
    move(100, 230, 1032); // path 20: scrolling; this move's 10 units apply
    EXPECT_EQ(offsetY(), -10.0f);
    move(100, 230, 1040); // 1 px or less: ignored
    for (int i = 0; i < 5; ++i) {
        move(100, static_cast<int16_t>(220 - 10 * i), 1048 + 16 * static_cast<uint64_t>(i));
    }
    EXPECT_EQ(offsetY(), -60.0f);
    release(100, 180, 1120);
    frames(200);
    EXPECT_LT(offsetY(), -60.0f - 50.0f) << "the release glides on";
    EXPECT_GE(offsetY(), -700.0f);
    EXPECT_TRUE(scroll->kinetics().isAtRest());
    const float rest = offsetY();
    frames(5);
    EXPECT_EQ(offsetY(), rest);
}

TEST_F(ScrollViewTest, ContentThatFitsNeverScrolls) {
    scroll->setContentSize({200, 200});
    EXPECT_EQ(scroll->getContentViewSize().height, 300.0f) << "effective size is at least the view size";
    EXPECT_EQ(scroll->getVerticalBar()->getRatio(), 1.0f);
    press(100, 250, 0);
    for (int i = 1; i <= 5; ++i) {
        move(100, static_cast<int16_t>(250 - 20 * i), 16 * static_cast<uint64_t>(i));
    }
    EXPECT_FALSE(scroll->isScrolling());
    EXPECT_EQ(offsetY(), 0.0f);
}

TEST_F(ScrollViewTest, RubberBandResistsAndSpringsBack) {
    press(100, 100, 0);
    move(100, 110, 16);
    move(100, 120, 32); // scrolling from here: 10 units toward the top edge, 15 % of them apply
    EXPECT_FLOAT_EQ(offsetY(), 1.5f);
    move(100, 140, 48);
    EXPECT_FLOAT_EQ(offsetY(), 1.5f + (1.5f - 30.0f) * -0.15f);
    release(100, 140, 50);
    frames(120);
    EXPECT_NEAR(offsetY(), 0.0f, 0.5f);
    EXPECT_FALSE(scroll->setContentOffset({0, -5000}, false, true)) << "clamped to the far edge";
    EXPECT_EQ(offsetY(), -700.0f);
    EXPECT_TRUE(scroll->setContentOffset({0, -100}, false, true));
}

TEST_F(ScrollViewTest, PressOnChildIsTakenOnceTheDragScrolls) {
    auto child =
        makeSharedView<RecordingChild>("scroll0-A#RecordingChild", math::vec2{0, 100}, UISize{200, 100});
    scroll->addChild(child);
    press(50, 150, 0);
    release(50, 150, 50);
    EXPECT_EQ(child->log, (std::vector<std::string>{"down", "up"}));
    child->log.clear();
    press(50, 150, 100);
    move(50, 140, 116);
    move(50, 120, 132);
    move(50, 110, 148);
    release(50, 110, 160);
    ASSERT_GE(child->log.size(), 2u);
    EXPECT_EQ(child->log[1], "cancel");
    EXPECT_EQ(std::count(child->log.begin(), child->log.end(), "up"), 0) << "no release after the take-over";
    EXPECT_LT(offsetY(), 0.0f);
}

TEST_F(ScrollViewTest, WheelGlidesAndUsesTheLargerDeltaForHorizontalOnly) {
    UIEvent wheel;
    wheel.type = UET_Wheel;
    wheel.wheel = UIWheelPayload{0, 100, 100, -1.0f / 3, 0, 0};
    send(wheel);
    frames(60);
    EXPECT_LT(offsetY(), -20.0f);

    auto wide = makeSharedView<UIScrollView>("scroll0-B#UIScrollView", math::vec2{0, 0}, UISize{200, 300});
    wide->setContentSize({1000, 300});
    wide->setVerticalScrollEnabled(false);
    wide->setContentOffset({-300, 0}, false, true);
    wide->onEvent(wheel);
    EXPECT_GT(wide->kinetics().getVelocity().x, 0.0f) << "only the vertical delta was given";
    UIEvent tie = wheel;
    tie.wheel.deltaX = 1.0f / 3;
    tie.wheel.deltaY = -1.0f / 3;
    wide->kinetics().stop();
    wide->onEvent(tie);
    EXPECT_LT(wide->kinetics().getVelocity().x, 0.0f) << "a tie uses the horizontal delta";
}

TEST_F(ScrollViewTest, ContentSizeRulesAndLinkCalls) {
    RecordingLink link;
    scroll->setLink(&link);
    scroll->setContentSize({200, 1000});
    EXPECT_EQ(link.sizeCalls, 0) << "an unchanged size does nothing";
    scroll->setContentOffset({0, -600}, false, true);
    link.offsetCalls = 0;
    scroll->setContentSize({200, 500});
    EXPECT_EQ(offsetY(), -200.0f) << "raised to the new lower limit";
    EXPECT_EQ(link.sizeCalls, 1);
    EXPECT_EQ(link.offsetCalls, 1);
    scroll->setContentOffset({0, 40}, false, false);
    const float above = offsetY();
    scroll->setContentSize({200, 900});
    EXPECT_EQ(offsetY(), above) << "an offset above 0 survives";
    scroll->setLink(nullptr);
}

TEST_F(ScrollViewTest, RemoveAllChildrenEmptiesOnlyTheContentView) {
    scroll->addChild(makeSharedUIView("scroll0-C#UIView", {0, 0}, {10, 10}));
    scroll->addChild(makeSharedUIView("scroll0-D#UIView", {0, 20}, {10, 10}));
    scroll->removeAllChildren(false);
    scroll->compactChildren(true);
    EXPECT_EQ(scroll->liveChildCount(), 3u);
    EXPECT_EQ(scroll->getContentView()->liveChildCount(), 0u);
}

TEST_F(ScrollViewTest, FitContentSizeFollowsTheChildren) {
    scroll->addChild(makeSharedUIView("scroll0-E#UIView", {0, 0}, {200, 700}));
    scroll->fitContentSizeToContent();
    EXPECT_EQ(scroll->getContentSize().height, 700.0f);
    scroll->fitContentSizeToContent();
    EXPECT_EQ(scroll->getContentView()->getSize().height, 700.0f);
}

TEST_F(ScrollViewTest, TrackPressPagesAndKnobDragFollows) {
    UIScrollBar& bar = *scroll->getVerticalBar();
    scroll->setScrollBarsShown(true);
    UIAnimation::manager().advance(1.0f);
    ASSERT_LT(bar.getRatio(), 1.0f);
    ASSERT_GT(bar.getThicknessTarget(), 0.0f);
    press(196, 280, 0); // on the track below the knob
    release(196, 280, 10);
    EXPECT_FLOAT_EQ(offsetY(), -285.0f) << "95 % of the view";
    scroll->setContentOffset({0, -600}, false, true);
    press(196, 290, 20);
    release(196, 290, 30);
    EXPECT_FLOAT_EQ(offsetY(), -700.0f) << "never beyond the content";

    scroll->setContentOffset({0, 0}, false, true);
    press(196, 10, 40); // on the knob
    send(mouseEvent(UIPointerPhase::MovedInContact, 196, 40, 196, 10, 50));
    EXPECT_NEAR(offsetY(), -30.0f / bar.getRatio(), 0.01f);
    release(196, 40, 60);
}

TEST_F(ScrollViewTest, EdgeShadowsOnlyWhereContentExtends) {
    EXPECT_EQ(scroll->getInnerWidths().bottom, 5.0f);
    EXPECT_EQ(scroll->getInnerWidths().top, 0.0f);
    scroll->setContentOffset({0, -2}, false, true);
    EXPECT_EQ(scroll->getInnerWidths().top, 0.0f) << "within 2 px of the edge";
    scroll->setContentOffset({0, -3}, false, true);
    EXPECT_EQ(scroll->getInnerWidths().top, 5.0f);
    EXPECT_NE(scroll->getDecorationFlags() & 8, 0);
    scroll->setEdgeShadows(0);
    EXPECT_EQ(scroll->getDecorationFlags() & 8, 0) << "mask 0 removes the outline";
}

TEST_F(ScrollViewTest, FocusedDescendantScrollsIntoViewWithMargin) {
    auto field = makeSharedUIView("scroll0-F#UIView", {0, 400}, {200, 40});
    field->setSelfAsNextResponder();
    scroll->addChild(field);
    vm.root->updateLayout(false);
    ASSERT_TRUE(field->becomeFirstResponder());
    UIAnimation::manager().advance(1.0f);
    EXPECT_FLOAT_EQ(offsetY(), -(440.0f - 300.0f + 20.0f));
}

} // namespace
} // namespace ui
