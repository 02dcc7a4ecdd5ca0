#include "projects/projectIO/connectors/sync_transfer_completions.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_manager.h"
#include "io/atomic_file_rw_stream.h"
#include "io/io_manager.h"
#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/finished_file_deletions.h"
#include "projects/projectIO/connectors/pending_uploads.h"
#include "projects/projectIO/connectors/sync_notice_tasks.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "projects/projectIO/connectors/sync_transfers.h"
#include "utils/assert.h"

#include <cstring>
#include <optional>

SyncTransferCompletions::SyncTransferCompletions(const DropboxSyncPaths& paths, io::IOManager* ioManager,
                                                 SyncNotices& notices, PendingUploads& pendingUploads,
                                                 DownloadedFiles& downloadedFiles,
                                                 const FinishedFileDeletions& deletionsFinished,
                                                 SyncTransfers& transfers, const SyncTrace& trace,
                                                 const Owner& owner)
    : paths_(paths), ioManager_(ioManager), notices_(notices), pendingUploads_(pendingUploads),
      downloadedFiles_(downloadedFiles), deletionsFinished_(deletionsFinished), transfers_(transfers),
      trace_(trace), owner_(owner) {}

// Finished transfers.

void SyncTransferCompletions::onDownloadCompleted(FinishedDownload& download, DropboxSyncFile* file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const SyncFileName name = paths_.cloudFileNameOfPath(download.metadata.path, false);
    if (file == nullptr || name.fileType == SFT_NotSupported) {
        return;
    }
    FileSyncInfo* info = file->findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr && deletionsFinished_.contains(name)) {
        // Asked for before the file's deletion was finished (a resumption fetching a file that was just
        // deleted here, say): nothing of it is kept, and the folder goes on synchronising.
        trace_.print("Download of a file deleted meanwhile dropped: %s\n", download.metadata.path.c_str());
        return;
    }
    if (info == nullptr) {
        notices_.notifyUIThreadAboutError(download.localFolder, "sync entry not found for downloaded file");
        return;
    }
    const std::string inDownloads =
        paths_.downloadsFolderOf(download.localFolder) + paths_.cloudFileNameText(name);
    // The version held here already. A local edit made since stays pending; a conflict met on this very
    // version is taken below as one with an unchanged copy.
    if (info->revision == download.metadata.rev && info->state != FSS_Conflict) {
        trace_.print("1: Download triggered by upload confirmation in content change: %s\n",
                     inDownloads.c_str());
        takeDownloadOfHeldVersion(name, *info, *file);
        return;
    }
    // The bytes must be the version the answer and, for the revision it listed, the listing announced
    // before they may replace anything.
    if (!downloadHoldsAnnouncedContent(download)) {
        trace_.print("Downloaded bytes do not match their content hash: %s\n", inDownloads.c_str());
        notices_.postError(
            SyncNoticeTasks::fileErrorOf(name, cloudErrorCodeForDropboxError(DBE_MalformedAnswer),
                                         cloudErrorCategoryForJob(EDJ_Download), file->isOwner() ? 1 : 0),
            "SyncTransferCompletions::notifyUIThreadAboutError");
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

void SyncTransferCompletions::takeDownloadOfHeldVersion(const SyncFileName& name, FileSyncInfo& info,
                                                        DropboxSyncFile& file) {
    if (info.state == FSS_UploadPending) {
        return;
    }
    info.state = FSS_Synced;
    if (sys::isValidUUID(file.getProjectUuid()) && owner_.isFileGroupSynced(owner_.context, name, file)) {
        SyncNotification notice = SyncNoticeTasks::fileNoticeOf(name);
        notices_.fillCounts(notice, file);
        notice.kind = SNK_FileSynced;
        notices_.notifyUIThread(notice);
    }
}

bool SyncTransferCompletions::settlesConflictAsOwn(const FinishedDownload& download, const SyncFileName& name,
                                                   FileSyncInfo& info, DropboxSyncFile& file,
                                                   const std::string& inDownloads) {
    if (isOwnUpload(info, name, download.localFolder, download.metadata)) {
        trace_.print("Conflict with this client's own upload, taken as uploaded: %s\n", inDownloads.c_str());
        adoptOwnUpload(name, download.metadata, file);
        return true;
    }
    // Dropbox still holds the content this client last agreed on, under a newer revision only (the same
    // bytes sent again): nobody else changed the file, so the local change goes up on that revision.
    if (info.contentHash[0] != 0 && std::strcmp(info.contentHash, download.metadata.contentHash) == 0) {
        trace_.print("Conflict with an unchanged copy, sent again on its revision: %s\n",
                     inDownloads.c_str());
        adoptOwnUpload(name, download.metadata, file);
        return true;
    }
    return false;
}

// Another version for a file already taken in (an earlier download of it ended in between). The same content
// only moves the revision. Other content may be older or newer than the one taken in: the version Dropbox
// holds now is fetched instead, while the local file is still the agreed one; beside a local edit it comes
// down as a conflict (false: the download is delivered as one).
bool SyncTransferCompletions::refetchesOverSyncedVersion(const FinishedDownload& download,
                                                         const SyncFileName& name, FileSyncInfo& info,
                                                         DropboxSyncFile& file) {
    if (info.contentHash[0] != 0 && std::strcmp(info.contentHash, download.metadata.contentHash) == 0) {
        setSyncText(info.revision, download.metadata.rev);
        return true;
    }
    if (info.contentHash[0] == 0 ||
        !transfers_.localFileDiffers(name, download.localFolder, info.contentHash)) {
        info.state = FSS_DownloadPending;
        transfers_.scheduleDownload(download.localFolder, paths_.cloudFileNameText(name), file);
        return true;
    }
    info.state = FSS_Conflict;
    return false;
}

void SyncTransferCompletions::deliverDownload(FinishedDownload& download, const SyncFileName& name,
                                              FileSyncInfo& info, DropboxSyncFile& file,
                                              const std::string& inDownloads) {
    SyncNotification notice = SyncNoticeTasks::fileNoticeOf(name);
    notices_.fillCounts(notice, file);
    if (info.state != FSS_UploadPending) {
        // A pending upload keeps the content hash of what it sent.
        setSyncText(info.pendingRevision, download.metadata.rev);
        setSyncText(info.pendingContentHash, download.metadata.contentHash);
        // On disk before the copy is taken into the project: after a kill in between, the file that holds
        // this content is known as the download taken in, never as an edit of this computer.
        if ((info.state == FSS_DownloadPending || info.state == FSS_Conflict) && !file.saveToFile()) {
            trace_.print("Records not written before taking in the download of %s\n", inDownloads.c_str());
        }
    }
    switch (info.state) {
    case FSS_Conflict:
        if (sys::isValidUUID(file.getProjectUuid())) {
            notices_.postDownloadedFile(notice, {std::move(download.data), std::move(download.spool)},
                                        "SyncTransferCompletions::onDownloadCompleted", true);
        }
        break;
    case FSS_UploadPending:
        trace_.print("2: Download triggered by upload confirmation in content change: %s\n",
                     inDownloads.c_str());
        break;
    case FSS_DownloadPending:
        notice.kind = SNK_FileDownloaded;
        notices_.postDownloadedFile(notice, {std::move(download.data), std::move(download.spool)},
                                    "SyncTransferCompletions::notifyUIThreadAboutDownloadedFile", false);
        break;
    case FSS_Deleted:
        break;
    default:
        notices_.notifyUIThreadAboutError(download.localFolder,
                                          "Sync entry for downloaded file has wrong state");
        break;
    }
}

bool SyncTransferCompletions::downloadHoldsAnnouncedContent(const FinishedDownload& download) {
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

void SyncTransferCompletions::onFileImported(const std::string& path, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const SyncFileName name = paths_.cloudFileNameOfPath(path, false);
    FileSyncInfo* info = name.fileType == SFT_NotSupported
                             ? nullptr
                             : file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr && deletionsFinished_.contains(name)) {
        // A download taken in after the file's deletion was finished brought the file back here: it goes
        // again, as a file deleted in Dropbox does.
        notices_.notifyFileNotice(SNK_RemoteFileDeleted, name, file);
        return;
    }
    if (info == nullptr) {
        notices_.notifyUIThreadAboutError(DropboxSyncPaths::parentOf(path),
                                          "Sync entry not found for imported file");
        return;
    }
    // Deleted since its download was announced (here or in Dropbox): the copy taken in does not undo the
    // deletion, which goes on.
    if (info->state == FSS_Deleted) {
        trace_.print("Import of a file deleted meanwhile left deleted: %s\n", path.c_str());
        return;
    }
    if (!takeInPendingDownload(name, DropboxSyncPaths::parentOf(path), *info)) {
        return;
    }
    if (owner_.isFileGroupSynced(owner_.context, name, file)) {
        notices_.notifyFileNotice(SNK_FileImported, name, file);
    }
}

// The file taken into the project becomes the version agreed with Dropbox only when it is the pending
// download; true when the records then hold it in sync. Nothing pending means it was taken in already (the
// same download arrived twice, or a listing found the file equal to Dropbox's copy meanwhile): the agreed
// version stays. A copy of an earlier download, while a newer one is on its way, leaves that one pending,
// and a pending upload keeps the content it sent.
bool SyncTransferCompletions::takeInPendingDownload(const SyncFileName& name, const std::string& folder,
                                                    FileSyncInfo& info) {
    if (info.state == FSS_UploadPending) {
        return false;
    }
    if (info.pendingRevision.empty()) {
        return info.state == FSS_Synced && !transfers_.localFileDiffers(name, folder, info.contentHash);
    }
    if (info.pendingContentHash[0] != 0 &&
        transfers_.localFileDiffers(name, folder, info.pendingContentHash)) {
        return false;
    }
    holdSyncedVersion(info, info.pendingRevision, info.pendingContentHash);
    return true;
}

void SyncTransferCompletions::onUploadCompleted(const DropboxMetadata& metadata, DropboxSyncFile* file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const SyncFileName name = paths_.cloudFileNameOfPath(metadata.path, false);
    if (file == nullptr || name.fileType == SFT_NotSupported) {
        return;
    }
    const std::string folder = file->getProjectFolderPath();
    FileSyncInfo* info = file->findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        notices_.notifyUIThreadAboutError(folder, "Sync entry not found for uploaded file");
        return;
    }
    setSyncText(info->revision, metadata.rev);
    setSyncText(info->contentHash, metadata.contentHash);
    setSyncText(info->pendingContentHash, "");
    info->state = FSS_Synced;
    SyncNotification notice = SyncNoticeTasks::fileNoticeOf(name);
    notices_.fillCounts(notice, *file);
    uploadWaitingSnapshots(name, folder, *file);
    if (pendingUploads_.release(metadata.path)) {
        transfers_.scheduleUpload(folder, folder + paths_.cloudFileNameText(name), *file);
    } else if (sys::isValidUUID(file->getProjectUuid()) &&
               owner_.isFileGroupSynced(owner_.context, name, *file)) {
        notice.kind = SNK_FileSynced;
        notices_.notifyUIThread(notice);
    }
}

