#include "ui/toggle_button.h"

#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/style.h"
#include "utils/assert.h"
#include "widgets/widget_image.h"

namespace ui {

const UIToggleButtonStyle& getToggleButtonStyle() {
    static const UIToggleButtonStyle style{
        {shadeColor(colorFromRgb(0xBFC0C2), 1), shadeColor(colorFromRgb(0x008ECF), 1), colorFromRgb(0x008ECF),
         colorFromRgb(0x005691), shadeColor(colorFromRgb(0xBFC0C2), 1)},
        UIColor{1, 1, 1, 1},
        colorFromRgb(0xBFC0C2),
        UIColor{0, 0, 0, 1},
        colorFromRgb(0xBFC0C2),
    };
    return style;
}

UIToggleButton::UIToggleButton(math::vec2 position, UISize size, int32_t kind, const char16_t* text,
                               int32_t iconPlacement)
    : UIIconButton(nullptr, kIconFontStyle, text, position, size, iconPlacement), kind_(kind) {
    KV_CHECK_MSG(kind >= kText && kind <= kRadio, "unknown toggle button kind %d", kind);
    setOptions(getOptions() | 1u);
    setBehavior(Behavior::ToggleSelectedState);
    setBackgroundColor(UIColor{0, 0, 0, 0}, kButtonStateAll);
    const UIToggleButtonStyle& style = getToggleButtonStyle();
    const uint32_t filledStates[5] = {1, 2, 4, 8, 32};
    for (int i = 0; i < 5; ++i) {
        stateFillColors_[stateIndex(filledStates[i])] = style.fills[i];
    }
    dotColorEnabled_ = style.dotEnabled;
    dotColorDisabled_ = style.dotDisabled;
    setTextColor(style.text, kButtonStateAll);
    storeTextColor(kButtonStateDisabled, style.textDisabled);
    if (kind == kGlyphPairA || kind == kGlyphPairB) {
        const uint32_t first = kind == kGlyphPairA ? 0 : 2;
        offGlyph_ = getIconGlyph(first);
        onGlyph_ = getIconGlyph(first + 1);
        setIcon(offGlyph_);
    } else if (kind == kRadio) {
        setIconSize({kRadioCircleSize, kRadioCircleSize});
        setContentInsets({0, 16, 0, 8});
    }
    setFont(kind == kRadio ? kFontLight : kFontRegular, 0, kButtonStateAll);
}

UIToggleButton::~UIToggleButton() = default;

void UIToggleButton::setSelected(bool selected, bool notify) {
    if (selected != isSelected()) {
        UIButton::setSelected(selected, notify);
    }
}

void UIToggleButton::onSelectedChanged(bool selected) {
    setIcon(selected ? onGlyph_ : offGlyph_);
}

void UIToggleButton::setBackgroundImage(const UIImage& image, uint32_t stateMask) {
    for (int i = 0; i < kStateCount; ++i) {
        if ((stateMask & (1u << i)) != 0) {
            stateImages_[i] = image;
        }
    }
    if ((getState() & stateMask) != 0) {
        setState(getState(), true);
    }
}

UIRect UIToggleButton::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                        const UIRect& innerWidths) {
    UIButton::onDrawBackground(context, attributes, innerWidths);
    const UIImage& image = stateImages_[stateIndex(getState())];
    if (image.isValid()) {
        const UIRect pixels = image.getPixelRect();
        const UISize size = context.getCurrentSize();
        const float left = (size.width - pixels.width()) * 0.5f;
        const float top = (size.height - pixels.height()) * 0.5f;
        fillRectWithImage(context, image, {top, left, top + pixels.height(), left + pixels.width()});
    }
    return {};
}

void UIToggleButton::onDraw(UIDrawContext& context) {
    UIIconButton::onDrawWithAttributes(context, getTextAttributes(getState()).color);
    if (kind_ != kRadio) {
        return;
    }
    const UIRect& circle = getIconRect();
    context.fillEllipse(circle, stateFillColors_[stateIndex(getState())]);
    if (getState() == kButtonStatePressed || isSelected()) {
        const float cx = (circle.left + circle.right) * 0.5f;
        const float cy = (circle.top + circle.bottom) * 0.5f;
        const float half = kRadioDotSize * 0.5f;
        context.fillEllipse({cy - half, cx - half, cy + half, cx + half},
                            isEnabled() ? dotColorEnabled_ : dotColorDisabled_);
    }
}

// ---- group

UIToggleButtonGroup::~UIToggleButtonGroup() {
    KV_ASSERT_OWNER_THREAD(thread_);
    removeAllButtons();
}

void UIToggleButtonGroup::addButton(const std::shared_ptr<UIButton>& button) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!button) {
        return;
    }
    members_.push_back(button);
    button->onSelectionChanged = nullptr;
    button->onSelectionChanged = [this](UIButton* member) {
        if (member->isSelected()) {
            onButtonSelected(member, true);
        }
    };
    button->setBehavior(UIButton::Behavior::KeepSelectedState);
}

void UIToggleButtonGroup::removeAllButtons() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const std::weak_ptr<UIButton>& member : members_) {
        if (const std::shared_ptr<UIButton> button = member.lock()) {
            button->onSelectionChanged = nullptr;
        }
    }
    members_.clear();
}

std::shared_ptr<UIButton> UIToggleButtonGroup::getButtonAt(int index) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (index < 0 || index >= getButtonCount()) {
        return nullptr;
    }
    return members_[static_cast<std::size_t>(index)].lock();
}

std::shared_ptr<UIButton> UIToggleButtonGroup::getSelectedButton() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const std::weak_ptr<UIButton>& member : members_) {
        std::shared_ptr<UIButton> button = member.lock();
        if (button && button->isSelected()) {
            return button;
        }
    }
    return nullptr;
}

int UIToggleButtonGroup::indexOfButton(const UIButton* button) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const std::shared_ptr<UIButton> live = members_[i].lock();
        if (live && live.get() == button) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void UIToggleButtonGroup::selectButtonAt(int index, bool notify) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<UIButton> button = getButtonAt(index);
    if (!button) {
        return;
    }
    button->setSelected(true, false);
    onButtonSelected(button.get(), notify);
}

void UIToggleButtonGroup::selectButtonWithTag(int32_t tag, bool notify, bool clearWhenNoMatch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool matched = false;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const std::shared_ptr<UIButton> button = members_[i].lock();
        if (!button || button->getTag() != tag) {
            continue;
        }
        matched = true;
        onButtonSelected(button.get(), notify);
        button->setSelected(true, false);
    }
    if (!matched && clearWhenNoMatch) {
        onButtonSelected(nullptr, notify);
    }
}

void UIToggleButtonGroup::setEnabled(bool enabled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const std::weak_ptr<UIButton>& member : members_) {
        if (const std::shared_ptr<UIButton> button = member.lock()) {
            button->setEnabled(enabled);
        }
    }
}

void UIToggleButtonGroup::onButtonSelected(UIButton* button, bool notify) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const std::shared_ptr<UIButton> other = members_[i].lock();
        if (other && other.get() != button) {
            other->setSelected(false, false);
        }
    }
    if (notify && selectionChanged) {
        selectionChanged(button);
    }
}

} // namespace ui
