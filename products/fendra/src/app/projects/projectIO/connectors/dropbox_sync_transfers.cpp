// The Dropbox sync manager's transfers and file synchronisation: uploads of local changes, downloads of
// remote ones, listings compared with the sync records and finished transfers.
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
    return !started_.load() || syncFile.isLeavingDropbox() ||
           SyncProjectFolders::isRemovedFromDropbox(syncFile) ||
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
        errors_->startFileDeletion(folder, folder + fileName, syncFile);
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

void DropboxSyncManager::processChangedData(const DropboxChangedData& batch) {
    DropboxSyncJob job;
    if (!copyListingJob(batch, job)) {
        return;
    }
    const bool projectData = job.folder.path == paths_.remoteProjectDataFolder();
    if (!projectData && deletedHere_.isProbing(job.folder.path)) {
        takeProbePage(batch, job);
        return;
    }
    std::string folder;
    DropboxSyncFile* file = nullptr;
    if (!projectData) {
        if (!paths_.localFolderOfDropboxFolder(job.folder.path, folder)) {
            return;
        }
        // Opened outside the Dropbox manager's job lock: a failed opening stops the folder's sync, which
        // removes the very job.
        file = openSyncFiles_.findOrOpen(folder, false);
    }
    if (job.firstListing != 0 && !endFirstListing(batch, projectData, file)) {
        return;
    }
    if (projectData) {
        takeProjectDataPage(batch, job.firstListing != 0);
    } else if (file != nullptr) {
        takeProjectFolderPage(batch, job, folder, *file);
    }
}

bool DropboxSyncManager::copyListingJob(const DropboxChangedData& batch, DropboxSyncJob& job) {
    DropboxSyncJob* held = dropbox_->acquireSyncJob(batch.jobId, this);
    if (held == nullptr) {
        return false;
    }
    // Stored with what this page's pass decided: later pages may wait still, and a cursor past them would
    // lose their entries should the program end before they are taken.
    job.cursor = batch.cursor.empty() ? held->cursor : batch.cursor;
    job.folder = held->folder;
    job.firstListing = held->firstListing;
    dropbox_->releaseSyncJob();
    return true;
}

bool DropboxSyncManager::endFirstListing(const DropboxChangedData& batch, bool projectData,
                                         const DropboxSyncFile* file) {
    const bool hasProjectFile =
        std::any_of(batch.entries.begin(), batch.entries.end(), [&](const DropboxMetadata& m) {
            return m.tag == DET_File &&
                   syncFileTypeOfName(paths_.layout(), DropboxSyncPaths::lastComponent(m.path)) ==
                       SFT_Project;
        });
    if (!projectData && (file == nullptr || (!hasProjectFile && !sys::isValidUUID(file->getProjectUuid())))) {
        return true;
    }
    DropboxSyncJob* held = dropbox_->acquireSyncJob(batch.jobId, this);
    if (held == nullptr) {
        return false;
    }
    held->firstListing = 0;
    dropbox_->releaseSyncJob();
    return true;
}

void DropboxSyncManager::takeProjectDataPage(const DropboxChangedData& batch, bool firstListing) {
    if (firstListing) {
        projectFolders_->reconcileProjectFolders(batch.entries, 2, batch.hasMore == 0);
        return;
    }
    for (const DropboxMetadata& entry : batch.entries) {
        takeListedProjectFolder(entry);
    }
    if (batch.hasMore == 0) {
        projectsOfListing_ = 0;
    }
}

void DropboxSyncManager::takeListedProjectFolder(const DropboxMetadata& entry) {
    std::string local;
    if ((entry.tag != DET_Folder && entry.tag != DET_Deleted) ||
        !isSyncProjectFolderName(paths_.layout(), entry.displayName) ||
        !paths_.localFolderOfDropboxFolder(paths_.remoteProjectDataFolder() + "/" + entry.displayName,
                                           local)) {
        return;
    }
    if (entry.tag == DET_Deleted) {
        errors_->observeFolderDeletedUnobserved(local);
        return;
    }
    if (probeReturnedFolder(entry, local)) {
        return;
    }
    if (!DropboxSyncPaths::localFileExists(local + config_.syncFileName) &&
        !projectFolders_->admitNewProjectOfListing(projectsOfListing_, local)) {
        return;
    }
    DropboxSyncFile* projectFile = openSyncFiles_.findOrOpen(local, true);
    if (projectFile == nullptr) {
        return;
    }
    projectFolders_->updateFolderOwnership(entry, local, *projectFile);
    if (!projectFile->getCursor().empty()) {
        trace("+++ Dropbox NOT Start syncing (cursor not empty) %s +++\n", local.c_str());
        return;
    }
    cloudFoldersToObserve_.add(entry);
    trace("+++ Dropbox Start syncing %s +++\n", local.c_str());
    queueSyncJob({local, SJK_ObserveCloudFolder});
}

