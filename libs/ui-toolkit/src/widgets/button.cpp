#include "ui/button.h"

#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/platform_metrics.h"
#include "ui/style.h"
#include "ui/text_context_provider.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/assert.h"
#include "utils/profiler.h"
#include "widgets/widget_text.h"

#include <cmath>
#include <memory>
#include <utility>

namespace ui {

namespace {

constexpr float kButtonZeroHeightMeasure = 48;

bool buttonInMask(uint32_t state, uint32_t mask) {
    return (state & mask) != 0;
}

} // namespace

int UIButton::stateIndex(uint32_t state) {
    switch (state) {
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 32:
        return 5;
    default:
        return 0;
    }
}

UIButton::UIButton(math::vec2 position, UISize size, const char16_t* text)
    : UIView(position, size), text_(text != nullptr ? text : u""), textContext_(getUITextContext()),
      layouter_(textContext_) {
    setOptions(getOptions() | 1u);
    setTakesKeyboardFocus(true);
    for (animatable<UIColor>& background : backgrounds_) {
        background.setImmediate(UIColor{0, 0, 0, 0});
    }
    request_.verticalAlignment = 2;
    request_.horizontalAlignment = 2;
    request_.maxWidth = 0;
    request_.maxHeight = 0;
    request_.fontSize = 0;
    request_.fontStyle = 1;
    request_.multiLine = false;
    request_.force = false;
    UIStyle::applyActionButtonStyle(this, static_cast<int32_t>(UIActionButtonKind::Filled), nullptr);
    setRenderFlags(1, true, 0);
}

UIButton::~UIButton() {
    layouter_.reset();
}

// ---- style

void UIButton::setBackgroundColor(const UIColor& color, uint32_t stateMask) {
    for (int i = 0; i < kStateCount; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            backgrounds_[i].setValue(color);
        }
    }
    if (buttonInMask(state_, stateMask)) {
        setState(state_, true);
    }
}

void UIButton::setTextColor(const UIColor& color, uint32_t stateMask) {
    for (int i = 0; i < kStateCount; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            textAttributes_[i].color = color;
        }
    }
    if (buttonInMask(state_, stateMask)) {
        setState(state_, true);
    }
}

void UIButton::setFont(int32_t fontStyle, float fontSize, uint32_t stateMask) {
    for (int i = 0; i < kStateCount; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            textAttributes_[i].fontStyle = fontStyle;
            textAttributes_[i].fontSize = fontSize;
        }
    }
    if (buttonInMask(state_, stateMask)) {
        setState(state_, true);
    }
}

void UIButton::setBorderForStates(uint32_t stateMask, const UIColor& color, uint32_t edges, float width) {
    for (int i = 0; i < kStateCount; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            borders_[i] = {color, edges, width};
        }
    }
    if (buttonInMask(state_, stateMask)) {
        setState(state_, true);
    }
}

void UIButton::setBorder(const UIColor& color, uint32_t edges, float width) {
    setBorderForStates(kButtonStateAll, color, edges, width);
}

void UIButton::setShadow(math::vec2 offset, float blur, float spread, const UIColor& color,
                         uint32_t stateMask) {
    for (int i = 0; i < kStateCount; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            shadows_[i] = {color, offset.x, offset.y, blur, spread};
        }
    }
    if (buttonInMask(state_, stateMask)) {
        setState(state_, true);
    }
}

void UIButton::setTextAlignment(int32_t horizontal) {
    if (horizontal != request_.horizontalAlignment) {
        request_.horizontalAlignment = horizontal;
        textDirty_ = true;
        setNeedsDisplay(false);
    }
}

void UIButton::setVerticalAlignment(int32_t vertical) {
    if (vertical != request_.verticalAlignment) {
        request_.verticalAlignment = vertical;
        textDirty_ = true;
        setNeedsDisplay(false);
    }
}

