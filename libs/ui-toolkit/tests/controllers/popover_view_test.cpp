// The self-placing popover view: the scores of the four sides and the choice between them, shifts back
// inside the margins with the arrow following the anchor, avoid rectangles, a sweep of anchors and windows
// in which the frame stays inside the container, and the lighter popover controller around it.

#include "support/event_fixtures.h"
#include "support/view_manager_fixture.h"
#include "ui/popover_controller.h"
#include "ui/popover_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;

struct PopoverViewSetup {
    std::shared_ptr<UIView> container;
    std::shared_ptr<UIPopoverView> popover;
};

PopoverViewSetup makePopoverView(UISize window, UISize content, int arrows) {
    PopoverViewSetup s;
    s.container = makeSharedUIView("popvit9-1#UIView", {0, 0}, window);
    s.popover = makeSharedView<UIPopoverView>("popvit9-2#UIPopoverView",
                                              makeSharedUIView("popvit9-3#UIView", {0, 0}, content));
    s.container->addChild(s.popover);
    UIPopoverViewOptions options;
    options.permittedArrows = arrows;
    s.popover->applyOptions(options);
    return s;
}

UIRect popoverViewAnchor(float x, float y) {
    return UIRect{y, x, y + 20, x + 20}; // {top, left, bottom, right}
}

