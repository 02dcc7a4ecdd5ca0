#include "imagesetup/slider_with_buttons.h"

#include "ui/button.h"
#include "ui/event.h"
#include "ui/run_loop.h"

#include <algorithm>

namespace {

constexpr float kSliderButtonsRepeatGrowth = 1.5f;
constexpr float kSliderButtonsRepeatLimit = 100;

} // namespace

SliderWithButtons::SliderWithButtons(math::vec2 position, UISize size, const char16_t* sliderText,
                                     const char16_t* leftGlyph, const char16_t* rightGlyph,
                                     ui::UIRunLoop* runLoop)
    : UIView(position, size), runLoop_(runLoop) {
    const float top = (size.height - kButtonSize) / 2;
    left_ = std::make_shared<ui::UIButton>(math::vec2{0, top}, UISize{kButtonSize, kButtonSize}, leftGlyph);
    right_ = std::make_shared<ui::UIButton>(math::vec2{size.width - kButtonSize, top},
                                            UISize{kButtonSize, kButtonSize}, rightGlyph);
    slider_ = std::make_shared<SimpleSlider>(math::vec2{kButtonSize, 0},
                                             UISize{size.width - 2 * kButtonSize, size.height}, sliderText);
    slider_->valueCommitted = [this](SimpleSlider*, float v) {
        if (onValueChanged) {
            onValueChanged(v);
        }
    };
    left_->onPressed = [this](ui::UIButton*, const ui::UIEvent&) { startHold(kLeftHeld); };
    right_->onPressed = [this](ui::UIButton*, const ui::UIEvent&) { startHold(kRightHeld); };
    for (const auto& button : {left_, right_}) {
        button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { endHold(); };
        button->onReleased = [this](ui::UIButton*, const ui::UIEvent&) { endHold(); };
    }
    addChild(slider_);
    addChild(left_);
    addChild(right_);
}

SliderWithButtons::~SliderWithButtons() {
    if (registered_ && runLoop_ != nullptr) {
        runLoop_->removeItem(this);
    }
}

void SliderWithButtons::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    const UISize size = getSize();
    const float top = (size.height - kButtonSize) / 2;
    left_->setPosition({0, top});
    right_->setPosition({size.width - kButtonSize, top});
    slider_->setPosition({kButtonSize, 0});
    slider_->setSize({size.width - 2 * kButtonSize, size.height});
}

bool SliderWithButtons::stepBy(bool towardsOne, float amount) {
    const float v = slider_->getValue();
    if (towardsOne ? v >= 1 : v <= 0) {
        return false;
    }
    slider_->setValue(towardsOne ? std::min(1.0f, v + amount) : std::max(0.0f, v - amount), true);
    return true;
}

void SliderWithButtons::startHold(uint16_t state) {
    if ((state & 0xFF00) == (pressState_ & 0xFF00)) {
        return;
    }
    if ((pressState_ & 2) != 0) {
        cancelHold();
    }
    slider_->setEnabled(false);
    valueAtPress_ = slider_->getValue();
    holdElapsed_ = 0;
    repeatMultiplier_ = 1;
    stepBy((state & 0xFF00) == 0x0200, step);
    if ((state & 1) != 0 && runLoop_ != nullptr && !registered_) {
        registered_ = runLoop_->addItem(this);
    }
    pressState_ = state;
}

int32_t SliderWithButtons::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
    bool exhausted = false;
    if ((pressState_ & 0xFF) != 0 && holdElapsed_ > kRepeatAfterMs) {
        if ((pressState_ & 1) != 0) {
            const uint16_t old = pressState_;
            pressState_ = static_cast<uint16_t>((old & 0xFF02) | 2);
            if (onPressStateChanged) {
                onPressStateChanged(old, pressState_);
            }
        }
        const float amount = step * repeatMultiplier_;
        stepBy((pressState_ & 0xFF00) == 0x0200, amount);
        exhausted = amount > 1;
        holdElapsed_ = 0;
        repeatMultiplier_ =
            std::min(repeatMultiplier_ * kSliderButtonsRepeatGrowth, kSliderButtonsRepeatLimit);
    }
    holdElapsed_ += elapsedMs;
    if ((pressState_ & 0xFF) == 0 || exhausted) {
        registered_ = false;
        return kUnregister;
    }
    return kKeepRunning;
}

void SliderWithButtons::finishHold(bool restore) {
    if (registered_ && runLoop_ != nullptr) {
        runLoop_->removeItem(this);
    }
    registered_ = false;
    if (reenableSlider) {
        slider_->setEnabled(true);
    }
    const uint16_t old = pressState_;
    pressState_ = 0;
    if (onPressStateChanged) {
        onPressStateChanged(old, 0);
    }
    if (restore) {
        slider_->setValue(valueAtPress_, true);
    }
}

void SliderWithButtons::endHold() {
    finishHold(false);
}

void SliderWithButtons::cancelHold() {
    finishHold(true);
}

bool SliderWithButtons::onEvent(const ui::UIEvent& event) {
    if (event.type == ui::UET_Character) {
        if (event.character.unit == u'+') {
            stepBy(false, step);
            return true;
        }
        if (event.character.unit == u'-') {
            stepBy(true, step);
            return true;
        }
        return false;
    }
    if (event.type != ui::UET_KeyDown) {
        return false;
    }
    switch (event.key.keyCode) {
    case ui::UIKeyCode::Right:
        stepBy(false, step);
        return true;
    case ui::UIKeyCode::Left:
        stepBy(true, step);
        return true;
    case ui::UIKeyCode::Escape:
        cancelHold();
        return true;
    default:
        return false;
    }
}
