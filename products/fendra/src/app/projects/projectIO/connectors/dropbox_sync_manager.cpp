#include "projects/projectIO/connectors/dropbox_sync_manager.h"

#include "cloud/dropbox_download_spool.h"
#include "cloud/dropbox_manager.h"
#include "cloud/shared_project_folders.h"
#include "io/io_manager.h"
#include "sys/thread.h"
#include "utils/assert.h"

#include <chrono>
#include <sys/stat.h>

namespace {

constexpr std::int32_t kSyncManagerMonitorIntervalMs = 10000;
// Below the mirror's temporary folder: where download bodies too large to be held arrive.
constexpr char kSyncManagerSpoolFolder[] = "DownloadSpool/";

} // namespace

DropboxSyncManager::Settings::Settings(const SyncConfiguration& configuration)
    : databaseFileId(configuration.databaseFileId), syncFileName(configuration.syncFileName),
      flushPauseMs(configuration.flushPauseMs), fullDropboxRetryMs(configuration.fullDropboxRetryMs),
      newProjectsPerListing(configuration.newProjectsPerListing) {}

ProjectSyncManager* createDropboxSyncManager(utils::IHeap* heap, DropboxManager* dropbox,
                                             sys::TaskQueueManaged* mainQueue, io::IOManager* ioManager,
                                             const SyncConfiguration& configuration) {
    return new DropboxSyncManager(heap, dropbox, mainQueue, ioManager, configuration);
}

void destroyDropboxSyncManager(ProjectSyncManager* manager) {
    delete manager;
}

DropboxSyncManager::DropboxSyncManager(utils::IHeap* heap, DropboxManager* dropbox,
                                       sys::TaskQueueManaged* mainQueue, io::IOManager* ioManager,
                                       const SyncConfiguration& configuration)
    : heap_(heap), dropbox_(dropbox), ioManager_(ioManager), paths_(configuration), config_(configuration) {
    ioManager_->createDirectory(paths_.localRoot().c_str());
    ioManager_->createDirectory(paths_.sharedProjectsRoot().c_str());
    // Where bodies too large to be held arrive, beside the mirror so that a rename moves them in place;
    // what a killed run left there is removed at the start.
    const std::string downloadSpoolFolder = paths_.tempFolderOf(paths_.localRoot()) + kSyncManagerSpoolFolder;
    DropboxDownloadSpool::clearFolder(downloadSpoolFolder);
    SyncResultQueue::Control control;
    control.isStarted = [](void* self) { return static_cast<DropboxSyncManager*>(self)->isSyncStarted(); };
    control.stop = [](void* self) { static_cast<DropboxSyncManager*>(self)->stopSync(); };
    control.start = [](void* self) { static_cast<DropboxSyncManager*>(self)->startSync(); };
    control.context = this;
    notices_ = std::make_unique<SyncNotices>(
        heap_, mainQueue, control, noticeOwner(), paths_, downloadedFiles_,
        SyncNoticeTasks::Listeners{this, &notificationListener, &errorListener, &ownershipListener},
        ioManager_, noticeDownloads());
    transfers_ = std::make_unique<SyncTransfers>(paths_, dropbox_, ioManager_, *notices_, pendingUploads_,
                                                 deletionDetection_, this, downloadSpoolFolder, trace_,
                                                 transfersOwner());
    completions_ = std::make_unique<SyncTransferCompletions>(paths_, ioManager_, *notices_, pendingUploads_,
                                                             downloadedFiles_, deletionsFinished_,
                                                             *transfers_, trace_, completionsOwner());
    requests_ = std::make_unique<SyncInfoRequests>(paths_, knownProjects_, *notices_, ioManager_,
                                                   config_.databaseFileId, requestsOwner());
    errors_ = std::make_unique<SyncErrorHandling>(
        SyncErrorHandling::SharedState{paths_, config_.syncFileName, dropbox_, this, started_, trace_,
                                       dropboxEvents_, openSyncFiles_, deletionDetection_, pendingUploads_,
                                       *notices_, jobs_},
        errorsOwner());
    projectFolders_ = std::make_unique<SyncProjectFolders>(
        SyncProjectFolders::SharedState{paths_, config_.syncFileName, config_.newProjectsPerListing, dropbox_,
                                        this, started_, trace_, knownProjects_, cloudFoldersToObserve_,
                                        openSyncFiles_, deletionDetection_, *notices_, jobs_},
        projectFoldersOwner());
    resumption_ = std::make_unique<SyncResumption>(paths_, *notices_, ioManager_, config_.databaseFileId,
                                                   resumptionOwner());
    probes_ = std::make_unique<ReturnedFolderProbes>(paths_, dropbox_, this, config_.syncFileName, trace_,
                                                     probesOwner());
    intake_ = std::make_unique<SyncListingIntake>(
        SyncListingIntake::Parts{paths_, openSyncFiles_, deletionDetection_, cloudFoldersToObserve_,
                                 *notices_, *probes_, trace_},
        dropbox_, this, config_.syncFileName, config_.databaseFileId, intakeOwner());
    worker_ = sys::createThread("DropboxSyncManager", &DropboxSyncManager::workerEntry, this);
}

