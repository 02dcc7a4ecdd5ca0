#include "projects/ui_start_toggle_button.h"

#include "ui/draw_context.h"
#include "ui/font_styles.h"

#include <algorithm>

UIStartToggleButton::UIStartToggleButton(math::vec2 position, UISize size, const char16_t* text)
    : ui::UIToggleButton(position, size, ui::UIToggleButton::kText, text, 0) {
    setFont(ui::kFontRegular, 0, kAllStates);
    setClipsToBounds(false);
}

UIStartToggleButton::~UIStartToggleButton() = default;

void UIStartToggleButton::setStateImage(const ui::UIImage& image, std::uint32_t stateMask) {
    for (int i = 0; i < 6; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            stateImages_[i] = image;
        }
    }
    if ((stateMask & getState()) != 0) {
        setNeedsDisplay(false);
    }
}

void UIStartToggleButton::onLayout(const ui::UILayoutRecord& record) {
    const UISize size = getSize();
    if (size.width < 220) {
        setContentInsets(UIRect{size.height - 50, 5, 5, 5});
        setFont(ui::kFontBody, 0, kAllStates);
    } else {
        setContentInsets(UIRect{size.height - 62, 10, 5, 10});
        setFont(ui::kFontRegularLarge, 0, kAllStates);
    }
    ui::UIToggleButton::onLayout(record);
}

void UIStartToggleButton::onDraw(UIDrawContext& context) {
    ui::UIToggleButton::onDraw(context);
    const std::uint32_t state = getState();
    int index = 0;
    for (const int bit : {1, 2, 3, 4, 5}) {
        if ((state & (1u << bit)) != 0) {
            index = bit;
        }
    }
    const ui::UIImage& image = stateImages_[index];
    if (!image.isValid() || !image.bitmap()) {
        return;
    }
    const UISize size = getSize();
    const UIRect pixels = image.getPixelRect();
    const float iw = pixels.width();
    const float ih = pixels.height();
    const float top = getContentInsets().top;
    float scale = 1;
    if (iw > size.width - 20 || ih > top - 20) {
        scale = std::min((size.width - 20) / iw, (top - 20) / ih);
    }
    const float x = (size.width - iw * scale) / 2;
    const float y = (top + 20) / 2 - ih * scale / 2;
    context.drawImage(image.bitmap(), UIRect{y, x, y + ih * scale, x + iw * scale}, 1, 0);
}