// A page of a project folder's listing: each listed file is compared with the records, the deletions are
// taken once the listing's last page is there, and only then is anything scheduled.
void DropboxSyncManager::takeProjectFolderPage(const DropboxChangedData& batch, const DropboxSyncJob& job,
                                               const std::string& folder, DropboxSyncFile& file) {
    // The folder was listed: it exists, whatever an earlier answer said.
    deletionDetection_.forget(paths_.dropboxPathOf(folder, file.isOwner(), true));
    ListedPage page;
    page.suspect = listingProgress_.notePage(folder, batch.jobId, file.getCursor().empty(),
                                             isSuspectPage(batch, folder));
    for (const DropboxMetadata& entry : batch.entries) {
        compareListedEntry(entry, folder, file, page);
    }
    const bool lastPage = batch.hasMore == 0;
    for (const SyncFileName& name :
         listingProgress_.deletionsToTake(folder, std::move(page.deletions), lastPage)) {
        takeRemoteDeletion(name, folder, file, page);
    }
    const std::vector<SyncFileName> lost =
        filesLostWithFolder(batch, job.firstListing != 0, folder, file, page);
    if (job.firstListing != 0) {
        // A suspect folder is resumed by the fresh listing that shows it is still there.
        if (sys::isValidUUID(file.getProjectUuid()) && !page.suspect) {
            resumption_->resumeProjectFolder(folder, file, false);
        }
    } else {
        scheduleChangesOfPage(folder, file, page, lost);
    }
    // The Dropbox version of a conflict without a record is fetched even by a first listing: it lands in
    // the downloads folder only, so that both versions can be shown.
    for (const SyncFileName& name : page.unrecordedConflicts) {
        scheduleDownload(folder, paths_.cloudFileNameText(name), file,
                         page.entryAt(folder + paths_.cloudFileNameText(name)));
    }
    if (page.suspect) {
        suspectFolderGone(job.folder.path, folder, file);
        return;
    }
    file.setCursor(job.cursor.c_str());
}

// The project file or the database deleted in Dropbox: the whole folder may be going. One listing does not
// delete a project's files here; the folder's own listing decides, through the deletion detection. A listing
// of several pages may give that deletion on a later page than its cameras' files: the deletions wait for
// the last page, and a suspect page makes the whole listing suspect.
bool DropboxSyncManager::isSuspectPage(const DropboxChangedData& batch, const std::string& folder) const {
    return std::any_of(batch.entries.begin(), batch.entries.end(), [&](const DropboxMetadata& m) {
        const SyncFileName name = paths_.cloudFileNameOfPath(m.path, false);
        return m.tag == DET_Deleted && name.project == paths_.projectOfFolder(folder) &&
               (name.fileType == SFT_Project || name.fileType == SFT_Database);
    });
}

void DropboxSyncManager::compareListedEntry(const DropboxMetadata& entry, const std::string& folder,
                                            DropboxSyncFile& file, ListedPage& page) {
    const SyncFileName name = paths_.cloudFileNameOfPath(entry.path, false);
    // Entries of another folder, or of a name that is not the sync's own form, are ignored.
    if (name.fileType == SFT_NotSupported || name.project != paths_.projectOfFolder(folder)) {
        return;
    }
    if (page.suspect && entry.tag == DET_Deleted) {
        if (name.fileType == SFT_Database) {
            keepDatabaseLostInDropbox(name, folder, file);
        }
        return;
    }
    if (entry.tag == DET_File) {
        compareListedFile(entry, name, folder, file, page);
    } else if (entry.tag == DET_Deleted) {
        page.deletions.push_back(name);
    }
}

