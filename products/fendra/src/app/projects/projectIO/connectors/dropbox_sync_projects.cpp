// The Dropbox sync manager's project side: matching listed project folders with the known ones, starting a
// folder's listing, following its sharing, noticing that it was deleted in Dropbox, and resuming work that
// was left unfinished. Runs on the worker inside a flush.

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_manager.h"
#include "io/io_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_manager.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string syncProjectsCaseFolded(const std::string& text) {
    std::vector<char> folded(text.size() * 4 + 8);
    utils::utf8CaseFold(text.c_str(), folded.data(), static_cast<std::int32_t>(folded.size()));
    return folded.data();
}

} // namespace

void DropboxSyncManager::startCloudSync() {
    DropboxSyncJob job;
    job.folder.path = paths_.remoteProjectDataFolder();
    job.folder.displayName = paths_.remoteProjectDataFolder().substr(1);
    job.recursive = 0;
    job.includeDeleted = 0;
    job.firstListing = 1;
    job.userPtr = this;
    dropbox_->addSyncJob(job);
    trace("Start cloud syncing: %s\n", paths_.remoteProjectDataFolder().c_str());
}

// One listing of the project folders creates a bounded number of local projects: a service that lists
// folders without end fills neither the disk nor the projects list. The rest is reported once.
bool DropboxSyncManager::admitNewProjectOfListing(std::int32_t& admitted, const std::string& folder) {
    if (admitted < config_.newProjectsPerListing) {
        ++admitted;
        return true;
    }
    if (admitted == config_.newProjectsPerListing) {
        ++admitted;
        DropboxErrorDesc error;
        error.errorKind = DBE_MalformedAnswer;
        error.jobType = EDJ_Sync;
        error.path = paths_.remoteProjectDataFolder();
        error.userPtr = this;
        SyncErrorNotification record;
        record.code = cloudErrorCodeForDropboxError(error.errorKind);
        record.category = cloudErrorCategoryForJob(error.jobType);
        record.owner = 1;
        notices_->postError(record, "DropboxSyncManager::notifyUIThreadAboutError");
    }
    trace("Project folder of an overlong listing left out: %s\n", folder.c_str());
    return false;
}

void DropboxSyncManager::reconcileProjectFolders(std::vector<DropboxMetadata> entries, std::int32_t kind,
                                                 bool lastPage) {
    const std::vector<ProjectFolderRegistry::Entry> known = knownProjects_.entriesOf(kind == 1);
    const std::string base = kind == 1 ? paths_.sharedProjectsRoot() : paths_.localRoot();
    // Each listing counts on the thread that takes it in: the shared folders' on the event thread, the
    // project folders' on the worker.
    std::int32_t& admitted = kind == 1 ? sharedProjectsOfListing_ : projectsOfListing_;
    for (const ProjectFolderRegistry::Entry& project : known) {
        auto listed = std::find_if(entries.begin(), entries.end(),
                                   [&](const DropboxMetadata& m) { return m.displayName == project.name; });
        if (listed != entries.end()) {
            cloudFoldersToObserve_.add(*listed);
            *listed = std::move(entries.back());
            entries.pop_back();
            queueSyncJob({base + project.name + "/", SJK_ObserveCloudFolder});
        } else {
            // Known here but not (or no longer) listed: resumed, which uploads a project never synchronised
            // and only observes one that was.
            queueSyncJob({base + project.name + "/", SJK_ResumeProjectFolder});
        }
    }
    for (const DropboxMetadata& entry : entries) {
        sys::uuid_t project{};
        // Only folders named as a project folder are taken, under the name rebuilt from their UUID.
        if (!isSyncProjectFolderName(paths_.layout(), entry.displayName, &project) ||
            entry.accessType == DAT_Viewer || (kind == 1 && entry.accessType != DAT_Editor) ||
            (kind == 2 &&
             probes_->probeReturnedFolder(entry, base + syncProjectFolderName(paths_.layout(), project))) ||
            !admitNewProjectOfListing(admitted, base + syncProjectFolderName(paths_.layout(), project))) {
            continue;
        }
        cloudFoldersToObserve_.add(entry);
        queueSyncJob({base + syncProjectFolderName(paths_.layout(), project), SJK_ObserveCloudFolder});
    }
    if (lastPage) {
        admitted = 0;
    }
}