DropboxSyncManager::~DropboxSyncManager() {
    // Stopped first: while it runs, events and the deletion detection keep queueing jobs, and the drain below
    // would never see the buffers empty.
    if (started_.load()) {
        stopSync();
    }
    jobs_.waitUntilEmpty();
    running_.store(false);
    jobs_.wake();
    sys::destroyThread(worker_);
    worker_ = nullptr;
    resumption_.reset();
    projectFolders_.reset();
    errors_.reset();
    requests_.reset();
    completions_.reset();
    transfers_.reset();
    intake_.reset();
    probes_.reset();
    notices_.reset();
}

// Folder registry.

void DropboxSyncManager::registerProjectFolder(const std::string& folder, const sys::uuid_t& project) {
    knownProjects_.add(paths_.isShared(folder), DropboxSyncPaths::folderNameOf(folder), project);
}

void DropboxSyncManager::unregisterProjectFolder(const std::string& folder) {
    knownProjects_.remove(paths_.isShared(folder), DropboxSyncPaths::folderNameOf(folder));
}

void DropboxSyncManager::clearProjectFolders() {
    knownProjects_.clear();
}

// Start and stop.

void DropboxSyncManager::startSync() {
    if (dropbox_ == nullptr || started_.load()) {
        return;
    }
    dropbox_->addListener(&DropboxSyncManager::handleDropboxEvent, this);
    firstListingPending_.store(true);
    started_.store(true);
    DropboxPathJob job;
    job.path = paths_.remoteProjectDataFolder();
    job.userPtr = this;
    dropbox_->addCreateFolderJob(job);
    const bool monitoring = dropbox_->startFolderMonitor(kSyncManagerMonitorIntervalMs, this);
    KV_CHECK_MSG(monitoring, "success");
}

void DropboxSyncManager::stopSync() {
    if (dropbox_ == nullptr) {
        return;
    }
    started_.store(false);
    notices_->noteStoppedByOwner();
    dropbox_->removeListener(&DropboxSyncManager::handleDropboxEvent, this);
    dropbox_->stopFolderMonitor(this);
    dropbox_->cancelAllJobs(this);
    jobs_.waitUntilEmpty();
    notices_->discard();
    downloadedFiles_.clear();
    pendingUploads_.clear();
    cloudFoldersToObserve_.clear();
}

void DropboxSyncManager::stopProjectFolderSync(const std::string& folder) {
    const bool shared = paths_.isShared(folder);
    const std::string remote = paths_.dropboxPathOf(DropboxSyncPaths::folderOf(folder), !shared, true);
    // Forgotten first: an upload a flush hands over after this is taken back by the flush itself, and one
    // handed over before it by the removal below.
    pendingUploads_.forgetProject(paths_.projectOfFolder(folder), remote);
    if (dropbox_ != nullptr && !remote.empty()) {
        dropbox_->removeSyncJob(remote.c_str(), this);
    }
    cloudFoldersToObserve_.removeNamed(DropboxSyncPaths::folderNameOf(folder));
}

bool DropboxSyncManager::mountSharedFolder(const std::string& dropboxFolder) {
    DropboxMetadata folder;
    if (dropbox_ == nullptr || !dropbox_->findMountableFolder(dropboxFolder.c_str(), this, folder)) {
        return false;
    }
    DropboxMountJob job;
    job.name = folder.displayName;
    setSyncText(job.sharedFolderId, sizeof(job.sharedFolderId) - 1, folder.sharedFolderId);
    job.userPtr = this;
    dropbox_->addMountJob(job);
    return true;
}

bool DropboxSyncManager::takeRequestedProjectSyncInfo(const sys::uuid_t& project,
                                                      RequestedProjectSyncInfo& out) {
    return requests_->takeProjectSyncInfo(project, out);
}

bool DropboxSyncManager::takeRequestedFileSyncInfos(const sys::uuid_t& project, RequestedFileSyncInfos& out) {
    return requests_->takeFileSyncInfos(project, out);
}

bool DropboxSyncManager::takeRequestedProjectFileStates(const sys::uuid_t& project,
                                                        RequestedProjectFileStates& out) {
    return requests_->takeProjectFileStates(project, out);
}

void DropboxSyncManager::deleteProjectSyncData(const std::string& folder) {
    const std::string base = DropboxSyncPaths::folderOf(folder);
    {
        const OpenSyncFiles::Lock lock = openSyncFiles_.lockForLookUp();
        deleteProjectSyncFiles(ioManager_, base);
    }
    ioManager_->deleteDirectory(paths_.tempFolderOf(base).c_str());
}

bool DropboxSyncManager::isProjectGoneFromDropbox(const std::string& folder) {
    const std::string base = DropboxSyncPaths::folderOf(folder);
    const OpenSyncFiles::Lock lock = openSyncFiles_.lockForLookUp();
    if (DropboxSyncFile* open = openSyncFiles_.find(base)) {
        return SyncProjectFolders::isRemovedFromDropbox(*open);
    }
    // Read as it lies on disk: opening it for a pass would back it up and report a missing or damaged file.
    DropboxSyncFile records(ioManager_, base + config_.syncFileName);
    return records.loadFromFile() == SFS_Ok && SyncProjectFolders::isRemovedFromDropbox(records);
}