void DropboxSyncManager::compareListedFile(const DropboxMetadata& entry, const SyncFileName& name,
                                           const std::string& folder, DropboxSyncFile& file,
                                           ListedPage& page) {
    const std::string local = folder + paths_.cloudFileNameText(name);
    page.entries[local] = &entry;
    if (name.fileType == SFT_Project) {
        projectFolders_->updateFolderOwnership(entry, folder, file);
        file.setProjectUuid(name.item);
        registerProjectFolder(folder, name.item);
    }
    FileSyncInfo* info = file.getOrCreateFileSyncInfo(name.item, name.fileType, name.index);
    KV_CHECK_MSG(info != nullptr, "syncInfo");
    if (name.fileType == SFT_Project && info->state == FSS_Deleted) {
        retakeReturnedProjectFile(entry, name, folder, *info, page.downloads, page.unrecordedConflicts);
        page.retaken = true;
        return;
    }
    if (isListedVersionHeld(entry, name, folder, *info)) {
        return;
    }
    // No record says this local file was ever synchronised (new records, or lost ones): when it differs from
    // the listed version it may hold work never uploaded. It is not replaced; the Dropbox version comes down
    // beside it as a conflict.
    if (info->state == FSS_New && DropboxSyncPaths::localFileExists(local) &&
        localFileDiffers(name, folder, entry.contentHash)) {
        info->state = FSS_Conflict;
        page.unrecordedConflicts.push_back(name);
        return;
    }
    if (info->state != FSS_Conflict && info->state != FSS_UploadPending) {
        info->state = FSS_DownloadPending;
    }
    page.downloads.push_back(name);
}

// The listed version is the one the records hold, the same content under a newer revision (which is taken),
// or this client's own copy: nothing comes down for it.
bool DropboxSyncManager::isListedVersionHeld(const DropboxMetadata& entry, const SyncFileName& name,
                                             const std::string& folder, FileSyncInfo& info) {
    if (entry.rev == info.revision) {
        return true;
    }
    if (std::strcmp(entry.contentHash, info.contentHash) == 0) {
        setSyncText(info.revision, entry.rev);
        return true;
    }
    return isListedOwnCopy(info, name, folder, entry);
}

void DropboxSyncManager::takeRemoteDeletion(const SyncFileName& name, const std::string& folder,
                                            DropboxSyncFile& file, ListedPage& page) {
    if (page.suspect) {
        if (name.fileType == SFT_Database) {
            keepDatabaseLostInDropbox(name, folder, file);
        }
        return;
    }
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (!DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        if (info != nullptr) {
            info->state = FSS_Deleted;
        }
        page.deletedAbsent.push_back(name);
        return;
    }
    if (info != nullptr && info->state == FSS_UploadPending) {
        return;
    }
    if (name.fileType == SFT_DeviceData) {
        if (info != nullptr) {
            info->state = FSS_Deleted;
        }
        markCameraSnapshotsDeleted(name.item, file);
    } else if ((name.fileType == SFT_CalibrationProject || name.fileType == SFT_Snapshot) &&
               info != nullptr) {
        info->state = FSS_Deleted;
    }
    page.deletedPresent.push_back(name);
}

void DropboxSyncManager::markCameraSnapshotsDeleted(const sys::uuid_t& camera, DropboxSyncFile& file) {
    const ProjectSyncInfo& records = file.syncInfo();
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        if (records.deviceKeys[d] != camera) {
            continue;
        }
        for (const std::int32_t key : std::vector<std::int32_t>(records.deviceInfos[d].snapshotKeys)) {
            if (FileSyncInfo* snap = file.findFileSyncInfo(camera, SFT_Snapshot, key)) {
                snap->state = FSS_Deleted;
            }
        }
        return;
    }
}

