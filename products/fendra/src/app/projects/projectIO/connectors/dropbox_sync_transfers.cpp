// The Dropbox sync manager's transfers and file synchronisation: uploads of local changes, downloads of
// remote ones, listings compared with the sync records, finished transfers, errors and deletions.
// Everything except the storing of downloads for the main thread's tasks runs on the worker inside a
// flush.

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_manager.h"
#include "cloud/shared_project_folders.h"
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

// Forwarded to the transfers.

void DropboxSyncManager::scheduleUpload(const std::string& folder, const std::string& file,
                                        DropboxSyncFile& syncFile) {
    transfers_->scheduleUpload(folder, file, syncFile);
}

void DropboxSyncManager::scheduleDownload(const std::string& folder, const std::string& fileName,
                                          DropboxSyncFile& syncFile, const DropboxMetadata* listed) {
    transfers_->scheduleDownload(folder, fileName, syncFile, listed);
}

bool DropboxSyncManager::ensureLocalFile(const std::string& folder, const SyncFileName& name,
                                         DropboxSyncFile& syncFile, FileSyncInfo* info) {
    return transfers_->ensureLocalFile(folder, name, syncFile, info);
}

void DropboxSyncManager::deleteRemotePath(std::string path) {
    transfers_->deleteRemotePath(std::move(path));
}

void DropboxSyncManager::addFolderSyncJob(const std::string& name, const char* id, std::int32_t kind,
                                          const std::string& cursor) {
    transfers_->addFolderSyncJob(name, id, kind, cursor);
}

bool DropboxSyncManager::ensureDownloadFolders(const std::string& folder) {
    return transfers_->ensureDownloadFolders(folder);
}

bool DropboxSyncManager::localFileDiffers(const SyncFileName& name, const std::string& folder,
                                          const char* recordedHash) {
    return transfers_->localFileDiffers(name, folder, recordedHash);
}

bool DropboxSyncManager::isListedOwnCopy(FileSyncInfo& info, const SyncFileName& name,
                                         const std::string& folder, const DropboxMetadata& entry) {
    return completions_->isListedOwnCopy(info, name, folder, entry);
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
        reconcileProjectFolders(batch.entries, 2, batch.hasMore == 0);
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
        observeFolderDeletedUnobserved(local);
        return;
    }
    if (probeReturnedFolder(entry, local)) {
        return;
    }
    if (!DropboxSyncPaths::localFileExists(local + config_.syncFileName) &&
        !admitNewProjectOfListing(projectsOfListing_, local)) {
        return;
    }
    DropboxSyncFile* projectFile = openSyncFiles_.findOrOpen(local, true);
    if (projectFile == nullptr) {
        return;
    }
    updateFolderOwnership(entry, local, *projectFile);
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
            resumeProjectFolder(folder, file, false);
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
        updateFolderOwnership(entry, folder, file);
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
        beginDeletionDetection(suspect, folder, &file);
    }
}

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
    if (file == nullptr && isRemainsOfOwnDeletion(error.path, localPath)) {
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
    noteOwnDeletion(folder, file);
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
