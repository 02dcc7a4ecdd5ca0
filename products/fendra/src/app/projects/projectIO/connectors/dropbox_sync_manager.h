#pragma once

#include "cloud/dropbox_download_spool.h"
#include "cloud/dropbox_types.h"
#include "projects/projectIO/connectors/cloud_folders_to_observe.h"
#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_event_inbox.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/finished_file_deletions.h"
#include "projects/projectIO/connectors/folder_deletion_detection.h"
#include "projects/projectIO/connectors/open_sync_files.h"
#include "projects/projectIO/connectors/pending_uploads.h"
#include "projects/projectIO/connectors/project_folder_registry.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/returned_folder_probes.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_info_requests.h"
#include "projects/projectIO/connectors/sync_job_buffers.h"
#include "projects/projectIO/connectors/sync_listing_intake.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/uploads_awaiting_space.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>

namespace sys {
struct Thread;
}

// The Dropbox side of the project synchronisation. One worker thread takes the queued sync jobs in batches
// (SyncJobBuffers) and carries them out (a flush); the Dropbox manager's results come in through its event
// listener, are filed for the worker (DropboxEventInbox) and become jobs; results for the cloud store travel
// back to the main thread through SyncNotices, which copies each into a record, posts it through the result
// queue and, when the queue lost results, has the sync stopped and says so; SyncNoticeTasks hands the records
// to the listeners there and writes the downloads into place through the manager (storeDownloadedFile). The
// counts of a project that a listing's notices carry are SyncNotices' too. The answers to the screens'
// requests are SyncInfoRequests': the worker has it answer, and they wait there until the main thread takes
// them.
//
// The listings' pages are taken in by SyncListingIntake, which keeps the progress of the listings that go
// on over further pages (FolderListingProgress); the folders of projects deleted here that come back
// are probed by ReturnedFolderProbes, which keeps those projects (ProjectsDeletedHere).
//
// The mapping between local folders and Dropbox paths (DropboxSyncPaths) is fixed in the constructor and
// read from every thread. The project sync files open for a pass (OpenSyncFiles) keep a lock of their own,
// which the worker holds for a whole flush and the main thread's look-ups at a project's records for theirs.
//
// What the worker keeps from one flush to the next lives in classes of its own, handed to the worker when it
// starts: the progress of folder listings over several pages (FolderListingProgress), the folders suspected
// gone from Dropbox (FolderDeletionDetection), the files whose deletion this run finished
// (FinishedFileDeletions) and the uploads a full account refused (UploadsAwaitingSpace). The uploads on their
// way and the snapshots waiting for their camera's data (PendingUploads) are the worker's too, but the main
// thread's stops forget them, so that class keeps a lock of its own, as do the registry of the project
// folders the sync knows (ProjectFolderRegistry), which the connector fills and every thread reads, and the
// downloaded content on its way to the main thread (DownloadedFiles), which the worker puts, the main
// thread's tasks take and its stops free, and the Dropbox folders announced for observation
// (CloudFoldersToObserve), which the worker and the event thread add, the worker looks up and the stops
// forget.
//
// Locks, outermost first; a thread holding a later one never takes an earlier one:
//  1. the flush lock of jobs_ (the worker for a whole flush, held by its SyncJobBuffers::Flush; the drain)
//  2. OpenSyncFiles' lock (the worker for a whole flush, lockForFlush; the main thread's sync file look-ups,
//     lockForLookUp)
//  3. each buffer mutex (PendingUploads', ProjectFolderRegistry's, DownloadedFiles', DropboxEventInbox's,
//     CloudFoldersToObserve's and each of SyncInfoRequests' mailboxes among them), held only to look up,
//     copy, insert or remove an entry, never two together
//  4. the result queue's budget mutex
//  5. the incoming lock of jobs_, taken by queueSyncJob from any thread under any of the above
class DropboxSyncManager final : public ProjectSyncManager {
public:
    DropboxSyncManager(utils::IHeap* heap, DropboxManager* dropbox, sys::TaskQueueManaged* mainQueue,
                       io::IOManager* ioManager, const SyncConfiguration& configuration);
    ~DropboxSyncManager() override;
    DropboxSyncManager(const DropboxSyncManager&) = delete;
    DropboxSyncManager& operator=(const DropboxSyncManager&) = delete;

