#pragma once
// UIFloatValueEditor: a text field for one decimal number with a fixed number of decimal places (values
// are multiples of 1 / scale). The number can be typed, stepped with Up and Down or by dragging with the
// secondary mouse button, and undone with "z" and redone with "y" (up to 15 steps). Every change is
// reported through the callbacks.
//
// A value whose scaled form does not fit a 32-bit integer cannot be held: setValue refuses it and the
// field flashes, and a typed number that has more decimal places than the editor keeps flashes the field
// when its extra places are dropped, so nothing is cut without the user seeing it.
//
// Thread: main thread only.

#include "ui/text_field.h"
#include "utils/fixed_function.h"

#include <cstdint>

namespace ui {

class UIFloatValueEditor : public UITextField {
public:
    static constexpr int kHistorySize = 16;

    UIFloatValueEditor(math::vec2 position, UISize size, std::int32_t scale);

    utils::FixedFunction<void(UIFloatValueEditor&)> valueEditingBegan;
    utils::FixedFunction<void(UIFloatValueEditor&, float)> valueChanged;
    utils::FixedFunction<void(UIFloatValueEditor&, float)> valueChanging;
    utils::FixedFunction<void(UIFloatValueEditor&)> valueEditingEnded;

    float getValue() const { return value_; }
    // Quantises the value to the scale and limits it to the range; false when it did not change (or cannot
    // be held). With notify the change is recorded and reported through the text.
    bool setValue(float value, bool notify);
    bool setValueAndRecord(float value, bool notify);
    std::int32_t getScale() const { return scale_; }
    std::int32_t getPrecision() const { return precision_; }
    float getStep() const { return step_; }

    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    bool onCharacter(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    bool onBecomeFirstResponder(UIView* previous) override;
    void onResignFirstResponder() override;

private:
    void record(float value);
    void textChanged();
    void moveInHistory(std::uint32_t position);
    void endDrag();
    // The scaled value truncated toward zero, or false when it does not fit 32 bits.
    bool quantise(double scaled, std::int32_t* units) const;

    std::int32_t scale_;
    std::int32_t precision_;
    float step_;
    float value_ = 0;
    float dragX_ = 0;
    bool dragging_ = false;
    float minimum_ = -1e10f;
    float maximum_ = 1e10f;
    float history_[kHistorySize] = {};
    std::uint32_t historyPosition_ = 1;
    std::uint32_t historyStart_ = 0;
    std::uint32_t historyEnd_ = 1;
    bool recordedByText_ = false;
};

} // namespace ui
