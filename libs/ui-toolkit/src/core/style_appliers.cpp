// The style appliers and the default style hooks: every widget's standard look, set through the widget's
// own setters.

#include "ui/font_styles.h"
#include "ui/style.h"

namespace ui {

namespace {

constexpr UIColor kAppliersTransparent{0, 0, 0, 0};
constexpr UIColor kAppliersWhite{1, 1, 1, 1};
constexpr UIColor kAppliersBlack{0, 0, 0, 1};
constexpr uint32_t kAppliersHoverPressed = kButtonStateHover | kButtonStatePressed;

UIColor appliersPalette(uint32_t style) {
    return UIStyle::getColor(style);
}

UIColor appliersAccent(uint32_t index) {
    return UIStyle::getCorporateColor(index);
}

// The hover colour of the action and tab buttons: the light accent shaded half towards white.
UIColor appliersHoverAccent() {
    return shadeColor(appliersAccent(UICorporateColor::LightBlue), 1);
}

float appliersLuminance(const UIColor& color) {
    return 0.2126f * color.r + 0.7152f * color.g + 0.0722f * color.b;
}

void applyFilledAction(IUIButtonStyleTarget* button, const UIColor& tint) {
    button->setBackgroundColor(tint, kButtonStateAll);
    button->setBackgroundColor(appliersHoverAccent(), kButtonStateHover);
    button->setBackgroundColor(appliersAccent(UICorporateColor::LightGray), kButtonStateDisabled);
    button->setBackgroundColor(appliersAccent(UICorporateColor::LightBlue), kButtonStatePressed);
    // Strictly above one half: a tint of exactly 0.5 keeps white text.
    button->setTextColor(appliersLuminance(tint) > 0.5f ? kAppliersBlack : kAppliersWhite, kButtonStateAll);
    button->setTextColor(kAppliersWhite, kButtonStateDisabled);
}

void applyOutlinedAction(IUIButtonStyleTarget* button, const UIColor& tint) {
    button->setBackgroundColor(kAppliersTransparent, kButtonStateAll);
    const struct {
        uint32_t mask;
        UIColor color;
    } states[] = {
        {kButtonStateAll, tint},
        {kButtonStateHover, appliersHoverAccent()},
        {kButtonStatePressed, appliersAccent(UICorporateColor::LightBlue)},
        {kButtonStateDisabled, appliersAccent(UICorporateColor::LightGray)},
    };
    for (const auto& state : states) {
        button->setTextColor(state.color, state.mask);
    }
    for (const auto& state : states) {
        button->setBorderForStates(state.mask, state.color, kEdgeAll, 1.0f);
    }
}

void applyTextOnlyAction(IUIButtonStyleTarget* button, const UIColor& tint, bool tinted) {
    button->setBackgroundColor(kAppliersTransparent, kButtonStateAll);
    button->setTextColor(tint, kButtonStateAll);
    button->setTextColor(tinted ? shadeColor(tint, 1) : appliersAccent(UICorporateColor::LightBlue),
                         kButtonStateHover);
    button->setTextColor(appliersAccent(UICorporateColor::LightBlue), kButtonStatePressed);
    button->setTextColor(appliersAccent(UICorporateColor::LightGray), kButtonStateDisabled);
    button->setBorderForStates(kButtonStateAll, kAppliersTransparent, 0, 0.0f);
}

void applyUnderlineAction(IUIButtonStyleTarget* button) {
    button->setBackgroundColor(kAppliersWhite, kButtonStateAll);
    button->setTextColor(kAppliersBlack, kButtonStateAll);
    button->setTextColor(appliersHoverAccent(), kButtonStateHover);
    button->setTextColor(appliersAccent(UICorporateColor::LightBlue), kButtonStatePressed);
    button->setTextColor(appliersAccent(UICorporateColor::DarkBlue), kButtonStateSelected);
    button->setBorderForStates(kButtonStatePressed, appliersAccent(UICorporateColor::LightBlue), kEdgeBottom,
                               4.0f);
    button->setBorderForStates(kButtonStateSelected, appliersAccent(UICorporateColor::DarkBlue), kEdgeBottom,
                               4.0f);
}

// ---- default hooks

// Per-kind colours of the default button hook: background and text for all states, then the hover and
// pressed pair, then disabled.
struct ButtonKindColors {
    UIColor background, text, textActive, textDisabled;
};

void defaultStyleButton(IUIButtonStyleTarget* button, int32_t kind, int32_t fontStyle) {
    button->setFont(fontStyle, 0, kButtonStateAll);
    button->setBorderForStates(kButtonStateAll, kAppliersTransparent, 0, 1.0f);
    const auto plain = [button](const ButtonKindColors& colors) {
        button->setBackgroundColor(colors.background, kButtonStateAll);
        button->setTextColor(colors.text, kButtonStateAll);
        button->setTextColor(colors.textActive, kAppliersHoverPressed);
        button->setTextColor(colors.textDisabled, kButtonStateDisabled);
    };
    const auto centredWithoutOpaqueBackground = [button] {
        button->setBorderForStates(kButtonStateAll, kAppliersTransparent, kEdgeAll, 1.0f);
        button->setVerticalAlignment(kTextAlignCenter);
        button->setTextAlignment(kTextAlignCenter);
        button->setOpaqueBackground(false);
    };
    switch (kind) {
    case 0:
        plain({kAppliersTransparent, appliersPalette(0), appliersPalette(1), appliersPalette(2)});
        break;
    case 1:
        plain({kAppliersTransparent, appliersPalette(39), appliersPalette(1), appliersPalette(0)});
        break;
    case 2:
        button->setBackgroundColor(appliersPalette(1), kButtonStateAll);
        button->setBackgroundColor(colorFromRgb(0x628CB2), kAppliersHoverPressed);
        button->setBackgroundColor(appliersPalette(20), kButtonStateDisabled);
        button->setTextColor(colorFromRgb(0xE1E1E2), kButtonStateAll);
        button->setTextColor(colorFromRgb(0xC3C3C4), kButtonStateDisabled);
        break;
    case 3:
        plain({kAppliersTransparent, kAppliersWhite, appliersPalette(1), appliersPalette(2)});
        centredWithoutOpaqueBackground();
        break;
    case 4:
        plain({kAppliersTransparent, appliersPalette(2), appliersPalette(1), appliersPalette(0)});
        centredWithoutOpaqueBackground();
        break;
    case 5:
        plain({kAppliersTransparent, appliersPalette(1), colorFromRgb(0xBF264D), appliersPalette(20)});
        button->setBorderForStates(kButtonStateAll, kAppliersTransparent, kEdgeTop, 3.0f);
        break;
    case 6:
        plain({kAppliersWhite, appliersPalette(37), appliersPalette(1), appliersPalette(2)});
        button->setVerticalAlignment(kTextAlignCenter);
        button->setTextAlignment(kTextAlignCenter);
        button->setBorderForStates(kButtonStateAll, appliersPalette(17), kEdgeAll, 1.0f);
        break;
    case 7:
        button->setBackgroundColor(appliersPalette(1), kButtonStateAll);
        button->setBackgroundColor(appliersPalette(22), kButtonStateHover | kButtonStateSelected);
        button->setBackgroundColor(colorFromRgb(0xC3C3C4), kButtonStateDisabled);
        button->setTextColor(kAppliersWhite, kButtonStateAll);
        break;
    default:
        break;
    }
}

void defaultStyleIconButton(IUIIconButtonStyleTarget* button, int32_t kind) {
    switch (kind) {
    case 0:
        button->setTextColor(appliersPalette(37), kButtonStateAll);
        button->setIconColor(appliersPalette(0), kButtonStateNormal);
        button->setIconColor(appliersPalette(1), kButtonStateSelected);
        button->setIconColor(appliersPalette(1), kButtonStateHover);
        break;
    case 1:
        button->setBackgroundColor(appliersPalette(1), kButtonStateSelected);
        button->setBackgroundColor(kAppliersTransparent, kButtonStateHover);
        button->setTextColor(kAppliersWhite, kButtonStateSelected);
        button->setTextColor(appliersPalette(1), kButtonStateHover);
        break;
    case 2:
        button->setBackgroundColor(kAppliersTransparent, kButtonStateSelected);
        button->setBackgroundColor(kAppliersTransparent, kButtonStateHover);
        button->setTextColor(appliersPalette(22), kButtonStateSelected);
        button->setTextColor(appliersPalette(22), kButtonStateHover);
        break;
    case 3:
    case 4: {
        // Kind 4 is kind 3 with the blue and white swapped.
        const UIColor base = kind == 3 ? appliersPalette(1) : appliersPalette(6);
        const UIColor selected = kind == 3 ? appliersPalette(6) : appliersPalette(1);
        const UIColor activeText = kind == 3 ? appliersPalette(37) : appliersPalette(38);
        const UIColor normalText = kind == 3 ? appliersPalette(38) : appliersPalette(37);
        button->setBackgroundColor(base, kButtonStateAll);
        button->setBackgroundColor(selected, kButtonStateSelected);
        button->setBackgroundColor(appliersPalette(22), kButtonStateHover);
        button->setTextColor(activeText, kButtonStateHover);
        button->setTextColor(activeText, kButtonStateSelected);
        button->setTextColor(normalText, kButtonStateNormal);
        break;
    }
    default:
        break;
    }
}

void defaultStyleLegacyToggle(IUILegacyToggleStyleTarget* toggle, int32_t kind) {
    switch (kind) {
    case 1:
        toggle->setBackgroundColor(kLegacyToggleOn, appliersPalette(1));
        toggle->setGlyphColor(kLegacyToggleOn, kAppliersWhite);
        toggle->setBackgroundColor(kLegacyToggleHighlighted, kAppliersTransparent);
        toggle->setGlyphColor(kLegacyToggleHighlighted, appliersPalette(1));
        break;
    case 2:
        toggle->setBackgroundColor(kLegacyToggleOn, kAppliersTransparent);
        toggle->setBackgroundColor(kLegacyToggleHighlighted, kAppliersTransparent);
        toggle->setGlyphColor(kLegacyToggleOn, appliersPalette(22));
        toggle->setGlyphColor(kLegacyToggleHighlighted, appliersPalette(22));
        break;
    case 3:
    case 4: {
        const UIColor base = kind == 3 ? appliersPalette(1) : appliersPalette(6);
        const UIColor on = kind == 3 ? appliersPalette(6) : appliersPalette(1);
        const UIColor activeGlyph = kind == 3 ? appliersPalette(37) : appliersPalette(38);
        const UIColor normalGlyph = kind == 3 ? appliersPalette(38) : appliersPalette(37);
        toggle->setBackgroundColor(kLegacyToggleAll, base);
        toggle->setBackgroundColor(kLegacyToggleOn, on);
        toggle->setBackgroundColor(kLegacyToggleHighlighted, appliersPalette(22));
        toggle->setGlyphColor(kLegacyToggleHighlighted, activeGlyph);
        toggle->setGlyphColor(kLegacyToggleOn, activeGlyph);
        toggle->setGlyphColor(kLegacyToggleNormal, normalGlyph);
        break;
    }
    default:
        break;
    }
}

void defaultStyleLabel(IUILabelStyleTarget* label, int32_t kind) {
    if (kind == 0 || kind == 1) {
        label->setFont(ui::kFontRegular, 0);
        label->setTextColor(appliersPalette(37));
        label->setVerticalAlignment(kTextAlignCenter);
    } else if (kind == 2 || kind == 3) {
        label->setFont(ui::kFontRegularSmall, 0);
        label->setTextColor(appliersPalette(37));
    }
}

void defaultStyleTextField(IUITextFieldStyleTarget* textField, int32_t kind) {
    switch (kind) {
    case 0:
        textField->setBackgroundColor(kAppliersWhite);
        textField->setBorder(appliersPalette(20), kEdgeAll, 1.0f);
        break;
    case 1:
        textField->setBorder(appliersPalette(20), kEdgeBottom, 1.0f);
        textField->setBackgroundColor(kAppliersTransparent);
        break;
    case 2:
        textField->setBorder(appliersPalette(39), kEdgeBottom, 1.0f);
        textField->setTextColor(appliersPalette(39));
        textField->setBackgroundColor(kAppliersTransparent);
        break;
    default:
        break;
    }
}

void defaultStyleBackgroundRecord(UIStyleBackgroundRecord* record, int32_t kind) {
    if (kind == 0) {
        record->owner = nullptr;
        record->first = appliersPalette(4);
        record->second = appliersPalette(4);
    }
}

void defaultNotificationColor(UIColor* color, int32_t kind) {
    if (kind == 0) {
        *color = UIColor{0.1333333f, 0.1333333f, 0.1333333f, 0.6f};
    }
}

constexpr UIStyleHooks kDefaultStyleHooks{
    &defaultStyleButton,    &defaultStyleIconButton,       &defaultStyleLegacyToggle, &defaultStyleLabel,
    &defaultStyleTextField, &defaultStyleBackgroundRecord, &defaultNotificationColor,
};

// The live table through which every hook call goes; written at start-up only.
UIStyleHooks liveStyleHooks = kDefaultStyleHooks;

template<class Slot>
void installStyleHook(Slot& live, Slot replacement, Slot fallback) {
    live = replacement != nullptr ? replacement : fallback;
}

} // namespace

void UIStyle::applyActionButtonStyle(IUIButtonStyleTarget* button, int32_t kind, const UIColor* tint) {
    const UIColor color = tint != nullptr ? *tint : appliersAccent(UICorporateColor::DarkBlue);
    if (kind < 0 || kind > static_cast<int32_t>(UIActionButtonKind::Underline)) {
        return;
    }
    button->setFont(ui::kFontRegular, 0, kButtonStateAll);
    switch (static_cast<UIActionButtonKind>(kind)) {
    case UIActionButtonKind::Filled:
        applyFilledAction(button, color);
        break;
    case UIActionButtonKind::Outlined:
        applyOutlinedAction(button, color);
        break;
    case UIActionButtonKind::TextOnly:
        applyTextOnlyAction(button, color, tint != nullptr);
        break;
    case UIActionButtonKind::Underline:
        applyUnderlineAction(button);
        break;
    }
}

void UIStyle::applyTabButtonStyle(IUIButtonStyleTarget* toggleButton) {
    toggleButton->setFont(ui::kFontRegular, 0, kButtonStateAll);
    toggleButton->setTextColor(kAppliersBlack, kButtonStateAll);
    toggleButton->setBorderFitsText(true);
    toggleButton->setBorderForStates(kButtonStateHover, appliersHoverAccent(), kEdgeBottom, 4.0f);
    toggleButton->setTextColor(kAppliersBlack, kButtonStateHover);
    toggleButton->setBorderForStates(kButtonStatePressed, appliersAccent(UICorporateColor::LightBlue),
                                     kEdgeBottom, 4.0f);
    toggleButton->setTextColor(appliersAccent(UICorporateColor::LightBlue), kButtonStatePressed);
    toggleButton->setBorderForStates(kButtonStateSelected, appliersAccent(UICorporateColor::DarkBlue),
                                     kEdgeBottom, 4.0f);
    toggleButton->setTextColor(appliersAccent(UICorporateColor::DarkBlue), kButtonStateSelected);
    toggleButton->setTextColor(appliersAccent(UICorporateColor::LightGray), kButtonStateDisabled);
}

void UIStyle::applyButtonStyle(IUIButtonStyleTarget* button, int32_t kind, int32_t fontStyle) {
    liveStyleHooks.styleButton(button, kind, fontStyle);
}

void UIStyle::applyIconButtonStyle(IUIIconButtonStyleTarget* button, int32_t kind) {
    liveStyleHooks.styleIconButton(button, kind);
}

void UIStyle::applyLegacyToggleStyle(IUILegacyToggleStyleTarget* toggle, int32_t kind) {
    liveStyleHooks.styleLegacyToggle(toggle, kind);
}

void UIStyle::applyLabelStyle(IUILabelStyleTarget* label, int32_t kind) {
    liveStyleHooks.styleLabel(label, kind);
}

void UIStyle::applyTextFieldStyle(IUITextFieldStyleTarget* textField, int32_t kind) {
    liveStyleHooks.styleTextField(textField, kind);
}

void UIStyle::applyBackgroundRecordStyle(UIStyleBackgroundRecord* record, int32_t kind) {
    liveStyleHooks.styleBackgroundRecord(record, kind);
}

void UIStyle::getNotificationColor(UIColor* color, int32_t kind) {
    liveStyleHooks.notificationColor(color, kind);
}

const UIStyleHooks& UIStyle::getDefaultStyleHooks() {
    return kDefaultStyleHooks;
}

void UIStyle::setStyleHooks(const UIStyleHooks& hooks) {
    const UIStyleHooks& base = kDefaultStyleHooks;
    installStyleHook(liveStyleHooks.styleButton, hooks.styleButton, base.styleButton);
    installStyleHook(liveStyleHooks.styleIconButton, hooks.styleIconButton, base.styleIconButton);
    installStyleHook(liveStyleHooks.styleLegacyToggle, hooks.styleLegacyToggle, base.styleLegacyToggle);
    installStyleHook(liveStyleHooks.styleLabel, hooks.styleLabel, base.styleLabel);
    installStyleHook(liveStyleHooks.styleTextField, hooks.styleTextField, base.styleTextField);
    installStyleHook(liveStyleHooks.styleBackgroundRecord, hooks.styleBackgroundRecord,
                     base.styleBackgroundRecord);
    installStyleHook(liveStyleHooks.notificationColor, hooks.notificationColor, base.notificationColor);
}

} // namespace ui
