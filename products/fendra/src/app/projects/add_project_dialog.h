#pragma once

#include "common/modalworkflowbasedialog.h"
#include "ui/form_view.h"
#include "ui/password_policy.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>

// "Create new project": the step that asks for a new project's name, its password (twice), an optional
// hint and whether to keep the password for automatic sign-in. Every change is validated; the result shows
// in the frame's message area and "OK" is enabled only when everything is valid. The dialog creates
// nothing: "OK" calls the completion handler and the owner reads getNewProjectData.
//
// Main thread only.

struct NewProjectData {
    char16_t name[129]{};
    char16_t password[44]{};
    char16_t passwordHint[512]{};
    std::uint8_t autoSignIn = 0;
};

// Results of the validation, in the order they are tested.
enum class NewProjectValidation : std::int32_t {
    Incomplete = 0,
    NameMissing = 1,
    PasswordInvalid = 2,
    PasswordsDiffer = 3,
    HintRevealsPassword = 4,
    Valid = 5,
};

// What the dialog holds when it validates.
struct NewProjectInput {
    std::u16string name;
    std::u16string password;
    std::u16string repeat;
    std::u16string hint;
    bool passwordValid = false;
    bool repeatValid = false;
    bool passwordFocused = false;
};

struct NewProjectCheck {
    NewProjectValidation state = NewProjectValidation::Incomplete;
    ui::TextId messageText = ui::TextId::Unknown;
    int messageKind = 0;
    bool valid = false;
};

NewProjectCheck validateNewProject(const NewProjectInput& input);

class AddProjectDialog final : public ModalWorkflowController {
public:
    AddProjectDialog();
    ~AddProjectDialog() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewDidAppear() override;

    void getNewProjectData(NewProjectData& out) const;
    NewProjectValidation getValidationState() const { return validationState_; }

    utils::FixedFunction<void(AddProjectDialog&)> completionHandler;

private:
    void validate();
    void checkPassword();
    void checkRepeatedPassword();
    void markField(ui::UITextField& field, bool valid);

    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UITextField> nameField_;
    ui::PasswordPolicyCheck passwordEntry_;
    std::shared_ptr<ui::UITextField> repeatPasswordField_;
    std::shared_ptr<ui::UITextField> hintField_;
    std::shared_ptr<ui::UICheckbox> autoSignInCheckbox_;
    NewProjectValidation validationState_ = NewProjectValidation::Incomplete;
    bool passwordValid_ = false;
    bool repeatValid_ = false;
};
