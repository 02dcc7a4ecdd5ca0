// The Dropbox sync manager's transfers and file synchronisation: uploads of local changes, downloads of
// remote ones, listings compared with the sync records, finished transfers, errors and deletions.
// Everything except the storing of downloads for the main thread's tasks runs on the worker inside a
// flush.

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_manager.h"
#include "cloud/shared_project_folders.h"
#include "io/atomic_file_rw_stream.h"
#include "io/io_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "projects/projectIO/connectors/dropbox_sync_manager.h"
#include "sys/thread_checker.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

namespace {

bool syncTransfersEndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void syncTransfersNameInto(SyncNotification& notice, const SyncFileName& name) {
    notice.item = name.item;
    notice.project = name.project;
    notice.fileType = name.fileType;
    notice.index = name.index;
}

} // namespace

// Local copies.

bool DropboxSyncManager::localFileDiffers(const SyncFileName& name, const std::string& folder,
                                          const char* recordedHash) {
    char hash[kSyncContentHashLength] = {};
    const std::string path = folder + paths_.cloudFileNameText(name);
    if (dropbox_ == nullptr || !dropbox_->computeContentHash(path.c_str(), hash, sizeof hash)) {
        hash[0] = 0;
    }
    return std::strcmp(hash, recordedHash != nullptr ? recordedHash : "") != 0;
}

// Transfers.

void DropboxSyncManager::scheduleUpload(const std::string& folder, const std::string& file,
                                        DropboxSyncFile& syncFile) {
    const SyncFileName name = paths_.cloudFileNameOfPath(file, false);
    // Only the sync's own files of this very folder are uploaded.
    if (name.fileType == SFT_NotSupported || name.project != paths_.projectOfFolder(folder)) {
        trace("Upload refused for %s\n", file.c_str());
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
    job.userPtr = this;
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
        trace("Upload of %s not sent: its project's sync stopped\n", local.c_str());
        break;
    }
}

bool DropboxSyncManager::markUploadPending(const SyncFileName& name, FileSyncInfo& info,
                                           DropboxSyncFile& syncFile, bool& becamePending) {
    switch (info.state) {
    case FSS_Conflict:
        notices_->notifyFileNotice(SNK_LocalChangeInConflict, name, syncFile);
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
bool DropboxSyncManager::isUploadHeldBack(const std::string& folder, DropboxSyncFile& syncFile) {
    return !started_.load() || syncFile.isLeavingDropbox() || isRemovedFromDropbox(syncFile) ||
           deletionDetection_.contains(paths_.dropboxPathOf(folder, syncFile.isOwner(), true));
}

// A snapshot of a camera whose data file has no revision yet waits for it (uploadWaitingSnapshots).
bool DropboxSyncManager::holdSnapshotForCameraData(const SyncFileName& name, DropboxSyncFile& syncFile) {
    if (name.fileType != SFT_Snapshot || syncFile.getFileRevision(name.item, SFT_DeviceData) != nullptr) {
        return false;
    }
    pendingUploads_.holdSnapshot(name);
    return true;
}

// An upload of the file is on its way: it goes up once more after it only with other content than the one
// being sent (a resumption asking for the same file again sends nothing twice).
void DropboxSyncManager::noteChangedDuringUpload(const std::string& dropboxPath, const std::string& local,
                                                 const FileSyncInfo& info) {
    char now[kSyncContentHashLength] = {};
    if (dropbox_->computeContentHash(local.c_str(), now, sizeof now) &&
        std::strcmp(now, info.pendingContentHash) == 0) {
        return;
    }
    pendingUploads_.noteChangedAgain(dropboxPath);
}

void DropboxSyncManager::sendUpload(const DropboxUploadJob& job, const SyncFileName& name, FileSyncInfo& info,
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
        trace("Records not written before the upload of %s\n", job.localPath.c_str());
    }
    dropbox_->addUploadJob(job);
    // The project's sync stopped after the claim: the stop took back the uploads queued before this one,
    // and this one is taken back here unless the Dropbox manager has begun sending it already.
    if (pendingUploads_.isStopped(job.dropboxPath)) {
        dropbox_->cancelUploads(this, job.dropboxPath.c_str());
        return;
    }
    notices_->notifyFileNotice(SNK_UploadStarted, name, syncFile);
}

void DropboxSyncManager::scheduleDownload(const std::string& folder, const std::string& fileName,
                                          DropboxSyncFile& syncFile, const DropboxMetadata* listed) {
    const std::string local = folder + fileName;
    const std::string target = paths_.downloadsFolderOf(folder) + fileName;
    const SyncFileName name = paths_.cloudFileNameOfPath(target, true);
    if (name.fileType == SFT_NotSupported) {
        return;
    }
    notices_->notifyFileNotice(SNK_DownloadStarted, name, syncFile);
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
    job.userPtr = this;
    if (!job.dropboxPath.empty()) {
        dropbox_->addDownloadJob(job);
    }
}

bool DropboxSyncManager::ensureLocalFile(const std::string& folder, const SyncFileName& name,
                                         DropboxSyncFile& syncFile, FileSyncInfo* info) {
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
        startFileDeletion(folder, folder + fileName, syncFile);
    }
    return true;
}