// A camera's snapshots wait for its data file's revision; they go up once it is known.
void SyncTransferCompletions::uploadWaitingSnapshots(const SyncFileName& name, const std::string& folder,
                                                     DropboxSyncFile& file) {
    if (name.fileType != SFT_DeviceData) {
        return;
    }
    for (const SyncFileName& snapshot : pendingUploads_.takeSnapshotsOf(name.project, name.item)) {
        transfers_.scheduleUpload(folder, folder + paths_.cloudFileNameText(snapshot), file);
    }
}

// Dropbox's copy is one this client sent (an upload whose answer was lost): its content hash is the one
// remembered with the first unanswered upload, or that of the local file, which the latest one sent.
bool SyncTransferCompletions::isOwnUpload(const FileSyncInfo& info, const SyncFileName& name,
                                          const std::string& folder, const DropboxMetadata& remote) {
    if (remote.contentHash[0] == 0 || remote.rev.empty()) {
        return false;
    }
    return std::strcmp(info.pendingContentHash, remote.contentHash) == 0 ||
           !transfers_.localFileDiffers(name, folder, remote.contentHash);
}

// The listed version is the one this client holds: an upload of its own listed before its answer came
// (whose answer sets the revision), or a copy equal to the local file, whose revision is taken. Nothing
// is fetched for either.
bool SyncTransferCompletions::isListedOwnCopy(FileSyncInfo& info, const SyncFileName& name,
                                              const std::string& folder, const DropboxMetadata& entry) {
    KV_ASSERT_OWNER_THREAD(worker_);
    if (entry.contentHash[0] == 0 || info.state == FSS_Conflict || info.state == FSS_Deleted ||
        !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        return false;
    }
    if (info.state == FSS_UploadPending) {
        return std::strcmp(entry.contentHash, info.pendingContentHash) == 0 ||
               !transfers_.localFileDiffers(name, folder, entry.contentHash);
    }
    if (transfers_.localFileDiffers(name, folder, entry.contentHash)) {
        return false;
    }
    holdSyncedVersion(info, entry.rev, entry.contentHash);
    return true;
}

