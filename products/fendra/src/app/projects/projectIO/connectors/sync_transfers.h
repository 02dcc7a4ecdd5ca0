#pragma once

#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>

// The Dropbox sync's transfers as they are scheduled: a local file's upload (against the version it last
// agreed with Dropbox on, held back while its folder may be leaving Dropbox and, for a snapshot, until its
// camera's data file has a revision), a Dropbox file's download into the folder's downloads, the deletion
// of a Dropbox path and the listing of a folder. The records of each file say what is on its way
// (PendingUploads keeps the uploads sent).
//
// Made on the main thread and handed to the sync worker (takeOwnership) before its first use. The worker
// schedules (every call but two asserts it); deleteRemotePath is called from the Dropbox manager's event
// thread as well and ensureDownloadFolders from the main thread's download tasks, and both only read
// what is fixed in the constructor.
class SyncTransfers {
public:
    // What the transfers ask of the sync that owns them.
    struct Owner {
        // The sync runs (started and not stopped since). Any thread.
        bool (*isStarted)(void* context) = nullptr;
        // The project's removal from Dropbox by someone else was reported and its user has not decided yet.
        // Worker.
        bool (*isRemovedFromDropbox)(void* context, DropboxSyncFile& file) = nullptr;
        // The file, recorded deleted here, is deleted in Dropbox (its project for the project file or the
        // database). Worker.
        void (*startFileDeletion)(void* context, const std::string& folder, const std::string& path,
                                  DropboxSyncFile& file) = nullptr;
        void* context = nullptr;
    };

    // `paths`, `notices`, `pendingUploads`, `deletionDetection` and `tracing` outlive this object. The
    // jobs handed to `dropbox` carry `jobUser`, whose events come back to the sync; large download bodies
    // arrive in `downloadSpoolFolder`.
    SyncTransfers(const DropboxSyncPaths& paths, DropboxManager* dropbox, io::IOManager* ioManager,
                  SyncNotices& notices, PendingUploads& pendingUploads,
                  const FolderDeletionDetection& deletionDetection, void* jobUser,
                  const std::string& downloadSpoolFolder, const SyncTrace& trace, const Owner& owner);
    SyncTransfers(const SyncTransfers&) = delete;
    SyncTransfers& operator=(const SyncTransfers&) = delete;

    // Worker, before its first use.
    void takeOwnership() { worker_.takeOwnership(); }

    // Worker. The local file `file` of `folder` goes up to Dropbox, unless it is not one of the folder's
    // sync files or its record (in `syncFile`) keeps it here.
    void scheduleUpload(const std::string& folder, const std::string& file, DropboxSyncFile& syncFile);
    // Worker. `listed`: the file's entry in the listing that asked for it (null: none at hand).
    void scheduleDownload(const std::string& folder, const std::string& fileName, DropboxSyncFile& syncFile,
                          const DropboxMetadata* listed = nullptr);
    // Worker. A missing local copy of a recorded file is fetched again, or its deletion carried on; false
    // when the copy is there.
    bool ensureLocalFile(const std::string& folder, const SyncFileName& name, DropboxSyncFile& syncFile,
                         FileSyncInfo* info);
    // Any thread. Nothing is deleted while the sync is stopped.
    void deleteRemotePath(std::string path);
    // Worker. The listing of a project folder (`kind` 1: a shared one, 2: one of the project data folder;
    // else the project data folder itself) from `cursor`.
    void addFolderSyncJob(const std::string& name, const char* id, std::int32_t kind,
                          const std::string& cursor);
    // Any thread. The folder's temporary and downloads folders; false when one could not be created.
    bool ensureDownloadFolders(const std::string& folder);
    // Worker. The local copy's content hash is not `recordedHash` (or could not be computed).
    bool localFileDiffers(const SyncFileName& name, const std::string& folder, const char* recordedHash);

private:
    // The record becomes (or stays) a pending upload; false when the file is not to go up.
    bool markUploadPending(const SyncFileName& name, FileSyncInfo& info, DropboxSyncFile& syncFile,
                           bool& becamePending);
    bool isUploadHeldBack(const std::string& folder, DropboxSyncFile& syncFile);
    bool holdSnapshotForCameraData(const SyncFileName& name, DropboxSyncFile& syncFile);
    void noteChangedDuringUpload(const std::string& dropboxPath, const std::string& local,
                                 const FileSyncInfo& info);
    void sendUpload(const DropboxUploadJob& job, const SyncFileName& name, FileSyncInfo& info,
                    bool becamePending, DropboxSyncFile& syncFile);

    const DropboxSyncPaths& paths_;
    DropboxManager* dropbox_;
    io::IOManager* ioManager_;
    SyncNotices& notices_;
    PendingUploads& pendingUploads_;
    const FolderDeletionDetection& deletionDetection_;
    void* const jobUser_;
    const std::string downloadSpoolFolder_;
    const SyncTrace& trace_;
    const Owner owner_;
    sys::ThreadChecker worker_;
};
