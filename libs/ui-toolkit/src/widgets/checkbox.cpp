#include "ui/checkbox.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_context_provider.h"
#include "widgets/widget_text.h"

#include <cfloat>

namespace ui {

namespace {

constexpr char16_t kCheckboxMarkGlyph[] = u"\uE0E9";
constexpr float kCheckboxBoxSize = 24;

struct CheckboxStyle {
    UIColor boxColors[6];
};

const CheckboxStyle& checkboxStyle() {
    static const CheckboxStyle style{{
        shadeColor(colorFromRgb(0xBFC0C2), 1),
        shadeColor(colorFromRgb(0x008ECF), 1),
        colorFromRgb(0x008ECF),
        colorFromRgb(0x005691),
        colorFromRgb(0x005691),
        shadeColor(colorFromRgb(0xBFC0C2), 0),
    }};
    return style;
}

// The table index of a state bit, or -1.
int checkboxStateIndex(uint32_t state) {
    for (int i = 0; i < 6; ++i) {
        if (state == (1u << i)) {
            return i;
        }
    }
    return -1;
}

} // namespace

UICheckbox::UICheckbox(math::vec2 position, UISize size, const char16_t* text)
    : UIView(position, size), textContext_(getUITextContext()), markLayouter_(textContext_),
      labelLayouter_(textContext_) {
    setOptions(getOptions() | 1u);
    setTakesKeyboardFocus(true);
    const UIColor black{0, 0, 0, 1};
    const UIColor white{1, 1, 1, 1};
    const UIColor grey = colorFromRgb(0xBFC0C2);
    textSets_[kTextUnchecked].textColor = black;
    textSets_[kTextUnchecked].markColor = white;
    textSets_[kTextChecked].textColor = black;
    textSets_[kTextChecked].markColor = white;
    textSets_[kTextDisabled].textColor = grey;
    textSets_[kTextDisabled].markColor = grey;
    for (int i = 0; i < 6; ++i) {
        stateVisuals_[i] = {UIColor{0, 0, 0, 0}, checkboxStyle().boxColors[i]};
    }
    if (text != nullptr) {
        for (TextSet& set : textSets_) {
            set.text = text;
        }
        textsDirty_ = true;
        setState(state_);
    }
    textSetIndex_ = 0;
    stateIndex_ = 0;
}

UICheckbox::~UICheckbox() {
    markLayouter_.reset();
    labelLayouter_.reset();
}

void UICheckbox::setChecked(bool checked, bool notify) {
    if (checked == checked_) {
        return;
    }
    checked_ = checked;
    setState(checked ? 8 : 1);
    if (notify && changeCallback) {
        changeCallback(this, checked);
    }
}

void UICheckbox::setText(const char16_t* text, uint32_t stateMask) {
    const uint32_t bits[3] = {1, 8, 32};
    for (int set = 0; set < 3; ++set) {
        if ((stateMask & bits[set]) != 0 && !widgetTextEquals(textSets_[set].text, text)) {
            textSets_[set].text = text != nullptr ? text : u"";
            textsDirty_ = true;
        }
    }
    if (textsDirty_) {
        setState(state_);
    }
}

void UICheckbox::setFont(int32_t fontStyle, float fontSize) {
    labelFontStyle_ = fontStyle;
    labelFontSize_ = fontSize;
    labelLayoutDirty_ = true;
    setNeedsDisplay(false);
}

void UICheckbox::setState(uint32_t state) {
    uint32_t next = state;
    if (!isEnabled()) {
        next = 32;
    } else if (next == 32) {
        next = checked_ ? 8 : 1;
    }
    if (next == state_ && !textsDirty_) {
        return;
    }
    if (next == 1 || next == 8 || next == 32) {
        const int set = next == 1 ? kTextUnchecked : next == 8 ? kTextChecked : kTextDisabled;
        if (textSets_[set].text.compare(textSets_[textSetIndex_].text) != 0 || textsDirty_) {
            labelLayoutDirty_ = true;
        }
        markLayoutDirty_ = true;
        textSetIndex_ = set;
        setNeedsDisplay(false);
    }
    const int index = checkboxStateIndex(next);
    if (index >= 0) {
        stateIndex_ = index;
        setNeedsDisplay(false);
    }
    state_ = next;
    setBackgroundColor(stateVisuals_[stateIndex_].background);
    textsDirty_ = false;
}

// ---- input

bool UICheckbox::interactive() const {
    return state_ != 32 || (getUserInteractionMode() & UIM_EvenWhenDisabled) != 0;
}

bool UICheckbox::firstPointerInside(const UIEvent& event) const {
    return event.pointer.pointerCount > 0 && containsWindowPoint(event.firstPointer().position());
}

void UICheckbox::toggle() {
    checked_ = !checked_;
    setState(checked_ ? 8 : 1);
    if (changeCallback) {
        changeCallback(this, checked_);
    }
}

bool UICheckbox::onPointerDown(const UIEvent& event) {
    pressed_ = false;
    if (interactive() && firstPointerInside(event)) {
        setState(4);
        pressed_ = true;
    }
    return pressed_;
}

void UICheckbox::onPointerUp(const UIEvent& event) {
    if (interactive() && pressed_ && firstPointerInside(event)) {
        toggle();
    }
    if (event.pointer.deviceKind == UIPointerDevice::Mouse) {
        setState(2);
    } else {
        setState(checked_ ? 8 : 1);
    }
    pressed_ = false;
}

bool UICheckbox::onPointerHover(const UIEvent& event) {
    if (state_ == 32) {
        return false;
    }
    if (firstPointerInside(event)) {
        setState(pressed_ ? 4 : 2);
        return true;
    }
    setState(checked_ ? 8 : 1);
    return false;
}

void UICheckbox::onPointerCancel(const UIEvent&) {
    setState(checked_ ? 8 : 1);
    pressed_ = false;
}

bool UICheckbox::onKeyDown(const UIEvent& event) {
    if (event.key.keyCode != UIKeyCode::Space && event.key.keyCode != UIKeyCode::Enter) {
        return false;
    }
    toggle();
    return true;
}

void UICheckbox::onEnabledChanged(bool) {
    setState(state_);
}

// ---- layout and drawing

void UICheckbox::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    if ((record.mask & kLayoutDirtySize) != 0) {
        markLayoutDirty_ = true;
        labelLayoutDirty_ = true;
    }
}

