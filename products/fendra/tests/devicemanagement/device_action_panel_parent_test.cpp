// The content area of the configuration screen: the first content shown at once, the two slides with their
// cover, a second change finishing the first, the content sized above the message bar, and the overlay
// container forgetting only the overlay it tracks.

#include "devicemanagement/configuration/device_action_panel_parent.h"

#include "support/widget_fixture.h"
#include "ui/animation.h"

#include <gtest/gtest.h>

namespace {

class DeviceActionPanelParentTest : public testing_support::WidgetTest {
protected:
    void SetUp() override { ui::UIAnimation::manager().stopAllAnimations(); }
    void TearDown() override { ui::UIAnimation::manager().stopAllAnimations(); }
    static std::shared_ptr<ui::UIView> page(const char* identifier) {
        return ui::makeSharedUIView(identifier, {0, 0}, {10, 10});
    }
    // Removed children leave their entries until the next layout pass.
    std::size_t liveChildren() const {
        std::size_t count = 0;
        for (const auto& entry : parent->getChildren()) {
            count += entry.sort_index >= 0 ? 1 : 0;
        }
        return count;
    }
    std::shared_ptr<ui::UIView> frontChild() const {
        for (const auto& entry : parent->getChildren()) {
            if (entry.sort_index >= 0) {
                return entry.view;
            }
        }
        return nullptr;
    }
    static void settle() {
        for (int i = 0; i < 100 && ui::UIAnimation::manager().needsUpdate(); ++i) {
            ui::UIAnimation::manager().advance(0.05f);
        }
    }
    std::shared_ptr<DeviceActionPanelParent> parent = attach(ui::makeSharedView<DeviceActionPanelParent>(
        "dappt-1#DeviceActionPanelParent", math::vec2{0, 0}, UISize{400, 500}));
};

TEST_F(DeviceActionPanelParentTest, TheFirstContentAndTheSameContentNeedNoSlide) {
    auto first = page("dappt-2#UIView");
    parent->transitionToContent(first, DeviceActionPanelParent::T_SlideUp);
    EXPECT_EQ(liveChildren(), 1u);
    EXPECT_EQ(first->getSize().width, 400);
    EXPECT_EQ(first->getSize().height, 500);
    EXPECT_FALSE(ui::UIAnimation::manager().needsUpdate());
    parent->transitionToContent(first, DeviceActionPanelParent::T_SlideDown);
    EXPECT_EQ(liveChildren(), 1u);
    EXPECT_FALSE(ui::UIAnimation::manager().needsUpdate());
    EXPECT_EQ(parent->getContentView(), first);
}

TEST_F(DeviceActionPanelParentTest, SlidesCoverTheChangeAndLeaveOnlyTheNewContent) {
    struct Case {
        int transition;
        std::size_t childrenWhileSliding;
    };
    for (const Case& c :
         {Case{DeviceActionPanelParent::T_None, 1}, Case{DeviceActionPanelParent::T_SlideDown, 3},
          Case{DeviceActionPanelParent::T_SlideUp, 3}}) {
        SCOPED_TRACE(c.transition);
        auto old = page("dappt-3#UIView");
        parent->transitionToContent(old, DeviceActionPanelParent::T_None);
        settle();
        auto next = page("dappt-4#UIView");
        parent->transitionToContent(next, c.transition);
        EXPECT_EQ(liveChildren(), c.childrenWhileSliding);
        settle();
        ASSERT_EQ(liveChildren(), 1u);
        EXPECT_EQ(frontChild(), next);
        EXPECT_EQ(next->getPosition().y, 0);
        EXPECT_EQ(old->getParent(), nullptr);
    }
}

TEST_F(DeviceActionPanelParentTest, ASecondChangeFinishesTheFirstAndTheContentSitsAboveTheBar) {
    auto a = page("dappt-5#UIView");
    auto b = page("dappt-6#UIView");
    auto c = page("dappt-7#UIView");
    parent->transitionToContent(a, DeviceActionPanelParent::T_None);
    parent->transitionToContent(b, DeviceActionPanelParent::T_SlideUp);
    parent->transitionToContent(c, DeviceActionPanelParent::T_SlideDown);
    // The first slide ended at once: a and its cover are gone; b slides away over c.
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(liveChildren(), 3u);
    settle();
    EXPECT_EQ(liveChildren(), 1u);
    EXPECT_EQ(parent->getContentView(), c);

    parent->resizeContent(0);
    EXPECT_EQ(c->getSize().height, 490);
    parent->resizeContent(60);
    EXPECT_EQ(c->getSize().height, 430);
    EXPECT_EQ(c->getSize().width, 400);
}

TEST_F(DeviceActionPanelParentTest, TheOverlayContainerForgetsOnlyItsOverlay) {
    auto container =
        ui::makeSharedView<OverlayView>("dappt-8#OverlayView", math::vec2{0, 0}, UISize{100, 100});
    auto overlay = page("dappt-9#UIView");
    auto other = page("dappt-a#UIView");
    container->addChild(overlay);
    container->addChild(other);
    container->setCurrentOverlay(overlay);
    container->removeChild(other, 0);
    EXPECT_EQ(container->getCurrentOverlay(), overlay);
    container->removeChild(overlay, 0);
    EXPECT_FALSE(container->hasCurrentOverlay());
}

} // namespace
