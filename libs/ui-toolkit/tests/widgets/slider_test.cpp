#include "support/widget_fixture.h"
#include "ui/slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ui {
namespace {

using testing_support::pointerEvent;
using testing_support::WidgetTest;

// A 116 x 30 slider: the track runs from 7.5 to 108.5 and the knob travels 100 units, 10 per step.
class SliderTest : public WidgetTest {
protected:
    std::shared_ptr<UISlider> make(UISize size = {116, 30}, float step = 1) {
        auto slider = attach(makeSharedView<UISlider>("slider0-2#UISlider", math::vec2{0, 0}, size, step));
        slider->valueChanged = [this](UISlider*, float v) { values.push_back(v); };
        manager.root->updateLayout(false);
        return slider;
    }
    void move(UISlider& slider, int fromX, int toX, int y = 15) {
        slider.onPointerMove(pointerEvent(UET_PointerMove, static_cast<float>(toX), static_cast<float>(y),
                                          UIPointerDevice::Mouse, static_cast<float>(fromX),
                                          static_cast<float>(y)));
    }
    static UIEvent wheel(float delta, int x = 50, int y = 15) {
        UIEvent e;
        e.type = UET_Wheel;
        e.wheel = UIWheelPayload{0, x, y, delta, 0, 0};
        return e;
    }

