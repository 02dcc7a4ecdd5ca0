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

constexpr int kAddProjectTitleText = 391; // "Create new project"
constexpr int kAddProjectIdentificationText = 377;
constexpr int kAddProjectNameText = 390;
constexpr int kAddProjectSecurityText = 378;
constexpr int kAddProjectPasswordText = 389;
constexpr int kAddProjectPasswordPlaceholder = 376; // "8 to 43 characters"
constexpr int kAddProjectRepeatText = 387;
constexpr int kAddProjectHintText = 385;
constexpr int kAddProjectOptionalText = 388;
constexpr int kAddProjectAutoSignInText = 620;
constexpr int kAddProjectAutoSignInHelp = 931;
constexpr int kAddProjectOkText = 810;
constexpr int kAddProjectFillInText = 384;
constexpr int kAddProjectNameMissingText = 379;
constexpr int kAddProjectPasswordInvalidText = 381;
constexpr int kAddProjectPasswordsDifferText = 382;
constexpr int kAddProjectHintRevealsText = 380;
constexpr int kAddProjectValidText = 383;
constexpr std::int32_t kAddProjectNameLength = 128;
constexpr float kAddProjectHintSpacing = 20;

const char16_t* addProjectText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

bool addProjectIsFocused(const ui::UIView* view) {
    return view != nullptr && view->isFirstResponder();
}

} // namespace

NewProjectCheck validateNewProject(const NewProjectInput& input) {
    NewProjectCheck check{NewProjectValidation::Incomplete, kAddProjectFillInText, 1, false};
    if (input.name.empty()) {
        return {NewProjectValidation::NameMissing, kAddProjectNameMissingText, 1, false};
    }
    if (!input.passwordValid) {
        if (input.passwordFocused) {
            check = {NewProjectValidation::PasswordInvalid, kAddProjectPasswordInvalidText, 5, false};
        }
        return check;
    }
    if (!input.repeatValid) {
        if (!input.repeat.empty()) {
            check = {NewProjectValidation::PasswordsDiffer, kAddProjectPasswordsDifferText, 5, false};
        }
        return check;
    }
    if (input.password != input.repeat) {
        return {NewProjectValidation::PasswordsDiffer, kAddProjectPasswordsDifferText, 5, false};
    }
    if (hintRevealsPassword(input.hint, input.password)) {
        return {NewProjectValidation::HintRevealsPassword, kAddProjectHintRevealsText, 4, false};
    }
    return {NewProjectValidation::Valid, kAddProjectValidText, 7, true};
}

AddProjectDialog::AddProjectDialog() {
    setTitle(addProjectText(kAddProjectTitleText));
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

    form_->addSectionTitle(addProjectText(kAddProjectIdentificationText));
    nameField_ = form_->addTextField(addProjectText(kAddProjectNameText), u"", ui::UITextField::Plain);
    nameField_->setMaxLength(kAddProjectNameLength);
    nameField_->didBeginEditing = [this](ui::UITextField&) { validate(); };
    nameField_->textDidChange = [this](ui::UITextField&) { validate(); };

    form_->addSectionTitle(addProjectText(kAddProjectSecurityText));
    passwordEntry_ = form_->addPasswordField(addProjectText(kAddProjectPasswordText), u"");
    passwordEntry_.textField->setPlaceholder(addProjectText(kAddProjectPasswordPlaceholder));
    passwordEntry_.textField->setMaxLength(static_cast<std::int32_t>(kProjectPasswordMaxLength));
    passwordEntry_.textField->didBeginEditing = [this](ui::UITextField&) { validate(); };
    passwordEntry_.textField->textDidChange = [this](ui::UITextField&) { checkPassword(); };

    repeatPasswordField_ =
        form_->addTextField(addProjectText(kAddProjectRepeatText), u"", ui::UITextField::Masked);
    repeatPasswordField_->setMaxLength(static_cast<std::int32_t>(kProjectPasswordMaxLength));
    repeatPasswordField_->textDidChange = [this](ui::UITextField&) { checkRepeatedPassword(); };

    hintField_ = form_->addTextField(addProjectText(kAddProjectHintText), u"", ui::UITextField::Plain);
    hintField_->setPlaceholder(addProjectText(kAddProjectOptionalText));
    hintField_->setMaxLength(static_cast<std::int32_t>(kProjectPasswordMaxLength));
    hintField_->textDidChange = [this](ui::UITextField&) { validate(); };
    form_->addSpacing(kAddProjectHintSpacing);

    autoSignInCheckbox_ = form_->addCheckbox(addProjectText(kAddProjectAutoSignInText));
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 0;
    form_->addDescription(addProjectText(kAddProjectAutoSignInHelp), &metrics);

    if (ui::UIButton* ok = baseDialog_ != nullptr ? baseDialog_->getBarButton(2) : nullptr) {
        ok->setText(addProjectText(kAddProjectOkText));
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
        baseDialog_->showMessage(nullptr, addProjectText(check.messageText), check.messageKind, nullptr);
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