bool DropboxSyncManager::isDatabaseOnlyLocal(const std::string& folder) {
    const std::string base = DropboxSyncPaths::folderOf(folder);
    sys::uuid_t database{};
    sys::parseUUID(&database, config_.databaseFileId.c_str());
    const std::string local =
        base + paths_.cloudFileNameText({database, paths_.projectOfFolder(base), SFT_Database, 0});
    const auto lacksCopy = [&](DropboxSyncFile& records) {
        if (records.getFileRevision(database, SFT_Database) != nullptr) {
            return false;
        }
        struct stat entry {};
        return ::stat(local.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
    };
    const OpenSyncFiles::Lock lock = openSyncFiles_.lockForLookUp();
    if (DropboxSyncFile* open = openSyncFiles_.find(base)) {
        return lacksCopy(*open);
    }
    DropboxSyncFile records(ioManager_, base + config_.syncFileName);
    return records.loadFromFile() == SFS_Ok && lacksCopy(records);
}

void DropboxSyncManager::setAccessToken(const char* token) {
    if (dropbox_ != nullptr) {
        dropbox_->setAccessToken(token);
    }
}

bool DropboxSyncManager::setSyncCursor(const char* cursor, const char* folderName) {
    return dropbox_ != nullptr && dropbox_->setSyncCursor(cursor, folderName);
}

void DropboxSyncManager::enableTrace() {
    trace_.enable();
    if (dropbox_ != nullptr) {
        dropbox_->enableTrace();
    }
}

void DropboxSyncManager::shareProjectFolder(const SyncShareRequest& request) {
    if (dropbox_ == nullptr || request.memberEmail.size() > 63) {
        return;
    }
    DropboxShareJob job;
    job.path = request.folder;
    job.members.push_back(request.memberEmail);
    job.userPtr = this;
    dropbox_->addShareJob(job);
}

// Slots 17 and 18 take the open-sync-files lock, so they never work on a file while a flush has it open.
bool DropboxSyncManager::getFileSyncInfoById(const std::string& folder, const sys::uuid_t& item,
                                             SyncFileStateRecord& out) {
    const OpenSyncFiles::Lock lock = openSyncFiles_.lockForLookUp();
    DropboxSyncFile* file = openSyncFiles_.open(DropboxSyncPaths::folderOf(folder), false);
    if (file == nullptr) {
        return false;
    }
    const std::int32_t type = item == file->getProjectUuid() ? SFT_Project : SFT_DeviceData;
    const FileSyncInfo* info = file->findFileSyncInfo(item, type, 0);
    if (info != nullptr) {
        setSyncText(out.contentHash, info->contentHash);
        setSyncText(out.pendingContentHash, info->pendingContentHash);
        setSyncText(out.revision, info->revision);
        setSyncText(out.pendingRevision, info->pendingRevision);
        out.state = info->state;
    }
    openSyncFiles_.closeAll();
    return info != nullptr;
}

bool DropboxSyncManager::getFileSyncInfoByPath(const std::string& folder, const std::string& path,
                                               SyncFileStateRecord& out) {
    const SyncFileName name = paths_.cloudFileNameOfPath(path, false);
    if (name.fileType == SFT_NotSupported) {
        return false;
    }
    const OpenSyncFiles::Lock lock = openSyncFiles_.lockForLookUp();
    DropboxSyncFile* file = openSyncFiles_.open(DropboxSyncPaths::folderOf(folder), false);
    if (file == nullptr) {
        return false;
    }
    const FileSyncInfo* info = file->findFileSyncInfo(name.item, name.fileType, name.index);
    if (info != nullptr) {
        setSyncText(out.contentHash, info->contentHash);
        setSyncText(out.pendingContentHash, info->pendingContentHash);
        setSyncText(out.revision, info->revision);
        setSyncText(out.pendingRevision, info->pendingRevision);
        out.state = info->state;
    }
    openSyncFiles_.closeAll();
    return info != nullptr;
}

// Worker.

void DropboxSyncManager::queueSyncJob(const SyncJob& job) {
    jobs_.queue(job);
}

void DropboxSyncManager::workerEntry(void* self) {
    static_cast<DropboxSyncManager*>(self)->workerLoop();
}

void DropboxSyncManager::workerLoop() {
    deletionDetection_.takeOwnership();
    uploadsAwaitingSpace_.takeOwnership();
    pendingUploads_.takeOwnership();
    downloadedFiles_.takeOwnership();
    deletionsFinished_.takeOwnership();
    notices_->takeOwnership();
    openSyncFiles_.takeOwnership();
    jobs_.takeOwnership();
    dropboxEvents_.takeOwnership();
    requests_->takeOwnership();
    errors_->takeOwnership();
    projectFolders_->takeOwnership();
    resumption_->takeOwnership();
    transfers_->takeOwnership();
    completions_->takeOwnership();
    probes_->takeOwnership();
    intake_->takeOwnership();
    while (running_.load()) {
        if (!flushJobs()) {
            if (uploadsAwaitingSpace_.empty()) {
                jobs_.waitForJobs(sys::kInfinite);
            } else {
                const std::chrono::milliseconds left =
                    uploadsAwaitingSpace_.timeUntilRetry(UploadsAwaitingSpace::Clock::now());
                jobs_.waitForJobs(static_cast<std::uint32_t>(left.count()));
            }
            retryUploadsAwaitingSpace();
            continue;
        }
        jobs_.pause(config_.flushPauseMs);
    }
}

// The account was full: once the wait is over the refused files are handed to the sync again, which sends
// those still waiting (another refusal starts another wait).
void DropboxSyncManager::retryUploadsAwaitingSpace() {
    for (const std::string& path : uploadsAwaitingSpace_.takeDue(UploadsAwaitingSpace::Clock::now())) {
        queueSyncJob({path, SJK_UploadFile});
    }
}

void DropboxSyncManager::noteUploadAwaitingSpace(const std::string& dropboxPath) {
    std::string folder;
    if (!paths_.localFolderOfDropboxFile(dropboxPath, folder)) {
        return;
    }
    uploadsAwaitingSpace_.note(folder + dropboxPath.substr(dropboxPath.rfind('/') + 1),
                               UploadsAwaitingSpace::Clock::now());
}

// Dropbox events, on the Dropbox manager's threads: only filed into the buffers.

void DropboxSyncManager::handleDropboxEvent(void* context, const DropboxEvent* event) {
    auto* self = static_cast<DropboxSyncManager*>(context);
    if (event == nullptr || event->userPtr != self) {
        return;
    }
    self->onDropboxEvent(*event);
}

void DropboxSyncManager::onDropboxEvent(const DropboxEvent& event) {
    switch (event.kind) {
    case EDE_StateChanged:
        handleDropboxStateChange(event.state);
        break;
    case EDE_FolderCreated: {
        const auto* folder = static_cast<const DropboxMetadata*>(event.payload);
        if (folder != nullptr && !folder->displayName.empty() &&
            paths_.remoteProjectDataFolder().find(folder->displayName, 1) != std::string::npos) {
            startCloudSync();
        }
        break;
    }
    case EDE_FolderUnshared: {
        const auto* job = static_cast<const DropboxUnshareJob*>(event.payload);
        if (job != nullptr && job->deleteAfterUnshare != 0) {
            transfers_->deleteRemotePath(job->path);
        }
        break;
    }
    case EDE_FileDownloaded:
        fileDownloadFinished(event);
        break;
    case EDE_FileUploaded: {
        const auto* metadata = static_cast<const DropboxMetadata*>(event.payload);
        if (metadata == nullptr) {
            break;
        }
        dropboxEvents_.fileUpload(*metadata);
        queueSyncJob({metadata->path, SJK_UploadFinished});
        break;
    }
    case EDE_Error: {
        const auto* error = static_cast<const DropboxErrorDesc*>(event.payload);
        if (error == nullptr) {
            break;
        }
        dropboxEvents_.fileError(*error);
        queueSyncJob({error->path, SJK_DropboxError});
        break;
    }
    default:
        break;
    }
}

void DropboxSyncManager::fileDownloadFinished(const DropboxEvent& event) {
    const auto* metadata = static_cast<const DropboxMetadata*>(event.payload);
    if (metadata == nullptr) {
        return;
    }
    FinishedDownload download;
    download.metadata = *metadata;
    paths_.localFolderOfDropboxFile(metadata->path, download.localFolder);
    if (event.data != nullptr) {
        download.data.swap(*event.data);
    }
    if (event.spool != nullptr) {
        download.spool = std::move(*event.spool);
    }
    // The bytes count against the downloads' memory until the worker took them.
    if (event.share != nullptr) {
        download.share = std::move(*event.share);
    }
    if (event.job != nullptr) {
        download.listedRev = event.job->listedRev;
        download.listedContentHash = event.job->listedContentHash;
    }
    dropboxEvents_.fileDownload(std::move(download));
    queueSyncJob({metadata->path, SJK_DownloadFinished});
}

void DropboxSyncManager::handleDropboxStateChange(std::int32_t state) {
    switch (state) {
    case EDS_ChangedDataAvailable:
        queueSyncJob({std::string(), SJK_SyncRemoteChanges});
        break;
    case EDS_SharedFolderDetected:
    case EDS_SharedFolderAccessTypeChanged: {
        std::vector<DropboxMetadata> folders;
        dropbox_->acquireSharedFolders(this, state, folders);
        if (firstListingPending_.exchange(false)) {
            projectFolders_->reconcileProjectFolders(folders, 1, true);
        } else {
            for (const DropboxMetadata& folder : folders) {
                // Only folders named as a project folder are mirrored.
                if (folder.accessType != DAT_Editor ||
                    !isSyncProjectFolderName(paths_.layout(), folder.displayName)) {
                    continue;
                }
                const bool known = !cloudFoldersToObserve_.addShared(folder);
                std::string local;
                if (!known && paths_.localFolderOfDropboxFolder("/" + folder.displayName, local)) {
                    queueSyncJob({local, SJK_ObserveCloudFolder});
                }
            }
        }
        dropbox_->releaseSharedFolders(this, state);
        break;
    }
    case EDS_MountableFolderDetected:
    case EDS_MountableFolderAccessTypeChanged: {
        // Folders shared with the user are mounted only when the user accepts one (mountSharedFolder),
        // never on their own.
        std::vector<DropboxMetadata> folders;
        dropbox_->acquireMountableFolders(this, state, folders);
        dropbox_->releaseMountableFolders(this, state);
        break;
    }
    default:
        break;
    }
}

// The flush.

bool DropboxSyncManager::flushJobs() {
    const SyncJobBuffers::Flush flush(jobs_);
    if (flush.jobs().empty()) {
        return false;
    }
    const OpenSyncFiles::Lock lock = openSyncFiles_.lockForFlush();
    trace_.print("--- Flush start (%d items) --- \n", static_cast<int>(flush.jobs().size()));
    pendingUploads_.beginFlush();
    detectDeletionsThisFlush_ = false;
    for (const SyncJob& job : flush.jobs()) {
        runJob(job);
    }
    if (detectDeletionsThisFlush_) {
        projectFolders_->detectRemoteDeletions();
    }
    openSyncFiles_.closeAll();
    trace_.print("--- Flush end --- \n");
    return true;
}

void DropboxSyncManager::runJob(const SyncJob& job) {
    switch (job.kind) {
    case SJK_RequestProjectSyncInfo:
    case SJK_VerifyProjectSyncInfo:
    case SJK_RequestFileSyncInfos:
    case SJK_RequestProjectFileStates:
    case SJK_RemoveProjectFolder:
    case SJK_MarkProjectRemoved:
        runFolderJob(job);
        break;
    case SJK_UploadFile:
    case SJK_StartFileDeletion:
    case SJK_FinishFileDeletion:
    case SJK_FileImported:
    case SJK_MarkFileSynced:
    case SJK_MarkFileConflicted:
        runFileJob(job);
        break;
    case SJK_SyncRemoteChanges:
        takeChangedData();
        break;
    case SJK_DownloadFinished:
        downloadFinishedJob(job.localPath);
        break;
    case SJK_UploadFinished:
        uploadFinishedJob(job.localPath);
        break;
    case SJK_ObserveCloudFolder:
        if (started_.load()) {
            projectFolders_->observeProjectFolder(job.localPath, false);
        }
        break;
    case SJK_ResumeProjectFolder:
        if (started_.load()) {
            resumeProjectFolderJob(job.localPath);
        }
        break;
    case SJK_DropboxError:
        errors_->dropboxErrorJob(job.localPath);
        break;
    case SJK_DetectRemoteDeletions:
        detectDeletionsThisFlush_ = true;
        break;
    default:
        KV_CHECK_MSG(false, "false");
        break;
    }
}

void DropboxSyncManager::runFolderJob(const SyncJob& job) {
    KV_CHECK_MSG(DropboxSyncPaths::isFolderPath(job.localPath), "io::path_is_directory(syncJob.localPath)");
    const std::string folder = DropboxSyncPaths::folderOf(job.localPath);
    DropboxSyncFile* file = openSyncFiles_.findOrOpen(folder, false);
    if (file == nullptr) {
        return;
    }
    switch (job.kind) {
    case SJK_RequestProjectSyncInfo:
    case SJK_VerifyProjectSyncInfo:
        requests_->answerProjectSyncInfo(folder, job.kind == SJK_VerifyProjectSyncInfo, *file);
        break;
    case SJK_RequestFileSyncInfos:
        requests_->answerFileSyncInfos(folder, *file);
        break;
    case SJK_RequestProjectFileStates:
        requests_->answerProjectFileStates(folder, *file);
        break;
    default:
        removeProjectJob(job.kind == SJK_MarkProjectRemoved, folder, *file);
        break;
    }
}

void DropboxSyncManager::removeProjectJob(bool markRemoved, const std::string& folder,
                                          DropboxSyncFile& file) {
    if (markRemoved) {
        file.setCloudRemovalStarted(true);
        file.saveToFile();
    }
    // A project already gone from Dropbox has nothing left to remove there: the user's decision is answered
    // at once.
    if (!projectFolders_->reportRemovedProject(folder, file)) {
        errors_->removeProjectFromDropbox(folder, file);
    }
}

void DropboxSyncManager::runFileJob(const SyncJob& job) {
    KV_CHECK_MSG(!DropboxSyncPaths::isFolderPath(job.localPath), "io::path_is_file(syncJob.localPath)");
    const std::string folder = DropboxSyncPaths::folderOf(job.localPath);
    DropboxSyncFile* file = openSyncFiles_.findOrOpen(folder, job.kind == SJK_UploadFile);
    if (file == nullptr) {
        return;
    }
    switch (job.kind) {
    case SJK_UploadFile:
        transfers_->scheduleUpload(folder, job.localPath, *file);
        break;
    case SJK_StartFileDeletion:
        errors_->startFileDeletion(folder, job.localPath, *file);
        break;
    case SJK_FinishFileDeletion:
        finishFileDeletion(job.localPath, *file);
        break;
    case SJK_FileImported:
        completions_->onFileImported(job.localPath, *file);
        break;
    case SJK_MarkFileSynced:
        markFileSynced(job.localPath, *file);
        break;
    default:
        markFileConflicted(job.localPath, *file);
        break;
    }
}

void DropboxSyncManager::downloadFinishedJob(const std::string& dropboxPath) {
    FinishedDownload download;
    const bool found = dropboxEvents_.takeDownload(dropboxPath, download);
    KV_CHECK_MSG(found, "iter != finishedDownloads_.end()");
    DropboxSyncFile* file =
        download.localFolder.empty() ? nullptr : openSyncFiles_.findOrOpen(download.localFolder, false);
    completions_->onDownloadCompleted(download, file);
}

void DropboxSyncManager::uploadFinishedJob(const std::string& dropboxPath) {
    DropboxMetadata metadata;
    const bool found = dropboxEvents_.takeUpload(dropboxPath, metadata);
    KV_CHECK_MSG(found, "iter != finishedUploads_.end()");
    std::string local;
    DropboxSyncFile* file = paths_.localFolderOfDropboxFile(metadata.path, local)
                                ? openSyncFiles_.findOrOpen(local, false)
                                : nullptr;
    completions_->onUploadCompleted(metadata, file);
}

// Every page waiting is taken, not one per notice: a page of a listing that a stop cancelled stays in the
// Dropbox manager with no notice of its own (or its notice came while no listener was there), and taking one
// page per notice would leave each later page behind until another notice came, the last one for ever.
// Such a page is skipped (its job is gone) and the pages behind it are taken now.
void DropboxSyncManager::takeChangedData() {
    for (;;) {
        DropboxChangedData* batch = dropbox_->acquireChangedData(this);
        if (batch != nullptr) {
            intake_->processChangedData(*batch);
        }
        dropbox_->releaseChangedData(this, batch);
        if (batch == nullptr) {
            return;
        }
    }
}

void DropboxSyncManager::resumeProjectFolderJob(const std::string& folder) {
    const bool shared = paths_.isShared(folder);
    DropboxSyncFile* file = openSyncFiles_.findOrOpen(folder, true);
    if (file == nullptr) {
        return;
    }
    ProjectFolderRegistry::Entry known;
    // A folder the connector no longer knows (unregistered meanwhile) is left alone.
    if (!knownProjects_.find(shared, DropboxSyncPaths::folderNameOf(folder), known)) {
        return;
    }
    file->setProjectUuid(known.project);
    if (!transfers_->ensureDownloadFolders(folder)) {
        notices_->notifySyncFileWriteError(folder + config_.syncFileName);
    } else if (!file->getCursor().empty() || file->getFileRevision(known.project, SFT_Project) != nullptr ||
               SyncProjectFolders::isRemovedFromDropbox(*file)) {
        // Synchronised before but not listed in Dropbox now: only a fresh listing tells whether the folder
        // is still there. A project file that Dropbox confirmed says so as well when the program ended
        // before the folder's own listing was taken (no cursor yet), and so does a removal reported
        // earlier: such a project uploads nothing until its folder is listed again or the user decides.
        projectFolders_->observeProjectFolder(folder, true);
    } else {
        resumption_->resumeProjectFolder(folder, *file, true);
    }
}

// Single-file jobs.

void DropboxSyncManager::markFileSynced(const std::string& path, DropboxSyncFile& file) {
    const SyncFileName name = paths_.cloudFileNameOfPath(path, false);
    FileSyncInfo* info = name.fileType == SFT_NotSupported
                             ? nullptr
                             : file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        notices_->notifyUIThreadAboutError(DropboxSyncPaths::folderOf(path),
                                           "Invalid sync entry when marking file as synced");
        return;
    }
    // The local copy is kept over Dropbox's: it goes up on the revision of the copy it replaces. Without
    // one (nothing came down) the revision last agreed on stays.
    if (!info->pendingRevision.empty()) {
        setSyncText(info->revision, info->pendingRevision);
    }
    setSyncText(info->pendingRevision, "");
    setSyncText(info->pendingContentHash, "");
    info->state = FSS_Synced;
    SyncNotification notice = SyncNoticeTasks::fileNoticeOf(name);
    notice.owner = file.isOwner() ? 1 : 0;
    notices_->postFileSynced(notice);
}

