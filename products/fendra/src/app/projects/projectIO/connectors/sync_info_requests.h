#pragma once

#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/requested_info_mailbox.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>
#include <vector>

// The Dropbox sync's answers to the screens' requests about a project folder: the project's summary (a
// verification also marks the files edited here since the last agreement pending and uploads the camera
// files its records do not know), the states of its cameras and those of its project file and database.
// Each answer is read from the folder's open sync file, waits in a mailbox of its kind
// (RequestedInfoMailbox) until the main thread takes it, and is announced by a notice (SyncNotices).
//
// Made on the main thread, which takes the answers (take*); the sync worker, which is handed the object
// (takeOwnership) before its first answer, makes them (answer*). Each call asserts its thread.
class SyncInfoRequests {
public:
    // What the answers ask of the sync that owns them, on the worker.
    struct Owner {
        // The local file goes up to Dropbox, as a job of the sync's own would send it.
        void (*scheduleUpload)(void* context, const std::string& folder, const std::string& path,
                               DropboxSyncFile& file) = nullptr;
        // The Dropbox content hash of the local file; false when it could not be computed.
        bool (*computeContentHash)(void* context, const std::string& path, char* hash,
                                   std::int32_t size) = nullptr;
        void* context = nullptr;
    };

    // `paths`, `knownProjects` and `notices` outlive this object; `databaseFileId` names the project
    // database's item.
    SyncInfoRequests(const DropboxSyncPaths& paths, const ProjectFolderRegistry& knownProjects,
                     SyncNotices& notices, io::IOManager* io, const std::string& databaseFileId,
                     const Owner& owner);
    SyncInfoRequests(const SyncInfoRequests&) = delete;
    SyncInfoRequests& operator=(const SyncInfoRequests&) = delete;

    // Worker, before its first answer.
    void takeOwnership();

    // Worker. The answers to the requests about `folder`, whose sync file `file` is open; a file without a
    // valid project is reported and answered by an empty notice.
    void answerProjectSyncInfo(const std::string& folder, bool verify, DropboxSyncFile& file);
    void answerFileSyncInfos(const std::string& folder, DropboxSyncFile& file);
    void answerProjectFileStates(const std::string& folder, DropboxSyncFile& file);

    // Main thread. The project's answer, which is no longer held; false when there is none.
    bool takeProjectSyncInfo(const sys::uuid_t& project, RequestedProjectSyncInfo& out);
    bool takeFileSyncInfos(const sys::uuid_t& project, RequestedFileSyncInfos& out);
    bool takeProjectFileStates(const sys::uuid_t& project, RequestedProjectFileStates& out);

private:
    // Reports a sync file without a valid project and answers the request empty; true when it did.
    bool rejectInvalidProject(const std::string& folder, DropboxSyncFile& file, const char* message,
                              std::int32_t kind);
    bool holdsLocalEdit(const SyncFileName& name, const std::string& folder, FileSyncInfo& info);
    // Conflicted cameras go into `entry`; a verification also marks local edits pending and notes in `seen`
    // the files it checked.
    void checkCameraFilesOfRecords(const std::string& folder, bool verify, DropboxSyncFile& file,
                                   RequestedProjectSyncInfo& entry, std::vector<SyncFileName>& seen);
    bool holdsFile(const std::string& path);
    void verifyCameraFilesOfRecords(const std::string& folder, const sys::uuid_t& camera,
                                    std::vector<std::int32_t> calibrationKeys,
                                    std::vector<std::int32_t> snapshotKeys, DropboxSyncFile& file,
                                    std::vector<SyncFileName>& seen);
    void verifyDatabaseOfRecords(const std::string& folder, DropboxSyncFile& file,
                                 std::vector<SyncFileName>& seen);
    // The project file's summary state; `removal` says whether this client started the project's removal.
    std::int32_t checkProjectFileOfRecords(const std::string& folder, bool verify, DropboxSyncFile& file,
                                           RequestedProjectSyncInfo& entry, std::vector<SyncFileName>& seen,
                                           std::uint8_t& removal);
    void uploadFilesUnknownToRecords(const std::string& folder, const std::vector<SyncFileName>& seen,
                                     DropboxSyncFile& file);
    void postProjectSyncInfo(RequestedProjectSyncInfo entry, std::int32_t projectState, std::uint8_t removal,
                             DropboxSyncFile& file);
    sys::uuid_t databaseItem() const;

    const DropboxSyncPaths& paths_;
    const ProjectFolderRegistry& knownProjects_;
    SyncNotices& notices_;
    io::IOManager* io_;
    const std::string databaseFileId_;
    const Owner owner_;
    // The answers not taken yet. The worker posts, the main thread takes.
    RequestedInfoMailbox<RequestedProjectSyncInfo> projectSyncInfos_{"Dropbox requested project sync infos"};
    RequestedInfoMailbox<RequestedFileSyncInfos> fileSyncInfos_{"Dropbox requested device files sync infos"};
    RequestedInfoMailbox<RequestedProjectFileStates> projectFileStates_{
        "Dropbox requested project files sync infos"};
    sys::ThreadChecker worker_;
    sys::ThreadChecker main_;
};
