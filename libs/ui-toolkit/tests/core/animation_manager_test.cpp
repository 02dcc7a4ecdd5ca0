#include "ui/animatable.h"
#include "ui/animation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ui {
namespace {

// Every test starts and ends with an idle manager; time only moves through advance().
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { UIAnimation::manager().stopAllAnimations(); }
    void TearDown() override {
        UIAnimation::manager().stopAllAnimations();
        UIAnimation::manager().advance(0);
    }
    UIAnimationManager& manager() { return UIAnimation::manager(); }

    UIAnimationHandle animateTo(UIAnimatableFloat& value, float target, float duration,
                                std::vector<UIAnimationResult>* results = nullptr, int options = 0,
                                const void* identity = nullptr, float delay = 0) {
        return UIAnimation::animateWithDelay(
            manager(), delay, duration, [&value, target](UIAnimationController*) { value.setValue(target); },
            [results](UIAnimationResult r, UIAnimationTrack*) {
                if (results != nullptr) {
                    results->push_back(r);
                }
            },
            UIEasing::Linear, options, nullptr, identity);
    }
};

TEST_F(AnimationTest, EasingCurvesMatchTheirFormulas) {
    struct Case {
        UIEasing::Function f;
        float x;
        float expected;
    };
    const Case cases[] = {
        {UIEasing::QuadIn, 0.5f, 0.25f},        {UIEasing::QuadOut, 0.5f, 0.75f},
        {UIEasing::QuadInOut, 0.25f, 0.125f},   {UIEasing::QuadInOut, 0.75f, 0.875f},
        {UIEasing::CubicIn, 0.5f, 0.125f},      {UIEasing::CubicOut, 0.5f, 0.875f},
        {UIEasing::CubicInOut, 0.25f, 0.0625f}, {UIEasing::CubicInOut, 0.75f, 0.9375f},
        {UIEasing::BounceOut, 1.0f, 1.0f},      {UIEasing::BounceOut, 0.2f, 7.5625f * 0.04f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.f(c.x, UIEasing::ES_Running), c.expected, 1e-5f) << c.x;
    }
    EXPECT_EQ(UIEasing::SetTargetWhenDone(0.9f, UIEasing::ES_Running), 0.0f);
    EXPECT_EQ(UIEasing::SetTargetWhenDone(0.0f, UIEasing::ES_Stopped), 1.0f);
    EXPECT_EQ(UIEasing::LockMinimumTargetValue(0.0f, UIEasing::ES_Start), 1.0f);
}

TEST_F(AnimationTest, ValueMovesOverTheDurationAndCompletesOnce) {
    UIAnimatableFloat value(0);
    std::vector<UIAnimationResult> results;
    const UIAnimationHandle handle = UIAnimation::animate(
        manager(), 1.0f, [&](UIAnimationController*) { value.setValue(10); },
        [&](UIAnimationResult r, UIAnimationTrack*) { results.push_back(r); }, UIEasing::QuadIn);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(value.get(), 0.0f) << "the commit puts the value back to its start";
    EXPECT_EQ(value.target(), 10.0f);
    manager().advance(0.5f);
    EXPECT_FLOAT_EQ(value.get(), 2.5f);
    EXPECT_TRUE(manager().needsUpdate());
    manager().advance(0.5f);
    EXPECT_EQ(value.get(), 10.0f);
    EXPECT_TRUE(results.empty()) << "the track ends in the frame after it reached its duration";
    manager().advance(0.016f);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Completed);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_EQ(manager().activeTrackCount(), 0);
    EXPECT_FALSE(manager().stopAnimation(handle)) << "stale handle";
    EXPECT_FALSE(manager().stopAnimation(0));
    manager().advance(0.016f);
    EXPECT_FALSE(manager().needsUpdate());
}

TEST_F(AnimationTest, ZeroDurationAndFullPoolRunTheBlockAtOnce) {
    UIAnimatableFloat value(0);
    std::vector<UIAnimationResult> results;
    EXPECT_EQ(animateTo(value, 5, 0, &results), 0u);
    EXPECT_EQ(value.get(), 5.0f);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Completed);

    std::vector<std::unique_ptr<UIAnimatableFloat>> busy;
    for (int i = 0; i < UIAnimation::MAX_NUMBER_TRACKS; ++i) {
        busy.push_back(std::make_unique<UIAnimatableFloat>(0.0f));
        ASSERT_NE(animateTo(*busy.back(), 1, 1), 0u);
    }
    results.clear();
    EXPECT_EQ(animateTo(value, 7, 1, &results), 0u);
    EXPECT_EQ(value.get(), 7.0f);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Interrupted);
}

