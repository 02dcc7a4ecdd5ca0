#include "ui/text_field_button.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/text_context.h"
#include "ui/text_context_provider.h"

namespace ui {

UITextFieldButton::UITextFieldButton(math::vec2 position, UISize size) : UIView(position, size) {}

void UITextFieldButton::setTitle(const char16_t* title) {
    title_ = title != nullptr ? title : u"";
    setNeedsDisplay(false);
}

void UITextFieldButton::setFont(std::int32_t fontStyle, float fontSize) {
    fontStyle_ = fontStyle;
    fontSize_ = fontSize;
    setNeedsDisplay(false);
}

void UITextFieldButton::setTextAlignment(std::int32_t alignment) {
    alignment_ = alignment;
    setNeedsDisplay(false);
}

void UITextFieldButton::setTextColor(std::int32_t state, const UIColor& color) {
    if (state >= 0 && state < 3) {
        colors_[state] = color;
        setNeedsDisplay(false);
    }
}

float UITextFieldButton::contentWidth(float padding) const {
    UITextContext* text = getUITextContext();
    if (text == nullptr) {
        return 0;
    }
    TextLayoutParams params;
    params.flags = TextLayoutFlags::SingleLine;
    TextLayout* layout = text->createTextLayout(title_.c_str(), static_cast<std::uint32_t>(title_.length()),
                                                text->getFont(fontStyle_, fontSize_), params);
    const float width = text->getTextLayoutMetrics(layout).width;
    if (layout != nullptr) {
        text->destroyTextLayout(layout);
    }
    return width + 2 * padding;
}

void UITextFieldButton::tap() {
    if (onPress) {
        onPress(*this);
    }
    if (onTap) {
        onTap(*this);
    }
}

void UITextFieldButton::onDraw(UIDrawContext& context) {
    if (context.textContext() == nullptr || title_.empty()) {
        return;
    }
    const UIColor& color = colors_[pressed_ ? 2 : hovered_ ? 1 : 0];
    const UISize size = getSize();
    context.drawText(title_.c_str(), static_cast<std::uint32_t>(title_.length()),
                     {0, 0, size.height, size.width}, fontStyle_, color, alignment_, 2,
                     TextLayoutFlags::SingleLine);
}

bool UITextFieldButton::onPointerDown(const UIEvent& event) {
    if (!isPointerInside(event, nullptr, 0)) {
        return false;
    }
    pressed_ = true;
    setNeedsDisplay(false);
    if (onPress) {
        onPress(*this);
    }
    return true;
}

void UITextFieldButton::onPointerUp(const UIEvent& event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    setNeedsDisplay(false);
    if (wasPressed && isPointerInside(event, nullptr, 0) && onTap) {
        onTap(*this);
    }
}

bool UITextFieldButton::onPointerHover(const UIEvent& event) {
    const bool inside = isPointerInside(event, nullptr, 0);
    if (inside != hovered_) {
        hovered_ = inside;
        setNeedsDisplay(false);
    }
    return inside;
}

void UITextFieldButton::onPointerCancel(const UIEvent&) {
    pressed_ = false;
    hovered_ = false;
    setNeedsDisplay(false);
}

} // namespace ui
