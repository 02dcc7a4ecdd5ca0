#include "projects/projectIO/connectors/sync_transfers.h"

#include "cloud/dropbox_manager.h"
#include "io/io_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/folder_deletion_detection.h"
#include "projects/projectIO/connectors/pending_uploads.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "utils/assert.h"

#include <cstring>

SyncTransfers::SyncTransfers(const DropboxSyncPaths& paths, DropboxManager* dropbox, io::IOManager* ioManager,
                             SyncNotices& notices, PendingUploads& pendingUploads,
                             const FolderDeletionDetection& deletionDetection, void* jobUser,
                             const std::string& downloadSpoolFolder, const SyncTrace& trace,
                             const Owner& owner)
    : paths_(paths), dropbox_(dropbox), ioManager_(ioManager), notices_(notices),
      pendingUploads_(pendingUploads), deletionDetection_(deletionDetection), jobUser_(jobUser),
      downloadSpoolFolder_(downloadSpoolFolder), trace_(trace), owner_(owner) {}

// Local copies.

bool SyncTransfers::localFileDiffers(const SyncFileName& name, const std::string& folder,
                                     const char* recordedHash) {
    KV_ASSERT_OWNER_THREAD(worker_);
    char hash[kSyncContentHashLength] = {};
    const std::string path = folder + paths_.cloudFileNameText(name);
    if (dropbox_ == nullptr || !dropbox_->computeContentHash(path.c_str(), hash, sizeof hash)) {
        hash[0] = 0;
    }
    return std::strcmp(hash, recordedHash != nullptr ? recordedHash : "") != 0;
}

// Transfers.

void SyncTransfers::scheduleUpload(const std::string& folder, const std::string& file,
                                   DropboxSyncFile& syncFile) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const SyncFileName name = paths_.cloudFileNameOfPath(file, false);
    // Only the sync's own files of this very folder are uploaded.
    if (name.fileType == SFT_NotSupported || name.project != paths_.projectOfFolder(folder)) {
        trace_.print("Upload refused for %s\n", file.c_str());
        return;
    }
    const std::string local = folder + paths_.cloudFileNameText(name);
    DropboxUploadJob job;
    job.localPath = local;
    job.dropboxPath = paths_.dropboxPathOf(local, syncFile.isOwner(), false);
    if (job.dropboxPath.empty()) {
        return;
    }
    job.priority = name.fileType == SFT_Project || name.fileType == SFT_Database ? 1 : 0;
    job.userPtr = jobUser_;
    if (name.fileType == SFT_Project) {
        syncFile.setProjectUuid(name.item);
    }
    FileSyncInfo* info = syncFile.getOrCreateFileSyncInfo(name.item, name.fileType, name.index);
    KV_CHECK_MSG(info != nullptr, "syncInfo");
    // Every file goes up against the version it last agreed with Dropbox on, so a newer copy there (the
    // other computer's) is met as a conflict instead of being overwritten; one without such a version is
    // added, which meets any copy already there the same way.
    if (!info->revision.empty()) {
        job.rev = info->revision;
        job.mode = 2;
    }
    bool becamePending = false;
    if (!markUploadPending(name, *info, syncFile, becamePending) || isUploadHeldBack(folder, syncFile) ||
        holdSnapshotForCameraData(name, syncFile)) {
        return;
    }
    switch (pendingUploads_.claim(job.dropboxPath)) {
    case PendingUploads::Claim::Claimed:
        sendUpload(job, name, *info, becamePending, syncFile);
        break;
    case PendingUploads::Claim::OnItsWay:
        noteChangedDuringUpload(job.dropboxPath, local, *info);
        break;
    case PendingUploads::Claim::Stopped:
        // The project's sync stopped while this flush was on its way: its record stays pending.
        trace_.print("Upload of %s not sent: its project's sync stopped\n", local.c_str());
        break;
    }
}

bool SyncTransfers::markUploadPending(const SyncFileName& name, FileSyncInfo& info, DropboxSyncFile& syncFile,
                                      bool& becamePending) {
    switch (info.state) {
    case FSS_Conflict:
        notices_.notifyFileNotice(SNK_LocalChangeInConflict, name, syncFile);
        return false;
    case FSS_Deleted:
        // Its deletion is being carried out: the entry stays deleted for it to finish.
        return false;
    case FSS_New:
    case FSS_Synced:
    case FSS_DownloadPending:
        info.state = FSS_UploadPending;
        becamePending = true;
        return true;
    case FSS_UploadPending:
        return true;
    default:
        KV_CHECK_MSG(false, "false");
        return false;
    }
}

// Nothing goes up into a folder being removed from Dropbox, suspected gone or reported removed there (until
// the user decides): the upload would bring it back. The record stays pending.
bool SyncTransfers::isUploadHeldBack(const std::string& folder, DropboxSyncFile& syncFile) {
    return !owner_.isStarted(owner_.context) || syncFile.isLeavingDropbox() ||
           owner_.isRemovedFromDropbox(owner_.context, syncFile) ||
           deletionDetection_.contains(paths_.dropboxPathOf(folder, syncFile.isOwner(), true));
}

// A snapshot of a camera whose data file has no revision yet waits for it (uploadWaitingSnapshots).
bool SyncTransfers::holdSnapshotForCameraData(const SyncFileName& name, DropboxSyncFile& syncFile) {
    if (name.fileType != SFT_Snapshot || syncFile.getFileRevision(name.item, SFT_DeviceData) != nullptr) {
        return false;
    }
    pendingUploads_.holdSnapshot(name);
    return true;
}

