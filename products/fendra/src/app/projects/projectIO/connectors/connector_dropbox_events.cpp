// What the Dropbox store makes of the sync manager's results and of the cloud error list.

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_account_manager.h"
#include "io/io_manager.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projects_manager.h"
#include "sys/log.h"
#include "utils/string.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int32_t kCdbxMaxProjects = 40;
constexpr std::int32_t kCdbxErrorNotMoved = 9;
constexpr std::int32_t kCdbxDeviceRead = 0;
constexpr std::int32_t kCdbxDeviceNewer = 2;
constexpr std::int32_t kCdbxLoadNewerVersion = 4;

// Project cloud events for the screens.
constexpr std::int32_t kCdbxEventProjectRemoved = 1;
constexpr std::int32_t kCdbxEventProjectConflict = 2;
constexpr std::int32_t kCdbxEventChangedBySharer = 3;
constexpr std::int32_t kCdbxEventNewerVersion = 4;

// The sync manager's file types as the store's item types.
std::uint32_t cdbxItemTypeOf(std::int32_t syncType) {
    switch (syncType) {
    case SFT_Project:
        return CloudFileName::FIT_Project;
    case SFT_DeviceData:
        return CloudFileName::FIT_DeviceData;
    case SFT_CalibrationProject:
        return CloudFileName::FIT_CalibrationProject;
    case SFT_Database:
        return CloudFileName::FIT_KeyFile;
    case SFT_Snapshot:
        return CloudFileName::FIT_Snapshot;
    default:
        return CloudFileName::FIT_NotSupported;
    }
}

std::uint8_t cdbxShareState(bool owner, bool shared) {
    if (owner) {
        return shared ? CSH_OwnShared : CSH_Own;
    }
    return shared ? CSH_SharedWithMe : CSH_Own;
}

bool cdbxIsZero(const sys::uuid_t& id) {
    return id == sys::uuid_t{};
}

std::string cdbxFolderOfPath(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

bool cdbxIsProjectFolderName(const std::string& name) {
    static constexpr char kSuffix[] = ".project";
    constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    return name.size() > kSuffixLength &&
           name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) == 0;
}

sys::uuid_t cdbxDatabaseId() {
    sys::uuid_t id{};
    sys::parseUUID(&id, ConnectorDropbox::kDatabaseId);
    return id;
}

} // namespace

std::string ConnectorDropbox::fileNameOf(const SyncNotification& notice) const {
    const std::uint32_t type = cdbxItemTypeOf(notice.fileType);
    if (type == CloudFileName::FIT_NotSupported) {
        return {};
    }
    if (type == CloudFileName::FIT_KeyFile) {
        return std::string(kDatabaseId) + ".db";
    }
    return project::itemFileName(type, notice.item, notice.index);
}

void ConnectorDropbox::onSyncNotification(const SyncNotification& notice) {
    if (notice.kind == SNK_ResultsLost) {
        readMirrorStatesAgain();
        return;
    }
    if (notice.kind < SNK_ProjectSyncInfo || notice.kind > SNK_LocalChangeInConflict) {
        return;
    }
    const bool needsProject = notice.kind >= SNK_UploadStarted && notice.kind != SNK_FileImported;
    if (needsProject && cdbxIsZero(notice.project)) {
        return;
    }
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(notice.project) : nullptr;
    switch (notice.kind) {
    case SNK_ProjectSyncInfo:
        onProjectSyncInfo(notice);
        break;
    case SNK_FileSyncInfos:
        onFileSyncInfos(notice.project);
        break;
    case SNK_ProjectFileStates:
        onProjectFileStates(notice.project);
        break;
    case SNK_UploadStarted:
    case SNK_FileSynced:
        if (notice.kind == SNK_FileSynced && clearRateLimitErrors()) {
            refreshAllProjectStates();
        }
        updateProjectFromSync(notice);
        reportDeviceState(notice.project, notice.item,
                          notice.kind == SNK_UploadStarted ? CSS_Syncing : CSS_Synced);
        if (notice.kind == SNK_FileSynced &&
            (notice.item == notice.project || notice.item == cdbxDatabaseId())) {
            SyncFileName name;
            name.item = notice.item;
            name.project = notice.project;
            name.fileType = static_cast<std::int32_t>(cdbxItemTypeOf(notice.fileType));
            name.index = notice.index;
            postNotification(NID_CloudJobStatus, &name);
        }
        break;
    case SNK_DownloadStarted:
        if (clearRateLimitErrors()) {
            refreshAllProjectStates();
        } else if (known != nullptr && known->connector == this) {
            updateProjectFromSync(notice);
            reportDeviceState(notice.project, notice.item, CSS_Syncing);
        }
        break;
    case SNK_FileDownloaded:
        applyDownloadedFile(notice, 1);
        break;
    case SNK_FileImported:
        onFileImported(notice);
        break;
    case SNK_RemoteFileDeleted:
        onRemoteFileDeleted(notice);
        break;
    case SNK_FileDeleted:
        if (cloud_.errors != nullptr) {
            cloud_.errors->removeItemErrors(notice.project, notice.item);
        }
        if (known != nullptr) {
            updateProjectFromSync(notice);
        }
        break;
    case SNK_LocalChangeInConflict:
        applyDownloadedFile(notice, 3);
        break;
    default:
        break;
    }
}

