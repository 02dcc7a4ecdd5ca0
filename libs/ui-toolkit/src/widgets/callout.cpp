#include "ui/callout.h"
#include "ui/font_styles.h"

#include <algorithm>

namespace ui {

namespace {

struct CalloutKind {
    UIColor color;
    char16_t glyph[2];
};

constexpr CalloutKind kCalloutKinds[4] = {
    {{0.471f, 0.745f, 0.125f, 1}, u"\uEB0A"},
    {{0.988f, 0.686f, 0.090f, 1}, u"\uEB0C"},
    {{0.918f, 0, 0.086f, 1}, u"\uEB08"},
    {{0, 0.557f, 0.812f, 1}, u"\uEB0E"},
};

constexpr float kCalloutPadding = 8;
constexpr float kCalloutIconSize = 28;

} // namespace

UICallout::UICallout(int32_t kind) : UIView({0, 0}, {400, 44}), kind_(kind) {
    const CalloutKind& warning = kCalloutKinds[kWarning];
    iconLabel_ = makeSharedView<UILabel>("callou0-1#UILabel", math::vec2{kCalloutPadding, kCalloutPadding},
                                         UISize{kCalloutIconSize, kCalloutIconSize}, warning.glyph);
    iconLabel_->setFont(ui::kFontIcon20, 0);
    iconLabel_->setTextAlignment(2);
    iconLabel_->setVerticalAlignment(0);
    iconLabel_->setAutoresizingMask(ui::kResizeKeepTopLeft);
    iconLabel_->setTextColor(warning.color);
    textLabel_ = makeSharedView<UILabel>("callou0-2#UILabel", math::vec2{kTextX, kCalloutPadding},
                                         UISize{400 - 60, 44 - 16}, u"");
    textLabel_->setFont(ui::kFontBoldSmall, 10);
    textLabel_->setMultiline(true);
    textLabel_->setVerticalAlignment(2);
    textLabel_->setAutoresizingMask(ui::kResizeStretch);
    textLabel_->setTextColor(warning.color);
    addChild(iconLabel_);
    addChild(textLabel_);
    applyKind();
}

UICallout::~UICallout() = default;

void UICallout::setKind(int32_t kind) {
    if (kind != kind_) {
        kind_ = kind;
        applyKind();
    }
}

void UICallout::applyKind() {
    UIColor color{0, 0, 0, 0};
    UIColor tint{0, 0, 0, 0};
    if (kind_ >= kSuccess && kind_ <= kInformation) {
        const CalloutKind& kind = kCalloutKinds[kind_];
        iconLabel_->setText(kind.glyph);
        color = kind.color;
        tint = {color.r, color.g, color.b, color.a * 0.15f};
    }
    setBackgroundColor(tint);
    iconLabel_->setTextColor(color);
    textLabel_->setTextColor(color);
}

void UICallout::setText(const char16_t* text) {
    textLabel_->setText(text);
    setNeedsLayout(true);
}

UIRect UICallout::getPreferredSize(float width) const {
    const float limited = std::min(width, kMaxWidth);
    if (isHidden()) {
        return {0, 0, 0, limited};
    }
    const UIRect text = textLabel_->measureContent(true, limited - kTextX);
    const float h = text.height();
    const float height = h > 0 ? std::max(h, kCalloutIconSize) + 2 * kCalloutPadding : 0;
    return {0, 0, height, width};
}

} // namespace ui
