#include "ui/icon_button.h"

#include "ui/draw_context.h"
#include "widgets/widget_text.h"

#include <algorithm>
#include <cfloat>

namespace ui {

namespace {

bool iconButtonHasOverride(const UIRect& rect) {
    return rect.top != 0 || rect.left != 0 || rect.bottom != 0 || rect.right != 0;
}

UIRect iconButtonMoved(const UIRect& rect, float x, float y) {
    return {rect.top + y, rect.left + x, rect.bottom + y, rect.right + x};
}

} // namespace

UIIconButton::UIIconButton(const char16_t* glyph, int32_t iconFontStyle, const char16_t* title,
                           math::vec2 position, UISize size, int32_t placement)
    : UIButton(position, size, title), iconPlacement_(placement), iconFontStyle_(iconFontStyle),
      glyphLayouter_(textContext()) {
    iconFontSize_ = 0;
    if (glyph != nullptr) {
        glyph_ = glyph;
    }
    layoutGlyph();
    positionIcon();
    updateIconInsets();
    setNeedsDisplay(false);
}

UIIconButton::UIIconButton(uint32_t iconId, const char16_t* title, math::vec2 position, UISize size,
                           int32_t placement)
    : UIIconButton(getIconGlyph(iconId), kIconFontStyle, title, position, size, placement) {}

UIIconButton::~UIIconButton() {
    glyphLayouter_.reset();
}

void UIIconButton::layoutGlyph() {
    if (textContext() == nullptr) {
        return;
    }
    UITextLayoutRequest request;
    if (!getText().empty()) {
        request.verticalAlignment = 0;
        request.horizontalAlignment = 0;
        request.maxWidth = FLT_MAX;
        request.maxHeight = getSize().height;
        request.multiLine = false;
    } else {
        const UITextLayoutRequest& title = textRequest();
        request.verticalAlignment = title.verticalAlignment;
        request.horizontalAlignment = title.horizontalAlignment;
        request.maxHeight = title.maxHeight;
        request.multiLine = title.multiLine;
        request.maxWidth = getSize().width;
    }
    request.fontStyle = iconFontStyle_;
    request.fontSize = iconFontSize_;
    request.force = true;
    glyphLayout_ = glyph_.empty() ? nullptr : glyphLayouter_.layout(glyph_, request);
    const UIRect insets = getContentInsets();
    if (glyphLayout_ != nullptr) {
        iconRect_ = iconButtonMoved(glyphLayouter_.bounds(), insets.left, insets.top);
        updateIconInsets();
    } else if (iconButtonHasOverride(iconSizeOverride_)) {
        iconRect_ = {insets.top, insets.left, insets.top + iconSizeOverride_.height(),
                     insets.left + iconSizeOverride_.width()};
        updateIconInsets();
    }
}

void UIIconButton::updateIconInsets() {
    UIRect insets = getIconInsets();
    if (getText().empty()) {
        insets = {};
    } else if (iconPlacement_ == kIconLeft) {
        insets.left = iconRect_.width() + kIconGap;
    } else if (iconPlacement_ == kIconRight) {
        insets.right = iconRect_.width() + kIconGap;
    } else if (iconPlacement_ == kIconAbove) {
        insets.top = iconRect_.height();
    } else if (iconPlacement_ == kIconBelow) {
        insets.bottom = iconRect_.height();
    }
    setIconInsets(insets);
}

void UIIconButton::positionIcon() {
    if (getText().empty()) {
        return;
    }
    const UIRect& title = textLayouter().bounds();
    const UIRect content = getContentInsets();
    const UIRect& icon = getIconInsets();
    const float w = iconRect_.width();
    const float h = iconRect_.height();
    float x = 0;
    float y = 0;
    switch (iconPlacement_) {
    case kIconLeft:
    case kIconRight:
        x = iconPlacement_ == kIconLeft ? icon.left + content.left - w - kIconGap + title.left
                                        : title.right + kIconGap + content.left + icon.left;
        y = title.top + (title.height() - h) * 0.5f + icon.top + content.top;
        break;
    case kIconAbove:
    case kIconBelow:
        x = title.left + (title.width() - w) * 0.5f + content.left;
        y = iconPlacement_ == kIconAbove ? content.bottom + title.top + icon.bottom
                                         : content.top + title.bottom + icon.top;
        break;
    default:
        break;
    }
    iconRect_ = {y, x, y + h, x + w};
}

void UIIconButton::updateIconLayout(bool force) {
    if (force || glyphLayout_ == nullptr) {
        layoutGlyph();
    }
    positionIcon();
}

void UIIconButton::setIcon(const char16_t* glyph) {
    if (glyph != nullptr) {
        glyph_ = glyph;
    }
    layoutGlyph();
    positionIcon();
    setNeedsDisplay(false);
}

void UIIconButton::setIconColor(const UIColor& color, uint32_t stateMask) {
    for (int i = 0; i < kStateCount; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            iconColors_[i] = {color, true};
        }
    }
    if ((getState() & stateMask) != 0) {
        refreshState();
    }
}

void UIIconButton::setIconSize(UISize size) {
    iconSizeOverride_ = {0, 0, size.height, size.width};
    iconRect_ = iconSizeOverride_;
    glyph_.clear();
    layoutGlyph();
    positionIcon();
    setNeedsDisplay(false);
}