void DropboxSyncManager::markFileConflicted(const std::string& path, DropboxSyncFile& file) {
    const SyncFileName name = paths_.cloudFileNameOfPath(path, false);
    FileSyncInfo* info = name.fileType == SFT_NotSupported
                             ? nullptr
                             : file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr || !sys::isValidUUID(file.getProjectUuid())) {
        notices_->notifyUIThreadAboutError(DropboxSyncPaths::folderOf(path),
                                           "Invalid sync entry when marking file as conflicted");
        return;
    }
    info->state = FSS_Conflict;
    notices_->postError(SyncNoticeTasks::fileErrorOf(name, 15, 1, file.isOwner() ? 1 : 0),
                        "DropboxSyncManager::notifyUIThreadAboutError");
}

void DropboxSyncManager::finishFileDeletion(const std::string& path, DropboxSyncFile& file) {
    const SyncFileName name = paths_.cloudFileNameOfPath(path, false);
    if (name.fileType == SFT_NotSupported) {
        return;
    }
    const FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info != nullptr && info->state != FSS_Deleted) {
        notices_->notifyUIThreadAboutError(DropboxSyncPaths::folderOf(path),
                                           "Invalid file sync state on file deletion");
        return;
    }
    if (info != nullptr) {
        file.removeFileSyncInfo(name.item, name.fileType, name.index);
        deletionsFinished_.note(name);
    }
    SyncNotification notice = SyncNoticeTasks::fileNoticeOf(name);
    notice.kind = SNK_FileDeleted;
    notices_->fillCounts(notice, file);
    notices_->notifyUIThread(notice);
}