TEST_F(AnimationTest, SettingOutsideABlockWhileAnimatingDependsOnRetargeting) {
    UIAnimatableFloat plain(0);
    UIAnimatableFloat retargetable(0);
    animateTo(plain, 10, 1);
    animateTo(retargetable, 10, 1, nullptr, UIAnimationOptions::Retargetable);
    manager().advance(0.5f);
    plain.setValue(10); // its own target: nothing happens
    plain.setValue(3);  // ignored while the track runs
    retargetable.setValue(20);
    EXPECT_EQ(plain.target(), 10.0f);
    EXPECT_EQ(retargetable.target(), 20.0f);
    manager().advance(0.5f);
    EXPECT_EQ(plain.get(), 10.0f);
    EXPECT_EQ(retargetable.get(), 20.0f);
}

TEST_F(AnimationTest, TakingOverAPropertyReplacesOrInterruptsByIdentity) {
    static const int kTagA = 0;
    static const int kTagB = 0;
    struct Case {
        const void* first;
        const void* second;
        UIAnimationResult expected;
    };
    for (const Case& c : {Case{&kTagA, &kTagA, UIAnimationResult::EAS_Replaced},
                          Case{&kTagA, &kTagB, UIAnimationResult::EAS_Interrupted},
                          Case{nullptr, nullptr, UIAnimationResult::EAS_Interrupted}}) {
        UIAnimatableFloat value(0);
        std::vector<UIAnimationResult> results;
        animateTo(value, 10, 2.0f, &results, 0, c.first);
        manager().advance(1.5f); // 0.5 s left: a 1 s animation takes the property
        animateTo(value, 20, 1.0f, nullptr, 0, c.second);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], c.expected);
        EXPECT_FLOAT_EQ(value.start(), 7.5f) << "continues from where the old track left it";
        manager().stopAllAnimations();
    }
}

TEST_F(AnimationTest, ALongerRunningTrackKeepsItsProperty) {
    std::vector<UIAnimationResult> first;
    std::vector<UIAnimationResult> second;
    UIAnimatableFloat value(0); // destroyed first: its track's completion still reaches the vectors
    animateTo(value, 10, 4.0f, &first);
    manager().advance(0.1f);
    animateTo(value, 20, 1.0f, &second);
    EXPECT_EQ(value.target(), 10.0f);
    EXPECT_TRUE(first.empty());
    manager().advance(1.0f);
    manager().advance(0.1f);
    ASSERT_EQ(second.size(), 1u) << "the new track has nothing to animate and ends normally";
    EXPECT_EQ(second[0], UIAnimationResult::EAS_Completed);
}

TEST_F(AnimationTest, DelayKeepsTheOldValueUntilTheTrackStarts) {
    UIAnimatableFloat value(1);
    animateTo(value, 3, 1.0f, nullptr, 0, nullptr, 0.5f);
    EXPECT_EQ(value.get(), 1.0f);
    manager().advance(0.4f);
    EXPECT_EQ(value.get(), 1.0f);
    manager().advance(0.6f);
    EXPECT_FLOAT_EQ(value.get(), 2.0f);
}

TEST_F(AnimationTest, AutoreverseAndRepeat) {
    UIAnimatableFloat once(0);
    std::vector<UIAnimationResult> results;
    animateTo(once, 10, 1.0f, &results, UIAnimationOptions::Autoreverse);
    manager().advance(1.0f);
    manager().advance(0.01f); // forward pass ends, backward pass starts
    EXPECT_EQ(once.get(), 10.0f);
    manager().advance(0.5f);
    EXPECT_FLOAT_EQ(once.get(), 5.0f);
    manager().advance(0.5f);
    manager().advance(0.01f);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Completed);
    EXPECT_EQ(once.get(), 0.0f);

    UIAnimatableFloat forever(0);
    results.clear();
    const UIAnimationHandle handle =
        animateTo(forever, 10, 1.0f, &results, UIAnimationOptions::Autoreverse | UIAnimationOptions::Repeat);
    for (int i = 0; i < 10; ++i) {
        manager().advance(0.6f);
    }
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(manager().stopAnimation(handle));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Stopped);

    UIAnimatableFloat stopped(0);
    const UIAnimationHandle forward = animateTo(stopped, 10, 1.0f, nullptr, UIAnimationOptions::Autoreverse);
    manager().advance(0.5f);
    EXPECT_TRUE(manager().stopAnimation(forward));
    EXPECT_EQ(stopped.get(), 0.0f) << "stopped in its forward pass, it ends at the start value";
}

