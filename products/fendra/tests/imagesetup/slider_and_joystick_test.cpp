// The picture set-up's slider and on-screen joystick driven with pointer and key events.

#include "imagesetup/onscreen_joystick.h"
#include "imagesetup/simple_slider.h"
#include "imagesetup/slider_with_buttons.h"

#include "support/widget_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using testing_support::pointerEvent;

class SimpleSliderTest : public testing_support::WidgetTest {
protected:
    // A horizontal slider 300 wide: the track is 300 long, the thumb travels 256 from x = 22 (value 1).
    std::shared_ptr<SimpleSlider> makeSlider(UISize size = {300, 60}) {
        auto slider = attach(std::make_shared<SimpleSlider>(math::vec2{0, 0}, size, nullptr));
        slider->valueCommitted = [this](SimpleSlider*, float v) { commits.push_back(v); };
        slider->valueChanging = [this](SimpleSlider*) { ++changes; };
        draw();
        return slider;
    }
    std::vector<float> commits;
    int changes = 0;
};

TEST_F(SimpleSliderTest, OrientationFollowsTheSize) {
    EXPECT_TRUE(makeSlider({100, 300})->isVertical());
    EXPECT_FALSE(makeSlider({300, 100})->isVertical());
}

TEST_F(SimpleSliderTest, OnlyTheThumbIsGrabbedAndDragsStopAtTheEnds) {
    auto slider = makeSlider();
    slider->setValue(0.5f, false);
    const math::vec2 thumb = slider->pointOf(0.5f);
    EXPECT_FLOAT_EQ(thumb.x, 150);

    // Beside the thumb on the track: nothing moves.
    slider->onPointerDown(pointerEvent(ui::UET_PointerDown, 60, thumb.y));
    EXPECT_FALSE(slider->isPressed());
    slider->onPointerUp(pointerEvent(ui::UET_PointerUp, 60, thumb.y));
    EXPECT_EQ(slider->getValue(), 0.5f);
    EXPECT_TRUE(commits.empty());

    // A press on the thumb released where it started reports nothing.
    slider->onPointerDown(pointerEvent(ui::UET_PointerDown, thumb.x, thumb.y));
    EXPECT_TRUE(slider->isPressed());
    slider->onPointerUp(pointerEvent(ui::UET_PointerUp, thumb.x, thumb.y));
    EXPECT_TRUE(commits.empty());

    // Dragged far past the left end: held at 1, committed once on release.
    slider->onPointerDown(pointerEvent(ui::UET_PointerDown, thumb.x, thumb.y));
    slider->onPointerMove(pointerEvent(ui::UET_PointerMove, -200, thumb.y));
    EXPECT_EQ(slider->getValue(), 1.0f);
    slider->onPointerMove(pointerEvent(ui::UET_PointerMove, 900, thumb.y));
    EXPECT_EQ(slider->getValue(), 0.0f);
    EXPECT_EQ(changes, 2);
    slider->onPointerUp(pointerEvent(ui::UET_PointerUp, 900, thumb.y));
    EXPECT_EQ(commits, std::vector<float>{0.0f});
}

TEST_F(SimpleSliderTest, CancelAndEscapeRestoreTheStartValueAndReportIt) {
    auto slider = makeSlider();
    slider->setValue(0.5f, false);
    const math::vec2 thumb = slider->pointOf(0.5f);
    for (int way = 0; way < 2; ++way) {
        commits.clear();
        slider->onPointerDown(pointerEvent(ui::UET_PointerDown, thumb.x, thumb.y));
        slider->onPointerMove(pointerEvent(ui::UET_PointerMove, thumb.x + 64, thumb.y));
        EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
        if (way == 0) {
            slider->onPointerCancel(pointerEvent(ui::UET_PointerCancel, thumb.x + 64, thumb.y));
        } else {
            EXPECT_TRUE(slider->onEvent(testing_support::keyEvent(ui::UIKeyCode::Escape)));
        }
        EXPECT_FALSE(slider->isPressed());
        EXPECT_EQ(slider->getValue(), 0.5f) << way;
        EXPECT_EQ(commits, std::vector<float>{0.5f}) << way;
    }
    ui::UIEvent wheel;
    wheel.type = ui::UET_Wheel;
    EXPECT_FALSE(slider->onEvent(wheel));
}