void ConnectorDropbox::onProjectSyncInfo(const SyncNotification& notice) {
    RequestedProjectSyncInfo summary;
    const bool taken = sync_->takeRequestedProjectSyncInfo(notice.project, summary);
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(notice.project) : nullptr;
    if (taken && summary.summary == SSS_Removed) {
        finishCloudRemoval(notice.project, notice.owner != 0, notice.removal != 0);
    } else if (taken && known == nullptr) {
        // A project whose files are all here but whose import was never heard of (its notices were lost).
        SyncNotification found = notice;
        found.conflictCount = summary.conflictedItems.empty() ? 0 : 1;
        importProject(found);
    } else if (taken && known != nullptr && known->connector == this) {
        ProjectInfo info = *known;
        info.shareState = cdbxShareState(summary.isOwner, summary.isShared);
        info.syncPendingCount = summary.notSyncedCount;
        info.syncItemCount = static_cast<std::uint32_t>(summary.totalCount);
        info.syncStatus = summary.summary == SSS_Synced       ? CSS_Synced
                          : summary.summary == SSS_Conflicted ? CSS_Error
                                                              : CSS_Syncing;
        if (projectCloudState(info.id, info.syncPendingCount) == CSS_Error) {
            info.syncStatus = CSS_Error;
        }
        if (known->syncStatus == CSS_Removing) {
            info.syncStatus = CSS_Removing;
        }
        for (const sys::uuid_t& item : summary.conflictedItems) {
            if (cloud_.errors == nullptr || cloud_.errors->hasItemErrorWithCode(info.id, item, 15)) {
                continue;
            }
            const std::uint32_t type =
                item == info.id ? CloudFileName::FIT_Project : CloudFileName::FIT_DeviceData;
            CloudErrorEntry entry;
            entry.path =
                downloadsFolderOf(info.projectDirectoryPathAbs) + project::itemFileName(type, item, 0);
            entry.code = 15;
            entry.category = item == info.id ? 1 : 2;
            entry.projUUID = info.id;
            entry.itemUUID = item;
            entry.owner = ownerTag();
            cloud_.errors->addError(entry);
            info.syncStatus = CSS_Error;
        }
        reportProjectState(info);
    }
    // A project found at start that is not listed keeps its folder: its files may hold work not yet
    // uploaded, and the next start lists it again.
    finishFirstSummary(notice.project);
}

// Every project folder of the mirror, listed or not, has its state read again from its records; a folder
// that is not listed yet is imported from its summary.
void ConnectorDropbox::readMirrorStatesAgain() {
    for (const std::string& root : {root_, root_ + kSharedFolder + "/"}) {
        forEachEntry(root, [&](const char* entry) {
            if (cdbxIsProjectFolderName(entry)) {
                queueJob(root + entry + "/", SJK_RequestProjectSyncInfo);
            }
        });
    }
}