void DropboxSyncManager::deleteRemotePath(std::string path) {
    if (!started_.load() || dropbox_ == nullptr) {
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
    job.userPtr = this;
    dropbox_->addDeleteJob(job);
}

void DropboxSyncManager::addFolderSyncJob(const std::string& name, const char* id, std::int32_t kind,
                                          const std::string& cursor) {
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
    job.userPtr = this;
    dropbox_->addSyncJob(job);
}

// Sync files: their failures reported, on the worker in a flush or on the main thread in a look-up.

OpenSyncFiles::Reports DropboxSyncManager::syncFileReports() {
    OpenSyncFiles::Reports reports;
    reports.openingFailed = &DropboxSyncManager::syncFileOpeningFailed;
    reports.closingFailed = &DropboxSyncManager::syncFileClosingFailed;
    reports.context = this;
    return reports;
}

void DropboxSyncManager::syncFileOpeningFailed(void* self, const std::string& folder,
                                               SyncFileOpenOutcome outcome) {
    auto* manager = static_cast<DropboxSyncManager*>(self);
    switch (outcome) {
    case SyncFileOpenOutcome::Missing:
        manager->notices_->notifySyncFileMissing(folder);
        break;
    case SyncFileOpenOutcome::Outdated:
        manager->notices_->notifySyncFileOutdated(folder);
        break;
    case SyncFileOpenOutcome::Damaged:
        manager->notices_->notifyUIThreadAboutError(folder, "Error while opening sync file");
        break;
    case SyncFileOpenOutcome::WriteFailed:
        manager->notices_->notifySyncFileWriteError(folder + manager->config_.syncFileName);
        break;
    default:
        break;
    }
}

void DropboxSyncManager::syncFileClosingFailed(void* self, const std::string& path) {
    static_cast<DropboxSyncManager*>(self)->notices_->notifySyncFileWriteError(path);
}

bool DropboxSyncManager::ensureDownloadFolders(const std::string& folder) {
    return ioManager_->createDirectory(paths_.tempFolderOf(folder).c_str()) != io::IOR_Failed &&
           ioManager_->createDirectory(paths_.downloadsFolderOf(folder).c_str()) != io::IOR_Failed;
}

// Listings.

// A project folder that was created and deleted again between two listings of the project data folder
// was never listed itself, so nothing else would notice its removal: a listing from its start does, through
// the deletion detection. Only a folder this client synchronised counts; one with a cursor sees its removal
// in its own listing, one already in the detection is counted there, and one whose removal this client
// started carries that on.
void DropboxSyncManager::observeFolderDeletedUnobserved(const std::string& folder) {
    // A folder without records here is not opened: that would report them missing.
    DropboxSyncFile* file = openSyncFiles_.find(folder);
    if (file == nullptr && DropboxSyncPaths::localFileExists(folder + config_.syncFileName)) {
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
    trace("+++ Dropbox folder removed before it was listed %s +++\n", folder.c_str());
    queueSyncJob({folder, SJK_ObserveCloudFolder});
}

// Finished transfers.

void DropboxSyncManager::onDownloadCompleted(FinishedDownload& download, DropboxSyncFile* file) {
    const SyncFileName name = paths_.cloudFileNameOfPath(download.metadata.path, false);
    if (file == nullptr || name.fileType == SFT_NotSupported) {
        return;
    }
    FileSyncInfo* info = file->findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr && deletionsFinished_.contains(name)) {
        // Asked for before the file's deletion was finished (a resumption fetching a file that was just
        // deleted here, say): nothing of it is kept, and the folder goes on synchronising.
        trace("Download of a file deleted meanwhile dropped: %s\n", download.metadata.path.c_str());
        return;
    }
    if (info == nullptr) {
        notices_->notifyUIThreadAboutError(download.localFolder, "sync entry not found for downloaded file");
        return;
    }
    const std::string inDownloads =
        paths_.downloadsFolderOf(download.localFolder) + paths_.cloudFileNameText(name);
    // The version held here already. A local edit made since stays pending; a conflict met on this very
    // version is taken below as one with an unchanged copy.
    if (info->revision == download.metadata.rev && info->state != FSS_Conflict) {
        trace("1: Download triggered by upload confirmation in content change: %s\n", inDownloads.c_str());
        takeDownloadOfHeldVersion(name, *info, *file);
        return;
    }
    // The bytes must be the version the answer and, for the revision it listed, the listing announced
    // before they may replace anything.
    if (!downloadHoldsAnnouncedContent(download)) {
        trace("Downloaded bytes do not match their content hash: %s\n", inDownloads.c_str());
        notices_->postError(
            SyncNoticeTasks::fileErrorOf(name, cloudErrorCodeForDropboxError(DBE_MalformedAnswer),
                                         cloudErrorCategoryForJob(EDJ_Download), file->isOwner() ? 1 : 0),
            "DropboxSyncManager::notifyUIThreadAboutError");
        return;
    }
    if (info->state == FSS_Conflict && settlesConflictAsOwn(download, name, *info, *file, inDownloads)) {
        return;
    }
    if (info->state == FSS_Synced && refetchesOverSyncedVersion(download, name, *info, *file)) {
        return;
    }
    deliverDownload(download, name, *info, *file, inDownloads);
}

void DropboxSyncManager::takeDownloadOfHeldVersion(const SyncFileName& name, FileSyncInfo& info,
                                                   DropboxSyncFile& file) {
    if (info.state == FSS_UploadPending) {
        return;
    }
    info.state = FSS_Synced;
    if (sys::isValidUUID(file.getProjectUuid()) && isFileGroupSynced(name, file)) {
        SyncNotification notice;
        syncTransfersNameInto(notice, name);
        notices_->fillCounts(notice, file);
        notice.kind = SNK_FileSynced;
        notices_->notifyUIThread(notice);
    }
}

bool DropboxSyncManager::settlesConflictAsOwn(const FinishedDownload& download, const SyncFileName& name,
                                              FileSyncInfo& info, DropboxSyncFile& file,
                                              const std::string& inDownloads) {
    if (isOwnUpload(info, name, download.localFolder, download.metadata)) {
        trace("Conflict with this client's own upload, taken as uploaded: %s\n", inDownloads.c_str());
        adoptOwnUpload(name, download.metadata, file);
        return true;
    }
    // Dropbox still holds the content this client last agreed on, under a newer revision only (the same
    // bytes sent again): nobody else changed the file, so the local change goes up on that revision.
    if (info.contentHash[0] != 0 && std::strcmp(info.contentHash, download.metadata.contentHash) == 0) {
        trace("Conflict with an unchanged copy, sent again on its revision: %s\n", inDownloads.c_str());
        adoptOwnUpload(name, download.metadata, file);
        return true;
    }
    return false;
}

// Another version for a file already taken in (an earlier download of it ended in between). The same content
// only moves the revision. Other content may be older or newer than the one taken in: the version Dropbox
// holds now is fetched instead, while the local file is still the agreed one; beside a local edit it comes
// down as a conflict (false: the download is delivered as one).
bool DropboxSyncManager::refetchesOverSyncedVersion(const FinishedDownload& download,
                                                    const SyncFileName& name, FileSyncInfo& info,
                                                    DropboxSyncFile& file) {
    if (info.contentHash[0] != 0 && std::strcmp(info.contentHash, download.metadata.contentHash) == 0) {
        setSyncText(info.revision, download.metadata.rev);
        return true;
    }
    if (info.contentHash[0] == 0 || !localFileDiffers(name, download.localFolder, info.contentHash)) {
        info.state = FSS_DownloadPending;
        scheduleDownload(download.localFolder, paths_.cloudFileNameText(name), file);
        return true;
    }
    info.state = FSS_Conflict;
    return false;
}

void DropboxSyncManager::deliverDownload(FinishedDownload& download, const SyncFileName& name,
                                         FileSyncInfo& info, DropboxSyncFile& file,
                                         const std::string& inDownloads) {
    SyncNotification notice;
    syncTransfersNameInto(notice, name);
    notices_->fillCounts(notice, file);
    if (info.state != FSS_UploadPending) {
        // A pending upload keeps the content hash of what it sent.
        setSyncText(info.pendingRevision, download.metadata.rev);
        setSyncText(info.pendingContentHash, download.metadata.contentHash);
        // On disk before the copy is taken into the project: after a kill in between, the file that holds
        // this content is known as the download taken in, never as an edit of this computer.
        if ((info.state == FSS_DownloadPending || info.state == FSS_Conflict) && !file.saveToFile()) {
            trace("Records not written before taking in the download of %s\n", inDownloads.c_str());
        }
    }
    switch (info.state) {
    case FSS_Conflict:
        if (sys::isValidUUID(file.getProjectUuid())) {
            notices_->postDownloadedFile(notice, {std::move(download.data), std::move(download.spool)},
                                         "DropboxSyncManager::onDownloadCompleted", true);
        }
        break;
    case FSS_UploadPending:
        trace("2: Download triggered by upload confirmation in content change: %s\n", inDownloads.c_str());
        break;
    case FSS_DownloadPending:
        notice.kind = SNK_FileDownloaded;
        notices_->postDownloadedFile(notice, {std::move(download.data), std::move(download.spool)},
                                     "DropboxSyncManager::notifyUIThreadAboutDownloadedFile", false);
        break;
    case FSS_Deleted:
        break;
    default:
        notices_->notifyUIThreadAboutError(download.localFolder,
                                           "Sync entry for downloaded file has wrong state");
        break;
    }
}

bool DropboxSyncManager::downloadHoldsAnnouncedContent(const FinishedDownload& download) {
    const bool listedKnown =
        !download.listedContentHash.empty() && download.listedRev == download.metadata.rev;
    if (download.metadata.contentHash[0] == 0 && !listedKnown) {
        return true;
    }
    char hash[kSyncContentHashLength] = {};
    const std::vector<std::uint8_t>& data = download.data;
    if (download.spool.holdsFile()) {
        // Hashed as it arrived; the file must still be the size the answer gave.
        if (!download.spool.finished() || download.spool.size() != download.metadata.size) {
            return false;
        }
        setSyncText(hash, sizeof hash - 1, download.spool.contentHash());
    } else if (!computeDropboxContentHash(data.data(), data.size(), hash, sizeof hash)) {
        return false;
    }
    return (download.metadata.contentHash[0] == 0 || std::strcmp(hash, download.metadata.contentHash) == 0) &&
           (!listedKnown || download.listedContentHash == hash);
}

void DropboxSyncManager::onFileImported(const std::string& path, DropboxSyncFile& file) {
    const SyncFileName name = paths_.cloudFileNameOfPath(path, false);
    FileSyncInfo* info = name.fileType == SFT_NotSupported
                             ? nullptr
                             : file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr && deletionsFinished_.contains(name)) {
        // A download taken in after the file's deletion was finished brought the file back here: it goes
        // again, as a file deleted in Dropbox does.
        notices_->notifyFileNotice(SNK_RemoteFileDeleted, name, file);
        return;
    }
    if (info == nullptr) {
        notices_->notifyUIThreadAboutError(DropboxSyncPaths::parentOf(path),
                                           "Sync entry not found for imported file");
        return;
    }
    // Deleted since its download was announced (here or in Dropbox): the copy taken in does not undo the
    // deletion, which goes on.
    if (info->state == FSS_Deleted) {
        trace("Import of a file deleted meanwhile left deleted: %s\n", path.c_str());
        return;
    }
    if (!takeInPendingDownload(name, DropboxSyncPaths::parentOf(path), *info)) {
        return;
    }
    if (isFileGroupSynced(name, file)) {
        notices_->notifyFileNotice(SNK_FileImported, name, file);
    }
}