void UIButton::setMultiline(bool multiLine) {
    if (multiLine != request_.multiLine) {
        request_.multiLine = multiLine;
        textDirty_ = true;
        setNeedsDisplay(false);
    }
}

void UIButton::setBorderFitsText(bool fits) {
    borderFitsText_ = fits;
    setNeedsDisplay(false);
}

void UIButton::setBackgroundShape(int32_t shape) {
    backgroundShape_ = shape;
    setNeedsDisplay(false);
}

void UIButton::setText(const char16_t* text) {
    if (widgetTextEquals(text_, text)) {
        return;
    }
    text_ = text != nullptr ? text : u"";
    setState(state_, true);
}

void UIButton::setContentInsets(const UIRect& insets) {
    if (insets == contentInsets_) {
        return;
    }
    contentInsets_ = insets;
    textDirty_ = true;
    setNeedsDisplay(false);
}

// ---- state

void UIButton::setState(uint32_t state, bool force) {
    uint32_t next = state;
    if (!isEnabled()) {
        next = kButtonStateDisabled;
    } else if (next == kButtonStateNormal || next == kButtonStateDisabled) {
        next = selected_ ? kButtonStateSelected : kButtonStateNormal;
    }
    if (next == state_ && !force) {
        return;
    }
    state_ = next;
    const int index = stateIndex(next);
    request_.force = true;
    request_.fontStyle = textAttributes_[index].fontStyle;
    request_.fontSize = textAttributes_[index].fontSize;
    textDirty_ = true;
    UIView::setBackgroundColor(backgrounds_[index].target());
    const BorderAttributes& border = selected_ ? borders_[stateIndex(kButtonStateSelected)] : borders_[index];
    UIView::setBorder(border.color, border.edges, border.width);
    const ShadowAttributes& shadow = shadows_[index];
    UIView::setShadow({shadow.offsetX, shadow.offsetY}, shadow.blur, shadow.spread, shadow.color);
    setNeedsDisplay(false);
    onStateChanged(next);
}

void UIButton::setSelected(bool selected, bool notify) {
    KV_CHECK_MSG(behavior_ == Behavior::ToggleSelectedState || behavior_ == Behavior::KeepSelectedState,
                 "Only valid for buttons with toggle behavior");
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    setState(selected ? kButtonStateSelected : kButtonStateNormal, false);
    if (notify && onSelectionChanged) {
        onSelectionChanged(this);
    }
    onSelectedChanged(selected);
}

// ---- pointer and keys

bool UIButton::acceptsPointer() const {
    return state_ != kButtonStateDisabled || (getUserInteractionMode() & UIM_EvenWhenDisabled) != 0;
}

bool UIButton::pointerInside(const UIEvent& event) const {
    return event.pointer.pointerCount > 0 && isPointerInside(event, nullptr, 0);
}

bool UIButton::onPointerDown(const UIEvent& event) {
    pressed_ = false;
    if (acceptsPointer() && pointerInside(event)) {
        setState(kButtonStatePressed, false);
        pressed_ = true;
        if (onPressed) {
            onPressed(this, event);
        }
    }
    return pressed_;
}

bool UIButton::onPointerHover(const UIEvent& event) {
    if (state_ == kButtonStateDisabled) {
        return false;
    }
    if (event.pointer.pointerCount == 0) {
        setState(state_, false);
        return false;
    }
    if (pointerInside(event)) {
        setState(pressed_ ? kButtonStatePressed : kButtonStateHover, false);
        return true;
    }
    setState(kButtonStateNormal, false);
    return false;
}

void UIButton::onPointerMove(const UIEvent& event) {
    onPointerHover(event);
}