// A folder created again elsewhere lacks this client's files that were lost with the old one: they go up
// again (a first listing's resumption uploads them). Only the whole listing tells which files the folder
// holds: a file that a later page lists is not lost, and uploading it would meet its copy. A first listing
// from the folder's start that ends without the project file this client had agreed with Dropbox on shows a
// folder created there again without it (an upload that was on its way when the folder was deleted or
// renamed): the whole project goes back, or no client could open it.
std::vector<SyncFileName> DropboxSyncManager::filesLostWithFolder(const DropboxChangedData& batch,
                                                                  bool firstListing,
                                                                  const std::string& folder,
                                                                  DropboxSyncFile& file,
                                                                  const ListedPage& page) {
    std::vector<SyncFileName> names;
    for (const DropboxMetadata& entry : batch.entries) {
        const SyncFileName name = paths_.cloudFileNameOfPath(entry.path, false);
        if (name.fileType != SFT_NotSupported) {
            names.push_back(name);
        }
    }
    std::optional<FolderListingProgress::Completed> completed =
        listingProgress_.notePageNames(folder, names, page.retaken, batch.hasMore == 0);
    if (!completed) {
        return {};
    }
    const bool returned = completed->retaken || (firstListing && !page.suspect && completed->fromStart &&
                                                 lacksAgreedProjectFile(completed->listed, file));
    return returned ? requeueFilesLostInDropbox(std::move(completed->listed), folder, file)
                    : std::vector<SyncFileName>();
}

void DropboxSyncManager::scheduleChangesOfPage(const std::string& folder, DropboxSyncFile& file,
                                               const ListedPage& page,
                                               const std::vector<SyncFileName>& lost) {
    for (const SyncFileName& name : lost) {
        scheduleUpload(folder, folder + paths_.cloudFileNameText(name), file);
    }
    if (sys::isValidUUID(file.getProjectUuid())) {
        for (const SyncFileName& name : page.deletedPresent) {
            SyncNotification notice;
            notice.kind = SNK_RemoteFileDeleted;
            syncTransfersNameInto(notice, name);
            notice.owner = file.isOwner() ? 1 : 0;
            notices_->notifyUIThread(notice);
        }
    }
    for (const SyncFileName& name : page.downloads) {
        notices_->holdCounts(file);
        // A camera's file listed before its data file (still on its way from the computer that made it) is
        // fetched like any other: a listing alone never deletes anything in Dropbox.
        scheduleDownload(folder, paths_.cloudFileNameText(name), file,
                         page.entryAt(folder + paths_.cloudFileNameText(name)));
    }
    notices_->releaseCounts();
    for (const SyncFileName& name : page.deletedAbsent) {
        finishFileDeletion(folder + paths_.cloudFileNameText(name), file);
    }
}

void DropboxSyncManager::suspectFolderGone(const std::string& dropboxFolder, const std::string& folder,
                                           DropboxSyncFile& file) {
    DropboxErrorDesc suspect;
    suspect.path = dropboxFolder;
    suspect.errorKind = DBE_NotFound;
    suspect.jobType = EDJ_Sync;
    suspect.userPtr = this;
    if (!deletionDetection_.contains(suspect.path)) {
        errors_->beginDeletionDetection(suspect, folder, &file);
    }
}

// The database deleted in Dropbox: this client's copy is the project's only one now. It waits to go up
// again as a new file (its revision was the deleted copy's), which it does once the folder's own listing
// shows that the folder is still there; should the folder be gone, the project's removal keeps it here.
void DropboxSyncManager::keepDatabaseLostInDropbox(const SyncFileName& name, const std::string& folder,
                                                   DropboxSyncFile& file) {
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr || info->state == FSS_Conflict || info->state == FSS_Deleted ||
        !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        return;
    }
    trace("+++ Dropbox database deleted in Dropbox, kept to go up again %s +++\n", folder.c_str());
    info->state = FSS_UploadPending;
    setSyncText(info->revision, "");
    setSyncText(info->pendingRevision, "");
    setSyncText(info->pendingContentHash, "");
}