    void registerProjectFolder(const std::string& folder, const sys::uuid_t& project) override;
    void unregisterProjectFolder(const std::string& folder) override;
    void clearProjectFolders() override;
    void startSync() override;
    void stopSync() override;
    bool isSyncStarted() const override { return started_.load(); }
    void stopProjectFolderSync(const std::string& folder) override;
    bool mountSharedFolder(const std::string& dropboxFolder) override;
    void queueSyncJob(const SyncJob& job) override;
    bool takeRequestedProjectSyncInfo(const sys::uuid_t& project, RequestedProjectSyncInfo& out) override;
    bool takeRequestedFileSyncInfos(const sys::uuid_t& project, RequestedFileSyncInfos& out) override;
    bool takeRequestedProjectFileStates(const sys::uuid_t& project, RequestedProjectFileStates& out) override;
    void deleteProjectSyncData(const std::string& folder) override;
    bool isProjectGoneFromDropbox(const std::string& folder) override;
    bool isDatabaseOnlyLocal(const std::string& folder) override;
    void setAccessToken(const char* token) override;
    bool setSyncCursor(const char* cursor, const char* folderName) override;
    void enableTrace() override;
    bool getFileSyncInfoById(const std::string& folder, const sys::uuid_t& item,
                             SyncFileStateRecord& out) override;
    bool getFileSyncInfoByPath(const std::string& folder, const std::string& file,
                               SyncFileStateRecord& out) override;
    void shareProjectFolder(const SyncShareRequest& request) override;

private:
    using FinishedDownload = DropboxEventInbox::FinishedDownload;
    // Worker and job buffers.
    static void workerEntry(void* self);
    void workerLoop();
    void retryUploadsAwaitingSpace();
    void noteUploadAwaitingSpace(const std::string& dropboxPath);
    // Runs the jobs queued so far; false when there were none.
    bool flushJobs();
    void runJob(const SyncJob& job);
    // A job about a whole project folder: the screens' requests and the project's removal.
    void runFolderJob(const SyncJob& job);
    void removeProjectJob(bool markRemoved, const std::string& folder, DropboxSyncFile& file);
    // A job about one file of a project folder.
    void runFileJob(const SyncJob& job);
    void downloadFinishedJob(const std::string& dropboxPath);
    void uploadFinishedJob(const std::string& dropboxPath);
    // Takes every listing page the Dropbox manager holds for this sync.
    void takeChangedData();

    // Dropbox events (any thread).
    static void handleDropboxEvent(void* context, const DropboxEvent* event);
    void onDropboxEvent(const DropboxEvent& event);
    // Files the finished download for the worker.
    void fileDownloadFinished(const DropboxEvent& event);
    void handleDropboxStateChange(std::int32_t state);

    // The answers to the screens' requests, and what they ask of the sync (SyncInfoRequests::Owner).
    SyncInfoRequests::Owner requestsOwner();
    // What the listings' pages and the probes of the returned folders ask of the sync.
    SyncListingIntake::Owner intakeOwner();
    ReturnedFolderProbes::Owner probesOwner();
    // Single-file jobs.
    void markFileSynced(const std::string& path, DropboxSyncFile& file);
    void markFileConflicted(const std::string& path, DropboxSyncFile& file);
    void finishFileDeletion(const std::string& path, DropboxSyncFile& file);
    void resumeProjectFolderJob(const std::string& folder);
    void dropboxErrorJob(const std::string& path);
    bool isFileGroupSynced(const SyncFileName& name, DropboxSyncFile& file);
    void handleErrorBookkeeping(const DropboxErrorDesc& error);