// The file taken into the project becomes the version agreed with Dropbox only when it is the pending
// download; true when the records then hold it in sync. Nothing pending means it was taken in already (the
// same download arrived twice, or a listing found the file equal to Dropbox's copy meanwhile): the agreed
// version stays. A copy of an earlier download, while a newer one is on its way, leaves that one pending,
// and a pending upload keeps the content it sent.
bool DropboxSyncManager::takeInPendingDownload(const SyncFileName& name, const std::string& folder,
                                               FileSyncInfo& info) {
    if (info.state == FSS_UploadPending) {
        return false;
    }
    if (info.pendingRevision.empty()) {
        return info.state == FSS_Synced && !localFileDiffers(name, folder, info.contentHash);
    }
    if (info.pendingContentHash[0] != 0 && localFileDiffers(name, folder, info.pendingContentHash)) {
        return false;
    }
    holdSyncedVersion(info, info.pendingRevision, info.pendingContentHash);
    return true;
}

void DropboxSyncManager::onUploadCompleted(const DropboxMetadata& metadata, DropboxSyncFile* file) {
    const SyncFileName name = paths_.cloudFileNameOfPath(metadata.path, false);
    if (file == nullptr || name.fileType == SFT_NotSupported) {
        return;
    }
    const std::string folder = file->getProjectFolderPath();
    FileSyncInfo* info = file->findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        notices_->notifyUIThreadAboutError(folder, "Sync entry not found for uploaded file");
        return;
    }
    setSyncText(info->revision, metadata.rev);
    setSyncText(info->contentHash, metadata.contentHash);
    setSyncText(info->pendingContentHash, "");
    info->state = FSS_Synced;
    SyncNotification notice;
    syncTransfersNameInto(notice, name);
    notices_->fillCounts(notice, *file);
    uploadWaitingSnapshots(name, folder, *file);
    if (pendingUploads_.release(metadata.path)) {
        scheduleUpload(folder, folder + paths_.cloudFileNameText(name), *file);
    } else if (sys::isValidUUID(file->getProjectUuid()) && isFileGroupSynced(name, *file)) {
        notice.kind = SNK_FileSynced;
        notices_->notifyUIThread(notice);
    }
}

