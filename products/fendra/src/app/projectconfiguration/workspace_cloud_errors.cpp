#include "projectconfiguration/workspace_cloud_errors.h"

#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "model/project_model.h"
#include "projectconfiguration/cloud_file_conflict_dialog.h"
#include "projectconfiguration/workspace_alerts.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "ui/localized_strings.h"

#include <optional>
#include <vector>

WorkspaceCloudErrors::WorkspaceCloudErrors(model::ProjectModel& model, CloudErrorManager* cloudErrors,
                                           const CloudProjectSettingsContext& context,
                                           WorkspaceAlerts& alerts, utils::AliveFlag::Watch alive,
                                           LeaveProject leaveProject)
    : model_(model), cloudErrors_(cloudErrors), cloudContext_(context), alerts_(alerts),
      alive_(std::move(alive)), leaveProject_(std::move(leaveProject)) {
    if (cloudErrors_ != nullptr) {
        cloudErrors_->addListener(&WorkspaceCloudErrors::cloudErrorListener, this);
    }
}

WorkspaceCloudErrors::~WorkspaceCloudErrors() {
    if (cloudErrors_ != nullptr) {
        cloudErrors_->removeListener(&WorkspaceCloudErrors::cloudErrorListener, this);
    }
}

void WorkspaceCloudErrors::showFileConflict(const project::Device& local, const project::Device& remote,
                                            model::AnswerCompletion completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto dialog = std::make_shared<CloudFileConflictDialog>(
        UISize{600, 480}, CloudFileConflictDialog::DeviceFileConflict(local, remote));
    const utils::AliveFlag::Watch alive = alive_;
    dialog->onResolved = [alive, completion](int code) {
        if (alive.alive() && completion) {
            // The model keeps the local file for 0 and takes the cloud file for 1.
            completion(code == CloudFileConflictDialog::kResolutionKeepLocal ? 0 : 1);
        }
    };
    conflictDialog_ = dialog;
    dialog->show(false);
}

std::shared_ptr<CloudProjectSettingsDialog> WorkspaceCloudErrors::showCloudStatus() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (cloudErrors_ == nullptr || model_.isSingleCameraProject()) {
        return nullptr;
    }
    CloudProjectSettingsContext context = cloudContext_;
    context.errors = cloudErrors_;
    auto dialog = std::make_shared<CloudProjectSettingsDialog>(model_.getProject(), context);
    const sys::uuid_t project = model_.getProject().info_.id;
    const utils::AliveFlag::Watch alive = alive_;
    dialog->onAction = [this, alive, project](std::int32_t index) {
        if (alive.alive()) {
            resolveCloudError(project, index, conflictFollowUp(index));
        }
    };
    dialog->onRedownload = [this, alive] {
        if (alive.alive()) {
            leaveProject_(nullptr);
        }
    };
    dialog->setPresentationStyle(2);
    cloudSettingsDialog_ = dialog;
    dialog->show(false);
    return dialog;
}

// The error names the conflicted file by its path (the copy downloaded beside the project). The conflict
// can be settled only while the project still holds the cloud version of that file; the two versions are
// looked up again when the follow-up runs.
std::function<void(std::int32_t)> WorkspaceCloudErrors::conflictFollowUp(std::int32_t index) {
    if (cloudErrors_ == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= cloudErrors_->getErrors().size()) {
        return nullptr;
    }
    const CloudErrorEntry& entry = cloudErrors_->getError(index);
    if (entry.code != 15) {
        return nullptr;
    }
    const sys::uuid_t file = project::cloudFileNameFromFilePath(entry.path.c_str()).id;
    if (project::findRemoteFileActionByFileId(model_.getProject(), file, project::FRA_FileReplaced) ==
        nullptr) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_;
    return [this, alive, file](std::int32_t answer) {
        if (answer != 0 || !alive.alive()) {
            return;
        }
        const project::Device* local = model_.findProjectEntry(file);
        const project::RemoteFileActionDesc* cloud =
            project::findRemoteFileActionByFileId(model_.getProject(), file, project::FRA_FileReplaced);
        if (local != nullptr && cloud != nullptr) {
            // Copies: the model changes its lists while it shows the conflict.
            const project::Device localCopy = *local;
            const project::Device cloudCopy = cloud->device;
            model_.showFileConflict(localCopy, cloudCopy);
        }
    };
}