bool DropboxSyncManager::isFileGroupSynced(const SyncFileName& name, DropboxSyncFile& file) {
    if (name.fileType == SFT_CalibrationProject || name.fileType == SFT_Snapshot) {
        const FileSyncInfo* data = file.findFileSyncInfo(name.item, SFT_DeviceData, 0);
        if (data == nullptr || data->state != FSS_Synced) {
            return false;
        }
    }
    if (name.fileType == SFT_DeviceData || name.fileType == SFT_CalibrationProject ||
        name.fileType == SFT_Snapshot) {
        return file.countDeviceFilesNotSynced(name.item) == 0;
    }
    return true;
}

// Results for the main thread.

SyncNotices::Owner DropboxSyncManager::noticeOwner() {
    SyncNotices::Owner owner;
    owner.stopFolderSync = [](void* self, const std::string& folder) {
        static_cast<DropboxSyncManager*>(self)->stopProjectFolderSync(folder);
    };
    owner.context = this;
    return owner;
}

SyncInfoRequests::Owner DropboxSyncManager::requestsOwner() {
    SyncInfoRequests::Owner owner;
    owner.scheduleUpload = [](void* self, const std::string& folder, const std::string& path,
                              DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->transfers_->scheduleUpload(folder, path, file);
    };
    owner.computeContentHash = [](void* self, const std::string& path, char* hash, std::int32_t size) {
        DropboxManager* dropbox = static_cast<DropboxSyncManager*>(self)->dropbox_;
        return dropbox != nullptr && dropbox->computeContentHash(path.c_str(), hash, size);
    };
    owner.context = this;
    return owner;
}