void DropboxSyncManager::observeProjectFolder(const std::string& folder, bool fresh) {
    if (!started_.load()) {
        return;
    }
    const bool shared = paths_.isShared(folder);
    DropboxSyncFile* file = openSyncFiles_.findOrOpen(folder, true);
    if (!ensureDownloadFolders(folder)) {
        notices_->notifySyncFileWriteError(folder + config_.syncFileName);
        return;
    }
    if (file == nullptr) {
        return;
    }
    file->setOwner(!shared);
    // Whether the folder still exists shows only in a listing from its start: a cursor of the folder as it
    // was goes on listing changes of a folder that may be gone.
    if (fresh || deletionDetection_.contains(paths_.dropboxPathOf(folder, !shared, true))) {
        file->setCursor("");
    }
    const std::string remote = syncProjectsCaseFolded(paths_.dropboxPathOf(folder, !shared, true));
    std::string name = DropboxSyncPaths::lastComponent(folder);
    std::string id;
    DropboxMetadata entry;
    if (cloudFoldersToObserve_.find(
            [&](const DropboxMetadata& observed) {
                return syncProjectsCaseFolded(observed.path) == remote ||
                       (observed.path.empty() &&
                        syncProjectsCaseFolded(observed.displayName) == syncProjectsCaseFolded(name));
            },
            entry)) {
        id = shared ? entry.sharedFolderId : entry.id;
        // The listed name is used only when it is this very folder's name.
        if (syncProjectsCaseFolded(entry.displayName) == syncProjectsCaseFolded(name)) {
            name = entry.displayName;
        }
    }
    if (!id.empty()) {
        if (shared) {
            file->setSharedFolderId(id.c_str());
        } else {
            file->setFolderId(id.c_str());
        }
    }
    addFolderSyncJob(name, id.empty() ? nullptr : id.c_str(), shared ? 1 : 2, file->getCursor());
}

void DropboxSyncManager::updateFolderOwnership(const DropboxMetadata& entry, const std::string& folder,
                                               DropboxSyncFile& file) {
    const bool recorded = file.getSharedFolderId()[0] != 0;
    const bool listed = entry.sharedFolderId[0] != 0;
    if (recorded == listed) {
        return;
    }
    SyncOwnershipNotification record;
    if (recorded) {
        file.setSharedFolderId("");
        file.setFolderId(entry.id);
        record.change = SOC_NoLongerShared;
    } else {
        if (!paths_.isShared(folder)) {
            file.setOwner(true);
        }
        file.setFolderId("");
        file.setSharedFolderId(entry.sharedFolderId);
        record.change = SOC_BecameShared;
    }
    record.project = file.getProjectUuid();
    record.owner = file.isOwner() ? 1 : 0;
    notices_->postOwnership(record);
}

// One pass per flush: a folder suspected gone is counted while it stays unlisted, and its listing is started
// once more after the passes.
void DropboxSyncManager::detectRemoteDeletions() {
    const FolderDeletionDetection::Pass pass =
        deletionDetection_.countPass([this](const std::string& dropboxFolder) {
            return dropbox_->hasSyncJob(dropboxFolder.c_str(), this);
        });
    for (const std::string& folder : pass.listedAgain) {
        trace("+++ Dropbox isInDeletionDetection - erase %s +++\n", folder.c_str());
    }
    for (const auto& [folder, counter] : pass.counted) {
        trace("+++ Dropbox isInDeletionDetection - counter %d - %s\n", counter, folder.c_str());
    }
    for (const auto& [folder, localFolder] : pass.toConfirm) {
        trace("+++ Dropbox isInDeletionDetection - enqueue deletion %s +++\n", folder.c_str());
        queueSyncJob({localFolder, SJK_ObserveCloudFolder});
    }
    // Counting goes on only while the synchronisation runs: a stopped one must let its buffers drain.
    if (pass.counting && started_.load()) {
        queueSyncJob({std::string(), SJK_DetectRemoteDeletions});
    }
}

void DropboxSyncManager::onProjectRemovedFromDropbox(const std::string& folder, DropboxSyncFile& file) {
    const sys::uuid_t project = paths_.projectOfFolder(folder);
    if (!sys::isValidUUID(project)) {
        return;
    }
    FileSyncInfo* info = file.findFileSyncInfo(project, SFT_Project, 0);
    if (info == nullptr) {
        notices_->notifyUIThreadAboutError(folder,
                                           "Invalid sync file entry after project removal from Dropbox");
        return;
    }
    if (info->state == FSS_Deleted) {
        return;
    }
    info->state = FSS_Deleted;
    postProjectRemoved(project, file);
}

