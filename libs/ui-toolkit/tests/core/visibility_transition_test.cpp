#include "ui/visibility_transition.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

class VisibilityTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIAnimation::manager().stopAllAnimations();
        transition = UIVisibilityTransition::create(
            0.2f, [this] { alpha.setValue(0); }, [this] { alpha.setValue(1); }, UIEasing::Linear);
        transition->setWillShow([this](float) { events.push_back("willShow"); });
        transition->setDidShow(
            [this](UIAnimationResult r) { events.push_back("didShow" + std::to_string(int(r))); });
        transition->setWillHide([this](float) { events.push_back("willHide"); });
        transition->setDidHide(
            [this](UIAnimationResult r) { events.push_back("didHide" + std::to_string(int(r))); });
    }
    void TearDown() override {
        transition.reset();
        UIAnimation::manager().stopAllAnimations();
    }
    void run(float seconds) {
        for (float t = 0; t < seconds; t += 0.05f) {
            UIAnimation::manager().advance(0.05f);
        }
    }

    UIAnimatableFloat alpha{1.0f};
    std::vector<std::string> events;
    std::unique_ptr<UIVisibilityTransition> transition;
};

TEST_F(VisibilityTransitionTest, StartsHiddenAndShowsOnce) {
    EXPECT_EQ(alpha.get(), 0.0f) << "apply hidden runs at creation";
    transition->animateIn(0);
    transition->animateIn(0);
    EXPECT_TRUE(transition->isShown());
    EXPECT_EQ(transition->state(), 1) << "moving until the animation ends";
    run(0.1f);
    EXPECT_GT(alpha.get(), 0.0f);
    EXPECT_LT(alpha.get(), 1.0f);
    run(0.3f);
    EXPECT_EQ(transition->state(), 2);
    EXPECT_EQ(alpha.get(), 1.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"willShow", "didShow0"}));
}

TEST_F(VisibilityTransitionTest, AutoHideStartsTheHideInsteadOfDidShow) {
    transition->animateIn(0);
    transition->setAutoHideDelay(0.1f);
    run(0.3f);
    EXPECT_FALSE(transition->isShown());
    run(0.6f);
    EXPECT_EQ(transition->state(), 0);
    EXPECT_EQ(alpha.get(), 0.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"willShow", "willHide", "didHide0"}));
}

TEST_F(VisibilityTransitionTest, HideWithoutShowDoesNothingAndHideCutsAShowShort) {
    transition->animateOut(0);
    EXPECT_TRUE(events.empty());
    transition->animateIn(0);
    run(0.1f);
    transition->animateOut(0.05f);
    run(0.5f);
    EXPECT_EQ(transition->state(), 0);
    EXPECT_EQ(alpha.get(), 0.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"willShow", "willHide", "didShow3", "didHide0"}));
}

TEST_F(VisibilityTransitionTest, DestroyedWhileAnimatingStaysSilent) {
    transition->animateIn(0);
    run(0.1f);
    transition.reset(); // its running show names it in its completion
    run(0.5f);
    EXPECT_EQ(events, (std::vector<std::string>{"willShow"}));
    EXPECT_EQ(UIAnimation::manager().activeTrackCount(), 0);
}

} // namespace
} // namespace ui
