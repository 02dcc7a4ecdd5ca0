#include "projects/projectIO/connectors/sync_error_handling.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_manager.h"
#include "projects/projectIO/connectors/dropbox_event_inbox.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/folder_deletion_detection.h"
#include "projects/projectIO/connectors/open_sync_files.h"
#include "projects/projectIO/connectors/pending_uploads.h"
#include "projects/projectIO/connectors/sync_job_buffers.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "utils/assert.h"

#include <algorithm>
#include <iterator>

SyncErrorHandling::SyncErrorHandling(const SharedState& state, const Owner& owner)
    : paths_(state.paths), syncFileName_(state.syncFileName), dropbox_(state.dropbox), client_(state.client),
      started_(state.started), trace_(state.trace), dropboxEvents_(state.dropboxEvents),
      openSyncFiles_(state.openSyncFiles), deletionDetection_(state.deletionDetection),
      pendingUploads_(state.pendingUploads), notices_(&state.notices), jobs_(state.jobs), owner_(owner) {}

void SyncErrorHandling::dropboxErrorJob(const std::string& path) {
    KV_ASSERT_OWNER_THREAD(worker_);
    DropboxErrorDesc error;
    const bool found = dropboxEvents_.takeError(path, error);
    KV_CHECK_MSG(found, "iter != dropboxErrors_.end()");
    if ((error.jobType == EDJ_Sync || error.jobType == EDJ_CreateFolder) &&
        error.path == paths_.remoteProjectDataFolder()) {
        handleDropboxError(error, DropboxSyncPaths::folderOf(error.path), nullptr);
        return;
    }
    const std::string local = paths_.localPathForError(error);
    DropboxSyncFile* file = nullptr;
    if (!local.empty() && local.rfind(paths_.localRoot(), 0) == 0) {
        file = openSyncFiles_.findOrOpen(DropboxSyncPaths::folderOf(local), false);
    }
    handleDropboxError(error, local, file);
}

void SyncErrorHandling::handleDropboxError(const DropboxErrorDesc& error, const std::string& localPath,
                                           DropboxSyncFile* file) {
    // The upload of a camera's file failed: its snapshots waiting for it wait no more.
    if (error.jobType == EDJ_Upload && sys::isValidUUID(error.itemUUID)) {
        pendingUploads_.dropSnapshotsOf(paths_.projectOfFolder(DropboxSyncPaths::parentOf(error.path)),
                                        error.itemUUID);
    }
    bool report = true;
    switch (error.errorKind) {
    case DBE_NotFound:
    case DBE_Unmounted:
        report = handleMissingPath(error, localPath, file);
        break;
    case DBE_ConflictFile:
        report = false;
        if (file != nullptr) {
            handleConflictedUpload(error, localPath, *file);
        }
        break;
    case DBE_ConflictFolder:
        if (error.jobType == EDJ_CreateFolder && error.path == paths_.remoteProjectDataFolder()) {
            owner_.startCloudSync(owner_.context);
        }
        break;
    default:
        handleErrorBookkeeping(error);
        if (error.errorKind == DBE_InsufficientSpace && error.jobType == EDJ_Upload) {
            owner_.noteUploadAwaitingSpace(owner_.context, error.path);
        }
        break;
    }
    if (report) {
        reportDropboxError(error, localPath);
    }
}

bool SyncErrorHandling::handleMissingPath(const DropboxErrorDesc& error, const std::string& localPath,
                                          DropboxSyncFile* file) {
    if (error.jobType == EDJ_Upload) {
        pendingUploads_.release(error.path);
        return true;
    }
    const std::string lastName = DropboxSyncPaths::lastComponent(error.path);
    const std::int32_t type = syncFileTypeOfName(paths_.layout(), lastName);
    if (type == SFT_NotSupported && lastName.ends_with("." + paths_.layout().projectFolderExtension)) {
        handleMissingProjectFolder(error, localPath, file);
    } else if ((type == SFT_DeviceData || type == SFT_CalibrationProject || type == SFT_Snapshot) &&
               (error.jobType == EDJ_Download || error.jobType == EDJ_Delete) && file != nullptr) {
        onRemoteFileMissing(error.path, *file);
    }
    return false;
}

