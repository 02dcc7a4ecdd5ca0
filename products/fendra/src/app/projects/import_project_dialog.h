#pragma once

#include "common/hand_over.h"
#include "common/modalworkflowbasedialog.h"
#include "projects/project_import.h"
#include "projects/project_screen_context.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>

// "Project import": the step that imports a ".kelvx" file. It shows the file's name, location, completed
// cameras and creation time read-only, tells whether the project is new, already listed, or listed and
// kept in the cloud, offers "Import as new project" or "Replace existing project" where both exist, asks
// for the project password and runs the import on the importer's worker. On success it keeps the password
// for automatic sign-in when asked to and hands the imported record to the completion handler.
//
// Main thread only.

// The messages the dialog shows, by state.
enum class ImportMessage : std::int32_t {
    None = 0,
    CloudCopyOnly = 1,
    AlreadyListed = 2,
    NewProject = 3,
    Importing = 4,
    Unreadable = 5,
    BadFormat = 6,
    NoDiskSpace = 7,
    LimitReached = 8,
    WrongPassword = 9,
    Failed = 10,
    PasswordTooLong = 11,
    PasswordNotKept = 12,
    // The file reads no further than its preview: cut off or damaged.
    Damaged = 13,
};

class ImportProjectDialog final : public ModalWorkflowController {
public:
    ImportProjectDialog(const ProjectScreenContext& context, const ImportTransitionData& file);
    ~ImportProjectDialog() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;

    // The imported record; ownership passes.
    utils::FixedFunction<void(std::unique_ptr<project::Project>)> completionHandler;

    ImportMessage getMessageState() const { return messageState_; }
    // 1 listed in the cloud, 2 listed, 3 new; 0 before the file was read.
    std::int32_t getImportKind() const { return importKind_; }
    const std::u16string& getMessageText() const { return messageText_; }
    bool isImporting() const { return importer_.isBusy(); }

private:
    void readFile();
    void showKindMessage();
    void showMessage(ImportMessage state, std::int32_t code = 0);
    void setImportButton(bool enabled);
    void startImport();
    void onImportEvent(std::int32_t event, std::int32_t code);
    void onImportResult(std::int32_t code);
    void setInputsEnabled(bool enabled);

    ProjectScreenContext context_;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UITextField> nameField_;
    ui::UIFormView::GroupHandle locationGroup_;
    std::shared_ptr<ui::UITextField> locationField_;
    std::shared_ptr<ui::UITextField> completedField_;
    std::shared_ptr<ui::UITextField> creationTimeField_;
    ui::UIFormView::GroupHandle optionsGroup_;
    std::shared_ptr<ui::UIDropDownList> importTypeList_;
    ui::UIFormView::GroupHandle securityGroup_;
    std::shared_ptr<ui::UITextField> passwordField_;
    ui::UIFormView::GroupHandle hintGroup_;
    std::shared_ptr<ui::UILabel> hintLabel_;
    std::shared_ptr<ui::UICheckbox> autoSignInCheckbox_;
    sys::uuid_t projectId_{};
    std::u16string passwordHint_;
    std::string path_;
    ProjectImporter importer_;
    std::int32_t importKind_ = 0;
    bool fileRead_ = false;
    bool replaceExisting_ = false;
    bool typeChosen_ = false;
    ImportMessage messageState_ = ImportMessage::None;
    std::u16string messageText_;
};