// A camera's snapshots wait for its data file's revision; they go up once it is known.
void DropboxSyncManager::uploadWaitingSnapshots(const SyncFileName& name, const std::string& folder,
                                                DropboxSyncFile& file) {
    if (name.fileType != SFT_DeviceData) {
        return;
    }
    for (const SyncFileName& snapshot : pendingUploads_.takeSnapshotsOf(name.project, name.item)) {
        scheduleUpload(folder, folder + paths_.cloudFileNameText(snapshot), file);
    }
}

// Dropbox's copy is one this client sent (an upload whose answer was lost): its content hash is the one
// remembered with the first unanswered upload, or that of the local file, which the latest one sent.
bool DropboxSyncManager::isOwnUpload(const FileSyncInfo& info, const SyncFileName& name,
                                     const std::string& folder, const DropboxMetadata& remote) {
    if (remote.contentHash[0] == 0 || remote.rev.empty()) {
        return false;
    }
    return std::strcmp(info.pendingContentHash, remote.contentHash) == 0 ||
           !localFileDiffers(name, folder, remote.contentHash);
}

// The listed version is the one this client holds: an upload of its own listed before its answer came
// (whose answer sets the revision), or a copy equal to the local file, whose revision is taken. Nothing
// is fetched for either.
bool DropboxSyncManager::isListedOwnCopy(FileSyncInfo& info, const SyncFileName& name,
                                         const std::string& folder, const DropboxMetadata& entry) {
    if (entry.contentHash[0] == 0 || info.state == FSS_Conflict || info.state == FSS_Deleted ||
        !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        return false;
    }
    if (info.state == FSS_UploadPending) {
        return std::strcmp(entry.contentHash, info.pendingContentHash) == 0 ||
               !localFileDiffers(name, folder, entry.contentHash);
    }
    if (localFileDiffers(name, folder, entry.contentHash)) {
        return false;
    }
    holdSyncedVersion(info, entry.rev, entry.contentHash);
    return true;
}

