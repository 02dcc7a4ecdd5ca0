#include "common/app_styles.h"

#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/font_styles.h"
#include "ui/form_layouter.h"
#include "ui/scroll_bar.h"
#include "ui/style.h"

namespace {

constexpr UIColor kAppStyleFormText = ui::colorFromRgb(0x7A7F88);
constexpr UIColor kAppStyleFormSeparator = ui::colorFromRgb(0xE4E9EB);
constexpr UIColor kAppStyleSkyBlue = ui::colorFromRgb(0x39C0FF);
constexpr UIColor kAppStyleDeepSkyBlue = ui::colorFromRgb(0x009AED);
constexpr UIColor kAppStyleMutedText = ui::colorFromRgb(0x979CA4);
constexpr UIColor kAppStyleLightBorder = ui::colorFromRgb(0xF0F0F0);
constexpr UIColor kAppStyleDisabled = ui::colorFromRgb(0xC8C8C8);
constexpr UIColor kAppStyleWhite{1, 1, 1, 1};
constexpr UIColor kAppStyleShadow{0, 0, 0, 0.25f};
constexpr UIColor kAppStyleTransparent{0, 0, 0, 0};
constexpr std::uint32_t kAppStyleAllEdges = 15;

void appStyleShadow(ui::IUIButtonStyleTarget* button, const UIColor& color, std::uint32_t states) {
    if (auto* widget = dynamic_cast<ui::UIButton*>(button)) {
        widget->setShadow(math::vec2{0, 0}, 6, -3, color, states);
    }
}

// Forms: a larger header without a border, grey text, and a fixed spacer with a separator line above
// every header but the first.
void appStyleInstallForms() {
    ui::UIFormStyle form = ui::UIFormLayouter::getStyle();
    form.headerFontStyle = 8;
    form.headerFontSize = 18;
    form.headerBorderEdges = 0;
    form.rowTitleFontStyle = 7;
    form.textColor = kAppStyleFormText;
    form.separatorColor = kAppStyleFormSeparator;
    form.spacerStretches = false;
    form.spacerBeforeHeaders = true;
    ui::UIFormLayouter::setStyle(form);
}

// Dialogs: no lines under the title bar or over the button bar, a taller white button bar and wider buttons.
void appStyleInstallDialogs() {
    ui::UIDialogStyle dialog = ui::getDialogStyle();
    dialog.titleBarBorderEdges = 0;
    dialog.buttonBarBackground = kAppStyleWhite;
    dialog.buttonBarBorderEdges = 0;
    dialog.buttonBarHeight = 112;
    dialog.minimumButtonWidth = 100;
    dialog.buttonHeight = 48;
    ui::setDialogStyle(dialog);
}

} // namespace

void applyAppButtonStyle(ui::IUIButtonStyleTarget* button, std::int32_t variant, std::int32_t fontStyle) {
    using namespace ui;
    switch (variant) {
    case 2:
    case 3:
    case 4:
        button->setFont(ui::kFontHeading, 0, kButtonStateAll);
        button->setTextColor(kAppStyleSkyBlue, kButtonStateAll);
        button->setBackgroundColor(kAppStyleWhite, kButtonStateAll);
        button->setBorderForStates(kButtonStateAll, kAppStyleSkyBlue, kAppStyleAllEdges, 1);
        button->setBackgroundColor(kAppStyleDeepSkyBlue, kButtonStateHover | kButtonStatePressed);
        button->setTextColor(kAppStyleWhite, kButtonStateHover | kButtonStatePressed);
        return;
    case 6:
        button->setFont(ui::kFontHeading, 0, kButtonStateAll);
        button->setTextColor(kAppStyleMutedText, kButtonStateAll);
        button->setBackgroundColor(kAppStyleWhite, kButtonStateAll);
        button->setTextColor(kAppStyleWhite, kButtonStateHover | kButtonStateSelected);
        button->setBackgroundColor(kAppStyleDeepSkyBlue, kButtonStateHover | kButtonStateSelected);
        button->setBorderForStates(kButtonStateAll, kAppStyleLightBorder, kAppStyleAllEdges, 1);
        appStyleShadow(button, kAppStyleShadow, kButtonStateAll);
        return;
    case 7:
        button->setFont(ui::kFontHeading, 0, kButtonStateAll);
        button->setTextColor(kAppStyleWhite, kButtonStateAll);
        button->setBackgroundColor(kAppStyleSkyBlue, kButtonStateAll);
        button->setBackgroundColor(kAppStyleDeepSkyBlue, kButtonStateHover);
        button->setBackgroundColor(kAppStyleDisabled, kButtonStateDisabled);
        button->setTextColor(kAppStyleMutedText, kButtonStateDisabled);
        appStyleShadow(button, kAppStyleShadow, kButtonStateAll);
        appStyleShadow(button, kAppStyleTransparent, kButtonStateDisabled);
        return;
    default:
        UIStyle::getDefaultStyleHooks().styleButton(button, variant, fontStyle);
        return;
    }
}

void installAppStyles() {
    appStyleInstallForms();
    appStyleInstallDialogs();
    ui::UIStyleHooks hooks = ui::UIStyle::getDefaultStyleHooks();
    hooks.styleButton = applyAppButtonStyle;
    ui::UIStyle::setStyleHooks(hooks);
    ui::UIScrollBarStyle scrollBars = ui::scrollBarStyle();
    scrollBars.thinThickness = 6;
    scrollBars.fullThickness = 10;
    ui::setScrollBarStyle(scrollBars);
}