    std::vector<float> values;
};

TEST_F(SliderTest, GeometryOfTheDefaults) {
    auto slider = make();
    EXPECT_EQ(slider->getValue(), 5);
    EXPECT_TRUE(slider->isHorizontal());
    EXPECT_FLOAT_EQ(slider->getScale(), 0.1f);
    const UIRect& knob = slider->getKnobRect();
    EXPECT_FLOAT_EQ(knob.left, 52.5f);
    EXPECT_FLOAT_EQ(knob.width(), 11);
    EXPECT_FLOAT_EQ(knob.height(), 11);
    EXPECT_FLOAT_EQ(slider->getFillRect().right, 52.5f);
    EXPECT_FLOAT_EQ(slider->getKnob()->getPosition().x, 52.5f);
}

TEST_F(SliderTest, SetValueMovesByWholeStepsTowardsTheCurrentValueAndClamps) {
    struct Case {
        float from;
        float asked;
        float result;
    };
    const Case cases[] = {{2, 2.9f, 2}, {2, 3.9f, 3}, {2, 1.1f, 2}, {2, -4, 0}, {2, 14, 10}, {2, 2, 2}};
    auto slider = make();
    for (const Case& c : cases) {
        slider->setValue(c.from, false, false);
        values.clear();
        slider->setValue(c.asked, false, true);
        EXPECT_EQ(slider->getValue(), c.result) << c.asked;
        EXPECT_EQ(values.size(), c.result != c.from ? 1u : 0u) << c.asked;
    }
    slider->setValue(8, false, false);
    slider->setMaximum(6);
    manager.root->updateLayout(false);
    EXPECT_EQ(slider->getValue(), 8); // kept until the next setValue
    slider->setValue(7, false, false);
    EXPECT_EQ(slider->getValue(), 6);
}

TEST_F(SliderTest, ClickOnTheTrackJumpsAndContinuesAsADragClickOnTheKnobDoesNot) {
    auto slider = make();
    slider->setSelfAsNextResponder(); // a focus chain of one
    EXPECT_TRUE(slider->onPointerDown(pointerEvent(UET_PointerDown, 57, 15)));
    EXPECT_EQ(slider->getValue(), 5);
    EXPECT_EQ(slider->getDragState(), UISlider::kPointerDrag);
    slider->onPointerUp(pointerEvent(UET_PointerUp, 57, 15));
    EXPECT_TRUE(values.empty());

    slider->onPointerDown(pointerEvent(UET_PointerDown, 20, 15, UIPointerDevice::Touch));
    EXPECT_EQ(slider->getValue(), 2); // 1.25 rounded towards 5
    EXPECT_EQ(slider->getDragState(), UISlider::kTouchDrag);
    move(*slider, 20, 45); // 2.5 steps: 4, half a step left over
    EXPECT_EQ(slider->getValue(), 4);
    move(*slider, 45, 50); // the remainder completes the next step
    EXPECT_EQ(slider->getValue(), 5);
    slider->onPointerUp(pointerEvent(UET_PointerUp, 50, 15));
    EXPECT_EQ(slider->getDragState(), UISlider::kNoDrag);
    move(*slider, 50, 100);
    EXPECT_EQ(values, (std::vector<float>{2, 4, 5}));
    EXPECT_TRUE(manager.isFirstResponder(slider.get()));
}

TEST_F(SliderTest, WheelMovesAtLeastOneStep) {
    auto slider = make();
    EXPECT_TRUE(slider->onEvent(wheel(0.33f)));
    EXPECT_EQ(slider->getValue(), 6);
    slider->setStep(0.25f);
    EXPECT_TRUE(slider->onEvent(wheel(-1)));
    EXPECT_EQ(slider->getValue(), 5);
    EXPECT_FALSE(slider->onEvent(wheel(1, 500, 500)));
}

TEST_F(SliderTest, ATallSliderRunsUpwardsWithTheFillBelowTheKnob) {
    auto slider = make({30, 116});
    EXPECT_FALSE(slider->isHorizontal());
    slider->setValue(10, false, false);
    const UIRect& track = slider->getTrackRect();
    EXPECT_FLOAT_EQ(slider->getKnobRect().top, track.top - 5);
    slider->setValue(0, false, false);
    EXPECT_FLOAT_EQ(slider->getKnobRect().bottom, track.bottom + 5);
    EXPECT_FLOAT_EQ(slider->getFillRect().top, slider->getKnobRect().bottom);
    slider->onPointerDown(pointerEvent(UET_PointerDown, 15, 30));
    EXPECT_EQ(slider->getValue(), 7); // 78.5 above the bottom end
}

TEST_F(SliderTest, AnEmptyRangeHoldsTheMinimumWithoutNaN) {
    auto slider = make();
    slider->setMinimum(3);
    slider->setMaximum(3);
    manager.root->updateLayout(false);
    slider->setValue(7, false, true);
    EXPECT_EQ(slider->getValue(), 3);
    EXPECT_EQ(slider->getScale(), 0);
    EXPECT_FLOAT_EQ(slider->getKnobRect().left, slider->getTrackRect().left - 5);
    slider->onPointerDown(pointerEvent(UET_PointerDown, 100, 15));
    move(*slider, 100, 10);
    EXPECT_EQ(slider->getValue(), 3);
    EXPECT_FALSE(std::isnan(slider->getKnob()->getPosition().x));
    // An inverted range behaves alike; a step of 0 leaves values unrounded.
    slider->setMaximum(1);
    slider->setValue(2, false, false);
    EXPECT_EQ(slider->getValue(), 3);
    auto free = make({116, 30}, 0);
    free->setValue(2.5f, false, false);
    EXPECT_FLOAT_EQ(free->getValue(), 2.5f);
}

TEST_F(SliderTest, AnimatedValueMovesTheKnobOverTime) {
    auto slider = make();
    slider->setValue(9, true, false);
    EXPECT_FLOAT_EQ(slider->getKnob()->getPosition().x, 92.5f); // the target at once
    EXPECT_LT(slider->getKnob()->getPresentationPosition().x, 92.5f);
    UIAnimation::manager().advance(0.1f);
    const float midway = slider->getKnob()->getPresentationPosition().x;
    EXPECT_GT(midway, 52.5f);
    EXPECT_LT(midway, 92.5f);
    UIAnimation::manager().advance(0.2f);
    EXPECT_FLOAT_EQ(slider->getKnob()->getPresentationPosition().x, 92.5f);
}

TEST_F(SliderTest, DrawsTrackThenFill) {
    make();
    draw();
    std::vector<std::string> fills;
    for (const auto& call : context.calls) {
        if (call.name == "fillRect") {
            fills.push_back(std::to_string(static_cast<int>(call.rect.left)) + "-" +
                            std::to_string(static_cast<int>(call.rect.right)));
        }
    }
    ASSERT_GE(fills.size(), 2u);
    EXPECT_EQ(fills[0], "7-108");
    EXPECT_EQ(fills[1], "7-52");
}

} // namespace
} // namespace ui