// The project was reported removed from Dropbox, and its folder has been created there again (by another
// client): the listed project file is the project's own again, not one to delete. A local copy that
// differs from it is kept, with the Dropbox version beside it as a conflict.
void DropboxSyncManager::retakeReturnedProjectFile(const DropboxMetadata& entry, const SyncFileName& name,
                                                   const std::string& folder, FileSyncInfo& info,
                                                   std::vector<SyncFileName>& downloads,
                                                   std::vector<SyncFileName>& conflicts) {
    trace("+++ Dropbox project folder listed again after its removal %s +++\n", folder.c_str());
    if (!DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        setSyncText(info.contentHash, "");
        setSyncText(info.revision, "");
        info.state = FSS_DownloadPending;
        downloads.push_back(name);
    } else if (localFileDiffers(name, folder, entry.contentHash)) {
        info.state = FSS_Conflict;
        conflicts.push_back(name);
    } else {
        setSyncText(info.revision, entry.rev);
        setSyncText(info.contentHash, entry.contentHash);
        info.state = FSS_Synced;
    }
}

bool DropboxSyncManager::isAgreedProjectFileHeld(DropboxSyncFile& file) const {
    const sys::uuid_t project = file.getProjectUuid();
    const FileSyncInfo* info =
        sys::isValidUUID(project) ? file.findFileSyncInfo(project, SFT_Project, 0) : nullptr;
    // A project leaving Dropbox, or reported removed there, is not put back.
    return info != nullptr && !info->revision.empty() &&
           (info->state == FSS_Synced || info->state == FSS_UploadPending) && !file.isLeavingDropbox() &&
           DropboxSyncPaths::localFileExists(file.getProjectFolderPath() +
                                             paths_.cloudFileNameText({project, project, SFT_Project, 0}));
}

bool DropboxSyncManager::lacksAgreedProjectFile(const std::vector<SyncFileName>& listed,
                                                DropboxSyncFile& file) const {
    const sys::uuid_t project = file.getProjectUuid();
    const bool listsIt = std::any_of(listed.begin(), listed.end(), [&](const SyncFileName& n) {
        return n.fileType == SFT_Project && n.item == project;
    });
    if (listsIt || !isAgreedProjectFileHeld(file)) {
        return false;
    }
    trace("+++ Dropbox project folder listed without its project file, put back whole %s +++\n",
          file.getProjectFolderPath().c_str());
    return true;
}

// The project's other files that this client had synchronised and that the returned folder's listing did
// not show: their Dropbox copies went with the removed folder. They become pending uploads without a
// revision (the old one belongs to the removed folder). Listed files are left to the listing's comparison.
std::vector<SyncFileName> DropboxSyncManager::requeueFilesLostInDropbox(std::vector<SyncFileName> listed,
                                                                        const std::string& folder,
                                                                        DropboxSyncFile& file) {
    const auto order = [](const SyncFileName& n) {
        return std::tie(n.item.half[0], n.item.half[1], n.fileType, n.index);
    };
    const auto before = [&](const SyncFileName& a, const SyncFileName& b) { return order(a) < order(b); };
    std::sort(listed.begin(), listed.end(), before);
    const sys::uuid_t project = file.getProjectUuid();
    sys::uuid_t database{};
    sys::parseUUID(&database, config_.databaseFileId.c_str());
    std::vector<SyncFileName> names{{project, project, SFT_Project, 0}, {database, project, SFT_Database, 0}};
    const ProjectSyncInfo& records = file.syncInfo();
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        const sys::uuid_t& camera = records.deviceKeys[d];
        names.push_back({camera, project, SFT_DeviceData, 0});
        for (const std::int32_t key : records.deviceInfos[d].calibrationKeys) {
            names.push_back({camera, project, SFT_CalibrationProject, key});
        }
        for (const std::int32_t key : records.deviceInfos[d].snapshotKeys) {
            names.push_back({camera, project, SFT_Snapshot, key});
        }
    }
    std::vector<SyncFileName> lost;
    for (const SyncFileName& name : names) {
        FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
        if (std::binary_search(listed.begin(), listed.end(), name, before) || info == nullptr ||
            (info->state != FSS_Synced && info->state != FSS_UploadPending) ||
            !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
            continue;
        }
        info->state = FSS_UploadPending;
        setSyncText(info->revision, "");
        setSyncText(info->pendingRevision, "");
        lost.push_back(name);
    }
    // The device data first, so a camera's snapshots find its revision once it is confirmed.
    std::stable_sort(lost.begin(), lost.end(), [](const SyncFileName& a, const SyncFileName& b) {
        return a.fileType == SFT_DeviceData && b.fileType != SFT_DeviceData;
    });
    return lost;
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
