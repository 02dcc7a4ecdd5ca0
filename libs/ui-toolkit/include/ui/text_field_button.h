#pragma once
// The small text buttons of text input: the clear and reveal buttons of a text field and the actions of the
// selection popup. A button shows one line of text (or an icon glyph) in a font style, coloured by its
// state, and reports a press and a tap (a release inside after a press inside).
//
// Thread: main thread only.

#include "ui/view.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>

namespace ui {

class UITextFieldButton : public UIView {
public:
    UITextFieldButton(math::vec2 position, UISize size);

    void setTitle(const char16_t* title);
    const char16_t* getTitle() const { return title_.c_str(); }
    void setFont(std::int32_t fontStyle, float fontSize);
    // Horizontal alignment: 0 left, 1 right, 2 centre.
    void setTextAlignment(std::int32_t alignment);
    // State 0 normal, 1 hover, 2 pressed.
    void setTextColor(std::int32_t state, const UIColor& color);
    // The width of the title in its font plus the padding on both sides; 0 without a text context.
    float contentWidth(float padding) const;
    bool isPressed() const { return pressed_; }

    // Runs the press and tap callbacks as a pointer press and release inside would.
    void tap();

    utils::FixedFunction<void(UITextFieldButton&)> onPress;
    utils::FixedFunction<void(UITextFieldButton&)> onTap;

    void onDraw(UIDrawContext& context) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;

private:
    utils::InlineWString<64> title_;
    std::int32_t fontStyle_ = 1;
    float fontSize_ = 0;
    std::int32_t alignment_ = 2;
    UIColor colors_[3] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    bool pressed_ = false;
    bool hovered_ = false;
};

} // namespace ui
