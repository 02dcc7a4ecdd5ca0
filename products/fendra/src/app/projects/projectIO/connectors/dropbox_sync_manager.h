#pragma once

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
#include "projects/projectIO/connectors/sync_error_handling.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_info_requests.h"
#include "projects/projectIO/connectors/sync_job_buffers.h"
#include "projects/projectIO/connectors/sync_listing_intake.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_project_folders.h"
#include "projects/projectIO/connectors/sync_resumption.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "projects/projectIO/connectors/sync_transfer_completions.h"
#include "projects/projectIO/connectors/sync_transfers.h"
#include "projects/projectIO/connectors/uploads_awaiting_space.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace sys {
struct Thread;
}

// The Dropbox side of the project synchronisation. One worker thread takes the queued sync jobs in batches
// (SyncJobBuffers) and carries them out (a flush); the Dropbox manager's results come in through its event
// listener, are filed for the worker (DropboxEventInbox) and become jobs. The manager itself keeps the
// worker, the event listener, the jobs about a whole folder or one file, and the parts below, each made in
// the constructor with the state it works on and an Owner of callbacks through which it calls the others
// (wired here); the worker takes each part (takeOwnership) before its first flush:
//  - SyncTransfers schedules the transfers: uploads, downloads, deletions of Dropbox paths and the listings
//    of folders; SyncTransferCompletions takes the finished ones into the records, and on the main thread
//    writes the downloads into place (storeDownloadedFile, for SyncNoticeTasks).
//  - SyncListingIntake takes in the listings' pages (the project folders', and each project folder's,
//    compared with its records), keeping the progress of those that go on over further pages
//    (FolderListingProgress); ReturnedFolderProbes probes the folders of projects deleted here that come
//    back (ProjectsDeletedHere is its own).
//  - SyncProjectFolders matches the listed project folders with the known ones (counting the new projects
//    a listing creates), starts their listings, follows their sharing and counts the deletion detection's
//    passes; SyncResumption resumes a folder's unfinished work; SyncErrorHandling handles the Dropbox
//    manager's errors and starts the deletions this client makes in Dropbox.
//  - SyncInfoRequests answers the screens' requests on the worker; the answers wait there until the main
//    thread takes them.
// Results for the cloud store travel back to the main thread through SyncNotices, which copies each into a
// record, posts it through the result queue and, when the queue lost results, has the sync stopped and says
// so; SyncNoticeTasks hands the records to the listeners there. The counts of a project that a listing's
// notices carry are SyncNotices' too. Every part prints to the one SyncTrace, enabled from any thread.
//
// The mapping between local folders and Dropbox paths (DropboxSyncPaths) is fixed in the constructor and
// read from every thread. The project sync files open for a pass (OpenSyncFiles) keep a lock of their own,
// which the worker holds for a whole flush and the main thread's look-ups at a project's records for theirs.
//
// What the worker keeps from one flush to the next lives in classes of its own, handed to the worker when it
// starts: the folders suspected gone from Dropbox (FolderDeletionDetection), the files whose deletion this
// run finished (FinishedFileDeletions) and the uploads a full account refused (UploadsAwaitingSpace), besides
// what the parts above keep. The uploads on their way and the snapshots waiting for their camera's data
// (PendingUploads) are the worker's too, but the main thread's stops forget them, so that class keeps a lock
// of its own, as do the registry of the project folders the sync knows (ProjectFolderRegistry), which the
// connector fills and every thread reads, and the downloaded content on its way to the main thread
// (DownloadedFiles), which the worker puts, the main thread's tasks take and its stops free, and the Dropbox
// folders announced for observation (CloudFoldersToObserve), which the worker and the event thread add, the
// worker looks up and the stops forget. The parts keep no lock of their own.
//
// Locks, outermost first; a thread holding a later one never takes an earlier one:
//  1. the flush lock of jobs_ (the worker for a whole flush, held by its SyncJobBuffers::Flush; the main
//     thread's drain, waitUntilEmpty)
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
    // The parts the worker hands its work to, made in the constructor after notices_, and what each asks of
    // the sync: the error handling, the project folders and their resumption, the listings' pages and the
    // probes of the returned folders, the transfers as they are scheduled and as they finish.
    SyncErrorHandling::Owner errorsOwner();
    SyncProjectFolders::Owner projectFoldersOwner();
    SyncResumption::Owner resumptionOwner();
    SyncListingIntake::Owner intakeOwner();
    ReturnedFolderProbes::Owner probesOwner();
    SyncTransfers::Owner transfersOwner();
    SyncTransferCompletions::Owner completionsOwner();
    // Single-file jobs.
    void markFileSynced(const std::string& path, DropboxSyncFile& file);
    void markFileConflicted(const std::string& path, DropboxSyncFile& file);
    void finishFileDeletion(const std::string& path, DropboxSyncFile& file);
    void resumeProjectFolderJob(const std::string& folder);
    bool isFileGroupSynced(const SyncFileName& name, DropboxSyncFile& file);

    // File synchronisation.
    // What goes wrong with the open sync files, reported on the thread that holds their lock.
    OpenSyncFiles::Reports syncFileReports();
    static void syncFileOpeningFailed(void* self, const std::string& folder, SyncFileOpenOutcome outcome);
    static void syncFileClosingFailed(void* self, const std::string& path);

    // Projects.
    void startCloudSync();

    // Results for the main thread.
    // What the notices ask of the sync (SyncNotices::Owner) and its download tasks
    // (SyncNoticeTasks::Downloads).
    SyncNotices::Owner noticeOwner();
    SyncNoticeTasks::Downloads noticeDownloads();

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
    // The transfers as they are scheduled and as they finish (above).
    std::unique_ptr<SyncTransfers> transfers_;
    std::unique_ptr<SyncTransferCompletions> completions_;
    // Uploads on their way and snapshots waiting for their camera's data. The worker's, besides the main
    // thread's stops.
    PendingUploads pendingUploads_;
    // Downloaded content on its way to the main thread. The worker puts, the main thread's tasks take, its
    // stops free the rest.
    DownloadedFiles downloadedFiles_;
    // The parts the worker hands its work to (above). Worker thread only, besides the stores of the main
    // thread's download tasks (completions_).
    std::unique_ptr<SyncErrorHandling> errors_;
    std::unique_ptr<SyncProjectFolders> projectFolders_;
    std::unique_ptr<SyncResumption> resumption_;
    std::unique_ptr<ReturnedFolderProbes> probes_;
    std::unique_ptr<SyncListingIntake> intake_;
    // Local files whose uploads the full account refused. Worker thread only.
    UploadsAwaitingSpace uploadsAwaitingSpace_{std::chrono::milliseconds(config_.fullDropboxRetryMs)};
    // The files whose deletion this run finished. Worker thread only.
    FinishedFileDeletions deletionsFinished_;
    // Passes of the remote deletion detection that one flush asked for.
    bool detectDeletionsThisFlush_ = false;
    // The trace the parts print to, once enabled. Any thread.
    SyncTrace trace_;
};