bool DropboxSyncManager::isRemovedFromDropbox(DropboxSyncFile& file) {
    const sys::uuid_t& project = file.getProjectUuid();
    const FileSyncInfo* info = file.findFileSyncInfo(project, SFT_Project, 0);
    return sys::isValidUUID(project) && info != nullptr && info->state == FSS_Deleted &&
           !file.isCloudRemovalStarted();
}

bool DropboxSyncManager::reportRemovedProject(const std::string& folder, DropboxSyncFile& file) {
    const sys::uuid_t project = paths_.projectOfFolder(folder);
    const FileSyncInfo* info =
        sys::isValidUUID(project) ? file.findFileSyncInfo(project, SFT_Project, 0) : nullptr;
    if (info == nullptr || info->state != FSS_Deleted) {
        return false;
    }
    trace("+++ Dropbox project already removed from Dropbox %s +++\n", folder.c_str());
    postProjectRemoved(project, file);
    return true;
}

void DropboxSyncManager::postProjectRemoved(const sys::uuid_t& project, DropboxSyncFile& file) {
    SyncNotification notice;
    notice.kind = SNK_RemoteFileDeleted;
    notice.item = project;
    notice.project = project;
    notice.fileType = SFT_Project;
    notices_->fillCounts(notice, file);
    notice.removal = file.isCloudRemovalStarted() ? 1 : 0;
    notices_->notifyUIThread(notice);
}

void DropboxSyncManager::resumeProjectFolder(const std::string& folder, DropboxSyncFile& file,
                                             bool allowNewUploads) {
    const sys::uuid_t project = file.getProjectUuid();
    if (!sys::isValidUUID(project)) {
        notices_->notifyUIThreadAboutError(folder, "Resuming paused jobs: project uuid not valid");
        return;
    }
    // A project leaving Dropbox or deleted here carries on its removal whatever the state of its project
    // file; it uploads nothing more (scheduleUpload), since a file sent after the deletion would bring the
    // folder back.
    if (file.isLeavingDropbox()) {
        removeProjectFromDropbox(folder, file);
    }
    std::vector<sys::uuid_t> newCameras;
    const std::vector<SyncFileName> walk = resumptionWalkOf(folder, file, allowNewUploads, newCameras);
    std::int32_t stoppedAt = 0;
    const std::int32_t result = resumeFiles(folder, walk, file, allowNewUploads, stoppedAt);
    for (const sys::uuid_t& camera : newCameras) {
        file.removeFileSyncInfo(camera, SFT_DeviceData, 0);
    }
    if (result != 0) {
        char message[128];
        std::snprintf(message, sizeof message, "Resuming sync job failed: fileType: %d, reason: %d",
                      static_cast<int>(stoppedAt), static_cast<int>(result));
        notices_->notifyUIThreadAboutError(folder, message);
        return;
    }
    if (allowNewUploads) {
        uploadFilesNewToRecords(folder, file);
    }
}

std::vector<SyncFileName> DropboxSyncManager::resumptionWalkOf(const std::string& folder,
                                                               DropboxSyncFile& file, bool allowNewUploads,
                                                               std::vector<sys::uuid_t>& newCameras) {
    const sys::uuid_t project = file.getProjectUuid();
    sys::uuid_t database{};
    sys::parseUUID(&database, config_.databaseFileId.c_str());
    std::vector<SyncFileName> walk;
    walk.push_back({project, project, SFT_Project, 0});
    walk.push_back({database, project, SFT_Database, 0});
    const ProjectSyncInfo& records = file.syncInfo();
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        const sys::uuid_t camera = records.deviceKeys[d];
        const DeviceSyncInfo& device = records.deviceInfos[d];
        // A camera whose data file was never synchronised here. Of its other files only those this client
        // held in sync before and has lost locally since are deleted in Dropbox; one known only from a
        // listing (another computer's, whose data file has not arrived yet) is fetched and kept.
        const bool never = device.deviceDataInfo.state == FSS_New;
        bool keepsFiles = false;
        for (const auto& [type, keys] : {std::pair{SFT_Snapshot, device.snapshotKeys},
                                         std::pair{SFT_CalibrationProject, device.calibrationKeys}}) {
            for (const std::int32_t key : keys) {
                const SyncFileName name{camera, project, type, key};
                FileSyncInfo* info = file.findFileSyncInfo(camera, type, key);
                if (never && info->state != FSS_Deleted) {
                    if (wasHeldInSyncAndLostHere(folder, name, *info)) {
                        info->state = FSS_Deleted;
                    } else {
                        keepsFiles = true;
                    }
                }
                walk.push_back(name);
            }
        }
        if (!never || (keepsFiles && allowNewUploads)) {
            // A camera that keeps files and never sent its data file sends it now, when it may.
            walk.push_back({camera, project, SFT_DeviceData, 0});
        } else if (!keepsFiles) {
            newCameras.push_back(camera);
        }
    }
    return walk;
}