class OnscreenJoystickTest : public testing_support::WidgetTest {
protected:
    // 350 x 100: the pad's centre is at (155, 50) with radius 50; the zoom bar's centre line at x = 225.
    void SetUp() override {
        joystick = attach(std::make_shared<OnscreenJoystick>(math::vec2{0, 0}, UISize{350, 100}));
        joystick->onPadMoved = [this](float x, float y) { pads.push_back({x, y}); };
        joystick->onZoomMoved = [this](float v) { zooms.push_back(v); };
        joystick->onStep = [this](int zone) { steps.push_back(zone); };
        draw();
        clear();
    }
    void clear() {
        pads.clear();
        zooms.clear();
        steps.clear();
    }
    void press(float x, float y, ui::UIPointerDevice device = ui::UIPointerDevice::Mouse) {
        joystick->onPointerDown(pointerEvent(ui::UET_PointerDown, x, y, device));
    }
    std::shared_ptr<OnscreenJoystick> joystick;
    std::vector<math::vec2> pads;
    std::vector<float> zooms;
    std::vector<int> steps;
};

TEST_F(OnscreenJoystickTest, ThePadKnobFollowsWithinTheCircleAndSpringsBack) {
    press(155, 50);
    EXPECT_EQ(joystick->activeRegion(), OnscreenJoystick::Pad);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].x, 0);
    EXPECT_EQ(pads[0].y, 0);

    joystick->onPointerMove(pointerEvent(ui::UET_PointerMove, 155 + 300, 50));
    EXPECT_FLOAT_EQ(pads.back().x, 1); // held on the circle: a unit vector
    EXPECT_FLOAT_EQ(pads.back().y, 0);
    EXPECT_FLOAT_EQ(joystick->padKnobRect().left, 155 + 50 - 10);
    joystick->onPointerMove(pointerEvent(ui::UET_PointerMove, 155, 25));
    EXPECT_FLOAT_EQ(pads.back().x, 0);
    EXPECT_FLOAT_EQ(pads.back().y, -0.5f);

    clear();
    joystick->onPointerUp(pointerEvent(ui::UET_PointerUp, 155, 25));
    EXPECT_EQ(pads.size(), 1u);
    EXPECT_EQ(zooms, std::vector<float>{0});
    EXPECT_EQ(pads[0].x, 0);
    EXPECT_EQ(joystick->activeRegion(), OnscreenJoystick::None);
}

TEST_F(OnscreenJoystickTest, PressesAreClassifiedByPlaceAndDevice) {
    struct Case {
        const char* name;
        float x, y;
        ui::UIPointerDevice device;
        int region;
        std::vector<int> steps;
    };
    const float diagonal = 40 / std::sqrt(2.0f);
    const Case cases[] = {
        {"touch 15 from the centre grabs", 170, 50, ui::UIPointerDevice::Touch, OnscreenJoystick::Pad, {}},
        {"mouse 15 from the centre does nothing",
         170,
         50,
         ui::UIPointerDevice::Mouse,
         OnscreenJoystick::None,
         {}},
        {"rim at 45 degrees down right is right",
         155 + diagonal,
         50 + diagonal,
         ui::UIPointerDevice::Mouse,
         OnscreenJoystick::None,
         {2}},
        {"rim above is up", 155, 12, ui::UIPointerDevice::Mouse, OnscreenJoystick::None, {3}},
        {"zoom bar above its knob", 225, 30, ui::UIPointerDevice::Mouse, OnscreenJoystick::None, {}},
        {"zoom bar top end", 225, 10, ui::UIPointerDevice::Mouse, OnscreenJoystick::None, {5}},
        {"zoom bar bottom end", 225, 95, ui::UIPointerDevice::Mouse, OnscreenJoystick::None, {6}},
        {"zoom knob", 225, 50, ui::UIPointerDevice::Mouse, OnscreenJoystick::ZoomBar, {}},
    };
    for (const Case& c : cases) {
        clear();
        press(c.x, c.y, c.device);
        EXPECT_EQ(joystick->activeRegion(), c.region) << c.name;
        EXPECT_EQ(steps, c.steps) << c.name;
        joystick->onPointerUp(pointerEvent(ui::UET_PointerUp, c.x, c.y, c.device));
    }
}

