#include "projects/import_project_dialog.h"

#include "app/platform/application_common.h"
#include "helper/conversion_helpers.h"
#include "projects/damaged_file_message.h"
#include "projects/project_password.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/password_policy.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "utils/unicode.h"

#include <cstdio>
#include <optional>

namespace {

constexpr float kImportItemWidth = 350;
constexpr std::uint8_t kImportReadOnlyMode = 16;

struct ImportMessageRow {
    std::optional<ui::TextId> text; // none: no message
    int kind;
};

// By ImportMessage; the limit and failure rows are formatted with a number.
constexpr ImportMessageRow kImportMessages[] = {
    {std::nullopt, 0},
    {ui::TextId::ProjectAlreadyAppCloud, 1},
    {ui::TextId::TheProjectIsAlreadyInTheApp, 4},
    {ui::TextId::ImportANewProject, 1},
    {ui::TextId::Importing, 6},
    {ui::TextId::TheProjectFileCouldNotBeLoaded, 5},
    {ui::TextId::ProjectFileInvalidFileFormat, 5},
    {ui::TextId::TheLocalDiskSpaceIsNotSufficient, 5},
    {ui::TextId::NumberProjectsLimitedAppAdd, 5},
    {ui::TextId::WrongPassword, 5},
    {ui::TextId::ProjectCouldNotImportedErrorCode, 5},
    {std::nullopt, 5},
    {ui::TextId::CurrentlyProjectPasswordNot, 4},
    {std::nullopt, 5},
};

std::u16string importNumber(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string importWide(const char* utf8) {
    std::u16string out(std::strlen(utf8), u'\0');
    const std::size_t bytes =
        utils::convertUtf8ToUtf16(utf8, out.size(), out.data(), out.size() * sizeof(char16_t));
    out.resize(bytes / sizeof(char16_t));
    return out;
}

std::shared_ptr<ui::UITextField> importReadOnlyField(ui::UIFormView& form, ui::TextId caption) {
    std::shared_ptr<ui::UITextField> field =
        form.addTextField(ui::localized(caption), u"", ui::UITextField::Plain);
    field->setUserInteractionMode(kImportReadOnlyMode);
    field->setBackgroundColor({1, 1, 1, 1});
    return field;
}

} // namespace

ImportProjectDialog::ImportProjectDialog(const ProjectScreenContext& context,
                                         const ImportTransitionData& file)
    : context_(context), path_(file.path()),
      importer_(context.projects, context.services != nullptr ? context.services->heap : nullptr, nullptr) {
    setTitle(ui::localized(ui::TextId::ProjectImport));
    importer_.listener = [this](std::int32_t event, std::int32_t code) { onImportEvent(event, code); };
}

ImportProjectDialog::~ImportProjectDialog() {
    importer_.listener = {};
    if (passwordField_) {
        passwordField_->clearSecurely();
    }
}

std::shared_ptr<ui::UIView> ImportProjectDialog::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setAutoresizingMask(ui::kResizeStretch);
    form_ = ui::makeSharedView<ui::UIFormView>("imprt48-1#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setItemWidth(kImportItemWidth);
    form_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(form_);

    form_->addSectionTitle(ui::localized(ui::TextId::ProjectInformationImport));
    nameField_ = importReadOnlyField(*form_, ui::TextId::NameImportProject);
    locationGroup_ = form_->pushGroup();
    locationField_ = importReadOnlyField(*form_, ui::TextId::Location);
    form_->popGroup();
    completedField_ = importReadOnlyField(*form_, ui::TextId::CompletedCameras);
    creationTimeField_ = importReadOnlyField(*form_, ui::TextId::CreationTime);

    optionsGroup_ = form_->pushGroup();
    form_->addSectionTitle(ui::localized(ui::TextId::Options));
    const char16_t* options[] = {ui::localized(ui::TextId::ImportAsNewProject),
                                 ui::localized(ui::TextId::ReplaceExistingProject)};
    importTypeList_ = form_->addDropDownList(ui::localized(ui::TextId::ImportType), options, 2, -1);
    importTypeList_->setLabelText(ui::localized(ui::TextId::Select));
    importTypeList_->onSelectionChanged = [this](ui::UIDropDownList*,
                                                 const std::shared_ptr<ui::UIView>& item) {
        if (!item) {
            return;
        }
        typeChosen_ = true;
        replaceExisting_ = item->getViewTag() == 1;
        setImportButton(true);
        form_->setGroupEnabled(securityGroup_, true);
    };
    form_->popGroup();

    securityGroup_ = form_->pushGroup();
    form_->addSectionTitle(ui::localized(ui::TextId::Security));
    passwordField_ =
        form_->addTextField(ui::localized(ui::TextId::ProjectPassword), u"", ui::UITextField::Masked);
    passwordField_->textDidChange = [this](ui::UITextField&) {
        if (messageState_ != ImportMessage::WrongPassword &&
            messageState_ != ImportMessage::PasswordTooLong) {
            return;
        }
        form_->setGroupVisible(hintGroup_, false, true);
        showKindMessage();
        importTypeList_->setEnabled(true);
        setImportButton(true);
    };
    hintGroup_ = form_->pushGroup();
    hintLabel_ = form_->addLabel(u"", 0);
    hintLabel_->setTextColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red));
    form_->popGroup();
    autoSignInCheckbox_ = form_->addCheckbox(ui::localized(ui::TextId::AutoSignIn));
    form_->popGroup();

    form_->setGroupVisible(hintGroup_, false, false);
    form_->setGroupVisible(optionsGroup_, false, true);
    form_->setGroupEnabled(securityGroup_, false);

    if (ui::UIButton* button = baseDialog_ != nullptr ? baseDialog_->getBarButton(2) : nullptr) {
        button->setText(ui::localized(ui::TextId::ImportButton));
        button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { startImport(); };
        setImportButton(false);
    }
    return root;
}