std::int32_t DropboxSyncManager::resumeFiles(const std::string& folder, const std::vector<SyncFileName>& walk,
                                             DropboxSyncFile& file, bool allowNewUploads,
                                             std::int32_t& stoppedAt) {
    for (const SyncFileName& name : walk) {
        FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
        // A project file recorded deleted was removed in Dropbox by someone else (a removal this client
        // started is carried on above): a folder listed now is one created there again, and stays.
        if (name.fileType == SFT_Project && info != nullptr && info->state == FSS_Deleted) {
            continue;
        }
        if (info != nullptr && ensureLocalFile(folder, name, file, info)) {
            continue;
        }
        const std::int32_t result = resumeFile(folder, name, file, allowNewUploads);
        if (result != 0) {
            stoppedAt = name.fileType;
            return result;
        }
    }
    return 0;
}

// A project never synchronised: its files that the records do not know yet are uploaded as well.
void DropboxSyncManager::uploadFilesNewToRecords(const std::string& folder, DropboxSyncFile& file) {
    const sys::uuid_t project = file.getProjectUuid();
    std::vector<std::string> unknown;
    if (io::IOPathEnumerator* entries = ioManager_->createPathEnumerator(folder.c_str())) {
        while (entries->next()) {
            const SyncFileName name = paths_.cloudFileNameOfPath(folder + entries->name(), false);
            if (name.fileType != SFT_NotSupported && name.project == project &&
                file.findFileSyncInfo(name.item, name.fileType, name.index) == nullptr) {
                unknown.push_back(folder + paths_.cloudFileNameText(name));
            }
        }
        ioManager_->destroyPathEnumerator(entries);
    }
    // The device data first, so a camera's snapshots find its revision once it is confirmed.
    std::stable_sort(unknown.begin(), unknown.end(), [&](const std::string& a, const std::string& b) {
        return syncFileTypeOfName(paths_.layout(), a) == SFT_DeviceData &&
               syncFileTypeOfName(paths_.layout(), b) != SFT_DeviceData;
    });
    for (const std::string& path : unknown) {
        scheduleUpload(folder, path, file);
    }
}

bool DropboxSyncManager::wasHeldInSyncAndLostHere(const std::string& folder, const SyncFileName& name,
                                                  const FileSyncInfo& info) const {
    return !info.revision.empty() && info.state != FSS_DownloadPending &&
           !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name));
}

std::int32_t DropboxSyncManager::resumeFile(const std::string& folder, const SyncFileName& name,
                                            DropboxSyncFile& file, bool allowNewUploads) {
    const std::string local = folder + paths_.cloudFileNameText(name);
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        // No record: a local file is new to the sync; without a local file there is nothing to resume.
        if (!DropboxSyncPaths::localFileExists(local)) {
            return 0;
        }
        if (!allowNewUploads) {
            return 1;
        }
        scheduleUpload(folder, local, file);
        return 0;
    }
    switch (info->state) {
    case FSS_New:
        if (!allowNewUploads) {
            return 1;
        }
        scheduleUpload(folder, local, file);
        return 0;
    case FSS_UploadPending:
        scheduleUpload(folder, local, file);
        return 0;
    case FSS_Synced:
        return 0;
    case FSS_Conflict:
        return 0;
    case FSS_DownloadPending:
        scheduleDownload(folder, paths_.cloudFileNameText(name), file);
        return 0;
    case FSS_Deleted:
        startFileDeletion(folder, local, file);
        return 0;
    default:
        return 2;
    }
}