// The upload reached Dropbox although its answer did not come back: its revision is taken as this
// client's, and a local file changed since goes up on top of it.
void DropboxSyncManager::adoptOwnUpload(const SyncFileName& name, const DropboxMetadata& remote,
                                        DropboxSyncFile& file) {
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        return;
    }
    const std::string folder = file.getProjectFolderPath();
    setSyncText(info->revision, remote.rev);
    setSyncText(info->contentHash, remote.contentHash);
    setSyncText(info->pendingRevision, "");
    setSyncText(info->pendingContentHash, "");
    info->state = FSS_Synced;
    const bool changedSince = localFileDiffers(name, folder, remote.contentHash);
    if (!file.saveToFile()) {
        trace("Records not written after taking the own upload of %s\n", remote.path.c_str());
    }
    uploadWaitingSnapshots(name, folder, file);
    if (changedSince) {
        scheduleUpload(folder, folder + paths_.cloudFileNameText(name), file);
        return;
    }
    if (sys::isValidUUID(file.getProjectUuid()) && isFileGroupSynced(name, file)) {
        notices_->notifyFileNotice(SNK_FileSynced, name, file);
    }
}

// Errors and deletions.

void DropboxSyncManager::handleDropboxError(const DropboxErrorDesc& error, const std::string& localPath,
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
            startCloudSync();
        }
        break;
    default:
        handleErrorBookkeeping(error);
        if (error.errorKind == DBE_InsufficientSpace && error.jobType == EDJ_Upload) {
            noteUploadAwaitingSpace(error.path);
        }
        break;
    }
    if (report) {
        reportDropboxError(error, localPath);
    }
}