void ConnectorDropbox::onFileSyncInfos(const sys::uuid_t& projectId) {
    RequestedFileSyncInfos infos;
    if (!sync_->takeRequestedFileSyncInfos(projectId, infos) || manager_ == nullptr ||
        !manager_->isCurrentProject(projectId)) {
        return;
    }
    const ProjectInfo* info = manager_->findProject(projectId);
    const project::ProjectAuxiliary* auxiliary = manager_->getCurrentProjectAuxiliary();
    if (info == nullptr) {
        return;
    }
    std::vector<DeviceRemoteChange> conflicts;
    std::vector<ItemSyncStateRecord> states;
    for (std::size_t i = 0; i < infos.cameras.size() && i < infos.states.size(); ++i) {
        const sys::uuid_t& camera = infos.cameras[i];
        const bool conflicted = infos.states[i] == SSS_Conflicted;
        if (conflicted && auxiliary != nullptr) {
            ProjectInfo downloads = *info;
            downloads.projectDirectoryPathAbs = downloadsFolderOf(info->projectDirectoryPathAbs);
            DeviceRemoteChange change;
            if (loadDevice(camera, downloads, auxiliary->projectKey, change.device) == kCdbxDeviceRead &&
                change.device.projectId == projectId) {
                change.action = static_cast<project::EFileRemoteAction>(4);
                conflicts.push_back(change);
            }
        }
        std::int32_t state = infos.states[i] == SSS_Pending ? CSS_Syncing : CSS_Synced;
        if (conflicted ||
            (cloud_.errors != nullptr && (cloud_.errors->countProjectErrors(sys::uuid_t{}) > 0 ||
                                          cloud_.errors->hasSyncBlockingErrors(projectId) ||
                                          cloud_.errors->hasItemErrors(projectId, camera)))) {
            state = CSS_Error;
        }
        states.push_back({projectId, camera, state});
    }
    if (!conflicts.empty() && onRemoteDeviceActions) {
        onRemoteDeviceActions(conflicts, conflictResolver(projectId));
    }
    if (onItemSyncStatesChanged) {
        onItemSyncStatesChanged(states);
    }
}

void ConnectorDropbox::updateProjectFromSync(const SyncNotification& notice) {
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(notice.project) : nullptr;
    if (known == nullptr) {
        importProject(notice);
        return;
    }
    if (known->connector != this) {
        return;
    }
    ProjectInfo info = *known;
    // A project on its way out of Dropbox stays in that state until the removal is reported.
    const std::uint8_t state = info.syncStatus == CSS_Removing
                                   ? static_cast<std::uint8_t>(CSS_Removing)
                                   : projectCloudState(info.id, notice.notSyncedCount);
    if (notice.kind == SNK_FileImported && notice.item == notice.project) {
        const std::string path =
            info.projectDirectoryPathAbs + project::itemFileName(CloudFileName::FIT_Project, info.id, 0);
        ProjectInfo read;
        const std::int32_t result = readProjectInfoFile(path, read);
        if (!isListableRead(result, path)) {
            return;
        }
        read.connector = this;
        read.storageType = storageType_;
        read.projectDirectoryPathAbs = info.projectDirectoryPathAbs;
        read.shareState = cdbxShareState(notice.owner != 0, notice.shared != 0);
        read.syncItemCount = static_cast<std::uint32_t>(notice.totalCount);
        read.syncPendingCount = notice.notSyncedCount;
        read.syncStatus = state;
        read.loadStatus = result;
        reportProjectState(read);
        return;
    }
    if (state == info.syncStatus && notice.notSyncedCount == info.syncPendingCount) {
        return;
    }
    info.shareState = cdbxShareState(notice.owner != 0, notice.shared != 0);
    info.syncItemCount = static_cast<std::uint32_t>(notice.totalCount);
    info.syncPendingCount = notice.notSyncedCount;
    info.syncStatus = state;
    reportProjectState(info);
}