SyncErrorHandling::Owner DropboxSyncManager::errorsOwner() {
    SyncErrorHandling::Owner owner;
    owner.startCloudSync = [](void* self) { static_cast<DropboxSyncManager*>(self)->startCloudSync(); };
    owner.noteUploadAwaitingSpace = [](void* self, const std::string& dropboxPath) {
        static_cast<DropboxSyncManager*>(self)->noteUploadAwaitingSpace(dropboxPath);
    };
    owner.isRemainsOfOwnDeletion = [](void* self, const std::string& dropboxFolder,
                                      const std::string& local) {
        return static_cast<DropboxSyncManager*>(self)->probes_->isRemainsOfOwnDeletion(dropboxFolder, local);
    };
    owner.onProjectRemovedFromDropbox = [](void* self, const std::string& folder, DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->projectFolders_->onProjectRemovedFromDropbox(folder, file);
    };
    owner.scheduleDownload = [](void* self, const std::string& folder, const std::string& fileName,
                                DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->transfers_->scheduleDownload(folder, fileName, file);
    };
    owner.deleteRemotePath = [](void* self, const std::string& path) {
        static_cast<DropboxSyncManager*>(self)->transfers_->deleteRemotePath(path);
    };
    owner.noteOwnDeletion = [](void* self, const std::string& folder, const DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->probes_->noteOwnDeletion(folder, file);
    };
    owner.stopProjectFolderSync = [](void* self, const std::string& folder) {
        static_cast<DropboxSyncManager*>(self)->stopProjectFolderSync(folder);
    };
    owner.finishFileDeletion = [](void* self, const std::string& path, DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->finishFileDeletion(path, file);
    };
    owner.context = this;
    return owner;
}