TEST_F(AnimationTest, InvalidOptionCombinationsAreFatal) {
    UIAnimatableFloat value(0);
    EXPECT_DEATH(animateTo(value, 1, 1, nullptr, UIAnimationOptions::Controller | UIAnimationOptions::Repeat),
                 "Invalid animation options combination!");
    EXPECT_DEATH(
        animateTo(value, 1, 1, nullptr, UIAnimationOptions::Autoreverse | UIAnimationOptions::Retargetable),
        "Invalid animation options combination!");
    EXPECT_NE(animateTo(value, 1, 1, nullptr, 8 | 2 | 4), 0u);
}

TEST_F(AnimationTest, ControllerTimesThePropertiesItSetsNext) {
    UIAnimatableFloat early(0);
    UIAnimatableFloat late(0);
    UIAnimation::animate(
        manager(), 1.0f,
        [&](UIAnimationController* controller) {
            ASSERT_NE(controller, nullptr);
            EXPECT_EQ(manager().currentController(), controller);
            controller->setRelativeDuration(0.5f);
            early.setValue(10);
            controller->setRelativeStartTime(0.5f);
            late.setValue(10);
            controller->setRelativeDuration(2.0f); // refused: longer than the track
        },
        {}, UIEasing::Linear, UIAnimationOptions::Controller);
    EXPECT_EQ(manager().currentController(), nullptr);
    manager().advance(0.25f);
    EXPECT_FLOAT_EQ(early.get(), 5.0f);
    EXPECT_FLOAT_EQ(late.get(), 0.0f);
    manager().advance(0.5f);
    EXPECT_FLOAT_EQ(early.get(), 10.0f);
    EXPECT_FLOAT_EQ(late.get(), 5.0f);
}

TEST_F(AnimationTest, SuspendedControllerSetsValuesAtOnce) {
    UIAnimatableFloat value(0);
    UIAnimation::animate(
        manager(), 1.0f,
        [&](UIAnimationController* controller) {
            controller->setAnimationsSuspended(true);
            value.setValue(4);
            controller->setAnimationsSuspended(false);
        },
        {}, UIEasing::Linear, UIAnimationOptions::Controller);
    EXPECT_EQ(value.get(), 4.0f);
    EXPECT_FALSE(value.isAnimating());
}

TEST_F(AnimationTest, StopByOwnerAndGenerationWrap) {
    int owner = 0;
    UIAnimatableFloat a(0);
    UIAnimatableFloat b(0);
    std::vector<UIAnimationResult> results;
    UIAnimation::animateWithDelay(
        manager(), 0, 1, [&](UIAnimationController*) { a.setValue(1); },
        [&](UIAnimationResult r, UIAnimationTrack*) { results.push_back(r); }, UIEasing::Linear, 0, &owner);
    animateTo(b, 1, 1);
    manager().stopAnimationsForOwner(&owner);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Stopped);
    EXPECT_TRUE(b.isAnimating());
    manager().stopAnimationsForOwner(nullptr);
    EXPECT_TRUE(b.isAnimating());

    manager().setGenerationCounter(0xFFFFFFFFu);
    const UIAnimationHandle handle = animateTo(a, 2, 1);
    EXPECT_EQ(handle >> 32, 1u) << "the generation skips 0";
    EXPECT_NE(manager().trackFromHandle(handle), nullptr);
    EXPECT_EQ(manager().trackFromHandle(handle + (1ull << 32)), nullptr);
}

TEST_F(AnimationTest, ContinueOptionPicksUpTheOwnersRunningTrack) {
    int owner = 0;
    UIAnimatableFloat value(0);
    UIAnimation::animateWithDelay(
        manager(), 0, 1, [&](UIAnimationController*) { value.setValue(10); }, {}, UIEasing::Linear, 0,
        &owner);
    manager().advance(0.25f);
    const UIAnimationHandle handle = UIAnimation::animateWithDelay(
        manager(), 0, 5, [&](UIAnimationController*) { value.setValue(20); }, {}, UIEasing::Linear,
        UIAnimationOptions::Continue, &owner);
    const UIAnimationTrack* track = manager().trackFromHandle(handle);
    ASSERT_NE(track, nullptr);
    EXPECT_FLOAT_EQ(track->getDuration(), 0.75f) << "the remaining time of the continued track";
}