TEST(PopoverViewTest, ScoresAndChoices) {
    struct Case {
        const char* name;
        UIRect anchor;
        int arrows;
        int arrow;
        float x, y;
        float arrowPosition;
        float score;
    };
    // Content 200 x 100 in a 1000 x 800 container with 4 px margins.
    const Case cases[] = {
        {"room above: above the anchor", popoverViewAnchor(400, 400), Arrow::Down, Arrow::Down, 310, 290,
         0.5f, 1.0f},
        {"too close to the top: shifted down, and it may cover the anchor", popoverViewAnchor(400, 20),
         Arrow::Down, Arrow::Down, 310, 4, 0.5f, 0.6f},
        {"near the right edge: shifted left, the arrow right of the centre", popoverViewAnchor(950, 400),
         Arrow::Down, Arrow::Down, 796, 290, 0.82f, 0.8f},
        {"above wins over below at the top when shifted less", popoverViewAnchor(400, 100),
         Arrow::Down | Arrow::Up, Arrow::Up, 310, 120, 0.5f, 0.9f},
        {"right of the anchor", popoverViewAnchor(100, 400), Arrow::Left, Arrow::Left, 120, 360, 0.5f, 0.9f},
        {"left of the anchor", popoverViewAnchor(600, 400), Arrow::Right, Arrow::Right, 390, 360, 0.5f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopoverViewSetup s = makePopoverView({1000, 800}, {200, 100}, c.arrows);
        s.popover->setAnchorRect(c.anchor, nullptr, nullptr);
        EXPECT_EQ(s.popover->getArrow(), c.arrow);
        EXPECT_FLOAT_EQ(s.popover->getPosition().x, c.x);
        EXPECT_FLOAT_EQ(s.popover->getPosition().y, c.y);
        EXPECT_NEAR(s.popover->getArrowPosition(), c.arrowPosition, 1e-5);
        const int slot = c.arrow == Arrow::Down   ? 0
                         : c.arrow == Arrow::Up   ? 1
                         : c.arrow == Arrow::Left ? 2
                                                  : 3;
        EXPECT_NEAR(s.popover->getCandidates()[slot].score, c.score, 1e-5);
    }
}

TEST(PopoverViewTest, EqualScoresKeepTheSlotOrderAndAvoidRectanglesCost) {
    PopoverViewSetup s = makePopoverView({1000, 800}, {200, 100}, Arrow::Up | Arrow::Left);
    s.popover->setAnchorRect(popoverViewAnchor(400, 400), nullptr, nullptr);
    EXPECT_EQ(s.popover->getArrow(), Arrow::Up) << "0.9 each: the earlier slot";

    PopoverViewSetup t = makePopoverView({1000, 800}, {200, 100}, Arrow::Down | Arrow::Up);
    // Touches the candidate above the anchor (y 290 to 400) only at its top edge.
    const std::vector<UIRect> avoid{UIRect{280, 300, 290, 500}};
    UIRect frame;
    t.popover->setAnchorRect(popoverViewAnchor(400, 400), &avoid, &frame);
    EXPECT_NEAR(t.popover->getCandidates()[0].score, 0.8f, 1e-5);
    EXPECT_EQ(t.popover->getArrow(), Arrow::Up) << "0.9 beats 0.8";
    EXPECT_FLOAT_EQ(frame.top, 420);
    EXPECT_FLOAT_EQ(frame.bottom, 530);
}

TEST(PopoverViewTest, AContentTooWideForTheLeftArrowDoesNotMove) {
    PopoverViewSetup s = makePopoverView({300, 800}, {400, 100}, Arrow::Left);
    const math::vec2 before = s.popover->getPosition();
    s.popover->setAnchorRect(popoverViewAnchor(100, 400), nullptr, nullptr);
    EXPECT_EQ(s.popover->getCandidates()[2].score, 0);
    EXPECT_FLOAT_EQ(s.popover->getPosition().y, before.y);
}

TEST(PopoverViewTest, TheFrameStaysInsideTheContainerEverywhere) {
    const UISize windows[] = {{768, 560}, {384, 280}, {1920, 1080}, {960, 540}};
    const int arrowSets[] = {Arrow::Down, Arrow::Up, Arrow::Left, Arrow::Right, Arrow::All};
    for (const UISize& w : windows) {
        const UIRect anchors[] = {popoverViewAnchor(-100, -100),
                                  popoverViewAnchor(w.width + 50, w.height / 2),
                                  popoverViewAnchor(w.width / 2, w.height + 80),
                                  popoverViewAnchor(5, 5),
                                  popoverViewAnchor(w.width - 25, w.height - 25),
                                  UIRect{100, 100, 100, 100}};
        for (const UIRect& anchor : anchors) {
            for (int arrows : arrowSets) {
                PopoverViewSetup s = makePopoverView(w, {300, 200}, arrows);
                s.popover->setAnchorRect(anchor, nullptr, nullptr);
                SCOPED_TRACE(testing::Message() << w.width << "x" << w.height << " anchor " << anchor.left
                                                << "," << anchor.top << " arrows " << arrows);
                const math::vec2 p = s.popover->getPosition();
                const UISize size = s.popover->getSize();
                EXPECT_GE(p.x, 0);
                EXPECT_GE(p.y, 0);
                EXPECT_LE(p.x + size.width, w.width + 1e-3f);
                EXPECT_LE(p.y + size.height, w.height + 1e-3f);
            }
        }
    }
}

class PopoverController2Test : public testing_support::ViewManagerFixture {};

TEST_F(PopoverController2Test, ItFadesInNextToItsAnchorAndATapOnTheArrowDismissesIt) {
    auto anchor = makeSharedUIView("popvit9-4#UIView", {400, 400}, {40, 40});
    content->addChild(anchor);
    root->updateLayout(false);
    auto inner = std::make_shared<UIViewController>();
    inner->getView()->setSize({200, 100});
    UIPopoverViewOptions options;
    options.anchorView = anchor;
    auto popover = std::make_shared<UIPopoverController_2>(inner, &options);
    ASSERT_TRUE(popover->present(true));
    settleAnimations();
    EXPECT_EQ(inner->getCurrentState(), AS_DidAppear);
    const UIPopoverView& view = *popover->getPopoverView();
    EXPECT_EQ(view.getArrow(), Arrow::Down);
    EXPECT_FLOAT_EQ(view.getPresentationAlpha(), 1);
    const UIRect frame = view.getWindowFrame();
    EXPECT_LE(frame.bottom, 405 + 1e-3f) << "above the anchor, reaching 5 into it";
    // The arrow lets the pointer through to the popover's outside-tap handler: dismissed.
    press(static_cast<int16_t>(frame.left + 5), static_cast<int16_t>(frame.bottom - 3));
    settleAnimations();
    EXPECT_FALSE(popover->isPresented());
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_EQ(inner->getCurrentState(), AS_DidDisappear);
}

} // namespace