SyncProjectFolders::Owner DropboxSyncManager::projectFoldersOwner() {
    SyncProjectFolders::Owner owner;
    owner.probeReturnedFolder = [](void* self, const DropboxMetadata& entry, const std::string& local) {
        return static_cast<DropboxSyncManager*>(self)->probes_->probeReturnedFolder(entry, local);
    };
    owner.ensureDownloadFolders = [](void* self, const std::string& folder) {
        return static_cast<DropboxSyncManager*>(self)->transfers_->ensureDownloadFolders(folder);
    };
    owner.addFolderSyncJob = [](void* self, const std::string& name, const char* id, std::int32_t kind,
                                const std::string& cursor) {
        static_cast<DropboxSyncManager*>(self)->transfers_->addFolderSyncJob(name, id, kind, cursor);
    };
    owner.context = this;
    return owner;
}

SyncResumption::Owner DropboxSyncManager::resumptionOwner() {
    SyncResumption::Owner owner;
    owner.removeProjectFromDropbox = [](void* self, const std::string& folder, DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->errors_->removeProjectFromDropbox(folder, file);
    };
    owner.ensureLocalFile = [](void* self, const std::string& folder, const SyncFileName& name,
                               DropboxSyncFile& file, FileSyncInfo* info) {
        return static_cast<DropboxSyncManager*>(self)->transfers_->ensureLocalFile(folder, name, file, info);
    };
    owner.scheduleUpload = [](void* self, const std::string& folder, const std::string& path,
                              DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->transfers_->scheduleUpload(folder, path, file);
    };
    owner.scheduleDownload = [](void* self, const std::string& folder, const std::string& fileName,
                                DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->transfers_->scheduleDownload(folder, fileName, file);
    };
    owner.startFileDeletion = [](void* self, const std::string& folder, const std::string& path,
                                 DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->errors_->startFileDeletion(folder, path, file);
    };
    owner.context = this;
    return owner;
}

