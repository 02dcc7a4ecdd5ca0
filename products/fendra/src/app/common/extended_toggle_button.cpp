#include "common/extended_toggle_button.h"

#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/graphics_types.h"
#include "ui/icon_button.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_context.h"

ExtendedToggleButton::ExtendedToggleButton(math::vec2 position, UISize size, const char16_t* title,
                                           const char16_t* glyph, float iconSize)
    : ui::UIToggleButton(position, size, kText, nullptr, kIconAbove), iconSize_(iconSize) {
    using ui::UICorporateColor::DarkBlue;
    using ui::UICorporateColor::LightBlue;
    using ui::UICorporateColor::LightGray;
    setTextColor(ui::shadeColor(ui::UIStyle::getCorporateColor(LightGray), 1), ui::kButtonStateAll);
    setTextColor(ui::shadeColor(ui::UIStyle::getCorporateColor(LightBlue), 1), ui::kButtonStateHover);
    setTextColor(ui::UIStyle::getCorporateColor(LightBlue), ui::kButtonStatePressed);
    setTextColor(ui::UIStyle::getCorporateColor(DarkBlue), ui::kButtonStateSelected);
    setFont(ui::kFontHeading, 0, ui::kButtonStateAll);
    setTitle(title);
    setIconGlyph(glyph, iconSize);
}

ExtendedToggleButton::~ExtendedToggleButton() = default;

void ExtendedToggleButton::setTitle(const char16_t* title) {
    title_ = u"  ";
    title_ += title != nullptr ? title : u"";
    setNeedsDisplay(false);
}

void ExtendedToggleButton::setIconGlyph(const char16_t* glyph, float iconSize) {
    iconGlyph_ = glyph != nullptr ? glyph : u"";
    iconSize_ = iconSize;
    setNeedsDisplay(false);
}

UIRect ExtendedToggleButton::iconSquare(UISize size) {
    return UIRect{0, 0.1f * size.width, size.height - 0.2f * size.width, size.height - 0.1f * size.width};
}

UIRect ExtendedToggleButton::titleRect(UISize size, const UIRect& insets) {
    return UIRect{0.8f * size.height, insets.left, size.height - insets.bottom, size.width - insets.right};
}

void ExtendedToggleButton::drawLine(UIDrawContext& context, const std::u16string& text, const UIRect& rect,
                                    std::int32_t fontStyle, float fontSize, const UIColor& color,
                                    std::int32_t horizontal, std::int32_t vertical) {
    UITextContext* texts = textContext();
    if (texts == nullptr || text.empty() || rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    const TextLayoutParams params{horizontal, vertical, rect.width(), rect.height(), 0};
    TextLayout* layout = texts->createTextLayout(text.c_str(), static_cast<std::uint32_t>(text.size()),
                                                 texts->getFont(fontStyle, fontSize), params);
    if (layout == nullptr) {
        return;
    }
    const float rgba[4] = {color.r, color.g, color.b, color.a * context.getAlpha()};
    texts->drawTextLayout(layout, rect.left, rect.top, rgba, &context);
    texts->destroyTextLayout(layout);
}

void ExtendedToggleButton::onDraw(UIDrawContext& context) {
    ui::UIToggleButton::onDraw(context);
    const UISize size = getSize();
    const TextAttributes& attributes = getTextAttributes(getState());
    // The glyph centred in the icon square, which is outlined in the colour of the current state; the
    // title below it, from four fifths of the height down to the bottom inset.
    const UIRect square = iconSquare(size);
    drawLine(context, iconGlyph_, square, UIIconButton::kIconFontStyle, iconSize_, attributes.color,
             ui::kTextAlignCenter, ui::kTextAlignCenter);
    context.setPaint(UIPaint::makeSolidColor(attributes.color, 1.0f));
    context.strokeRect(square, ui::kEdgeLeft | ui::kEdgeRight | ui::kEdgeTop | ui::kEdgeBottom);
    if (getText().empty()) {
        drawLine(context, title_, titleRect(size, getContentInsets()), attributes.fontStyle,
                 attributes.fontSize, attributes.color, getTextAlignment(), getVerticalAlignment());
    }
}