    // Transfers.
    void scheduleUpload(const std::string& folder, const std::string& file, DropboxSyncFile& syncFile);
    // The record becomes (or stays) a pending upload; false when the file is not to go up.
    bool markUploadPending(const SyncFileName& name, FileSyncInfo& info, DropboxSyncFile& syncFile,
                           bool& becamePending);
    bool isUploadHeldBack(const std::string& folder, DropboxSyncFile& syncFile);
    bool holdSnapshotForCameraData(const SyncFileName& name, DropboxSyncFile& syncFile);
    void noteChangedDuringUpload(const std::string& dropboxPath, const std::string& local,
                                 const FileSyncInfo& info);
    void sendUpload(const DropboxUploadJob& job, const SyncFileName& name, FileSyncInfo& info,
                    bool becamePending, DropboxSyncFile& syncFile);
    // `listed`: the file's entry in the listing that asked for it (null: none at hand).
    void scheduleDownload(const std::string& folder, const std::string& fileName, DropboxSyncFile& syncFile,
                          const DropboxMetadata* listed = nullptr);
    bool ensureLocalFile(const std::string& folder, const SyncFileName& name, DropboxSyncFile& syncFile,
                         FileSyncInfo* info);
    void deleteRemotePath(std::string path);
    void addFolderSyncJob(const std::string& name, const char* id, std::int32_t kind,
                          const std::string& cursor);
    bool localFileDiffers(const SyncFileName& name, const std::string& folder, const char* recordedHash);

    // File synchronisation.
    // What goes wrong with the open sync files, reported on the thread that holds their lock.
    OpenSyncFiles::Reports syncFileReports();
    static void syncFileOpeningFailed(void* self, const std::string& folder, SyncFileOpenOutcome outcome);
    static void syncFileClosingFailed(void* self, const std::string& path);
    void onDownloadCompleted(FinishedDownload& download, DropboxSyncFile* file);
    // The download brought the revision the records hold already.
    void takeDownloadOfHeldVersion(const SyncFileName& name, FileSyncInfo& info, DropboxSyncFile& file);
    // The conflicting version is this client's own after all; true when it was taken as such.
    bool settlesConflictAsOwn(const FinishedDownload& download, const SyncFileName& name, FileSyncInfo& info,
                              DropboxSyncFile& file, const std::string& inDownloads);
    bool refetchesOverSyncedVersion(const FinishedDownload& download, const SyncFileName& name,
                                    FileSyncInfo& info, DropboxSyncFile& file);
    // The download is recorded pending and its bytes go to the main thread, which takes them in.
    void deliverDownload(FinishedDownload& download, const SyncFileName& name, FileSyncInfo& info,
                         DropboxSyncFile& file, const std::string& inDownloads);
    // True when the bytes hash to the content the answer gave and, when the answer is the revision the
    // listing gave, to the listed content too.
    static bool downloadHoldsAnnouncedContent(const FinishedDownload& download);
    void onFileImported(const std::string& path, DropboxSyncFile& file);
    bool takeInPendingDownload(const SyncFileName& name, const std::string& folder, FileSyncInfo& info);
    void onUploadCompleted(const DropboxMetadata& metadata, DropboxSyncFile* file);
    void uploadWaitingSnapshots(const SyncFileName& name, const std::string& folder, DropboxSyncFile& file);
    bool isOwnUpload(const FileSyncInfo& info, const SyncFileName& name, const std::string& folder,
                     const DropboxMetadata& remote);
    bool isListedOwnCopy(FileSyncInfo& info, const SyncFileName& name, const std::string& folder,
                         const DropboxMetadata& entry);
    void adoptOwnUpload(const SyncFileName& name, const DropboxMetadata& remote, DropboxSyncFile& file);
    void handleDropboxError(const DropboxErrorDesc& error, const std::string& localPath,
                            DropboxSyncFile* file);
    // A path Dropbox does not have (or no longer mounts); true when the error is reported.
    bool handleMissingPath(const DropboxErrorDesc& error, const std::string& localPath,
                           DropboxSyncFile* file);
    void handleMissingProjectFolder(const DropboxErrorDesc& error, const std::string& localPath,
                                    DropboxSyncFile* file);
    void handleConflictedUpload(const DropboxErrorDesc& error, const std::string& localPath,
                                DropboxSyncFile& file);
    void reportDropboxError(const DropboxErrorDesc& error, const std::string& localPath);
    void onRemoteFileMissing(const std::string& dropboxFile, DropboxSyncFile& file);
    void observeFolderDeletedUnobserved(const std::string& folder);
    void beginDeletionDetection(const DropboxErrorDesc& error, const std::string& localFolder,
                                DropboxSyncFile* file);
    void startFileDeletion(const std::string& folder, const std::string& path, DropboxSyncFile& file);
    void removeProjectFromDropbox(const std::string& folder, DropboxSyncFile& file);
    bool ensureDownloadFolders(const std::string& folder);