SyncListingIntake::Owner DropboxSyncManager::intakeOwner() {
    SyncListingIntake::Owner owner;
    owner.reconcileProjectFolders = [](void* self, std::vector<DropboxMetadata> entries, std::int32_t kind,
                                       bool lastPage) {
        static_cast<DropboxSyncManager*>(self)->projectFolders_->reconcileProjectFolders(std::move(entries),
                                                                                         kind, lastPage);
    };
    owner.admitNewProjectOfListing = [](void* self, const std::string& folder) {
        return static_cast<DropboxSyncManager*>(self)->projectFolders_->admitNewProjectOfListing(folder);
    };
    owner.endProjectFoldersListing = [](void* self) {
        static_cast<DropboxSyncManager*>(self)->projectFolders_->endProjectFoldersListing();
    };
    owner.updateFolderOwnership = [](void* self, const DropboxMetadata& entry, const std::string& folder,
                                     DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->projectFolders_->updateFolderOwnership(entry, folder, file);
    };
    owner.observeFolderDeletedUnobserved = [](void* self, const std::string& folder) {
        static_cast<DropboxSyncManager*>(self)->errors_->observeFolderDeletedUnobserved(folder);
    };
    owner.resumeProjectFolder = [](void* self, const std::string& folder, DropboxSyncFile& file,
                                   bool allowNewUploads) {
        static_cast<DropboxSyncManager*>(self)->resumption_->resumeProjectFolder(folder, file,
                                                                                 allowNewUploads);
    };
    owner.beginDeletionDetection = [](void* self, const DropboxErrorDesc& error,
                                      const std::string& localFolder, DropboxSyncFile* file) {
        static_cast<DropboxSyncManager*>(self)->errors_->beginDeletionDetection(error, localFolder, file);
    };
    owner.scheduleUpload = [](void* self, const std::string& folder, const std::string& path,
                              DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->transfers_->scheduleUpload(folder, path, file);
    };
    owner.scheduleDownload = [](void* self, const std::string& folder, const std::string& fileName,
                                DropboxSyncFile& file, const DropboxMetadata* listed) {
        static_cast<DropboxSyncManager*>(self)->transfers_->scheduleDownload(folder, fileName, file, listed);
    };
    owner.localFileDiffers = [](void* self, const SyncFileName& name, const std::string& folder,
                                const char* recordedHash) {
        return static_cast<DropboxSyncManager*>(self)->transfers_->localFileDiffers(name, folder,
                                                                                    recordedHash);
    };
    owner.isListedOwnCopy = [](void* self, FileSyncInfo& info, const SyncFileName& name,
                               const std::string& folder, const DropboxMetadata& entry) {
        return static_cast<DropboxSyncManager*>(self)->completions_->isListedOwnCopy(info, name, folder,
                                                                                     entry);
    };
    owner.registerProjectFolder = [](void* self, const std::string& folder, const sys::uuid_t& project) {
        static_cast<DropboxSyncManager*>(self)->registerProjectFolder(folder, project);
    };
    owner.queueSyncJob = [](void* self, const SyncJob& job) {
        static_cast<DropboxSyncManager*>(self)->queueSyncJob(job);
    };
    owner.finishFileDeletion = [](void* self, const std::string& path, DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->finishFileDeletion(path, file);
    };
    owner.context = this;
    return owner;
}

SyncTransfers::Owner DropboxSyncManager::transfersOwner() {
    SyncTransfers::Owner owner;
    owner.isStarted = [](void* self) { return static_cast<DropboxSyncManager*>(self)->isSyncStarted(); };
    owner.isRemovedFromDropbox = [](void*, DropboxSyncFile& file) {
        return SyncProjectFolders::isRemovedFromDropbox(file);
    };
    owner.startFileDeletion = [](void* self, const std::string& folder, const std::string& path,
                                 DropboxSyncFile& file) {
        static_cast<DropboxSyncManager*>(self)->errors_->startFileDeletion(folder, path, file);
    };
    owner.context = this;
    return owner;
}

SyncTransferCompletions::Owner DropboxSyncManager::completionsOwner() {
    SyncTransferCompletions::Owner owner;
    owner.isFileGroupSynced = [](void* self, const SyncFileName& name, DropboxSyncFile& file) {
        return static_cast<DropboxSyncManager*>(self)->isFileGroupSynced(name, file);
    };
    owner.context = this;
    return owner;
}

ReturnedFolderProbes::Owner DropboxSyncManager::probesOwner() {
    ReturnedFolderProbes::Owner owner;
    owner.takeListedProjectFolder = [](void* self, const DropboxMetadata& entry) {
        static_cast<DropboxSyncManager*>(self)->intake_->takeListedProjectFolder(entry);
    };
    owner.deleteRemotePath = [](void* self, std::string path) {
        static_cast<DropboxSyncManager*>(self)->transfers_->deleteRemotePath(std::move(path));
    };
    owner.addFolderSyncJob = [](void* self, const std::string& name, const char* id, std::int32_t kind,
                                const std::string& cursor) {
        static_cast<DropboxSyncManager*>(self)->transfers_->addFolderSyncJob(name, id, kind, cursor);
    };
    owner.context = this;
    return owner;
}

SyncNoticeTasks::Downloads DropboxSyncManager::noticeDownloads() {
    SyncNoticeTasks::Downloads downloads;
    downloads.store = [](void* self, std::uint64_t token, const SyncFileName& name, bool shared) {
        return static_cast<DropboxSyncManager*>(self)->completions_->storeDownloadedFile(token, name, shared);
    };
    downloads.context = this;
    return downloads;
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

void DropboxSyncManager::startCloudSync() {
    DropboxSyncJob job;
    job.folder.path = paths_.remoteProjectDataFolder();
    job.folder.displayName = paths_.remoteProjectDataFolder().substr(1);
    job.recursive = 0;
    job.includeDeleted = 0;
    job.firstListing = 1;
    job.userPtr = this;
    dropbox_->addSyncJob(job);
    trace_.print("Start cloud syncing: %s\n", paths_.remoteProjectDataFolder().c_str());
}
