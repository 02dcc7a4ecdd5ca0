#include "export/dropbox_export_controller.h"

#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_rows.h"
#include "cloud/dropbox_account_manager.h"
#include "io/io_manager.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "ui/text_id.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <cstring>

namespace {

// Codes that concern the whole account rather than one project.
bool dropboxExportAccountWide(std::int32_t code) {
    return code == 2 || code == 3 || code == 11 || code == 12 || code == 16;
}

std::string dropboxExportLastComponent(std::string folder) {
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string dropboxExportParent(std::string folder) {
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

} // namespace

DropboxExportController::DropboxExportController(ExportScreenContext context, DropboxAccountManager* accounts,
                                                 CloudExportManager* uploads, CloudErrorManager* errors)
    : LocalExportController(std::move(context), 0), accounts_(accounts), uploads_(uploads), errors_(errors) {
    setTitle(ui::localized(ui::TextId::DropboxExport));
    if (accounts_ != nullptr) {
        accounts_->addListener(&DropboxExportController::onAccountEvent, this);
    }
}

DropboxExportController::~DropboxExportController() {
    if (accounts_ != nullptr) {
        accounts_->removeListener(&DropboxExportController::onAccountEvent, this);
    }
    if (uploadListening_ && uploads_ != nullptr) {
        uploads_->removeListener(&DropboxExportController::onUploadEvent, this);
    }
}

void DropboxExportController::onAccountEvent(void* self, const DropboxAccountEvent* event) {
    auto* screen = static_cast<DropboxExportController*>(self);
    if (screen == nullptr || event == nullptr || event->kind != 0) {
        return;
    }
    if (event->state == DAS_Connected) {
        screen->state_ |= kLinked;
    } else if (event->state == DAS_Disconnected) {
        screen->state_ &= ~static_cast<std::uint32_t>(kLinked);
    }
}

void DropboxExportController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    LocalExportController::viewWillAppear(replaced, transitionData);
    state_ = 0;
    CloudExportBatchJob found;
    if (context_.project != nullptr) {
        found.exportUUID = context_.project->info_.id;
    }
    found.ownerTag = reinterpret_cast<std::uintptr_t>(this);
    if (uploads_ != nullptr && context_.project != nullptr && !workFolder_.empty() &&
        uploads_->findUnfinishedExport(context_.project->info_.id, dropboxExportParent(workFolder_), found) &&
        found.pendingCount != 0) {
        job_ = found;
        job_.ownerTag = reinterpret_cast<std::uintptr_t>(this);
        folderName_ = dropboxExportLastComponent(job_.localFolder);
        state_ |= kUnfinished;
    } else {
        job_ = CloudExportBatchJob{};
        job_.dropboxFolder = std::string(kCloudExportRoot) + "/" + folderName_ + "/";
        (void)checkTargetPath(workFolder_.size(), job_.dropboxFolder.size());
        pathLabel_->setText(exportWide(job_.dropboxFolder).c_str());
    }
    if (accounts_ != nullptr && accounts_->getState() == DAS_Connected) {
        state_ |= kLinked;
    }
    if (uploads_ != nullptr) {
        uploadListening_ = uploads_->addListener(&DropboxExportController::onUploadEvent, this);
    }
    updateState();
}

void DropboxExportController::setCancelAsks(bool asks) {
    if (baseDialog_ == nullptr || asks == asking_) {
        return;
    }
    asking_ = asks;
    if (asks) {
        // The frame's own handler (closing the workflow) runs again once the question is answered.
        savedCancel_ = std::move(baseDialog_->cancelHandler);
        baseDialog_->cancelHandler = [this] { confirmQuit(); };
    } else {
        baseDialog_->cancelHandler = std::move(savedCancel_);
        savedCancel_ = nullptr;
    }
}

void DropboxExportController::updateState() {
    setNavigationEnabled(true);
    setCancelAsks(false);
    exportSetCancel(baseDialog_, ui::localized(ui::TextId::Cancel), true);
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); }, pathFits_);
    if ((state_ & kUnfinished) != 0) {
        pathLabel_->setText(exportWide(job_.dropboxFolder).c_str());
        htmlToggle_->setChecked((job_.reportChoice & 1) != 0, false);
        textToggle_->setChecked((job_.reportChoice & 2) != 0, false);
        textNameField()->setText(job_.tabSeparatedFileName.c_str(), false);
        htmlNameField()->setText(job_.htmlFileName.c_str(), false);
        setInputsEnabled(false);
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::Resume),
            [this] {
                if ((state_ & kLinked) == 0) {
                    openAccountSettings();
                } else if (!resumeExport()) {
                    exportShowMessage(
                        baseDialog_,
                        exportFormat(ui::TextId::TheExportFailedErrorCode, kLocalExportFileFailed).c_str(),
                        nullptr, kExportMessageError);
                }
            },
            true);
        setCancelAsks(true);
    } else if ((state_ & kUploading) != 0) {
        setNavigationEnabled(false);
        exportSetCancel(baseDialog_, nullptr, true);
        setInputsEnabled(false);
        if (errors_ != nullptr && errors_->hasErrorWithCode(11)) {
            errors_->removeProjectErrorsWithCode(sys::uuid_t{}, 11);
        }
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); }, false);
        setCancelAsks(true);
    } else if ((state_ & kFinished) != 0) {
        if (htmlToggle_->isChecked()) {
            exportSetAction(
                baseDialog_, ui::localized(ui::TextId::OpenReport), [this] { openHtmlReport(); }, true);
            exportSetCancel(baseDialog_, ui::localized(ui::TextId::DoneWsCalibration), true);
        } else {
            exportSetAction(
                baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); }, false);
        }
    } else if ((state_ & kFailed) != 0) {
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::ShowErrorsDropboxExport), [this] { showErrors(); }, true);
    }
    showStateMessage();
}