void ImportProjectDialog::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (!importer_.isBusy()) {
        readFile();
    }
}

void ImportProjectDialog::readFile() {
    project::ExportFileInfo info;
    const std::int32_t read = readImportFileInfo(path_, info);
    fileRead_ = read == 0;
    importKind_ = 0;
    if (fileRead_) {
        const project::ProjectInfo* listed =
            context_.projects != nullptr ? context_.projects->findProject(info.id) : nullptr;
        importKind_ = listed == nullptr ? 3 : (listed->storageType == project::PST_Dropbox ? 1 : 2);
        nameField_->setText(info.label, false);
        locationField_->setText(info.location, false);
        form_->setGroupVisible(locationGroup_, info.location[0] != 0, false);
        char time[64]{};
        helper::formatDeviceTime(static_cast<std::int64_t>(info.exportTime), time, sizeof time);
        creationTimeField_->setText(importWide(time).c_str(), false);
        const std::u16string completed =
            importNumber(info.finishedCount) + u" / " +
            importNumber(static_cast<std::int64_t>(info.finishedCount) + info.inProgressCount);
        completedField_->setText(completed.c_str(), false);
        projectId_ = info.id;
        passwordHint_ = info.passwordHint;
        if (!passwordHint_.empty()) {
            hintLabel_->setText(ui::formatLocalizedString(ui::TextId::HintImport, passwordHint_).c_str());
        }
        form_->setGroupVisible(hintGroup_, false, false);
    }
    form_->setGroupVisible(optionsGroup_, fileRead_ && importKind_ == 2, true);
    form_->setGroupEnabled(securityGroup_, fileRead_ && importKind_ != 2);
    if (!fileRead_) {
        passwordField_->setEnabled(false);
        autoSignInCheckbox_->setEnabled(false);
        showMessage(read == kImportUnreadable ? ImportMessage::Unreadable : ImportMessage::BadFormat);
        setImportButton(false);
        return;
    }
    if (importKind_ == 2) {
        importTypeList_->becomeFirstResponder();
    } else {
        passwordField_->becomeFirstResponder();
    }
    showKindMessage();
    setImportButton(importKind_ != 2 || typeChosen_);
}

void ImportProjectDialog::showKindMessage() {
    showMessage(importKind_ == 1   ? ImportMessage::CloudCopyOnly
                : importKind_ == 2 ? ImportMessage::AlreadyListed
                                   : ImportMessage::NewProject);
}

void ImportProjectDialog::showMessage(ImportMessage state, std::int32_t code) {
    messageState_ = state;
    const ImportMessageRow& row = kImportMessages[static_cast<int>(state)];
    if (state == ImportMessage::LimitReached) {
        messageText_ =
            ui::formatLocalizedString(ui::TextId::NumberProjectsLimitedAppAdd, importNumber(kProjectLimit));
    } else if (state == ImportMessage::Failed) {
        messageText_ =
            ui::formatLocalizedString(ui::TextId::ProjectCouldNotImportedErrorCode, importNumber(code));
    } else if (state == ImportMessage::Damaged) {
        messageText_ = damagedFileMessage(path_);
    } else if (state == ImportMessage::PasswordTooLong) {
        const char16_t* text = ui::getPasswordPolicyMessage(ui::kPasswordTooLong);
        messageText_ = text != nullptr ? text : u"";
    } else {
        messageText_ = row.text ? ui::localized(*row.text) : u"";
    }
    if (baseDialog_ != nullptr) {
        baseDialog_->showMessage(nullptr, messageText_.c_str(), row.kind, nullptr);
    }
}

