#include "devicemanagement/installtool/poe_device_persistence_settings_controller.h"

#include "ui/button.h"
#include "ui/form_view.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "utils/string.h"

namespace devicemanagement {

namespace {

constexpr char16_t kPoeFormSsidPrefix[] = u"Varneth_Installation_Tool_";
// The longest texts of the form's four fields (SSID, WLAN key, user name, password).
constexpr std::int32_t kPoeFormMaxLengths[] = {32, 63, 63, 43};
constexpr int kPoeFormUtf8Bytes = 64;

// The field's text as UTF-8 in a 64-byte buffer; the bytes written (0 when it does not convert).
int poeFormUtf8Length(const ui::UITextField& field) {
    char buffer[kPoeFormUtf8Bytes];
    return utils::utf16ToUtf8(field.getText(), buffer, kPoeFormUtf8Bytes);
}

} // namespace

PoeDevicePersistenceSettingsController::PoeDevicePersistenceSettingsController(
    ModalWorkflowBaseDialog* dialog, PoeDeviceSettings settings)
    : settings_(std::move(settings)) {
    baseDialog_ = dialog;
    setTitle(ui::localized(ui::TextId::SignInCredentials));
}

std::shared_ptr<ui::UIView> PoeDevicePersistenceSettingsController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    form_ = ui::makeSharedView<ui::UIFormView>("poe_de0-D#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(form_);
    const ui::TextId placeholders[] = {ui::TextId::Ssid, ui::TextId::WlanPassword,
                                       ui::TextId::UserNamePoeSaved, ui::TextId::PasswordPoeSaved};
    fields_.clear();
    for (int i = 0; i < 4; ++i) {
        if (i == kSsidField) {
            form_->addSectionTitle(ui::localized(ui::TextId::WlanPoeSaved));
        } else if (i == kUserNameField) {
            form_->addSectionTitle(ui::localized(ui::TextId::SignIn));
        }
        std::shared_ptr<ui::UITextField> field = form_->addTextField(nullptr, u"", 0);
        field->setPlaceholder(ui::localized(placeholders[i]));
        field->setMaxLength(kPoeFormMaxLengths[i]);
        // The user name is masked like the passwords.
        if (i != kSsidField) {
            field->setSecureTextEntry();
            field->setPasswordRevealHidden(true);
        }
        field->textDidChange = [this](ui::UITextField&) { validate(); };
        fields_.push_back(field);
    }
    return root;
}

void PoeDevicePersistenceSettingsController::viewWillAppear(ui::UIViewController* replaced,
                                                            ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (baseDialog_ != nullptr) {
        baseDialog_->showMessage(ui::localized(ui::TextId::ProvideUserDefinedSign),
                                 ui::localized(ui::TextId::ChangeSsidUserNamePasswordsOnly), 1, nullptr);
    }
    if (settings_.ssid.empty()) {
        fields_[kSsidField]->setText(kPoeFormSsidPrefix, false);
        fields_[kSsidField]->becomeFirstResponder();
    } else {
        fields_[kSsidField]->setText(settings_.ssid.c_str(), false);
    }
    fields_[kWlanKeyField]->setText(settings_.wlanKey.c_str(), false);
    fields_[kUserNameField]->setText(settings_.userName.c_str(), false);
    fields_[kPasswordField]->setText(settings_.password.c_str(), false);
    if (baseDialog_ != nullptr) {
        if (ui::UIButton* button = baseDialog_->getBarButton(2)) {
            button->setHidden(false);
            button->setText(ui::localized(settings_.mode == 1 ? ui::TextId::Update : ui::TextId::Save));
            button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { save(); };
        }
        baseDialog_->layoutBarButtons();
    }
    validate();
}

void PoeDevicePersistenceSettingsController::validate() {
    if (fields_.size() != 4) {
        return;
    }
    bool valid = poeFormUtf8Length(*fields_[kSsidField]) > 0;
    for (int i = kWlanKeyField; i <= kPasswordField && valid; ++i) {
        const ui::UITextField& field = *fields_[static_cast<std::size_t>(i)];
        valid = field.isEmpty() || poeFormUtf8Length(field) > 0;
    }
    if (baseDialog_ != nullptr) {
        if (ui::UIButton* button = baseDialog_->getBarButton(2)) {
            button->setEnabled(valid);
        }
    }
}

void PoeDevicePersistenceSettingsController::save() {
    if (!completion || fields_.size() != 4) {
        return;
    }
    settings_.ssid = fields_[kSsidField]->getText();
    settings_.wlanKey = fields_[kWlanKeyField]->getText();
    settings_.userName = fields_[kUserNameField]->getText();
    settings_.password = fields_[kPasswordField]->getText();
    completion(settings_);
}

} // namespace devicemanagement