void DropboxExportController::showStateMessage() {
    if ((state_ & kFailed) != 0) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::UploadError), nullptr, kExportMessageError);
    } else if ((state_ & kUnfinished) != 0) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::LastExportNotBeenFinalized), nullptr,
                          kExportMessageInstruction);
    } else if ((state_ & kFinished) != 0) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::ExportFinished), nullptr,
                          kExportMessageSuccess);
    } else if ((state_ & kUploading) != 0) {
        const std::int64_t done = std::max(job_.uploadedCount, 0);
        const std::int64_t all = done + std::max(job_.pendingCount, 0);
        const int percent = all == 0 ? 0 : static_cast<int>(done * 100 / all);
        exportShowMessage(baseDialog_, exportFormat(ui::TextId::PercentUploaded, percent).c_str(), nullptr,
                          kExportMessageProgress);
    } else if (pathFits_) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::ConfigureTheExportSettings),
                          ui::localized(ui::TextId::SelectTypesExportWantGenerate),
                          kExportMessageInstruction);
    } else {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::ExportPathExceedsPathLengthLimit), nullptr,
                          kExportMessageError);
    }
}

void DropboxExportController::startExport() {
    if ((state_ & kLinked) == 0) {
        // The user signs in there and presses the action button again.
        openAccountSettings();
        return;
    }
    if (context_.project == nullptr) {
        return;
    }
    const auto run = [this] {
        setNavigationEnabled(false);
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); }, false);
        setInputsEnabled(false);
        const std::int32_t result = submitReportJob(false);
        if (result != kLocalExportOk) {
            exportShowMessage(baseDialog_, exportFormat(ui::TextId::TheExportFailedErrorCode, result).c_str(),
                              nullptr, kExportMessageError);
            setNavigationEnabled(true);
            return;
        }
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::Exporting), nullptr, kExportMessageProgress);
    };
    if (const int flags = exportDropboxSyncFlags(*context_.project, context_.projects); flags != 0) {
        const utils::AliveFlag::Watch alive = alive_.watch();
        makeDropboxSyncWarning(flags, ui::localized(ui::TextId::Export), [alive, run] {
            if (alive.alive()) {
                run();
            }
        })->show(true);
        return;
    }
    run();
}

void DropboxExportController::openAccountSettings() {
    if (context_.openAccountSettings) {
        context_.openAccountSettings();
    }
}

void DropboxExportController::onReportJobFinished(std::int32_t result) {
    if (result != kLocalExportOk) {
        exportShowMessage(baseDialog_, exportFormat(ui::TextId::TheExportFailedErrorCode, result).c_str(),
                          nullptr, kExportMessageError);
        setNavigationEnabled(true);
        return;
    }
    job_.reportChoice =
        static_cast<std::uint8_t>((htmlToggle_->isChecked() ? 1 : 0) | (textToggle_->isChecked() ? 2 : 0));
    job_.exportUUID = context_.project != nullptr ? context_.project->info_.id : sys::uuid_t{};
    job_.ownerTag = reinterpret_cast<std::uintptr_t>(this);
    job_.localFolder = workFolder_;
    job_.tabSeparatedFileName = textNameField()->getText();
    job_.htmlFileName = htmlNameField()->getText();
    job_.dropboxFolder = exportUtf8(pathLabel_->getText().c_str());
    if (!job_.dropboxFolder.empty() && job_.dropboxFolder.back() != '/') {
        job_.dropboxFolder += '/';
    }
    if (uploads_ != nullptr && uploads_->startExport(job_)) {
        state_ |= kUploading;
        updateState();
    } else {
        exportShowMessage(baseDialog_,
                          exportFormat(ui::TextId::TheExportFailedErrorCode, kLocalExportFileFailed).c_str(),
                          nullptr, kExportMessageError);
    }
    exportSetCancel(baseDialog_, nullptr, true);
}