void ImportProjectDialog::setImportButton(bool enabled) {
    ui::UIButton* button = baseDialog_ != nullptr ? baseDialog_->getBarButton(2) : nullptr;
    if (button == nullptr) {
        return;
    }
    button->setText(ui::localized(replaceExisting_ ? ui::TextId::Replace : ui::TextId::ImportButton));
    button->setEnabled(enabled);
    button->setAlpha(enabled ? 1.0f : 0.4f);
    baseDialog_->layoutBarButtons();
}

void ImportProjectDialog::setInputsEnabled(bool enabled) {
    if (ui::UIButton* cancel = baseDialog_ != nullptr ? baseDialog_->getBarButton(1) : nullptr) {
        cancel->setEnabled(enabled);
    }
    passwordField_->setEnabled(enabled);
    autoSignInCheckbox_->setEnabled(enabled);
    importTypeList_->setEnabled(enabled);
}

void ImportProjectDialog::startImport() {
    if (!fileRead_ || importer_.isBusy() || context_.projects == nullptr) {
        return;
    }
    const std::u16string password = passwordField_->getText();
    auto record = context_.projects->createProject(project::Project::kOrdinary);
    if (!record) {
        onImportResult(kImportNoMemory);
        return;
    }
    if (!projectPasswordToUtf8(password, record->password, sizeof record->password)) {
        showMessage(ImportMessage::PasswordTooLong);
        setImportButton(false);
        return;
    }
    project::copyText(record->passwordHint, passwordHint_.c_str());
    ProjectImportRequest request;
    request.projectId = projectId_;
    request.mode = replaceExisting_                                        ? ProjectImportMode::Replace
                   : context_.projects->findProject(projectId_) != nullptr ? ProjectImportMode::Copy
                                                                           : ProjectImportMode::NewProject;
    request.path = path_;
    const std::int32_t started = importer_.importProject(std::move(record), request);
    if (started != kImportDone) {
        onImportResult(started);
        return;
    }
    showMessage(ImportMessage::Importing);
    setInputsEnabled(false);
    if (ui::UIButton* button = baseDialog_ != nullptr ? baseDialog_->getBarButton(2) : nullptr) {
        button->setEnabled(false);
    }
}

void ImportProjectDialog::onImportEvent(std::int32_t event, std::int32_t code) {
    if (event == kImportQueued) {
        if (ui::UIButton* cancel = baseDialog_ != nullptr ? baseDialog_->getBarButton(1) : nullptr) {
            cancel->setEnabled(false);
        }
    } else if (event == kImportFinished) {
        onImportResult(code);
    }
}

void ImportProjectDialog::onImportResult(std::int32_t code) {
    if (ui::UIButton* cancel = baseDialog_ != nullptr ? baseDialog_->getBarButton(1) : nullptr) {
        cancel->setEnabled(true);
    }
    std::unique_ptr<project::Project> record = importer_.takeProject();
    if (code == kImportDone && record) {
        const std::u16string password = passwordField_->getText();
        if (autoSignInCheckbox_->isChecked() && !password.empty() &&
            !storeProjectPassword(context_.services != nullptr ? context_.services->keychain : nullptr,
                                  record->info_.id, password)) {
            // The project is imported; only the automatic sign-in is missing, which the user learns here.
            showMessage(ImportMessage::PasswordNotKept);
            if (ui::UIViewManager* manager = ui::getUIViewManager()) {
                if (ui::IUINotificationCenter* center = manager->getNotificationCenter()) {
                    center->showNotification(ui::localized(ui::TextId::CurrentlyProjectPasswordNot), 2, -1);
                }
            }
        }
        passwordField_->clearSecurely();
        if (completionHandler) {
            completionHandler(std::move(record));
        }
        return;
    }
    switch (code) {
    case kImportNoDiskSpace:
        showMessage(ImportMessage::NoDiskSpace);
        break;
    case kImportCancelled:
        break;
    case kImportLimitReached:
        showMessage(ImportMessage::LimitReached);
        break;
    case kImportWrongPassword:
        showMessage(ImportMessage::WrongPassword);
        form_->setGroupVisible(hintGroup_, !passwordHint_.empty(), true);
        break;
    case kImportDamaged:
    case kImportBadHeader:
        showMessage(ImportMessage::Damaged);
        break;
    default:
        showMessage(ImportMessage::Failed, code);
        break;
    }
    setImportButton(false);
    passwordField_->setEnabled(code == kImportWrongPassword);
    autoSignInCheckbox_->setEnabled(code == kImportWrongPassword);
    if (code == kImportWrongPassword) {
        passwordField_->becomeFirstResponder();
    }
}
