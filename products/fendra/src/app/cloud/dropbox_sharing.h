#pragma once

#include "cloud/dropbox_job_host.h"
#include "cloud/dropbox_retry_count.h"
#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "net/rest_client.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The sharing unit of the Dropbox job manager: folders shared with members, unshared (with the status
// checks of an asynchronous unshare) and mounted. One share and one unshare run at a time, started by the
// manager's dispatcher thread; a mount goes out at once. Its requests go through the manager's framing,
// error handling and events.
class DropboxSharing {
public:
    // The monitor hears of the folders mounted.
    DropboxSharing(DropboxJobHost& host, DropboxSharedFolderMonitor& monitor);
    DropboxSharing(const DropboxSharing&) = delete;
    DropboxSharing& operator=(const DropboxSharing&) = delete;

    void addMountJob(const DropboxMountJob& job);
    // Queued for the dispatcher thread.
    void queueUnshare(const DropboxUnshareJob& job);
    void queueShare(const DropboxShareJob& job);

    // Dispatcher thread: the thread calls this first; then the next share or unshare goes out when none
    // runs, true when one was started.
    void takeDispatcherThread() { dispatcherThread_.takeOwnership(); }
    bool dispatchUnshare();
    bool dispatchShare();

    // The request bodies; false when the job is gone.
    bool formatShareBody(std::int64_t jobId, bool addMembers, std::string& text);
    bool formatUnshareBody(std::int64_t jobId, bool jobStatus, std::string& text);
    bool formatMountBody(std::int64_t jobId, std::string& text);

    // For the manager's retries and job ends, by job type: -1 when the job is not this unit's or is gone.
    std::int32_t countRetry(std::int64_t jobId, std::int32_t jobType);
    void resendJob(std::int64_t jobId, std::int32_t jobType);
    void finishJob(std::int64_t jobId, std::int32_t jobType);
    void forgetMountJobsOf(void* userPtr);
    void sendJobStatusRequest();

private:
    struct StoredShareJob {
        DropboxShareJob job;
        char sharedFolderId[DROPBOX_MAX_ID_LEN] = {};
        std::int64_t jobId = 0;
        DropboxRetryCount retries;
    };
    struct StoredMountJob {
        DropboxMountJob job;
        DropboxRetryCount retries;
    };
    struct StoredUnshareJob {
        DropboxUnshareJob job;
        char asyncJobId[256] = {};
        std::int64_t jobId = 0;
        DropboxRetryCount retries;
    };

    // The one that sent the request: the manager that framed it knows (defined with the manager).
    static DropboxSharing& sharingOf(const RESTResponse& response);
    void sendShareFolderRequest();
    void sendAddFolderMemberRequest();
    void sendUnshareFolderRequest();
    void sendMountFolderRequest(std::int64_t jobId);
    static void onShareFolderResponse(std::uint32_t result, const RESTResponse& response);
    static void onAddFolderMemberResponse(std::uint32_t result, const RESTResponse& response);
    static void onUnshareFolderResponse(std::uint32_t result, const RESTResponse& response);
    static void onJobStatusResponse(std::uint32_t result, const RESTResponse& response);
    static void onMountFolderResponse(std::uint32_t result, const RESTResponse& response);
    void handleUnshareError(std::uint32_t result, const RESTResponse& response, std::int32_t jobType);
    static std::int32_t parseSharedFolderAccessError(const io::JsonNode* node);
    void finishShareJob();
    // Tells the listeners that the folder is unshared and ends the job.
    void completeUnshareJob(const DropboxUnshareJob& job);
    void finishUnshareJob();
    void removeMountJob(std::int64_t jobId);

    DropboxJobHost& host_;
    DropboxSharedFolderMonitor& monitor_;
    sys::ThreadChecker dispatcherThread_; // the thread that gives the queues their turns

    sys::Mutex shareMutex_{"share folder jobs mutex"};
    std::vector<StoredShareJob> shareQueue_;
    std::int64_t shareJobId_ = 1;
    sys::Mutex pendingShareMutex_{"pending sharing jobs"};
    std::optional<StoredShareJob> startedShare_;

    sys::Mutex unshareMutex_{"unshareFolder jobs mutex"};
    std::vector<StoredUnshareJob> unshareQueue_;
    std::int64_t unshareJobId_ = 1;
    sys::Mutex pendingUnshareMutex_{"Pending unshare jobs mutex"};
    std::optional<StoredUnshareJob> startedUnshare_;

    sys::Mutex mountMutex_{"dropbox mount jobs mutex"};
    std::vector<StoredMountJob> mountJobs_;
    std::int64_t mountJobId_ = 1;
};