bool DropboxSyncManager::handleMissingPath(const DropboxErrorDesc& error, const std::string& localPath,
                                           DropboxSyncFile* file) {
    if (error.jobType == EDJ_Upload) {
        pendingUploads_.release(error.path);
        return true;
    }
    const std::string lastName = DropboxSyncPaths::lastComponent(error.path);
    const std::int32_t type = syncFileTypeOfName(paths_.layout(), lastName);
    if (type == SFT_NotSupported &&
        syncTransfersEndsWith(lastName, "." + paths_.layout().projectFolderExtension)) {
        handleMissingProjectFolder(error, localPath, file);
    } else if ((type == SFT_DeviceData || type == SFT_CalibrationProject || type == SFT_Snapshot) &&
               (error.jobType == EDJ_Download || error.jobType == EDJ_Delete) && file != nullptr) {
        onRemoteFileMissing(error.path, *file);
    }
    return false;
}

void DropboxSyncManager::handleMissingProjectFolder(const DropboxErrorDesc& error,
                                                    const std::string& localPath, DropboxSyncFile* file) {
    if (file == nullptr && probes_->isRemainsOfOwnDeletion(error.path, localPath)) {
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
        trace("+++ Dropbox isInDeletionDetection - delete %s +++\n", error.path.c_str());
        if (file != nullptr &&
            (error.jobType == EDJ_Download || error.jobType == EDJ_Delete || error.jobType == EDJ_Sync)) {
            onProjectRemovedFromDropbox(localPath, *file);
        }
        return;
    }
}

// Dropbox holds another version than the one the upload went up against: the file is in conflict, and
// Dropbox's version comes down beside the local one.
void DropboxSyncManager::handleConflictedUpload(const DropboxErrorDesc& error, const std::string& localPath,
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
        scheduleDownload(file.getProjectFolderPath(), paths_.cloudFileNameText(name), file);
    }
}

