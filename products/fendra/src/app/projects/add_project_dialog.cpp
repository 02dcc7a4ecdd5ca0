#include "projects/add_project_dialog.h"

#include "projects/project_password.h"
#include "projects/project_text.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_field.h"

namespace {

constexpr std::int32_t kAddProjectNameLength = 128;
constexpr float kAddProjectHintSpacing = 20;

bool addProjectIsFocused(const ui::UIView* view) {
    return view != nullptr && view->isFirstResponder();
}

} // namespace

NewProjectCheck validateNewProject(const NewProjectInput& input) {
    NewProjectCheck check{NewProjectValidation::Incomplete, ui::TextId::FillInTheRequiredFieldsBelow, 1,
                          false};
    if (input.name.empty()) {
        return {NewProjectValidation::NameMissing, ui::TextId::EnterAProjectName, 1, false};
    }
    if (!input.passwordValid) {
        if (input.passwordFocused) {
            check = {NewProjectValidation::PasswordInvalid, ui::TextId::PasswordNotValid, 5, false};
        }
        return check;
    }
    if (!input.repeatValid) {
        if (!input.repeat.empty()) {
            check = {NewProjectValidation::PasswordsDiffer, ui::TextId::PasswordsDoNotMatch, 5, false};
        }
        return check;
    }
    if (input.password != input.repeat) {
        return {NewProjectValidation::PasswordsDiffer, ui::TextId::PasswordsDoNotMatch, 5, false};
    }
    if (hintRevealsPassword(input.hint, input.password)) {
        return {NewProjectValidation::HintRevealsPassword, ui::TextId::PasswordHintMustNotContain, 4, false};
    }
    return {NewProjectValidation::Valid, ui::TextId::AllSettingsAreValid, 7, true};
}

AddProjectDialog::AddProjectDialog() {
    setTitle(ui::localized(ui::TextId::CreateNewProject));
}

AddProjectDialog::~AddProjectDialog() {
    for (ui::UITextField* field : {passwordEntry_.textField.get(), repeatPasswordField_.get()}) {
        if (field != nullptr) {
            field->clearSecurely();
        }
    }
}

std::shared_ptr<ui::UIView> AddProjectDialog::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    form_ = ui::makeSharedView<ui::UIFormView>("addprj48-1#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets({32, 0, 32, 10});
    root->addChild(form_);

    form_->addSectionTitle(ui::localized(ui::TextId::Identification));
    nameField_ = form_->addTextField(ui::localized(ui::TextId::ProjectName), u"", ui::UITextField::Plain);
    nameField_->setMaxLength(kAddProjectNameLength);
    nameField_->didBeginEditing = [this](ui::UITextField&) { validate(); };
    nameField_->textDidChange = [this](ui::UITextField&) { validate(); };

    form_->addSectionTitle(ui::localized(ui::TextId::Security));
    passwordEntry_ = form_->addPasswordField(ui::localized(ui::TextId::ProjectPassword), u"");
    passwordEntry_.textField->setPlaceholder(ui::localized(ui::TextId::Text8To43Characters));
    passwordEntry_.textField->setMaxLength(static_cast<std::int32_t>(kProjectPasswordMaxLength));
    passwordEntry_.textField->didBeginEditing = [this](ui::UITextField&) { validate(); };
    passwordEntry_.textField->textDidChange = [this](ui::UITextField&) { checkPassword(); };

    repeatPasswordField_ =
        form_->addTextField(ui::localized(ui::TextId::RepeatPassword), u"", ui::UITextField::Masked);
    repeatPasswordField_->setMaxLength(static_cast<std::int32_t>(kProjectPasswordMaxLength));
    repeatPasswordField_->textDidChange = [this](ui::UITextField&) { checkRepeatedPassword(); };

    hintField_ = form_->addTextField(ui::localized(ui::TextId::PasswordHint), u"", ui::UITextField::Plain);
    hintField_->setPlaceholder(ui::localized(ui::TextId::Optional));
    hintField_->setMaxLength(static_cast<std::int32_t>(kProjectPasswordMaxLength));
    hintField_->textDidChange = [this](ui::UITextField&) { validate(); };
    form_->addSpacing(kAddProjectHintSpacing);

    autoSignInCheckbox_ = form_->addCheckbox(ui::localized(ui::TextId::AutoSignIn));
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 0;
    form_->addDescription(ui::localized(ui::TextId::SecurelyStoreProjectPassword), &metrics);

    if (ui::UIButton* ok = baseDialog_ != nullptr ? baseDialog_->getBarButton(2) : nullptr) {
        ok->setText(ui::localized(ui::TextId::Ok));
        ok->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (completionHandler) {
                completionHandler(*this);
            }
        };
        baseDialog_->layoutBarButtons();
    }
    validate();
    return root;
}

void AddProjectDialog::viewDidAppear() {
    ModalWorkflowController::viewDidAppear();
    if (nameField_) {
        nameField_->becomeFirstResponder();
    }
}

void AddProjectDialog::markField(ui::UITextField& field, bool valid) {
    const ui::UITextFieldStyle& style = ui::UITextField::getDefaultStyle();
    const UIColor color = valid || field.isEmpty()
                              ? style.borderColor
                              : ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red);
    const UIColor focus = valid || field.isEmpty() ? style.activeColor : color;
    field.setBorder(color, style.borderEdges, 1);
    field.setActiveColor(focus);
}

void AddProjectDialog::checkPassword() {
    passwordValid_ = passwordEntry_.validate(false);
    markField(*passwordEntry_.textField, passwordValid_);
    validate();
}

void AddProjectDialog::checkRepeatedPassword() {
    repeatValid_ =
        ui::checkPasswordPolicy(repeatPasswordField_->getText(), nullptr, ui::kPasswordFieldSize) == 0;
    markField(*repeatPasswordField_, repeatValid_);
    validate();
}

void AddProjectDialog::validate() {
    if (!nameField_) {
        return;
    }
    NewProjectInput input;
    input.name = nameField_->getText();
    input.password = passwordEntry_.textField->getText();
    input.repeat = repeatPasswordField_->getText();
    input.hint = hintField_->getText();
    input.passwordValid = passwordValid_;
    input.repeatValid = repeatValid_;
    input.passwordFocused = addProjectIsFocused(passwordEntry_.textField.get());
    const NewProjectCheck check = validateNewProject(input);
    validationState_ = check.state;
    if (baseDialog_ != nullptr) {
        baseDialog_->showMessage(nullptr, ui::localized(check.messageText), check.messageKind, nullptr);
        if (ui::UIButton* ok = baseDialog_->getBarButton(2)) {
            ok->setEnabled(check.valid);
        }
    }
}

void AddProjectDialog::getNewProjectData(NewProjectData& out) const {
    if (!nameField_) {
        return;
    }
    project::copyText(out.name, nameField_->getText());
    project::copyText(out.password, passwordEntry_.textField->getText());
    project::copyText(out.passwordHint, hintField_->getText());
    out.autoSignIn = autoSignInCheckbox_->isChecked() ? 1 : 0;
}