void SyncErrorHandling::handleMissingProjectFolder(const DropboxErrorDesc& error,
                                                   const std::string& localPath, DropboxSyncFile* file) {
    if (file == nullptr && owner_.isRemainsOfOwnDeletion(owner_.context, error.path, localPath)) {
        return;
    }
    switch (deletionDetection_.noteMissing(error.path)) {
    case FolderDeletionDetection::Missing::NotSuspected:
        beginDeletionDetection(error, localPath, file);
        return;
    case FolderDeletionDetection::Missing::BeingCounted:
        return;
    case FolderDeletionDetection::Missing::Confirmed:
        // The fresh listing after the counted passes failed as well: the folder is gone.
        trace_.print("+++ Dropbox isInDeletionDetection - delete %s +++\n", error.path.c_str());
        if (file != nullptr &&
            (error.jobType == EDJ_Download || error.jobType == EDJ_Delete || error.jobType == EDJ_Sync)) {
            owner_.onProjectRemovedFromDropbox(owner_.context, localPath, *file);
        }
        return;
    }
}

// Dropbox holds another version than the one the upload went up against: the file is in conflict, and
// Dropbox's version comes down beside the local one.
void SyncErrorHandling::handleConflictedUpload(const DropboxErrorDesc& error, const std::string& localPath,
                                               DropboxSyncFile& file) {
    pendingUploads_.release(error.path);
    const SyncFileName name = paths_.cloudFileNameOfPath(error.path, false);
    FileSyncInfo* info = name.fileType == SFT_NotSupported
                             ? nullptr
                             : file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        notices_->notifyUIThreadAboutError(localPath, "Sync entry not found for conflicted file");
    } else if (info->state != FSS_Deleted) {
        info->state = FSS_Conflict;
        owner_.scheduleDownload(owner_.context, file.getProjectFolderPath(), paths_.cloudFileNameText(name),
                                file);
    }
}

void SyncErrorHandling::reportDropboxError(const DropboxErrorDesc& error, const std::string& localPath) {
    SyncErrorNotification record;
    setSyncText(record.description, sizeof(record.description) - 1, error.errorDescription);
    const SyncFileName name = paths_.cloudFileNameOfPath(error.path, false);
    record.item = name.item;
    record.project = name.project;
    record.fileType = name.fileType;
    record.index = name.index;
    record.code = cloudErrorCodeForDropboxError(error.errorKind);
    record.category = cloudErrorCategoryForJob(error.jobType);
    record.owner = paths_.ownerOfPath(error.path) ? 1 : 0;
    notices_->notifyDropboxError(record, localPath);
}

// The project folder is suspected gone: its synchronisation stops and the detection counts passes.
void SyncErrorHandling::beginDeletionDetection(const DropboxErrorDesc& error, const std::string& localFolder,
                                               DropboxSyncFile* file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    trace_.print("+++ Dropbox Stop syncing %s +++\n", localFolder.c_str());
    if (!localFolder.empty()) {
        owner_.stopProjectFolderSync(owner_.context, localFolder);
    }
    // Uploads of the folder still waiting in the Dropbox manager's queue would create it there again with
    // only their own files: they are taken back, and their records stay pending until the detection ends
    // (the folder listed again resumes them; a folder gone for good keeps them here with the project).
    if (dropbox_ != nullptr && !error.path.empty()) {
        dropbox_->cancelUploads(client_, (error.path + "/").c_str());
    }
    if (file != nullptr) {
        file->setCursor("");
    }
    deletionDetection_.begin(error.path, localFolder);
    jobs_.queue({std::string(), SJK_DetectRemoteDeletions});
}

void SyncErrorHandling::onRemoteFileMissing(const std::string& dropboxFile, DropboxSyncFile& file) {
    std::string folder;
    const SyncFileName name = paths_.cloudFileNameOfPath(dropboxFile, false);
    if (name.fileType == SFT_NotSupported || !paths_.localFolderOfDropboxFile(dropboxFile, folder)) {
        return;
    }
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        return;
    }
    info->state = FSS_Deleted;
    const std::string local = folder + paths_.cloudFileNameText(name);
    if (DropboxSyncPaths::localFileExists(local)) {
        notices_->notifyFileNotice(SNK_RemoteFileDeleted, name, file);
    } else {
        owner_.finishFileDeletion(owner_.context, local, file);
    }
}

