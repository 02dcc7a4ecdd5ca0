#include "ui/float_value_editor.h"

#include "ui/event.h"
#include "utils/string.h"
#include "utils/wformat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

constexpr float kEditorDragStep = 5;
constexpr int kEditorTextUnits = 64;

std::int32_t editorPrecision(std::int32_t scale) {
    std::int32_t digits = 0;
    for (std::int32_t s = std::max(scale, 1); s > 0; s /= 10) {
        ++digits;
    }
    return digits - 1;
}

} // namespace

UIFloatValueEditor::UIFloatValueEditor(math::vec2 position, UISize size, std::int32_t scale)
    : UITextField(position, size, Plain, 0), scale_(std::max(scale, 1)), precision_(editorPrecision(scale_)),
      step_(std::max(0.01f, 1.0f / static_cast<float>(scale_))) {
    // The editor shows its value from the start.
    value_ = std::numeric_limits<float>::quiet_NaN();
    setValue(0, false);
    shouldReturn = [](UITextField&, const UIEvent&, bool) { return true; };
    textDidChange = [this](UITextField&) { textChanged(); };
}

bool UIFloatValueEditor::quantise(double scaled, std::int32_t* units) const {
    const double truncated = std::trunc(scaled);
    if (!(std::fabs(truncated) <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        return false;
    }
    *units = static_cast<std::int32_t>(truncated);
    return true;
}

bool UIFloatValueEditor::setValue(float value, bool notify) {
    const float scale = static_cast<float>(scale_);
    std::int32_t units = 0;
    if (!quantise(static_cast<double>(scale * value), &units)) {
        flashError();
        return false;
    }
    float x = std::clamp(static_cast<float>(units) / scale, minimum_, maximum_);
    if (std::fabs(x - value_) < 1.0f / scale) {
        return false;
    }
    char16_t text[kEditorTextUnits];
    const int length =
        utils::formatWideString(text, kEditorTextUnits, u"%.*f", precision_, static_cast<double>(x));
    if (length < 0 || length >= kEditorTextUnits) {
        flashError();
        return false;
    }
    if (!notify) {
        value_ = x;
    }
    recordedByText_ = false;
    setText(text, notify);
    return true;
}

bool UIFloatValueEditor::setValueAndRecord(float value, bool notify) {
    if (!setValue(value, notify)) {
        return false;
    }
    if (!recordedByText_) {
        record(value_);
    }
    return true;
}

void UIFloatValueEditor::record(float value) {
    ++historyPosition_;
    historyEnd_ = historyPosition_;
    history_[historyPosition_ % kHistorySize] = value;
    if (historyPosition_ > kHistorySize - 1) {
        historyStart_ = historyPosition_ - kHistorySize;
    }
}

void UIFloatValueEditor::textChanged() {
    const char16_t* text = getText();
    if (text[0] == 0) {
        return;
    }
    double number = 0;
    if (!utils::parseDecimalNumber(text, nullptr, &number)) {
        return;
    }
    const double scaled = static_cast<double>(scale_) * number;
    std::int32_t units = 0;
    if (!quantise(scaled, &units)) {
        flashError();
        return;
    }
    // Decimal text rarely has an exact binary form: 0.29 x 100 is 28.999999999999996. A product that
    // close to a whole number is that number; only places beyond the scale are dropped, and visibly.
    const double nearest = std::round(scaled);
    if (std::fabs(scaled - nearest) < 1e-6 * std::max(1.0, std::fabs(scaled))) {
        units = static_cast<std::int32_t>(nearest);
    } else {
        flashError();
    }
    const float v = static_cast<float>(units) / static_cast<float>(scale_);
    if (v == value_) {
        return;
    }
    value_ = v;
    record(v);
    recordedByText_ = true;
    if (valueChanged) {
        valueChanged(*this, v);
    }
}

void UIFloatValueEditor::moveInHistory(std::uint32_t position) {
    historyPosition_ = position;
    setValue(history_[position % kHistorySize], false);
    if (valueChanged) {
        valueChanged(*this, value_);
    }
}

bool UIFloatValueEditor::onCharacter(const UIEvent& event) {
    const char16_t unit = event.character.unit;
    if (unit == u'z') {
        const std::uint32_t p = historyPosition_ - 1;
        if (historyPosition_ != 0 && historyStart_ < p) {
            moveInHistory(p);
        }
        return true;
    }
    if (unit == u'y') {
        const std::uint32_t p = historyPosition_ + 1;
        if (historyEnd_ >= p) {
            moveInHistory(p);
        }
        return true;
    }
    return UITextField::onCharacter(event);
}

bool UIFloatValueEditor::onKeyDown(const UIEvent& event) {
    const bool handled = UITextField::onKeyDown(event);
    switch (event.key.keyCode) {
    case UIKeyCode::Up:
        setValueAndRecord(value_ + step_, true);
        return true;
    case UIKeyCode::Down:
        setValueAndRecord(value_ - step_, true);
        return true;
    case UIKeyCode::Tab:
        return handled;
    default:
        return true;
    }
}

bool UIFloatValueEditor::onBecomeFirstResponder(UIView* previous) {
    const bool accepted = UITextField::onBecomeFirstResponder(previous);
    if (valueEditingBegan) {
        valueEditingBegan(*this);
    }
    return accepted;
}

void UIFloatValueEditor::onResignFirstResponder() {
    UITextField::onResignFirstResponder();
    // Rewrites the text from the value, whether or not it changed: a text that is not a number goes.
    const float value = std::clamp(value_, minimum_, maximum_);
    value_ = std::numeric_limits<float>::quiet_NaN();
    if (!setValue(value, false)) {
        value_ = value;
    }
    if (valueEditingEnded) {
        valueEditingEnded(*this);
    }
}

bool UIFloatValueEditor::onPointerDown(const UIEvent& event) {
    dragging_ = UITextField::onPointerDown(event);
    dragX_ = event.firstPointer().position().x;
    if (dragging_) {
        becomeFirstResponder();
    }
    return dragging_;
}

void UIFloatValueEditor::onPointerMove(const UIEvent& event) {
    if (!dragging_ || (event.pointer.buttons & kPointerButtonSecondary) == 0) {
        UITextField::onPointerMove(event);
        return;
    }
    const float x = event.firstPointer().position().x;
    if (std::fabs(x - dragX_) <= kEditorDragStep) {
        return;
    }
    const bool grew = x > dragX_;
    dragX_ = x;
    const float next = std::clamp(value_ + (grew ? step_ : -step_), minimum_, maximum_);
    setValueAndRecord(next, false);
    if (valueChanging) {
        valueChanging(*this, value_);
    } else if (valueChanged) {
        valueChanged(*this, value_);
    }
    setSelection(1, 0);
}

void UIFloatValueEditor::endDrag() {
    if (dragging_ && valueChanging && valueChanged) {
        valueChanged(*this, value_);
    }
    dragging_ = false;
}

void UIFloatValueEditor::onPointerUp(const UIEvent& event) {
    endDrag();
    UITextField::onPointerUp(event);
}

void UIFloatValueEditor::onPointerCancel(const UIEvent& event) {
    endDrag();
    UITextField::onPointerCancel(event);
}

} // namespace ui