// A project found in Dropbox enters the list once its project file is readable.
void ConnectorDropbox::importProject(const SyncNotification& notice) {
    if (cdbxIsZero(notice.project)) {
        return;
    }
    const std::string folder =
        notice.owner != 0 ? ownFolderOf(notice.project) : sharedFolderOf(notice.project);
    const std::string path = folder + project::itemFileName(CloudFileName::FIT_Project, notice.project, 0);
    ProjectInfo info;
    const std::int32_t result = readProjectInfoFile(path, info);
    if (!isListableRead(result, path)) {
        return;
    }
    if (info.id != notice.project) {
        const std::string line = "Dropbox project not listed: its project file " + path +
                                 " belongs to project " + project::uuidText(info.id) + "\n";
        sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
        return;
    }
    if (manager_ != nullptr && manager_->getProjectCount() >= kCdbxMaxProjects) {
        removeProjectMirror(folder);
        if (cloud_.errors != nullptr && !cloud_.errors->hasProjectErrorWithCode(notice.project, 8)) {
            CloudErrorEntry entry;
            utils::utf16ToUtf8(info.label, entry.detail, sizeof entry.detail);
            entry.code = 8;
            entry.category = 1;
            entry.projUUID = notice.project;
            entry.owner = ownerTag();
            cloud_.errors->addError(entry);
        }
        return;
    }
    info.connector = this;
    info.storageType = storageType_;
    info.projectDirectoryPathAbs = folder;
    info.shareState = cdbxShareState(notice.owner != 0, notice.shared != 0);
    info.syncItemCount = static_cast<std::uint32_t>(notice.totalCount);
    info.syncPendingCount = notice.notSyncedCount;
    info.syncStatus = notice.conflictCount != 0 ? static_cast<std::uint8_t>(CSS_Error)
                                                : projectCloudState(info.id, notice.notSyncedCount);
    info.loadStatus = result;
    if (sync_ != nullptr) {
        sync_->registerProjectFolder(folder, info.id);
    }
    if (onProjectAdded) {
        onProjectAdded(info, 1);
    }
}

void ConnectorDropbox::applyDownloadedFile(const SyncNotification& notice, std::int32_t mode) {
    const std::string name = fileNameOf(notice);
    if (name.empty()) {
        return;
    }
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(notice.project) : nullptr;
    if (known == nullptr) {
        const std::string folder =
            notice.owner != 0 ? ownFolderOf(notice.project) : sharedFolderOf(notice.project);
        moveDownloadedFile(folder, name);
        if (cloud_.errors != nullptr) {
            cloud_.errors->removeProjectErrors(notice.project);
        }
        return;
    }
    if (known->connector != this) {
        // The same project already lives in another store: the copy from Dropbox is dropped.
        const std::string folder = mirrorFolderOf(notice.project);
        ProjectInfo local = *known;
        removeProjectMirror(folder);
        if (cloud_.errors != nullptr) {
            cloud_.errors->removeProjectErrorsWithCode(notice.project, 4);
            if (!cloud_.errors->hasProjectErrorWithCode(notice.project, 14)) {
                CloudErrorEntry entry;
                entry.path = folder;
                utils::utf16ToUtf8(local.label, entry.detail, sizeof entry.detail);
                entry.code = 14;
                entry.category = 1;
                entry.projUUID = notice.project;
                entry.owner = ownerTag();
                cloud_.errors->addError(entry);
            }
        }
        return;
    }
    const std::string folder = known->projectDirectoryPathAbs;
    const bool open = manager_->isCurrentProject(notice.project);
    const std::uint32_t type = cdbxItemTypeOf(notice.fileType);
    if (!open || (type != CloudFileName::FIT_Project && type != CloudFileName::FIT_DeviceData)) {
        moveDownloadedFile(folder, name);
        return;
    }
    if (type == CloudFileName::FIT_Project) {
        ProjectInfo read;
        const std::int32_t result = readProjectInfoFile(downloadsFolderOf(folder) + name, read);
        if (result == kCdbxLoadNewerVersion) {
            if (known->loadStatus != kCdbxLoadNewerVersion) {
                ProjectInfo info = *known;
                info.loadStatus = kCdbxLoadNewerVersion;
                reportProject(info);
                if (onRemoteProjectAction) {
                    onRemoteProjectAction(notice.project, kCdbxEventNewerVersion);
                }
            }
            moveDownloadedFile(folder, name);
        } else if (result == 0 && known->shareState == CSH_SharedWithMe) {
            if (onRemoteProjectAction) {
                onRemoteProjectAction(notice.project, kCdbxEventChangedBySharer);
            }
            moveDownloadedFile(folder, name);
        } else if (result == 0 && mode == 3) {
            reportProjectConflict(notice.project, downloadsFolderOf(folder) + name);
        } else if (result == 0) {
            queueJob(folder + name, SJK_MarkFileConflicted);
        }
        return;
    }
    const project::ProjectAuxiliary* auxiliary = manager_->getCurrentProjectAuxiliary();
    ProjectInfo downloads = *known;
    downloads.projectDirectoryPathAbs = downloadsFolderOf(folder);
    DeviceRemoteChange change;
    const std::int32_t result =
        auxiliary != nullptr ? loadDevice(notice.item, downloads, auxiliary->projectKey, change.device) : 1;
    if (result == kCdbxDeviceRead && change.device.projectId == notice.project) {
        change.action = static_cast<project::EFileRemoteAction>(mode);
        if (onRemoteDeviceAction) {
            onRemoteDeviceAction(change, conflictResolver(notice.project));
        }
    } else if (result == kCdbxDeviceNewer) {
        if (onRemoteProjectAction) {
            onRemoteProjectAction(notice.project, kCdbxEventNewerVersion);
        }
        moveDownloadedFile(folder, name);
    } else if (mode == 3) {
        // The download cannot be read: the local version goes up.
        queueJob(folder + name, SJK_UploadFile);
    }
}