    // Projects.
    void startCloudSync();
    void reconcileProjectFolders(std::vector<DropboxMetadata> entries, std::int32_t kind, bool lastPage);
    bool admitNewProjectOfListing(std::int32_t& admitted, const std::string& folder);
    // Starts the folder's listing; `fresh` lists it from its start even when its records hold a cursor.
    void observeProjectFolder(const std::string& folder, bool fresh);
    void updateFolderOwnership(const DropboxMetadata& entry, const std::string& folder,
                               DropboxSyncFile& file);
    void detectRemoteDeletions();
    void onProjectRemovedFromDropbox(const std::string& folder, DropboxSyncFile& file);
    // The project's removal from Dropbox by someone else was reported and its user has not decided yet
    // (its project file is recorded deleted, and this client did not start the removal): nothing of it is
    // uploaded, since an upload would create its folder there again.
    static bool isRemovedFromDropbox(DropboxSyncFile& file);
    // The project file is recorded deleted: the removal is reported (again) and true returned.
    bool reportRemovedProject(const std::string& folder, DropboxSyncFile& file);
    void postProjectRemoved(const sys::uuid_t& project, DropboxSyncFile& file);
    void resumeProjectFolder(const std::string& folder, DropboxSyncFile& file, bool allowNewUploads);
    // The files a resumption goes through, project file first. Cameras whose data file was never
    // synchronised here and that keep no other file go into `newCameras`: their records are dropped.
    std::vector<SyncFileName> resumptionWalkOf(const std::string& folder, DropboxSyncFile& file,
                                               bool allowNewUploads, std::vector<sys::uuid_t>& newCameras);
    // Resumes each file of the walk; the first failure ends it and is returned, with its file type.
    std::int32_t resumeFiles(const std::string& folder, const std::vector<SyncFileName>& walk,
                             DropboxSyncFile& file, bool allowNewUploads, std::int32_t& stoppedAt);
    void uploadFilesNewToRecords(const std::string& folder, DropboxSyncFile& file);
    // The file had a version agreed with Dropbox here (a revision, not one merely listed for download) and
    // its local copy is gone: the only kind of file this client deletes in Dropbox on its own.
    bool wasHeldInSyncAndLostHere(const std::string& folder, const SyncFileName& name,
                                  const FileSyncInfo& info) const;
    std::int32_t resumeFile(const std::string& folder, const SyncFileName& name, DropboxSyncFile& file,
                            bool allowNewUploads);

