#include "ui/alert_dialog.h"

#include "ui/label.h"
#include "ui/style.h"
#include "ui/text_box.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

int alertIconKind(int alertKind) {
    switch (alertKind) {
    case UIAlertDialog::kWarning:
        return 7;
    case UIAlertDialog::kError:
        return 8;
    default:
        return alertKind;
    }
}

} // namespace

UIDialogStyle UIAlertDialog::makeAlertStyle() {
    UIDialogStyle style;
    style.insets = {32, 32, 32, 32};
    style.titleBarBackground = UIStyle::getCorporateColor(UICorporateColor::White);
    style.titleColor = UIStyle::getCorporateColor(UICorporateColor::Black);
    style.titleBarBorderEdges = 0;
    style.titleBarHeight = 48;
    style.headerBandMode = 0;
    style.bandColor = {1, 1, 1, 1};
    style.messageTextColor = {0, 0, 0, 1};
    style.dialogBackground = {1, 1, 1, 1};
    style.buttonBarBackground = {1, 1, 1, 1};
    style.buttonBarBorderEdges = 0;
    style.buttonBarHeight = 88;
    style.minimumButtonWidth = 80;
    style.buttonHeight = 48;
    return style;
}

UIAlertDialog::UIAlertDialog(const char16_t* title, const char16_t* message, std::uint32_t buttonFlags,
                             int alertKind, int checkboxKind)
    : UIDialog(kAlertSize, buttonFlags, alertKind, checkboxKind, 0) {
    setPresentationStyle(1);
    if (title != nullptr) {
        setTitle(title);
    }
    message_ = makeSharedView<UITextBox>("alertd9-1#UITextBox", math::vec2{0, 0}, UISize{400, 300}, nullptr);
    message_->getLabel()->setText(message != nullptr ? message : u"");
    message_->setHorizontalMargin(0);
    message_->setHorizontalScrollEnabled(false);
    setIconKind(alertIconKind(alertKind));
    applyStyle(*this, makeAlertStyle());
}

UIAlertDialog::~UIAlertDialog() = default;

std::shared_ptr<UIView> UIAlertDialog::createContentView(UISize containerSize) {
    message_->getLabel()->setTextColor(getStyle().messageTextColor);
    message_->setTextAlignment(0);
    message_->setSize(containerSize);
    return message_;
}

void UIAlertDialog::prepareToShow() {
    const UIDialogStyle& style = getStyle();
    // Measured at the width the message will have (the dialog's width inside the style's insets), so that
    // the height fits the lines as they will wrap.
    const float width = kAlertSize.width - style.insets.left - style.insets.right;
    const float messageBottom = message_->getLabel()->measureContent(true, width).height();
    float height = style.insets.bottom + style.insets.top + style.titleBarHeight + style.buttonBarHeight +
                   std::max(40.0f, messageBottom) + 40;
    if (static_cast<long>(height) % 2 == 0) {
        height += 1;
    }
    setDialogSize({kAlertSize.width, height});
}

void UIAlertDialog::onViewLayout(UISize size, UISize previousSize) {
    (void)previousSize;
    layoutButtonsToFit(size);
}

} // namespace ui