void DropboxSyncManager::reportDropboxError(const DropboxErrorDesc& error, const std::string& localPath) {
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
void DropboxSyncManager::beginDeletionDetection(const DropboxErrorDesc& error, const std::string& localFolder,
                                                DropboxSyncFile* file) {
    trace("+++ Dropbox Stop syncing %s +++\n", localFolder.c_str());
    if (!localFolder.empty()) {
        stopProjectFolderSync(localFolder);
    }
    // Uploads of the folder still waiting in the Dropbox manager's queue would create it there again with
    // only their own files: they are taken back, and their records stay pending until the detection ends
    // (the folder listed again resumes them; a folder gone for good keeps them here with the project).
    if (dropbox_ != nullptr && !error.path.empty()) {
        dropbox_->cancelUploads(this, (error.path + "/").c_str());
    }
    if (file != nullptr) {
        file->setCursor("");
    }
    deletionDetection_.begin(error.path, localFolder);
    queueSyncJob({std::string(), SJK_DetectRemoteDeletions});
}

void DropboxSyncManager::onRemoteFileMissing(const std::string& dropboxFile, DropboxSyncFile& file) {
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
        finishFileDeletion(local, file);
    }
}

void DropboxSyncManager::startFileDeletion(const std::string& folder, const std::string& path,
                                           DropboxSyncFile& file) {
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
            deleteRemotePath(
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

void DropboxSyncManager::removeProjectFromDropbox(const std::string& folder, DropboxSyncFile& file) {
    // Only the user's own projects are removed from Dropbox; a shared one is only left.
    if (!started_.load() || !file.isOwner()) {
        return;
    }
    const std::string remote = paths_.dropboxPathOf(folder, true, true);
    if (remote.empty()) {
        return;
    }
    probes_->noteOwnDeletion(folder, file);
    // An upload of the project queued or on its way here would create its folder in Dropbox again after the
    // deletion: its uploads and held snapshots are taken back first, and this flush sends none after them.
    // (One the Dropbox manager has begun sending already is beyond recall.)
    pendingUploads_.forgetProject(paths_.projectOfFolder(folder), remote);
    dropbox_->cancelUploads(this, (remote + "/").c_str());
    if (file.getSharedFolderId()[0] != 0) {
        DropboxUnshareJob job;
        job.path = remote;
        setSyncText(job.sharedFolderId, DROPBOX_MAX_ID_LEN - 1, file.getSharedFolderId());
        job.deleteAfterUnshare = 1;
        job.userPtr = this;
        dropbox_->addUnshareJob(job);
        return;
    }
    deleteRemotePath(remote);
}

// Downloaded files on the main thread.

bool DropboxSyncManager::writeFileAtomically(io::IOManager* io, const std::string& path,
                                             const std::vector<std::uint8_t>& bytes) {
    io::AtomicFileRWStream stream(io, path.c_str(), "wb");
    if (!stream.isOpen()) {
        return false;
    }
    if (!bytes.empty() && stream.write(bytes.data(), bytes.size()) != bytes.size()) {
        stream.close();
        return false;
    }
    return stream.close();
}

bool DropboxSyncManager::moveSpoolIntoPlace(io::IOManager* io, const std::string& path,
                                            DropboxDownloadSpool& spool) {
    // The move replaces the target only once the whole file is there (a copy across file systems
    // included) and reaches the disk before it returns.
    if (!spool.finished() || !io->moveFileAtPath(spool.path().c_str(), path.c_str())) {
        return false;
    }
    spool.release();
    return true;
}

bool DropboxSyncManager::storeDownloadedFile(std::uint64_t token, const SyncFileName& name, bool shared) {
    std::optional<DownloadedFiles::Content> content = downloadedFiles_.take(token);
    const std::string target = paths_.localPathOfCloudFile(name, shared, true);
    // Content no longer held is never written as an empty file.
    if (!content || target.empty()) {
        return false;
    }
    ensureDownloadFolders(
        DropboxSyncPaths::parentOf(DropboxSyncPaths::parentOf(DropboxSyncPaths::parentOf(target))));
    // A spooled body is moved into its place whole, as the atomic write of held bytes ends.
    return content->spool.holdsFile() ? moveSpoolIntoPlace(ioManager_, target, content->spool)
                                      : writeFileAtomically(ioManager_, target, content->bytes);
}