void ConnectorDropbox::onFileImported(const SyncNotification& notice) {
    updateProjectFromSync(notice);
    if (manager_ == nullptr || !manager_->isCurrentProject(notice.project)) {
        return;
    }
    const std::uint32_t type = cdbxItemTypeOf(notice.fileType);
    const ProjectInfo* info = manager_->findProject(notice.project);
    const project::ProjectAuxiliary* auxiliary = manager_->getCurrentProjectAuxiliary();
    if (info == nullptr || auxiliary == nullptr) {
        return;
    }
    if (type == CloudFileName::FIT_DeviceData || type == CloudFileName::FIT_Snapshot) {
        DeviceRemoteChange change;
        const std::int32_t result = loadDevice(notice.item, *info, auxiliary->projectKey, change.device);
        if (result == kCdbxDeviceRead) {
            change.action = static_cast<project::EFileRemoteAction>(8);
            if (onRemoteDeviceAction) {
                onRemoteDeviceAction(change, conflictResolver(notice.project));
            }
            reportDeviceState(notice.project, notice.item, CSS_Synced);
        } else if (result != kCdbxDeviceNewer) {
            deleteFileLocally(info->projectDirectoryPathAbs,
                              info->projectDirectoryPathAbs +
                                  project::itemFileName(CloudFileName::FIT_DeviceData, notice.item, 0));
        }
    } else if (type == CloudFileName::FIT_CalibrationProject) {
        reportDeviceState(notice.project, notice.item, CSS_Synced);
    }
}

void ConnectorDropbox::onRemoteFileDeleted(const SyncNotification& notice) {
    if (notice.item == notice.project || notice.item == cdbxDatabaseId()) {
        finishCloudRemoval(notice.project, notice.owner != 0, notice.removal != 0);
        return;
    }
    const ProjectInfo* info = manager_ != nullptr ? manager_->findProject(notice.project) : nullptr;
    if (info == nullptr || info->connector != this) {
        return;
    }
    const std::string folder = info->projectDirectoryPathAbs;
    const std::string path = folder + fileNameOf(notice);
    const project::ProjectAuxiliary* auxiliary = manager_->getCurrentProjectAuxiliary();
    if (manager_->isCurrentProject(notice.project) && auxiliary != nullptr &&
        cdbxItemTypeOf(notice.fileType) == CloudFileName::FIT_DeviceData) {
        DeviceRemoteChange change;
        if (loadDevice(notice.item, *info, auxiliary->projectKey, change.device) == kCdbxDeviceRead &&
            change.device.projectId == notice.project) {
            change.action = project::FRA_FileWasDeleted;
            if (onRemoteDeviceAction) {
                onRemoteDeviceAction(change, conflictResolver(notice.project));
            }
            return;
        }
    }
    deleteFileLocally(folder, path);
}