// The upload reached Dropbox although its answer did not come back: its revision is taken as this
// client's, and a local file changed since goes up on top of it.
void SyncTransferCompletions::adoptOwnUpload(const SyncFileName& name, const DropboxMetadata& remote,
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
    const bool changedSince = transfers_.localFileDiffers(name, folder, remote.contentHash);
    if (!file.saveToFile()) {
        trace_.print("Records not written after taking the own upload of %s\n", remote.path.c_str());
    }
    uploadWaitingSnapshots(name, folder, file);
    if (changedSince) {
        transfers_.scheduleUpload(folder, folder + paths_.cloudFileNameText(name), file);
        return;
    }
    if (sys::isValidUUID(file.getProjectUuid()) && owner_.isFileGroupSynced(owner_.context, name, file)) {
        notices_.notifyFileNotice(SNK_FileSynced, name, file);
    }
}

// Downloaded files on the main thread.

bool SyncTransferCompletions::writeFileAtomically(io::IOManager* io, const std::string& path,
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

bool SyncTransferCompletions::moveSpoolIntoPlace(io::IOManager* io, const std::string& path,
                                                 DropboxDownloadSpool& spool) {
    // The move replaces the target only once the whole file is there (a copy across file systems
    // included) and reaches the disk before it returns.
    if (!spool.finished() || !io->moveFileAtPath(spool.path().c_str(), path.c_str())) {
        return false;
    }
    spool.release();
    return true;
}

bool SyncTransferCompletions::storeDownloadedFile(std::uint64_t token, const SyncFileName& name,
                                                  bool shared) {
    KV_ASSERT_OWNER_THREAD(main_);
    std::optional<DownloadedFiles::Content> content = downloadedFiles_.take(token);
    const std::string target = paths_.localPathOfCloudFile(name, shared, true);
    // Content no longer held is never written as an empty file.
    if (!content || target.empty()) {
        return false;
    }
    transfers_.ensureDownloadFolders(
        DropboxSyncPaths::parentOf(DropboxSyncPaths::parentOf(DropboxSyncPaths::parentOf(target))));
    // A spooled body is moved into its place whole, as the atomic write of held bytes ends.
    return content->spool.holdsFile() ? moveSpoolIntoPlace(ioManager_, target, content->spool)
                                      : writeFileAtomically(ioManager_, target, content->bytes);
}
