#include "projectconfiguration/label_with_icon_view.h"

#include "common/app_colours.h"
#include "ui/font_styles.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/style.h"

#include <algorithm>

LabelWithIconView::LabelWithIconView(math::vec2 position, UISize size, const std::u16string& text,
                                     const char16_t* glyph, bool differs)
    : UIView(position, size), differs_(differs) {
    icon_ = ui::makeSharedView<ui::UILabel>("cloudf0-2#UILabel", math::vec2{0, 0},
                                            UISize{kIconWidth, size.height}, glyph);
    icon_->setFont(ui::UIIconButton::kIconFontStyle, 0);
    icon_->setTextAlignment(ui::kTextAlignCenter);
    icon_->setVerticalAlignment(ui::kTextAlignCenter);
    icon_->setTextColor({1, 1, 1, 1});
    text_ = ui::makeSharedView<ui::UILabel>("cloudf0-1#UILabel", math::vec2{kIconWidth, 0},
                                            UISize{size.width - kIconWidth, size.height}, text.c_str());
    text_->setTextAlignment(ui::kTextAlignCenter);
    text_->setVerticalAlignment(ui::kTextAlignCenter);
    text_->setMultiline(true);
    if (differs) {
        text_->setTextColor({1, 1, 1, 1});
        text_->setBackgroundColor(appRgb(255, 164, 109));
        icon_->setBackgroundColor({0, 0, 0, 0});
        setBackgroundColor(appRgb(255, 164, 109));
    } else {
        text_->setTextColor(appRgb(151, 156, 164));
        text_->setBackgroundColor(appRgb(235, 237, 240));
        icon_->setBackgroundColor(appRgb(157, 162, 169));
    }
    addChild(icon_);
    addChild(text_);
    setUserInteractionMode(16);
}

void LabelWithIconView::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    const UISize size = getSize();
    text_->setPosition({kIconWidth, 0});
    text_->setSize({std::max(size.width - kIconWidth, 1.0f), size.height});
    icon_->setSize({kIconWidth, size.height});
}
