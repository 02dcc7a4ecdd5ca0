#pragma once

#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_notice_tasks.h"
#include "projects/projectIO/connectors/sync_result_queue.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>

// The Dropbox sync's results on their way to the main thread: notices, error notices, ownership changes,
// files marked synced and finished downloads, each copied into a record and posted through the result queue
// to the task of SyncNoticeTasks that handles it there. When the queue lost results, its recovery stops the
// sync and posts the notice that tells the owner so (SNK_ResultsLost).
//
// Made on the main thread, which also stops it (discard, noteStoppedByOwner). The notices about the sync
// file and the error notices are posted from any thread; the notices with a project's counts, the
// ownership changes, the files marked synced and the downloads come from the sync worker, which is handed
// the object (takeOwnership) before its first use, and those calls assert that thread.
class SyncNotices {
public:
    // What the notices ask of the sync that owns them, from the thread of the call that needs it.
    struct Owner {
        // The project folder's sync file cannot be trusted: the folder stops synchronising.
        void (*stopFolderSync)(void* context, const std::string& folder) = nullptr;
        void* context = nullptr;
    };

    // `mainQueue` runs the result queue's drain; `control` is the sync's own start and stop, which the
    // queue's recovery uses; `paths` names the projects and files of local paths and outlives this object;
    // `downloaded` holds the downloads' content until their tasks take it; `listeners`, `io` and
    // `downloads` are the tasks' (SyncNoticeTasks).
    SyncNotices(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue, const SyncResultQueue::Control& control,
                const Owner& owner, const DropboxSyncPaths& paths, DownloadedFiles& downloaded,
                const SyncNoticeTasks::Listeners& listeners, io::IOManager* io,
                const SyncNoticeTasks::Downloads& downloads);
    SyncNotices(const SyncNotices&) = delete;
    SyncNotices& operator=(const SyncNotices&) = delete;

    // Worker, before its first call.
    void takeOwnership() { worker_.takeOwnership(); }

    // Main thread: the sync stops or pauses (noteStoppedByOwner first, discard once its jobs are done).
    void noteStoppedByOwner() { results_.noteStoppedByOwner(); }
    void discard() { results_.discard(); }

    // Worker. The notice's owner and, unless the queue's budget is used up (the notice would be dropped), the
    // project's counts.
    void fillCounts(SyncNotification& notice, DropboxSyncFile& file);
    // Worker. While a listing's downloads are scheduled the records' states do not change: the counts of
    // `file` are taken once and serve every notice about it until releaseCounts.
    void holdCounts(DropboxSyncFile& file);
    void releaseCounts() { countsFile_ = nullptr; }

    // Any thread.
    void notifyUIThread(const SyncNotification& notice);
    void postError(const SyncErrorNotification& error, const char* taskName);
    // Error notices about the project that holds a local folder or file; the first three stop the folder's
    // synchronisation, since its sync file cannot be trusted.
    void notifyUIThreadAboutError(const std::string& path, const char* message);
    void notifySyncFileMissing(const std::string& folder);
    void notifySyncFileOutdated(const std::string& folder);
    void notifySyncFileWriteError(const std::string& file);
    void notifyDropboxError(SyncErrorNotification& error, const std::string& localPath);

    // Worker.
    // A notice of `kind` about one file, with the project's counts.
    void notifyFileNotice(std::int32_t kind, const SyncFileName& name, DropboxSyncFile& file);
    void postOwnership(const SyncOwnershipNotification& record);
    // The file is synced: the main thread removes its copy in the downloads folder.
    void postFileSynced(const SyncNotification& notice);
    // The content waits in DownloadedFiles for the task that writes it into place; when the task cannot
    // be posted the content is freed here.
    void postDownloadedFile(const SyncNotification& notice, DownloadedFiles::Content&& content,
                            const char* taskName, bool conflicted);

private:
    SyncErrorNotification projectErrorOf(const std::string& path, std::int32_t code) const;
    SyncResultQueue::Control recoveryControl();
    // The queue lost results: the sync stops (which discards the rest), and the notice that follows tells
    // the owner to read its projects' state again. Being the only result left, it also starts the
    // synchronisation again once it has run, whether or not anything else comes from the worker.
    void stopForLostResults();

    SyncResultQueue::Control control_;
    Owner owner_;
    const DropboxSyncPaths& paths_;
    DownloadedFiles& downloaded_;
    // Counts of one project's records while a listing's downloads are scheduled. Worker only.
    const DropboxSyncFile* countsFile_ = nullptr;
    SyncStatistics counts_;
    // Before the queue: its destruction drops the tasks that name this object.
    SyncNoticeTasks tasks_;
    SyncResultQueue results_;
    sys::ThreadChecker worker_;
};
