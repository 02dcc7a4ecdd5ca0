#pragma once

#include "cloud/dropbox_job_host.h"
#include "cloud/dropbox_retry_count.h"
#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "net/rest_client.h"
#include "sys/mutex.h"
#include "sys/thread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The shared-folder monitor of the Dropbox job manager: a thread of its own that lists the folders shared
// with the user every interval (list_mountable_folders, page by page), and keeps the known, newly detected
// and changed shared and mountable folders until their listener takes them. Its requests go through the
// manager's framing, error handling and events.
class DropboxSharedFolderMonitor {
public:
    explicit DropboxSharedFolderMonitor(DropboxJobHost& host);
    DropboxSharedFolderMonitor(const DropboxSharedFolderMonitor&) = delete;
    DropboxSharedFolderMonitor& operator=(const DropboxSharedFolderMonitor&) = delete;

    // As DropboxManager's.
    void acquireSharedFolders(void* userPtr, std::int32_t state, std::vector<DropboxMetadata>& out);
    void releaseSharedFolders(void* userPtr, std::int32_t state);
    void acquireMountableFolders(void* userPtr, std::int32_t state, std::vector<DropboxMetadata>& out);
    void releaseMountableFolders(void* userPtr, std::int32_t state);
    bool findMountableFolder(const char* pathToDropboxFolder, void* userPtr, DropboxMetadata& out);
    void pollMountableFolders(void* userPtr);
    bool start(std::int32_t intervalMs, void* userPtr);
    bool stop(void* userPtr);

    bool isRunning() const { return running_.load(); }
    std::int32_t intervalMs() const { return intervalMs_.load(); }
    // The token arrived: a thread that waits for it goes on.
    void wake() { wake_.signal(); }
    // Ends the thread and forgets the folders.
    void stopThread();
    // The request body of a listing; false when the listing is gone.
    bool formatListBody(std::int64_t jobId, bool continued, std::string& text);
    // One more failed listing in a row; a listing answered resets the count.
    std::int32_t countFailure();
    void removeListJob(std::int64_t jobId);
    void forgetListJobsOf(void* userPtr);
    // A folder mounted through a mount job, known and detected from now on.
    void addMountedFolder(DropboxMetadata entry);
    // A folder no longer synchronised is no longer known.
    void forgetSharedFolder(const std::string& sharedFolderId);

private:
    struct FolderListJob {
        std::string cursorData;
        std::int64_t jobId = 0;
        void* userPtr = nullptr;
    };

    // The one that sent the request: the manager that framed it knows (defined with the manager).
    static DropboxSharedFolderMonitor& monitorOf(const RESTResponse& response);
    static void threadMain(void* self);
    void loop();
    void sendListContinueRequest(std::int64_t jobId);
    static void onListResponse(std::uint32_t result, const RESTResponse& response);
    // A listed folder whose id fits the record (the listing leaves out the others, with the reason logged).
    void updateSharedFolder(const char* sharedFolderId, const io::JsonNode* entry, void* userPtr);
    void updateMountableFolder(const char* sharedFolderId, const io::JsonNode* entry, void* userPtr);
    // A listed folder the monitor cannot keep: the reason is logged the first time the folder is listed.
    // The second form is for a caller that holds the shared folders mutex.
    void leaveOut(const char* sharedFolderId, const char* name, const char* reason);
    void leaveOutLocked(const char* sharedFolderId, const char* name, const char* reason);

    DropboxJobHost& host_;

    sys::Mutex listMutex_{"shared folders cursor clipboard mutex"};
    std::vector<FolderListJob> listJobs_;
    std::int64_t listJobId_ = 1;

    sys::Thread* thread_ = nullptr;
    std::atomic<bool> running_{false};
    sys::Event wake_;
    std::atomic<std::int32_t> intervalMs_{10000};
    std::atomic<void*> user_{nullptr};
    sys::Mutex failureMutex_{"Shared folders monitor retry counter mutex"};
    DropboxRetryCount failures_;

    sys::Mutex sharedFoldersMutex_{"shared folders mutex"};
    std::vector<DropboxMetadata> knownShared_;
    std::vector<DropboxMetadata> detectedShared_;
    std::vector<DropboxMetadata> changedShared_;
    // The ids of the listed folders left out so far, whose reason was logged.
    std::vector<std::string> leftOut_;
    sys::Mutex mountableFoldersMutex_{"mountable folders mutex"};
    std::vector<DropboxMetadata> knownMountable_;
    std::vector<DropboxMetadata> detectedMountable_;
    std::vector<DropboxMetadata> changedMountable_;
};