void UIButton::onPointerUp(const UIEvent& event) {
    const bool inside = acceptsPointer() && pointerInside(event);
    if (pressed_ && inside) {
        if (behavior_ == Behavior::ToggleSelectedState) {
            setSelected(!selected_, true);
        } else if (behavior_ == Behavior::KeepSelectedState && !selected_) {
            setSelected(true, true);
        }
        if (onClicked) {
            onClicked(this, event);
        }
    } else if (onReleased) {
        onReleased(this, event);
    }
    const bool mouse = event.pointer.deviceKind == UIPointerDevice::Mouse;
    setState(mouse && inside ? kButtonStateHover : kButtonStateNormal, false);
    pressed_ = false;
}

void UIButton::onPointerCancel(const UIEvent&) {
    pressed_ = false;
    setState(kButtonStateNormal, false);
}

UIEvent UIButton::makeKeyClickEvent() const {
    UIEvent event;
    event.type = UET_None;
    const UIRect frame = getWindowFrame();
    UIPointerEntry& entry = event.pointer.pointers[0];
    entry.id = 0;
    entry.phase = UIPointerPhase::None;
    entry.x = static_cast<int16_t>(std::trunc((frame.left + frame.right) * 0.5f));
    entry.y = static_cast<int16_t>(std::trunc((frame.top + frame.bottom) * 0.5f));
    event.pointer.pointerCount = 1;
    event.pointer.deviceKind = UIPointerDevice::Touch;
    return event;
}

void UIButton::activateFromKey() {
    if (behavior_ == Behavior::ToggleSelectedState) {
        selected_ = !selected_;
        setState(selected_ ? kButtonStateSelected : kButtonStateNormal, false);
        onSelectedChanged(selected_);
    } else if (behavior_ == Behavior::KeepSelectedState && !selected_) {
        selected_ = true;
        setState(kButtonStateSelected, false);
        onSelectedChanged(true);
    }
    if (onClicked) {
        onClicked(this, makeKeyClickEvent());
    }
    setState(selected_ ? kButtonStateSelected : kButtonStateNormal, false);
    pressed_ = false;
}

bool UIButton::onCharacter(const UIEvent& event) {
    int32_t code = 0;
    if (event.type == UET_Character || event.type == UET_CharacterUnhandled) {
        code = event.character.unit;
    } else {
        code = static_cast<int32_t>(event.key.keyCode);
    }
    const bool space = code == static_cast<int32_t>(UIKeyCode::Space) || (code & 0xFFFF) == 32;
    if (space && !pressedBySpace_) {
        return true; // taken, and nothing done
    }
    if (code == static_cast<int32_t>(UIKeyCode::Space) || code == static_cast<int32_t>(UIKeyCode::Enter)) {
        activateFromKey();
        return true;
    }
    return (code & 0xFFFF) == 32;
}

bool UIButton::onKeyDown(const UIEvent& event) {
    const bool base = UIView::onKeyDown(event);
    return onCharacter(event) || base;
}

bool UIButton::onKeyboardActivate(const UIEvent&) {
    activateFromKey();
    return true;
}

void UIButton::onEnabledChanged(bool enabled) {
    setState(enabled ? state_ : kButtonStateDisabled, false);
}

void UIButton::onResignFirstResponder() {
    pressed_ = false;
}

bool UIButton::onEvent(const UIEvent& event) {
    if (event.type == UET_WindowClosing) {
        releaseTextLayout();
    }
    return false;
}

void UIButton::releaseGraphicsResources() {
    if (textLayout_ != nullptr || layouter_.currentLayout() != nullptr) {
        releaseTextLayout();
    }
}

void UIButton::releaseTextLayout() {
    layouter_.reset();
    textLayout_ = layouter_.currentLayout();
    KV_CHECK(!textLayout_);
    textDirty_ = true;
    setNeedsDisplay(false);
}

// ---- layout and drawing

void UIButton::onLayout(const UILayoutRecord& record) {
    if ((record.mask & kLayoutDirtySize) != 0 &&
        (request_.horizontalAlignment != 0 || request_.verticalAlignment != 0)) {
        textDirty_ = true;
        setNeedsDisplay(false);
    }
    UIView::onLayout(record);
}