void SyncErrorHandling::startFileDeletion(const std::string& folder, const std::string& path,
                                          DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const SyncFileName name = paths_.cloudFileNameOfPath(path, false);
    switch (name.fileType) {
    case SFT_Project:
    case SFT_Database:
        removeProjectFromDropbox(folder, file);
        return;
    case SFT_DeviceData:
    case SFT_CalibrationProject:
    case SFT_Snapshot: {
        FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
        if (info != nullptr) {
            info->state = FSS_Deleted;
        }
        if (started_.load()) {
            owner_.deleteRemotePath(
                owner_.context,
                paths_.dropboxPathOf(folder + paths_.cloudFileNameText(name), file.isOwner(), false));
        }
        if (info == nullptr && name.fileType != SFT_Snapshot) {
            notices_->notifyUIThreadAboutError(folder, "Invalid sync entry when starting file deletion");
        }
        return;
    }
    default:
        // A path that names none of the sync's files deletes nothing.
        return;
    }
}

void SyncErrorHandling::removeProjectFromDropbox(const std::string& folder, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    // Only the user's own projects are removed from Dropbox; a shared one is only left.
    if (!started_.load() || !file.isOwner()) {
        return;
    }
    const std::string remote = paths_.dropboxPathOf(folder, true, true);
    if (remote.empty()) {
        return;
    }
    owner_.noteOwnDeletion(owner_.context, folder, file);
    // An upload of the project queued or on its way here would create its folder in Dropbox again after the
    // deletion: its uploads and held snapshots are taken back first, and this flush sends none after them.
    // (One the Dropbox manager has begun sending already is beyond recall.)
    pendingUploads_.forgetProject(paths_.projectOfFolder(folder), remote);
    dropbox_->cancelUploads(client_, (remote + "/").c_str());
    if (file.getSharedFolderId()[0] != 0) {
        DropboxUnshareJob job;
        job.path = remote;
        setSyncText(job.sharedFolderId, DROPBOX_MAX_ID_LEN - 1, file.getSharedFolderId());
        job.deleteAfterUnshare = 1;
        job.userPtr = client_;
        dropbox_->addUnshareJob(job);
        return;
    }
    owner_.deleteRemotePath(owner_.context, remote);
}

// A project folder that was created and deleted again between two listings of the project data folder
// was never listed itself, so nothing else would notice its removal: a listing from its start does, through
// the deletion detection. Only a folder this client synchronised counts; one with a cursor sees its removal
// in its own listing, one already in the detection is counted there, and one whose removal this client
// started carries that on.
void SyncErrorHandling::observeFolderDeletedUnobserved(const std::string& folder) {
    KV_ASSERT_OWNER_THREAD(worker_);
    // A folder without records here is not opened: that would report them missing.
    DropboxSyncFile* file = openSyncFiles_.find(folder);
    if (file == nullptr && DropboxSyncPaths::localFileExists(folder + syncFileName_)) {
        file = openSyncFiles_.open(folder, false);
    }
    if (file == nullptr || !file->getCursor().empty() || file->isLeavingDropbox() ||
        deletionDetection_.contains(paths_.dropboxPathOf(folder, !paths_.isShared(folder), true))) {
        return;
    }
    const sys::uuid_t project = file->getProjectUuid();
    const FileSyncInfo* info =
        sys::isValidUUID(project) ? file->findFileSyncInfo(project, SFT_Project, 0) : nullptr;
    if (info == nullptr || info->state == FSS_Deleted || info->revision.empty()) {
        return;
    }
    trace_.print("+++ Dropbox folder removed before it was listed %s +++\n", folder.c_str());
    jobs_.queue({folder, SJK_ObserveCloudFolder});
}

void SyncErrorHandling::handleErrorBookkeeping(const DropboxErrorDesc& error) {
    static constexpr std::int32_t kBlocksAll[] = {2, 3, 5, 7, 11, 12, 16, 40, 41, 42};
    static constexpr std::int32_t kBlocksProject[] = {4,  6,  9,  19, 20, 27, 28, 29,
                                                      30, 31, 32, 34, 35, 38, 39};
    const std::int32_t code = cloudErrorCodeForDropboxError(error.errorKind);
    if (std::find(std::begin(kBlocksAll), std::end(kBlocksAll), code) != std::end(kBlocksAll)) {
        pendingUploads_.dropAllUploads();
    } else if (std::find(std::begin(kBlocksProject), std::end(kBlocksProject), code) !=
               std::end(kBlocksProject)) {
        pendingUploads_.dropUploadsUnder(error.path);
    } else if (error.jobType == EDJ_Upload) {
        pendingUploads_.release(error.path);
    }
}