TEST_F(OnscreenJoystickTest, TheZoomBarReportsItsDeflectionAndALayoutReportsRest) {
    press(225, 50);
    joystick->onPointerMove(pointerEvent(ui::UET_PointerMove, 225, -40));
    EXPECT_FLOAT_EQ(zooms.back(), -1);
    joystick->onPointerMove(pointerEvent(ui::UET_PointerMove, 225, 75));
    EXPECT_FLOAT_EQ(zooms.back(), 0.5f);
    joystick->onPointerUp(pointerEvent(ui::UET_PointerUp, 225, 75));
    clear();
    joystick->setSize({400, 100});
    draw();
    EXPECT_FALSE(pads.empty());
    EXPECT_EQ(zooms.back(), 0);
}

} // namespace

namespace {

class SliderWithButtonsTest : public testing_support::WidgetTest {
protected:
    void SetUp() override {
        view = attach(std::make_shared<SliderWithButtons>(math::vec2{0, 0}, UISize{380, 40}, nullptr, u"<",
                                                          u">", nullptr));
        view->step = 0.1f;
        view->onValueChanged = [this](float v) { values.push_back(v); };
        view->onPressStateChanged = [this](uint16_t from, uint16_t to) { states.push_back({from, to}); };
        view->slider().setValue(0.5f, false);
    }
    std::shared_ptr<SliderWithButtons> view;
    std::vector<float> values;
    std::vector<std::pair<uint16_t, uint16_t>> states;
};

TEST_F(SliderWithButtonsTest, AClickStepsOnceAndAStepAtTheEndDoesNothing) {
    view->startHold(SliderWithButtons::kLeftHeld);
    EXPECT_FALSE(view->slider().isEnabled());
    view->endHold();
    EXPECT_TRUE(view->slider().isEnabled());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_FLOAT_EQ(values[0], 0.6f);
    EXPECT_EQ(states, (std::vector<std::pair<uint16_t, uint16_t>>{{SliderWithButtons::kLeftHeld, 0}}));

    values.clear();
    view->slider().setValue(0, false);
    view->startHold(SliderWithButtons::kRightHeld);
    view->endHold();
    EXPECT_TRUE(values.empty());
}

TEST_F(SliderWithButtonsTest, AHoldRepeatsWithGrowingStepsAndEscapeGoesBack) {
    view->step = 0.01f;
    view->startHold(SliderWithButtons::kRightHeld);
    EXPECT_EQ(view->onRunLoopUpdate(300, 0), ui::IUIRunLoopItem::kKeepRunning);
    EXPECT_EQ(view->onRunLoopUpdate(300, 0), ui::IUIRunLoopItem::kKeepRunning); // 600 ms held
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(view->onRunLoopUpdate(16, 0), ui::IUIRunLoopItem::kKeepRunning); // repeating now
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].second, 0x0102);
    for (int i = 0; i < 3; ++i) {
        view->onRunLoopUpdate(501, 0);
    }
    ASSERT_GE(values.size(), 4u);
    // Each repeated step is larger than the one before.
    const float first = values[0] - values[1];
    const float later = values[values.size() - 2] - values.back();
    EXPECT_GT(later, first);
    EXPECT_TRUE(view->onEvent(testing_support::keyEvent(ui::UIKeyCode::Escape)));
    EXPECT_FLOAT_EQ(view->slider().getValue(), 0.5f);
    EXPECT_EQ(values.back(), 0.5f);
    EXPECT_EQ(states.back(), (std::pair<uint16_t, uint16_t>{0x0102, 0}));
    EXPECT_EQ(view->pressState(), 0);
}

} // namespace