// Faults the code must survive: the animated object destroyed inside its block or its completion, and a
// block that sets more properties than a track holds.
TEST_F(AnimationTest, DestroyingAnimatedObjectsFromCallbacksIsSafe) {
    auto doomed = std::make_unique<UIAnimatableFloat>(0.0f);
    UIAnimatableFloat survivor(0);
    std::vector<UIAnimationResult> results;
    UIAnimation::animate(
        manager(), 1,
        [&](UIAnimationController*) {
            doomed->setValue(5);
            survivor.setValue(5);
            doomed.reset();
        },
        [&](UIAnimationResult r, UIAnimationTrack*) { results.push_back(r); }, UIEasing::Linear);
    manager().advance(1.0f);
    EXPECT_EQ(survivor.get(), 5.0f);

    auto inCompletion = std::make_unique<UIAnimatableFloat>(0.0f);
    UIAnimation::animate(
        manager(), 1, [&](UIAnimationController*) { inCompletion->setValue(5); },
        [&](UIAnimationResult, UIAnimationTrack*) { inCompletion.reset(); }, UIEasing::Linear);
    for (int i = 0; i < 3; ++i) {
        manager().advance(0.6f);
    }
    EXPECT_EQ(inCompletion, nullptr);

    // Only the block's own property: the track is committed empty and ends normally.
    auto alone = std::make_unique<UIAnimatableFloat>(0.0f);
    results.clear();
    UIAnimation::animate(
        manager(), 1,
        [&](UIAnimationController*) {
            alone->setValue(1);
            alone.reset();
        },
        [&](UIAnimationResult r, UIAnimationTrack*) { results.push_back(r); }, UIEasing::Linear);
    manager().advance(1.0f);
    manager().advance(0.1f);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Completed);
}

TEST_F(AnimationTest, OverfullBlockIsAbortedAndKeepsItsValues) {
    std::vector<std::unique_ptr<UIAnimatableFloat>> values;
    for (int i = 0; i < UIAnimationTrack::kMaxProperties + 1; ++i) {
        values.push_back(std::make_unique<UIAnimatableFloat>(0.0f));
    }
    std::vector<UIAnimationResult> results;
    const UIAnimationHandle handle = UIAnimation::animate(
        manager(), 1,
        [&](UIAnimationController*) {
            for (auto& v : values) {
                v->setValue(3);
            }
        },
        [&](UIAnimationResult r, UIAnimationTrack*) { results.push_back(r); }, UIEasing::Linear);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], UIAnimationResult::EAS_Interrupted);
    EXPECT_EQ(values.back()->get(), 3.0f);
    EXPECT_FALSE(values.front()->isAnimating());
}

TEST_F(AnimationTest, IntegerInstancesTruncateAndUseTheirOwnEasing) {
    UIAnimatableDirtyMask mask(0u);
    UIAnimatableTransitionState state(0);
    UIAnimation::animate(
        manager(), 1,
        [&](UIAnimationController*) {
            mask.setValue(7);
            state.setValue(2);
        },
        {}, UIEasing::Linear);
    EXPECT_EQ(static_cast<unsigned>(mask), 7u) << "the dirty mask takes its target at the start";
    EXPECT_EQ(state.get(), 0);
    manager().advance(0.9f);
    EXPECT_EQ(state.get(), 0) << "the transition state keeps its value until the track ends";
    manager().advance(0.2f);
    manager().advance(0.01f);
    EXPECT_EQ(state.get(), 2);
}

// The control socket's "settled" answer: no view moves once every animation that ends has ended, even
// before the next frame resets the change count (an idle screen draws no further frame).
TEST_F(AnimationTest, TheScreenIsSettledOnceTheLastEndingAnimationIsOver) {
    UIAnimatableFloat value(0);
    const UIAnimationHandle running = animateTo(value, 10, 1.0f);
    EXPECT_TRUE(manager().endingAnimationsRun()) << "a track runs";
    manager().advance(1.0f);
    EXPECT_TRUE(manager().endingAnimationsRun()) << "the track ends in the next frame";
    manager().advance(0.016f);
    EXPECT_FALSE(manager().endingAnimationsRun()) << "completed in this frame";

    animateTo(value, 0, 1.0f);
    manager().advance(0.5f);
    manager().stopAllAnimations();
    EXPECT_FALSE(manager().endingAnimationsRun()) << "stopped";
    EXPECT_FALSE(manager().stopAnimation(running));

    animateTo(value, 5, 0);
    EXPECT_EQ(value.get(), 5.0f);
    EXPECT_FALSE(manager().endingAnimationsRun()) << "set at once";

    bool insideBlock = false;
    UIAnimation::animate(
        manager(), 1.0f,
        [&](UIAnimationController*) {
            insideBlock = manager().endingAnimationsRun();
            value.setValue(1);
        },
        {}, UIEasing::Linear, 0, nullptr, nullptr);
    EXPECT_TRUE(insideBlock) << "a block being prepared";
    manager().stopAllAnimations();

    UIAnimatableFloat pulse(0);
    animateTo(pulse, 1, 1.0f, nullptr, UIAnimationOptions::Autoreverse | UIAnimationOptions::Repeat);
    manager().advance(0.5f);
    EXPECT_FALSE(manager().endingAnimationsRun()) << "only a repeating track runs";
    EXPECT_TRUE(manager().needsUpdate()) << "it still draws";
}

} // namespace
} // namespace ui