// An upload of the file is on its way: it goes up once more after it only with other content than the one
// being sent (a resumption asking for the same file again sends nothing twice).
void SyncTransfers::noteChangedDuringUpload(const std::string& dropboxPath, const std::string& local,
                                            const FileSyncInfo& info) {
    char now[kSyncContentHashLength] = {};
    if (dropbox_->computeContentHash(local.c_str(), now, sizeof now) &&
        std::strcmp(now, info.pendingContentHash) == 0) {
        return;
    }
    pendingUploads_.noteChangedAgain(dropboxPath);
}

void SyncTransfers::sendUpload(const DropboxUploadJob& job, const SyncFileName& name, FileSyncInfo& info,
                               bool becamePending, DropboxSyncFile& syncFile) {
    // The records show the upload pending before it is sent: a program killed after that finds it in them.
    // Records this very pass created have no backup to go back to, so without this write they would still be
    // empty on disk while the file already reached Dropbox. (In records opened from disk the backup returns
    // to the state before the pass, which the verification compares.)
    // What goes up is remembered with the pending upload: should its answer be lost, Dropbox's copy with this
    // content hash is known as this client's own. An earlier upload whose answer never came keeps its hash,
    // since that one may be the copy Dropbox holds; the newest send is the local file.
    char sent[kSyncContentHashLength] = {};
    if ((becamePending || info.pendingContentHash[0] == 0) &&
        dropbox_->computeContentHash(job.localPath.c_str(), sent, sizeof sent) &&
        std::strcmp(sent, info.pendingContentHash) != 0) {
        setSyncText(info.pendingContentHash, sent);
        becamePending = true;
    }
    if (becamePending && !syncFile.saveToFile()) {
        trace_.print("Records not written before the upload of %s\n", job.localPath.c_str());
    }
    dropbox_->addUploadJob(job);
    // The project's sync stopped after the claim: the stop took back the uploads queued before this one,
    // and this one is taken back here unless the Dropbox manager has begun sending it already.
    if (pendingUploads_.isStopped(job.dropboxPath)) {
        dropbox_->cancelUploads(jobUser_, job.dropboxPath.c_str());
        return;
    }
    notices_.notifyFileNotice(SNK_UploadStarted, name, syncFile);
}

void SyncTransfers::scheduleDownload(const std::string& folder, const std::string& fileName,
                                     DropboxSyncFile& syncFile, const DropboxMetadata* listed) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const std::string local = folder + fileName;
    const std::string target = paths_.downloadsFolderOf(folder) + fileName;
    const SyncFileName name = paths_.cloudFileNameOfPath(target, true);
    if (name.fileType == SFT_NotSupported) {
        return;
    }
    notices_.notifyFileNotice(SNK_DownloadStarted, name, syncFile);
    DropboxDownloadJob job;
    job.dropboxPath = paths_.dropboxPathOf(local, !paths_.isShared(local), false);
    job.localPath = target;
    if (listed != nullptr) {
        job.expectedSize = listed->size;
        job.listedRev = listed->rev;
        job.listedContentHash = listed->contentHash;
    }
    job.spoolFolder = downloadSpoolFolder_;
    job.priority = name.fileType == SFT_Project || name.fileType == SFT_Database ? 1 : 0;
    const FileSyncInfo* info = syncFile.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info != nullptr && info->state == FSS_Conflict) {
        job.priority = 1;
    }
    job.userPtr = jobUser_;
    if (!job.dropboxPath.empty()) {
        dropbox_->addDownloadJob(job);
    }
}

bool SyncTransfers::ensureLocalFile(const std::string& folder, const SyncFileName& name,
                                    DropboxSyncFile& syncFile, FileSyncInfo* info) {
    KV_ASSERT_OWNER_THREAD(worker_);
    KV_CHECK_MSG(info != nullptr, "syncInfo");
    const std::string fileName = paths_.cloudFileNameText(name);
    if (DropboxSyncPaths::localFileExists(folder + fileName)) {
        return false;
    }
    if (info->state >= FSS_Synced && info->state <= FSS_DownloadPending) {
        info->state = FSS_DownloadPending;
        setSyncText(info->contentHash, "");
        setSyncText(info->pendingContentHash, "");
        setSyncText(info->revision, "");
        setSyncText(info->pendingRevision, "");
        scheduleDownload(folder, fileName, syncFile);
    } else if (info->state == FSS_Deleted) {
        owner_.startFileDeletion(owner_.context, folder, folder + fileName, syncFile);
    }
    return true;
}

void SyncTransfers::deleteRemotePath(std::string path) {
    if (!owner_.isStarted(owner_.context) || dropbox_ == nullptr) {
        return;
    }
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty()) {
        return;
    }
    DropboxPathJob job;
    job.path = path;
    job.userPtr = jobUser_;
    dropbox_->addDeleteJob(job);
}

void SyncTransfers::addFolderSyncJob(const std::string& name, const char* id, std::int32_t kind,
                                     const std::string& cursor) {
    KV_ASSERT_OWNER_THREAD(worker_);
    DropboxSyncJob job;
    job.cursor = cursor;
    job.folder.displayName = name;
    job.folder.path = kind == 2 ? paths_.remoteProjectDataFolder() + "/" + name : "/" + name;
    if (id != nullptr) {
        setSyncText(kind == 1 ? job.folder.sharedFolderId : job.folder.id, DROPBOX_MAX_ID_LEN - 1, id);
    }
    job.recursive = 0;
    job.includeDeleted = 0;
    job.firstListing = 1;
    job.userPtr = jobUser_;
    dropbox_->addSyncJob(job);
}

bool SyncTransfers::ensureDownloadFolders(const std::string& folder) {
    return ioManager_->createDirectory(paths_.tempFolderOf(folder).c_str()) != io::IOR_Failed &&
           ioManager_->createDirectory(paths_.downloadsFolderOf(folder).c_str()) != io::IOR_Failed;
}