// The project left Dropbox. A removal this client asked for takes the local folder with it; a project
// removed elsewhere stays on this computer, no longer synchronised, until the user deletes it.
void ConnectorDropbox::finishCloudRemoval(const sys::uuid_t& projectId, bool owner, bool removal) {
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(projectId) : nullptr;
    if (cloud_.errors != nullptr) {
        cloud_.errors->removeProjectErrors(projectId);
    }
    if (known == nullptr || known->connector != this) {
        const std::string folder = owner ? ownFolderOf(projectId) : sharedFolderOf(projectId);
        if (sync_ != nullptr) {
            sync_->unregisterProjectFolder(folder);
        }
        return;
    }
    if (removal) {
        finishRelease(*known);
        return;
    }
    ProjectInfo info = *known;
    const std::string folder = info.projectDirectoryPathAbs;
    // A project on its way to the local projects waits for the report of its own removal, which moves it;
    // an earlier summary of its deletion elsewhere deletes nothing.
    if (std::any_of(leavingProjects_.begin(), leavingProjects_.end(),
                    [&](const ProjectInfo& leaving) { return leaving.id == projectId; })) {
        return;
    }
    // Deleted here: also when Dropbox could not be reached at the deletion, which left its state as it was.
    if ((info.syncStatus == CSS_Removing || isBeingDeleted(folder)) &&
        !manager_->isCurrentProject(projectId)) {
        removeProjectMirror(folder);
        if (!io_->isDirectory(folder.c_str()) && onProjectRemoved) {
            onProjectRemoved(projectId, 1);
        }
        return;
    }
    keepRemovedProject(info);
}

// A project removed from Dropbox elsewhere stays here, whole and no longer synchronised; the open project
// is told, and its user's answer moves it to the local projects.
void ConnectorDropbox::keepRemovedProject(ProjectInfo info) {
    const std::string folder = info.projectDirectoryPathAbs;
    if (sync_ != nullptr) {
        sync_->stopProjectFolderSync(folder);
        sync_->unregisterProjectFolder(folder);
    }
    info.syncStatus = CSS_NotSynced;
    info.syncPendingCount = 0;
    info.syncItemCount = 0;
    reportProjectState(info);
    if (onRemoteProjectAction) {
        onRemoteProjectAction(info.id, kCdbxEventProjectRemoved);
    }
}

// A project whose synchronisation was switched off is out of Dropbox: its folder, free of sync records,
// moves to the store the user chose. When that store cannot take it, it goes back into Dropbox with error
// 9, so that it is never left without a store.
void ConnectorDropbox::finishRelease(const ProjectInfo& known) {
    const sys::uuid_t projectId = known.id;
    const std::string folder = known.projectDirectoryPathAbs;
    ProjectInfo record = known;
    const auto entry = std::find_if(leavingProjects_.begin(), leavingProjects_.end(),
                                    [&](const ProjectInfo& leaving) { return leaving.id == projectId; });
    std::int32_t target = project::PST_FileSystem;
    if (entry != leavingProjects_.end()) {
        if (!manager_->isCurrentProject(projectId)) {
            record = *entry;
        }
        if (entry->storageType != storageType_) {
            target = entry->storageType;
        }
        leavingProjects_.erase(entry);
    }
    record.projectDirectoryPathAbs = folder;
    if (moveToLocalProjects(record, target)) {
        return;
    }
    if (cloud_.errors != nullptr && !cloud_.errors->hasProjectErrorWithCode(projectId, kCdbxErrorNotMoved)) {
        CloudErrorEntry error;
        error.path = folder;
        error.code = kCdbxErrorNotMoved;
        error.category = 4;
        error.projUUID = projectId;
        error.owner = ownerTag();
        cloud_.errors->addError(error);
    }
    ProjectInfo back = known;
    back.connector = this;
    back.storageType = storageType_;
    back.projectDirectoryPathAbs = folder;
    (void)adoptProject(back);
}

void ConnectorDropbox::reportProjectConflict(const sys::uuid_t& projectId,
                                             const std::string& downloadedFile) {
    if (cloud_.errors == nullptr || cloud_.errors->hasItemErrorWithCode(projectId, projectId, 15)) {
        return;
    }
    CloudErrorEntry entry;
    entry.path = downloadedFile;
    entry.code = 15;
    entry.category = 1;
    entry.projUUID = projectId;
    entry.itemUUID = projectId;
    entry.owner = ownerTag();
    cloud_.errors->addError(entry);
    if (onRemoteProjectAction) {
        onRemoteProjectAction(projectId, kCdbxEventProjectConflict);
    }
    if (const ProjectInfo* known = manager_->findProject(projectId)) {
        ProjectInfo info = *known;
        info.syncStatus = CSS_Error;
        reportProjectState(info);
    }
}