// The completion is the caller's: a camera conflict picked in the list hands it 0 (the model then opens the
// conflict dialog).
std::shared_ptr<CloudErrorDialog> WorkspaceCloudErrors::showCloudErrors(const sys::uuid_t& device,
                                                                        model::AnswerCompletion completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (cloudErrors_ == nullptr) {
        return nullptr;
    }
    const sys::uuid_t project = model_.getProject().info_.id;
    CloudErrorFilter filter;
    filter.projectUUID = project;
    filter.itemUUID = device;
    filter.groups = kCloudErrorGroupGlobal | kCloudErrorGroupProject;
    filter.itemMode = true;
    filter.actionsEnabled = true;
    auto dialog = std::make_shared<CloudErrorDialog>(cloudErrors_, filter);
    dialog->setListTitle(ui::localized(ui::TextId::DropboxSynchronizationErrors));
    const utils::AliveFlag::Watch alive = alive_;
    // Held apart: the dialog's handler has room for little more than the workspace and the project.
    auto answer = std::make_shared<model::AnswerCompletion>(std::move(completion));
    dialog->onAction = [this, alive, project, answer](std::int32_t index) {
        if (alive.alive()) {
            resolveCloudError(project, index, *answer);
        }
    };
    errorDialog_ = dialog;
    dialog->show(false);
    return dialog;
}

void WorkspaceCloudErrors::cloudErrorListener(void* userData, const CloudErrorEvent* event) {
    if (userData != nullptr && event != nullptr) {
        KV_ASSERT_OWNER_THREAD(static_cast<const WorkspaceCloudErrors*>(userData)->thread_);
        static_cast<WorkspaceCloudErrors*>(userData)->onCloudErrorEvent(*event);
    }
}

void WorkspaceCloudErrors::onCloudErrorEvent(const CloudErrorEvent& event) {
    if (event.kind != CEK_ErrorAdded || event.entry == nullptr) {
        return;
    }
    const CloudErrorEntry& entry = *event.entry;
    const sys::uuid_t& project = model_.getProject().info_.id;
    const sys::uuid_t nil{};
    if (entry.projUUID != project && entry.projUUID != nil) {
        return;
    }
    std::optional<ui::TextId> text;
    switch (entry.code) {
    case 3:
        text = ui::TextId::AppsDropboxAuthorizationInvalid;
        break;
    case 4:
        text = ui::TextId::ProjectsCloudSynchronizationFile;
        break;
    case 6:
        text = ui::TextId::ProjectsSynchronizationFile;
        break;
    case 11:
        text = ui::TextId::DropboxNotReachable;
        break;
    case 15:
        text = entry.itemUUID == project ? ui::TextId::AProjectConflictHasBeenDetected
                                         : ui::TextId::ACameraConflictHasBeenDetected;
        break;
    case 16:
        text = ui::TextId::ThereNotEnoughStorageSpaceCloud;
        break;
    default:
        break;
    }
    if (text) {
        alerts_.showNotification(ui::localized(*text));
    }
}

void WorkspaceCloudErrors::resolveCloudError(const sys::uuid_t& project, std::int32_t index,
                                             std::function<void(std::int32_t)> completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (cloudErrors_ == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= cloudErrors_->getErrors().size()) {
        return;
    }
    // A copy: removing the entry below invalidates the list's storage.
    const CloudErrorEntry entry = cloudErrors_->getError(index);
    const bool itemConflict = entry.code == 15 && !(entry.itemUUID == project);
    if (itemConflict) {
        if (completion) {
            completion(0);
        }
        return;
    }
    if (entry.code == 4 || entry.code == 5 || entry.code == 6 || entry.code == 15) {
        leaveProject_(std::make_shared<CloudTransitionData>(index));
        return;
    }
    CloudErrorEvent event;
    event.kind = CEK_ActionRequested;
    event.entry = &entry;
    cloudErrors_->notifyListeners(event);
    if (isItemCloudError(entry.code)) {
        cloudErrors_->removeItemError(entry.projUUID, entry.itemUUID, entry.code);
    } else {
        cloudErrors_->removeProjectErrorsWithCode(entry.projUUID, entry.code);
    }
}

void WorkspaceCloudErrors::leaveProjectWithProjectError() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (cloudErrors_ == nullptr) {
        return;
    }
    const sys::uuid_t& project = model_.getProject().info_.id;
    const std::vector<CloudErrorEntry>& errors = cloudErrors_->getErrors();
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i].projUUID == project && errors[i].itemUUID == project) {
            leaveProject_(std::make_shared<CloudTransitionData>(static_cast<std::int32_t>(i)));
            return;
        }
    }
}
