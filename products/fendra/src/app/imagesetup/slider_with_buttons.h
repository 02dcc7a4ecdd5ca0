#pragma once
// A horizontal slider between two square step buttons: a click steps once, holding a button repeats with
// growing steps after half a second, and Escape puts the value back to where the hold started. "+" and Right
// step towards 0, "-" and Left towards 1 (the slider's value is 1 at its left end).
//
// Thread: main thread only.

#include "imagesetup/simple_slider.h"
#include "ui/run_loop_item.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

class SliderWithButtons : public ui::UIView, public ui::IUIRunLoopItem {
public:
    static constexpr float kButtonSize = 30;
    static constexpr uint32_t kRepeatAfterMs = 500;
    // High byte: which button is held; bit 0 held, bit 1 repeating.
    static constexpr uint16_t kLeftHeld = 0x0201;
    static constexpr uint16_t kRightHeld = 0x0101;

    // `runLoop` may be null (then the owner drives onRunLoopUpdate).
    SliderWithButtons(math::vec2 position, UISize size, const char16_t* sliderText, const char16_t* leftGlyph,
                      const char16_t* rightGlyph, ui::UIRunLoop* runLoop);
    ~SliderWithButtons() override;

    void onLayout(const ui::UILayoutRecord& record) override;
    bool onEvent(const ui::UIEvent& event) override;
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    // Button presses and releases (wired to the buttons; public for the keyboard and tests).
    void startHold(uint16_t state);
    void endHold();
    void cancelHold();

    SimpleSlider& slider() { return *slider_; }
    ui::UIButton& leftButton() { return *left_; }
    ui::UIButton& rightButton() { return *right_; }
    uint16_t pressState() const { return pressState_; }

    float step = 0.01f;
    bool reenableSlider = true;
    utils::FixedFunction<void(float value)> onValueChanged;
    utils::FixedFunction<void(uint16_t oldState, uint16_t newState)> onPressStateChanged;

private:
    // Moves the value by `amount` towards 1 (left) or 0 (right); false when it already stood at that end.
    bool stepBy(bool towardsOne, float amount);
    void finishHold(bool restore);

    std::shared_ptr<ui::UIButton> left_;
    std::shared_ptr<ui::UIButton> right_;
    std::shared_ptr<SimpleSlider> slider_;
    ui::UIRunLoop* runLoop_;
    uint16_t pressState_ = 0;
    float valueAtPress_ = 0;
    uint32_t holdElapsed_ = 0;
    float repeatMultiplier_ = 1;
    bool registered_ = false;
};