void UIButton::updateTextLayout(UISize size, bool iconFlag) {
    KV_PROFILE_ZONE("UIButton::updateTextLayout");
    const UISize presentation = getPresentationSize();
    const UISize target = getSize();
    const bool sizeAnimates = presentation.width != target.width || presentation.height != target.height;
    if (!sizeAnimates && !textDirty_) {
        return;
    }
    if (textContext_ != nullptr) {
        request_.maxWidth =
            size.width - contentInsets_.left - contentInsets_.right - iconInsets_.left - iconInsets_.right;
        request_.maxHeight =
            size.height - contentInsets_.top - contentInsets_.bottom - iconInsets_.top - iconInsets_.bottom;
        const int index = stateIndex(state_);
        request_.fontStyle = textAttributes_[index].fontStyle;
        request_.fontSize = textAttributes_[index].fontSize;
        request_.force = textDirty_;
        textLayout_ = layouter_.layout(text_, request_);
        request_.force = false;
    }
    if (!sizeAnimates) {
        textDirty_ = false;
    }
    updateIconLayout(iconFlag);
}

math::vec2 UIButton::getTextOffset(UISize size, TextLayout* layout) const {
    if (layout == nullptr || textContext_ == nullptr) {
        return {0, 0};
    }
    const TextLayoutMetrics metrics = textContext_->getTextLayoutMetrics(layout);
    const float free = size.width - (contentInsets_.left + contentInsets_.right) -
                       (iconInsets_.left + iconInsets_.right) - metrics.width;
    if (request_.horizontalAlignment == 1) {
        return {free - metrics.x, 0};
    }
    if (request_.horizontalAlignment == 2) {
        return {free * 0.5f - metrics.x, 0};
    }
    return {0, 0};
}

UIRect UIButton::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                  const UIRect& innerWidths) {
    const int index = stateIndex(state_);
    const UIColor outline = attributes.border.a > 0 ? attributes.border : textAttributes_[index].color;
    const UIColor background = backgrounds_[index].get();
    if (!(background.a > 0) && !(outline.a > 0)) {
        return {};
    }
    if (backgroundShape_ == 1) {
        const UISize size = context.getCurrentSize();
        const UIRect bounds{0, 0, size.height, size.width};
        context.fillEllipse(bounds, background);
        if ((getDecorationFlags() & 1) != 0) {
            context.strokeEllipse(bounds, outline, 1);
        }
        return {};
    }
    return UIView::onDrawBackground(context, {background, outline}, innerWidths);
}

void UIButton::onDraw(UIDrawContext& context) {
    onDrawWithAttributes(context, textAttributes_[stateIndex(state_)].color);
}

void UIButton::onDrawWithAttributes(UIDrawContext& context, const UIColor& titleColor) {
    KV_PROFILE_ZONE("UIButton::onDrawWithAttributes");
    const UISize size = context.getCurrentSize();
    updateTextLayout(size, true);
    if (textLayout_ == nullptr) {
        return;
    }
    const math::vec2 offset = getTextOffset(size, textLayout_);
    const float x = offset.x + iconInsets_.left + contentInsets_.left;
    const float y = iconInsets_.top + contentInsets_.top;
    drawWidgetTextLayout(context, textContext_, textLayout_, x, y, titleColor);
    if (borderFitsText_) {
        const TextLayoutMetrics metrics = textContext_->getTextLayoutMetrics(textLayout_);
        setBorderInsets({metrics.x + x, 0, size.width - metrics.x - metrics.width - x, 2});
    }
}

