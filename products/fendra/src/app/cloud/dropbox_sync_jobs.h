#pragma once

#include "cloud/dropbox_job_host.h"
#include "cloud/dropbox_retry_count.h"
#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "net/rest_client.h"
#include "sys/mutex.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The sync jobs of the Dropbox job manager: each lists its folder (list_folder, then continue from its
// cursor page by page), keeps the changed entries until their listener takes them, and waits for the next
// change with a longpoll. Its requests go through the host's framing, error handling and events.
class DropboxSyncJobs {
public:
    // The monitor hears of the folders whose sync jobs end.
    DropboxSyncJobs(DropboxJobHost& host, DropboxSharedFolderMonitor& monitor, utils::IHeap* heap);
    ~DropboxSyncJobs();
    DropboxSyncJobs(const DropboxSyncJobs&) = delete;
    DropboxSyncJobs& operator=(const DropboxSyncJobs&) = delete;

    // As DropboxManager's.
    DropboxChangedData* acquireChangedData(void* userPtr);
    void releaseChangedData(void* userPtr, DropboxChangedData* data);
    DropboxSyncJob* acquireSyncJob(std::int64_t jobId, void* userPtr);
    void releaseSyncJob();
    bool setSyncCursor(const char* cursor, const char* folderName);
    bool hasSyncJob(const char* folderPath, void* userPtr);
    void addSyncJob(const DropboxSyncJob& job);
    // The job of that folder and user goes.
    void removeSyncJob(const char* folderPath, void* userPtr);

    // For the manager: every request in flight is cancelled; those in flight only when there are any; the
    // clients go (before the jobs their handlers touch).
    void cancelRequests();
    void cancelPendingRequests();
    void closeClients();

    void restartSyncJob(std::int64_t jobId);
    void resetSyncJobCursor(std::int64_t jobId);
    void sendListFolderContinueRequest(std::int64_t jobId);
    void sendLongpollRequest(std::int64_t jobId);
    void removeSyncJobById(std::int64_t jobId);
    // One more failure of the job; -1 when it is gone. A listing page answered resets the count.
    std::int32_t countRetry(std::int64_t jobId);
    // The user's jobs go, the others keep their order.
    void forgetJobsOf(void* userPtr);
    // The user's jobs go; returns the others, which are to start again.
    std::vector<std::int64_t> cancelJobsOf(void* userPtr);
    // The request body of a listing or longpoll; false when the job is gone.
    bool formatBody(std::int64_t jobId, bool listFolder, bool longpoll, std::int32_t longpollSeconds,
                    std::string& text);

private:
    // The caller's job (what acquireSyncJob hands out) with what this class alone keeps of it: its failures
    // in a row, and the pages and entries of the listing under way (the pages a "has_more" chained).
    struct StoredSyncJob : DropboxSyncJob {
        explicit StoredSyncJob(const DropboxSyncJob& job) : DropboxSyncJob(job) {}

        DropboxRetryCount retries;
        std::int32_t listingPages = 0;
        std::int64_t listingEntries = 0;
    };

    // The one that sent the request: the manager that framed it knows (defined with the manager).
    static DropboxSyncJobs& jobsOf(const RESTResponse& response);
    void sendListFolderRequest(std::int64_t jobId);
    static void onListFolderResponse(std::uint32_t result, const RESTResponse& response);
    static void onLongpollResponse(std::uint32_t result, const RESTResponse& response);
    void handleSyncJobError(std::int64_t jobId, std::uint32_t result, const RESTResponse& response);

    DropboxJobHost& host_;
    DropboxSharedFolderMonitor& monitor_;

    sys::Mutex changedDataMutex_{"changed dropbox data mutex"};
    std::deque<DropboxChangedData> changedData_;

    sys::Mutex syncMutex_{"sync jobs mutex"};
    std::vector<StoredSyncJob> syncJobs_;
    std::int64_t syncJobId_ = 1;

    // Last, so that they go first: the listings and the longpolls.
    std::unique_ptr<RESTClient> listApi_;
    std::unique_ptr<RESTClient> notifyApi_;
};