bool DropboxExportController::resumeExport() {
    if ((state_ & kUnfinished) == 0 || uploads_ == nullptr) {
        return false;
    }
    state_ &= ~static_cast<std::uint32_t>(kUnfinished);
    state_ |= kUploading;
    const bool accepted = uploads_->resumeExport(job_);
    updateState();
    return accepted;
}

void DropboxExportController::onUploadEvent(void* self, const CloudExportEvent* event) {
    if (self != nullptr && event != nullptr) {
        static_cast<DropboxExportController*>(self)->handleUpload(*event);
    }
}

void DropboxExportController::handleUpload(const CloudExportEvent& event) {
    if (event.kind == CEE_FileUploaded && event.payload != nullptr) {
        const auto& batch = *static_cast<const CloudExportBatchJob*>(event.payload);
        if (batch.ownerTag != job_.ownerTag || (state_ & kFailed) != 0) {
            return;
        }
        if (batch.pendingCount != 0) {
            job_.pendingCount = batch.pendingCount;
            job_.uploadedCount = batch.uploadedCount;
        } else {
            state_ &= ~static_cast<std::uint32_t>(kUploading);
            state_ |= kFinished;
        }
        updateState();
    } else if (event.kind == CEE_UploadFailed && event.payload != nullptr) {
        state_ &= ~static_cast<std::uint32_t>(kUploading);
        state_ |= kFailed;
        addUploadError(*static_cast<const CloudErrorEntry*>(event.payload));
        updateState();
        cancelUpload();
    }
}

void DropboxExportController::addUploadError(const CloudErrorEntry& entry) {
    if (errors_ == nullptr || entry.code == 13) {
        return;
    }
    CloudErrorEntry copy = entry;
    copy.detail[sizeof copy.detail - 1] = 0;
    copy.owner = reinterpret_cast<std::uintptr_t>(this);
    if (dropboxExportAccountWide(entry.code)) {
        if (entry.code == 2 && accounts_ != nullptr) {
            accounts_->setState(DAS_Disconnected);
        }
        if (errors_->hasErrorWithCode(entry.code)) {
            return;
        }
        copy.projUUID = sys::uuid_t{};
    } else if (errors_->hasProjectErrorWithCode(entry.projUUID, entry.code)) {
        return;
    }
    errors_->addError(copy);
    addedErrors_.push_back({copy.projUUID, copy.code});
}

void DropboxExportController::cancelUpload() {
    if (uploads_ != nullptr) {
        uploads_->deleteExport(job_);
    }
    state_ = state_ & kLinked;
    if (context_.io != nullptr && !job_.localFolder.empty()) {
        (void)context_.io->deleteDirectory(job_.localFolder.c_str());
    }
}

void DropboxExportController::confirmQuit() {
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::IfQuitExportCanceledFilesAlready),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::QuitExport));
    const utils::AliveFlag::Watch alive = alive_.watch();
    alert->okHandler = [this, alive](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (!alive.alive()) {
            return;
        }
        cancelUpload();
        setCancelAsks(false);
        if (baseDialog_ != nullptr) {
            if (ui::UIButton* cancel = baseDialog_->getBarButton(1)) {
                cancel->onClicked(cancel, ui::UIEvent{});
            }
        }
    };
    alert->show(true);
}

void DropboxExportController::showErrors() {
    if (errors_ == nullptr || context_.project == nullptr) {
        return;
    }
    CloudErrorFilter filter;
    filter.projectUUID = context_.project->info_.id;
    filter.groups = 2;
    filter.itemMode = true;
    auto dialog = std::make_shared<CloudErrorDialog>(errors_, filter);
    dialog->setListTitle(ui::localized(ui::TextId::DropboxErrors));
    dialog->setMessage(ui::localized(ui::TextId::FollowingErrorsOccurredDuringLabel));
    dialog->setPresentationStyle(2);
    dialog->show(true);
}

void DropboxExportController::viewWillDisappear(ui::UIViewController* replacing) {
    if (uploads_ != nullptr) {
        uploads_->removeListener(&DropboxExportController::onUploadEvent, this);
        uploadListening_ = false;
    }
    if (errors_ != nullptr) {
        for (const AddedError& added : addedErrors_) {
            errors_->removeProjectErrorsWithCode(added.projectId, added.code);
        }
    }
    addedErrors_.clear();
    setCancelAsks(false);
    const bool finished = (state_ & kFinished) != 0;
    if (finished || context_.manager == nullptr) {
        LocalExportController::viewWillDisappear(replacing);
        return;
    }
    // A running upload reads the work folder: only the listener goes.
    ModalWorkflowController::viewWillDisappear(replacing);
    context_.manager->removeListener(nullptr, this);
    listening_ = false;
}