UIRect UIButton::measureText(bool constrainToWidth, float widthLimit) const {
    const TextAttributes& attributes = textAttributes_[stateIndex(state_)];
    UIWidgetTextMeasure in;
    in.text = text_.c_str();
    in.length = text_.length();
    in.fontStyle = attributes.fontStyle;
    in.fontSize = attributes.fontSize;
    in.viewSize = getSize();
    in.borders = getInnerWidths();
    in.insets = {contentInsets_.top + iconInsets_.top, contentInsets_.left + iconInsets_.left,
                 contentInsets_.bottom + iconInsets_.bottom, contentInsets_.right + iconInsets_.right};
    in.constrainToWidth = constrainToWidth;
    in.widthLimit = widthLimit;
    in.maxHeightForZeroHeight = kButtonZeroHeightMeasure;
    return measureWidgetText(textContext_, UIView::getContentBounds(), in);
}

UIRect UIButton::getContentBounds() const {
    return measureText(false, 0);
}

// ---- help button

std::shared_ptr<UIButton> UIButton::makeHelpButton(const std::shared_ptr<UIView>& view) {
    constexpr UISize kHelpButtonSize{46, 32};
    auto button =
        makeSharedView<UIButton>("button0-1#UIButton", math::vec2{0, 0}, kHelpButtonSize, u"\uE89B");
    button->setFont(ui::kFontIcon20, 0, kButtonStateAll);
    button->setTextAlignment(1);
    button->setVerticalAlignment(kTextAlignCenter);
    button->setCacheRenderMode(CRM_None);
    button->setBackgroundColor(UIColor{0, 0, 0, 0}, kButtonStateAll);
    button->setTextColor(UIStyle::getCorporateColor(UICorporateColor::LightGray), kButtonStateAll);
    button->setTextColor(UIStyle::getCorporateColor(UICorporateColor::LightBlue), kButtonStateHover);
    button->setTextColor(UIStyle::getCorporateColor(UICorporateColor::DarkBlue), kButtonStatePressed);
    if (UIViewManager* manager = getUIViewManager()) {
        const UIRect caption = manager->getCaptionRect();
        button->setPosition({caption.left - kHelpButtonSize.width, caption.top});
    }
    button->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    button->onClicked = [target = std::weak_ptr<UIView>(view)](UIButton*, const UIEvent&) {
        if (UIViewManager* manager = getUIViewManager()) {
            manager->showHelp(target.lock());
        }
    };
    return button;
}

std::shared_ptr<UIButton> UIButton::makeCloseButton(const char* identifier,
                                                    std::shared_ptr<utils::FixedFunction<void()>> action) {
    constexpr std::uint32_t kCloseIcon = 99;
    constexpr UIColor kCloseGlyph{0.749f, 0.753f, 0.761f, 1.0f};
    constexpr UIColor kCloseActive{0.918f, 0.0f, 0.086f, 1.0f};
    const UISize size{UIPlatformMetrics::closeButtonWidth(), UIPlatformMetrics::defaultControlHeight()};
    auto button = makeSharedView<UIButton>(identifier, math::vec2{0, 0}, size, getIconGlyph(kCloseIcon));
    button->setFont(ui::kFontSymbol20, 0, kButtonStateAll);
    button->setTextAlignment(2);
    button->setVerticalAlignment(kTextAlignCenter);
    button->setTakesKeyboardFocus(false);
    button->setBackgroundColor(UIColor{0, 0, 0, 0}, kButtonStateAll);
    button->setBackgroundColor(kCloseActive, kButtonStateHover | kButtonStatePressed);
    button->setTextColor(kCloseGlyph, kButtonStateAll);
    button->setTextColor(UIColor{1, 1, 1, 1}, kButtonStateHover | kButtonStatePressed);
    button->setAutoresizingMask(ui::kResizeNone);
    button->onClicked = [action = std::move(action)](UIButton*, const UIEvent&) {
        if (action && *action) {
            (*action)();
            return;
        }
        UIViewManager* manager = getUIViewManager();
        if (UIWindow* window = manager != nullptr ? manager->getWindow() : nullptr) {
            window->requestClose();
        }
    };
    return button;
}

} // namespace ui