void UIIconButton::setContentInsets(const UIRect& insets) {
    UIButton::setContentInsets(insets);
    updateIconInsets();
    positionIcon();
    markTextDirty();
    setNeedsDisplay(false);
}

void UIIconButton::onStateChanged(uint32_t) {
    updateIconInsets();
}

math::vec2 UIIconButton::glyphOrigin(UISize size) const {
    if (!getText().empty()) {
        return {getTextOffset(size, getTextLayout()).x + iconRect_.left, iconRect_.top + 1};
    }
    const UIRect insets = getContentInsets();
    return {getTextOffset(size, glyphLayout_).x + insets.left, insets.top};
}

void UIIconButton::onDrawWithAttributes(UIDrawContext& context, const UIColor& titleColor) {
    UIButton::onDrawWithAttributes(context, titleColor);
    if (glyphLayout_ == nullptr) {
        return;
    }
    const IconColor& iconColor = iconColors_[stateIndex(getState())];
    const math::vec2 origin = glyphOrigin(context.getCurrentSize());
    drawWidgetTextLayout(context, textContext(), glyphLayout_, origin.x, origin.y,
                         iconColor.set ? iconColor.color : titleColor);
}

void UIIconButton::onDraw(UIDrawContext& context) {
    onDrawWithAttributes(context, getTextAttributes(getState()).color);
}

UIRect UIIconButton::getContentBounds() const {
    if (!getText().empty()) {
        return measureText(false, 0);
    }
    const UIRect borders = getInnerWidths();
    const UIRect insets = getContentInsets();
    return {0, 0, iconRect_.height() + borders.top + borders.bottom + insets.top + insets.bottom,
            iconRect_.width() + borders.left + borders.right + insets.left + insets.right};
}

// ---- badge

UIBatchedIconButton::UIBatchedIconButton(const char16_t* glyph, int32_t iconFontStyle, const char16_t* title,
                                         math::vec2 position, UISize size, int32_t placement)
    : UIIconButton(glyph, iconFontStyle, title, position, size, placement),
      batchIconLayouter_(textContext()) {}

UIBatchedIconButton::~UIBatchedIconButton() {
    batchIconLayouter_.reset();
}

void UIBatchedIconButton::setBatchIcon(uint32_t iconId, const UIColor& color, math::vec2 offset) {
    if (iconId == batchIconId_ && color.r == batchIconColor_.r && color.g == batchIconColor_.g &&
        color.b == batchIconColor_.b && color.a == batchIconColor_.a && offset.x == batchIconOffset_.x &&
        offset.y == batchIconOffset_.y) {
        return;
    }
    if (iconId < kNoIcon && textContext() != nullptr) {
        batchIconOffset_ = offset;
        batchIconColor_ = color;
        UITextLayoutRequest request;
        request.verticalAlignment = 0;
        request.horizontalAlignment = 0;
        request.maxWidth = FLT_MAX;
        request.maxHeight = getSize().height;
        request.fontStyle = kBadgeFontStyle;
        request.fontSize = 0;
        request.multiLine = false;
        request.force = iconId != batchIconId_;
        TextLayout* layout = batchIconLayouter_.layout(getIconGlyph(iconId), 1, request);
        if (layout != nullptr) {
            batchIconLayout_ = layout;
            layoutBatchIcon();
        }
    }
    batchIconId_ = iconId;
    setNeedsDisplay(false);
}

void UIBatchedIconButton::clearBatchIcon() {
    batchIconId_ = kNoIcon;
    batchIconLayouter_.reset();
    batchIconLayout_ = nullptr;
    setNeedsDisplay(false);
}

void UIBatchedIconButton::layoutBatchIcon() {
    const UIRect& badge = batchIconLayouter_.bounds();
    const float bw = badge.width();
    const float bh = badge.height();
    const float s = std::max(bw, bh);
    const UIRect& icon = getIconRect();
    const float left = batchIconOffset_.x + icon.right - s * 0.5f;
    const float top = batchIconOffset_.y + icon.bottom - s * 0.75f;
    batchIconRect_ = {top, left, top + bh, left + bw};
}

void UIBatchedIconButton::updateIconLayout(bool force) {
    UIIconButton::updateIconLayout(force);
    if (batchIconLayout_ != nullptr) {
        layoutBatchIcon();
    }
    setNeedsDisplay(false);
}

void UIBatchedIconButton::onDraw(UIDrawContext& context) {
    UIIconButton::onDraw(context);
    if (batchIconLayout_ == nullptr) {
        return;
    }
    TextLayout* reference = getText().empty() ? getGlyphLayout() : getTextLayout();
    const float x = getTextOffset(context.getCurrentSize(), reference).x + batchIconRect_.left;
    drawWidgetTextLayout(context, textContext(), batchIconLayout_, x, batchIconRect_.top, batchIconColor_);
}

UIRect UIBatchedIconButton::getContentBounds() const {
    const float bw = batchIconLayouter_.bounds().width();
    const float bh = batchIconLayouter_.bounds().height();
    if (!getText().empty()) {
        UIRect bounds = measureText(false, 0);
        if (getIconPlacement() != kIconAbove) {
            bounds.bottom += 0.33f * bh;
        }
        return bounds;
    }
    UIRect bounds = UIIconButton::getContentBounds();
    bounds.right += 0.5f * bw;
    bounds.bottom += 0.33f * bh;
    return bounds;
}

} // namespace ui
