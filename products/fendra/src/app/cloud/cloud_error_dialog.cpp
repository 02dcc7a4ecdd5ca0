#include "cloud/cloud_error_dialog.h"

#include "cloud/cloud_error_view_controller.h"
#include "helper/conversion_helpers.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_box.h"
#include "utils/unicode.h"

#include <stdexcept>

namespace {

constexpr int kErrorDialogIconKind = 2;

} // namespace

CloudErrorDialog::CloudErrorDialog(CloudErrorManager* errors, const CloudErrorFilter& filter)
    : ui::UIDialog(UISize{600, 480}, kButtonCancel, kErrorDialogIconKind, kCheckboxNone, 1),
      message_(ui::localized(ui::TextId::ThereWereErrorsSynchronizing)) {
    if (errors == nullptr) {
        throw std::invalid_argument("errorMgr");
    }
    list_ = std::make_shared<CloudErrorViewController>(*errors, filter);
    list_->onAction = [this](std::int32_t index) {
        if (onAction) {
            onAction(index);
        }
    };
    list_->onListEmpty = [this] { dismiss(); };
}

CloudErrorDialog::~CloudErrorDialog() = default;

std::shared_ptr<ui::UIView> CloudErrorDialog::createContentView(UISize containerSize) {
    messageBox_ =
        ui::makeSharedView<ui::UITextBox>("cloude0-1#UITextBox", math::vec2{0, 0},
                                          UISize{containerSize.width, 50}, utils::toUtf8(message_).c_str());
    messageBox_->getLabel()->setVerticalAlignment(ui::kTextAlignCenter);
    messageBox_->getLabel()->setTextColor(ui::UIStyle::getColor(38));
    return messageBox_;
}

void CloudErrorDialog::prepareToShow() {
    popToRootViewController(0);
    pushViewController(list_, 0);
}

void CloudErrorDialog::setMessage(const std::u16string& text) {
    message_ = text;
    if (messageBox_) {
        messageBox_->setText(utils::toUtf8(message_).c_str());
    }
}

void CloudErrorDialog::setListTitle(const char16_t* text) {
    list_->setTitle(text);
}