    // Results for the main thread.
    // What the notices ask of the sync (SyncNotices::Owner) and its download tasks
    // (SyncNoticeTasks::Downloads).
    SyncNotices::Owner noticeOwner();
    SyncNoticeTasks::Downloads noticeDownloads();
    void trace(const char* format, ...) const;
    // Writes a finished download to its local copy; false when it has no local path or the write fails.
    bool storeDownloadedFile(std::uint64_t token, const SyncFileName& name, bool shared);
    static bool writeFileAtomically(io::IOManager* io, const std::string& path,
                                    const std::vector<std::uint8_t>& bytes);
    // The finished spool file moved into place through the IO manager; false, and the file left to its
    // spool, when that failed.
    static bool moveSpoolIntoPlace(io::IOManager* io, const std::string& path, DropboxDownloadSpool& spool);

    utils::IHeap* heap_;
    DropboxManager* dropbox_;
    io::IOManager* ioManager_;
    // The paths of the mirror and of Dropbox. Any thread.
    const DropboxSyncPaths paths_;
    // The settings besides the paths (those are paths_'), as configured. Any thread.
    struct Settings {
        explicit Settings(const SyncConfiguration& configuration);
        std::string databaseFileId;
        std::string syncFileName;
        std::uint32_t flushPauseMs = 0;
        std::uint32_t fullDropboxRetryMs = 0;
        std::int32_t newProjectsPerListing = 0;
    };
    const Settings config_;
    std::atomic<bool> firstListingPending_{true};
    std::atomic<bool> started_{false};

    // The queued jobs and the worker's waits. Any thread queues; the worker flushes.
    SyncJobBuffers jobs_;
    // The results' way to the main thread, and their tasks there. Made in the constructor.
    std::unique_ptr<SyncNotices> notices_;
    sys::Thread* worker_ = nullptr;
    std::atomic<bool> running_{true};

    // The Dropbox manager's results for the worker. Its event threads file, the worker takes.
    DropboxEventInbox dropboxEvents_;
    // The folders announced for observation. Any thread adds and forgets a project's, the worker looks up,
    // the main thread's stop forgets them all.
    CloudFoldersToObserve cloudFoldersToObserve_;
    // The project sync files open for a pass. The worker for a whole flush, the main thread's look-ups.
    OpenSyncFiles openSyncFiles_{ioManager_, syncFileReports()};
    // Project folders suspected gone from Dropbox. Worker thread only, inside a flush.
    FolderDeletionDetection deletionDetection_;
    // The project folders the sync knows. Any thread.
    ProjectFolderRegistry knownProjects_;
    // The answers to the screens' requests. The worker answers, the main thread takes. Made in the
    // constructor, after notices_.
    std::unique_ptr<SyncInfoRequests> requests_;
    // Uploads on their way and snapshots waiting for their camera's data. The worker's, besides the main
    // thread's stops.
    PendingUploads pendingUploads_;
    // Downloaded content on its way to the main thread. The worker puts, the main thread's tasks take, its
    // stops free the rest.
    DownloadedFiles downloadedFiles_;
    // Where bodies too large to be held arrive, beside the mirror so that a rename moves them in place;
    // what a killed run left there is removed at the start. Set in the constructor.
    std::string downloadSpoolFolder_;
    // What comes back of the projects the installer deleted here, and the pages of the listings. Worker
    // thread only, inside a flush. Made in the constructor, after notices_.
    std::unique_ptr<ReturnedFolderProbes> probes_;
    std::unique_ptr<SyncListingIntake> intake_;
    // Local files whose uploads the full account refused. Worker thread only.
    UploadsAwaitingSpace uploadsAwaitingSpace_{std::chrono::milliseconds(config_.fullDropboxRetryMs)};
    // The files whose deletion this run finished. Worker thread only.
    FinishedFileDeletions deletionsFinished_;
    // Local projects the current listing of the project folders created so far. Worker thread only.
    std::int32_t projectsOfListing_ = 0;
    // Local projects the first listing of the shared folders created, which the Dropbox manager's event
    // thread takes in (one page). That thread only.
    std::int32_t sharedProjectsOfListing_ = 0;
    // Passes of the remote deletion detection that one flush asked for.
    bool detectDeletionsThisFlush_ = false;
    std::atomic<bool> trace_{false};
};