void UICheckbox::updateLayouts() {
    if (textContext_ == nullptr) {
        return;
    }
    if (markLayoutDirty_) {
        UITextLayoutRequest request;
        request.horizontalAlignment = 2;
        request.verticalAlignment = 2;
        request.maxWidth = kCheckboxBoxSize;
        request.maxHeight = kCheckboxBoxSize;
        request.fontStyle = ui::kFontIcon24;
        request.fontSize = 0;
        request.multiLine = false;
        request.force = true;
        markLayout_ = markLayouter_.layout(kCheckboxMarkGlyph, 1, request);
        markLayoutDirty_ = false;
    }
    if (labelLayoutDirty_) {
        UITextLayoutRequest request;
        request.horizontalAlignment = 0;
        request.verticalAlignment = 0;
        request.maxWidth = getSize().width - kLabelX;
        request.maxHeight = kRowHeight;
        request.fontStyle = labelFontStyle_;
        request.fontSize = labelFontSize_;
        request.multiLine = true;
        request.force = true;
        labelLayout_ = labelLayouter_.layout(textSets_[textSetIndex_].text, request);
        labelLayoutDirty_ = false;
    }
}

void UICheckbox::onDraw(UIDrawContext& context) {
    updateLayouts();
    context.fillRect(kBoxRect, stateVisuals_[stateIndex_].boxColor);
    const TextSet& set = textSets_[textSetIndex_];
    if (checked_) {
        drawWidgetTextLayout(context, textContext_, markLayout_, kBoxRect.left, kBoxRect.top, set.markColor);
    }
    drawWidgetTextLayout(context, textContext_, labelLayout_, kLabelX,
                         kRowHeight * 0.5f - labelLayouter_.height() * 0.5f, set.textColor);
}

UIRect UICheckbox::getContentBounds() const {
    const utils::WString& text = textSets_[kTextUnchecked].text;
    if (text.empty() || textContext_ == nullptr) {
        return {0, 0, kRowHeight, kBoxRect.right + kBoxRect.left};
    }
    UITextLayoutRequest request;
    request.maxWidth = FLT_MAX;
    request.maxHeight = kRowHeight;
    request.fontStyle = labelFontStyle_;
    request.fontSize = labelFontSize_;
    request.multiLine = false;
    UITextLayouter layouter(textContext_);
    const float w = layouter.layout(text, request) != nullptr ? layouter.bounds().width() : 0;
    return {0, 0, kRowHeight, kBoxRect.right + w + 8 + 8};
}

} // namespace ui
