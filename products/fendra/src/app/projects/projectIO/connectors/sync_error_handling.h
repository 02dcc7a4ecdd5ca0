#pragma once

#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "sys/thread_checker.h"

#include <atomic>
#include <string>

// What the Dropbox sync does with the errors the Dropbox manager reports: a missing project folder starts
// (or, counted long enough, confirms) its deletion detection, a missing camera file is taken as deleted in
// Dropbox, a conflicted upload brings Dropbox's version down beside the local one, an error that blocks
// uploads drops those waiting, and every error not settled here is reported to the main thread. The
// deletions this client starts in Dropbox (of a file, of a whole project) go out from here too.
//
// Made on the main thread; every call is the sync worker's, inside a flush (the worker takes the object,
// takeOwnership, before its first flush). Each entry point asserts its thread.
class SyncErrorHandling {
public:
    // What the error handling asks of the sync that owns it, on the worker.
    struct Owner {
        // The project data folder exists already: its listing starts.
        void (*startCloudSync)(void* context) = nullptr;
        // The full account refused the upload of the Dropbox file: it is tried again later.
        void (*noteUploadAwaitingSpace)(void* context, const std::string& dropboxPath) = nullptr;
        // The missing Dropbox folder is nobody's loss here: a probe of a returned folder was listing it (the
        // probe ends), or it is named after a project deleted here lately and has no records here; true then.
        bool (*isRemainsOfOwnDeletion)(void* context, const std::string& dropboxFolder,
                                       const std::string& local) = nullptr;
        // The project folder is confirmed gone from Dropbox.
        void (*onProjectRemovedFromDropbox)(void* context, const std::string& folder,
                                            DropboxSyncFile& file) = nullptr;
        // The Dropbox version of the folder's file comes down.
        void (*scheduleDownload)(void* context, const std::string& folder, const std::string& fileName,
                                 DropboxSyncFile& file) = nullptr;
        void (*deleteRemotePath)(void* context, const std::string& path) = nullptr;
        // The installer's deletion of the folder's project is recorded before it goes to Dropbox.
        void (*noteOwnDeletion)(void* context, const std::string& folder,
                                const DropboxSyncFile& file) = nullptr;
        void (*stopProjectFolderSync)(void* context, const std::string& folder) = nullptr;
        // The local file's deletion is finished and reported.
        void (*finishFileDeletion)(void* context, const std::string& path, DropboxSyncFile& file) = nullptr;
        void* context = nullptr;
    };

    // The sync's state the error handling works on, which outlives it. `client` is the sync's identity
    // towards the Dropbox manager (its jobs' user pointer).
    struct SharedState {
        const DropboxSyncPaths& paths;
        const std::string& syncFileName;
        DropboxManager* dropbox;
        void* client;
        const std::atomic<bool>& started;
        const SyncTrace& trace;
        DropboxEventInbox& dropboxEvents;
        OpenSyncFiles& openSyncFiles;
        FolderDeletionDetection& deletionDetection;
        PendingUploads& pendingUploads;
        SyncNotices& notices;
        SyncJobBuffers& jobs;
    };

    SyncErrorHandling(const SharedState& state, const Owner& owner);
    SyncErrorHandling(const SyncErrorHandling&) = delete;
    SyncErrorHandling& operator=(const SyncErrorHandling&) = delete;

    // Worker, before its first flush.
    void takeOwnership() { worker_.takeOwnership(); }

    // Worker. Takes the error filed for `path` and handles it.
    void dropboxErrorJob(const std::string& path);
    // Worker. The project folder is suspected gone: its synchronisation stops and the detection counts
    // passes.
    void beginDeletionDetection(const DropboxErrorDesc& error, const std::string& localFolder,
                                DropboxSyncFile* file);
    // Worker. A project folder listed deleted in the project data folder before its own listing saw it.
    void observeFolderDeletedUnobserved(const std::string& folder);
    // Worker. The local file (or the whole project, for its project file or database) is deleted in Dropbox.
    void startFileDeletion(const std::string& folder, const std::string& path, DropboxSyncFile& file);
    void removeProjectFromDropbox(const std::string& folder, DropboxSyncFile& file);

private:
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
    void handleErrorBookkeeping(const DropboxErrorDesc& error);

    const DropboxSyncPaths& paths_;
    const std::string syncFileName_;
    DropboxManager* dropbox_;
    void* client_;
    const std::atomic<bool>& started_;
    const SyncTrace& trace_;
    DropboxEventInbox& dropboxEvents_;
    OpenSyncFiles& openSyncFiles_;
    FolderDeletionDetection& deletionDetection_;
    PendingUploads& pendingUploads_;
    SyncNotices* notices_;
    SyncJobBuffers& jobs_;
    const Owner owner_;
    sys::ThreadChecker worker_;
};