void ConnectorDropbox::onSyncError(const SyncErrorNotification& error) {
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(error.project) : nullptr;
    const bool listed = known != nullptr && known->connector == this;
    switch (error.code) {
    case 2:
    case 3:
        if (cloud_.account != nullptr) {
            cloud_.account->setState(DAS_Disconnected);
        }
        return;
    case 4:
    case 6:
    case 38:
        if (listed) {
            addSyncError(error);
            finishFirstSummary(error.project);
        } else if (summariesReceived_ && !cdbxIsZero(error.project)) {
            const std::string folder =
                error.owner != 0 ? ownFolderOf(error.project) : sharedFolderOf(error.project);
            removeProjectMirror(folder);
            queueJob(folder, SJK_ObserveCloudFolder);
        } else {
            finishFirstSummary(error.project);
        }
        return;
    case 13:
        return;
    case 15:
        if (listed && manager_->isCurrentProject(error.project)) {
            const std::string folder = known->projectDirectoryPathAbs;
            if (error.item == error.project) {
                reportProjectConflict(
                    error.project, downloadsFolderOf(folder) +
                                       project::itemFileName(CloudFileName::FIT_Project, error.project, 0));
            } else if (const project::ProjectAuxiliary* auxiliary = manager_->getCurrentProjectAuxiliary()) {
                ProjectInfo downloads = *known;
                downloads.projectDirectoryPathAbs = downloadsFolderOf(folder);
                DeviceRemoteChange change;
                if (loadDevice(error.item, downloads, auxiliary->projectKey, change.device) ==
                        kCdbxDeviceRead &&
                    onRemoteDeviceAction) {
                    change.action = static_cast<project::EFileRemoteAction>(4);
                    onRemoteDeviceAction(change, conflictResolver(error.project));
                }
            }
        }
        return;
    case 20:
        // The project data folder exists already: Dropbox is reachable again, and nothing is wrong.
        if (error.category == 5 && cdbxIsZero(error.item)) {
            if (cloud_.errors != nullptr && cloud_.errors->hasErrorWithCode(11)) {
                cloud_.errors->removeProjectErrorsWithCode(sys::uuid_t{}, 11);
                refreshAllProjectStates();
            }
            return;
        }
        break;
    case 35:
        if (listed && sync_ != nullptr) {
            sync_->stopProjectFolderSync(known->projectDirectoryPathAbs);
        }
        break;
    default:
        break;
    }
    if (isGlobalCloudError(error.code) && error.code != 40 && error.code != 41) {
        pauseSync();
        leavingProjects_.clear();
    }
    addSyncError(error);
}

void ConnectorDropbox::addSyncError(const SyncErrorNotification& error) {
    if (cloud_.errors == nullptr) {
        return;
    }
    CloudErrorEntry entry;
    std::memcpy(entry.detail, error.description, sizeof entry.detail);
    entry.detail[sizeof entry.detail - 1] = '\0';
    entry.code = error.code;
    entry.category = error.category;
    entry.owner = ownerTag();
    if (isGlobalCloudError(error.code)) {
        if (!cloud_.errors->hasErrorWithCode(error.code)) {
            cloud_.errors->addError(entry);
        }
        return;
    }
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(error.project) : nullptr;
    entry.projUUID = error.project;
    if (known != nullptr) {
        entry.path = known->projectDirectoryPathAbs;
        const std::uint32_t type = cdbxItemTypeOf(error.fileType);
        if (type != CloudFileName::FIT_NotSupported && !cdbxIsZero(error.item)) {
            SyncNotification named;
            named.item = error.item;
            named.fileType = error.fileType;
            named.index = error.index;
            entry.path += fileNameOf(named);
        }
    }
    if (isProjectSyncBlockingError(error.code) || cdbxIsZero(error.item)) {
        if (cloud_.errors->hasProjectErrorWithCode(error.project, error.code)) {
            return;
        }
        cloud_.errors->addError(entry);
        if (known != nullptr && known->connector == this) {
            ProjectInfo info = *known;
            info.syncStatus = CSS_Error;
            reportProject(info);
            if (manager_->isCurrentProject(error.project)) {
                queueJob(info.projectDirectoryPathAbs, SJK_RequestFileSyncInfos);
            }
        }
        return;
    }
    if (cloud_.errors->hasItemErrorWithCode(error.project, error.item, error.code)) {
        return;
    }
    entry.itemUUID = error.item;
    cloud_.errors->addError(entry);
    if (known != nullptr && known->connector == this) {
        ProjectInfo info = *known;
        info.syncStatus = CSS_Error;
        reportProject(info);
    }
    reportDeviceState(error.project, error.item, CSS_Error);
}

void ConnectorDropbox::onFolderOwnershipChanged(const SyncOwnershipNotification& record) {
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(record.project) : nullptr;
    if (known == nullptr || known->connector != this) {
        return;
    }
    ProjectInfo info = *known;
    info.shareState = cdbxShareState(record.owner != 0, record.change == SOC_BecameShared);
    reportProjectState(info);
}

bool ConnectorDropbox::clearRateLimitErrors() {
    if (cloud_.errors == nullptr) {
        return false;
    }
    for (const std::int32_t code : {40, 41}) {
        if (cloud_.errors->hasErrorWithCode(code)) {
            cloud_.errors->removeProjectErrorsWithCode(sys::uuid_t{}, code);
            return true;
        }
    }
    return false;
}

void ConnectorDropbox::refreshAllProjectStates() {
    const std::int32_t count = manager_ != nullptr ? manager_->getProjectCount() : 0;
    std::vector<ProjectInfo> changed;
    for (std::int32_t i = 0; i < count; ++i) {
        const ProjectInfo* info = manager_->getProjectAt(i);
        if (info != nullptr && info->connector == this) {
            changed.push_back(*info);
        }
    }
    for (const ProjectInfo& info : changed) {
        refreshProjectState(info);
        if (manager_->isCurrentProject(info.id)) {
            queueJob(info.projectDirectoryPathAbs, SJK_RequestFileSyncInfos);
        }
    }
}

void ConnectorDropbox::onCloudErrorEvent(const CloudErrorEvent& event) {
    if (sync_ == nullptr) {
        return;
    }
    if (event.kind == CEK_ErrorAdded && event.entry != nullptr) {
        const CloudErrorEntry& entry = *event.entry;
        if (isGlobalCloudError(entry.code)) {
            refreshAllProjectStates();
            if (entry.code == 7) {
                checkDiskSpace();
            }
        } else if (manager_ != nullptr && manager_->isCurrentProject(entry.projUUID) &&
                   (isProjectSyncBlockingError(entry.code) || isItemCloudError(entry.code))) {
            if (const ProjectInfo* known = manager_->findProject(entry.projUUID);
                known != nullptr && known->connector == this) {
                refreshProjectState(*known);
            }
        }
        return;
    }
    if (event.kind == CEK_ActionRequested && event.entry != nullptr) {
        const CloudErrorEntry& entry = *event.entry;
        if (entry.owner != ownerTag()) {
            return;
        }
        switch (entry.code) {
        case 4:
        case 6:
            redownloadProject(entry.projUUID);
            break;
        case 5:
            pauseSync();
            removeAllLocalProjects();
            summariesReceived_ = true;
            resumeSync();
            break;
        case 7:
        case 12:
        case 16:
            resumeSync();
            break;
        case 15:
            if (entry.path.size() > 7 && entry.path.compare(entry.path.size() - 7, 7, ".caproj") == 0) {
                redownloadProject(entry.projUUID);
            }
            break;
        case 35:
            queueJob(cdbxFolderOfPath(entry.path), SJK_ObserveCloudFolder);
            break;
        case 36:
            (void)sync_->mountSharedFolder(entry.path);
            break;
        default:
            break;
        }
        return;
    }
    if (event.kind == CEK_ErrorRemoved) {
        const CloudErrorRemoved& removed = event.removed;
        if (isGlobalCloudError(removed.code)) {
            refreshAllProjectStates();
            if (removed.code == 11) {
                resumeSync();
            }
            return;
        }
        const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(removed.projUUID) : nullptr;
        if (removed.code == 15 || known == nullptr || known->connector != this) {
            return;
        }
        queueJob(known->projectDirectoryPathAbs, SJK_RequestProjectSyncInfo);
        if (manager_->isCurrentProject(removed.projUUID)) {
            queueJob(known->projectDirectoryPathAbs, SJK_RequestFileSyncInfos);
        }
    }
}
