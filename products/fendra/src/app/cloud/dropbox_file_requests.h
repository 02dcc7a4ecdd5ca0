#pragma once

#include "cloud/dropbox_download_memory.h"
#include "cloud/dropbox_download_spool.h"
#include "cloud/dropbox_job_host.h"
#include "cloud/dropbox_retry_count.h"
#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "net/http.h"
#include "net/rest_client.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The file requests of the Dropbox job manager: uploads (whole or in upload sessions) and downloads in a
// few slots each, deletes one at a time, folders created and searches. Queued jobs take a free slot when
// the manager's dispatcher thread gives them a turn. Its requests go through the manager's framing, error
// handling and events.
class DropboxFileRequests {
public:
    static constexpr int kUploadSlots = 4;
    static constexpr int kDownloadSlots = 4;
    static constexpr std::size_t kPoolPlaces = 255;

    DropboxFileRequests(DropboxJobHost& host, utils::IHeap* heap);
    ~DropboxFileRequests();
    DropboxFileRequests(const DropboxFileRequests&) = delete;
    DropboxFileRequests& operator=(const DropboxFileRequests&) = delete;

    // As DropboxManager's.
    void addUploadJob(const DropboxUploadJob& job);
    void cancelUploads(void* userPtr, const char* pathPrefix);
    void addDownloadJob(const DropboxDownloadJob& job);
    void cancelDownloads(void* userPtr, const char* pathPrefix);
    void addDeleteJob(const DropboxPathJob& job);
    void cancelDeletes(void* userPtr, const char* pathPrefix);
    bool startSearch(const DropboxSearchJob& job);
    void cancelSearch(void* userPtr);
    DropboxSearchResult* acquireSearchResult(void* userPtr);
    void releaseSearchResult(void* userPtr);
    void addCreateFolderJob(const DropboxPathJob& job);

    // Dispatcher thread: the thread calls this first, then gives the queues their turns; true when a job was
    // started or is waiting for a free slot.
    void takeDispatcherThread() { dispatcherThread_.takeOwnership(); }
    bool dispatchUploads();
    bool dispatchDownloads();
    bool dispatchDeletes();

    // The request bodies; false when the job is gone.
    bool formatPathBody(std::int64_t jobId, bool deletion, std::string& text);
    bool formatSearchBody(std::int64_t jobId, bool continued, std::string& text);

    // For the manager's retries and job ends, by job type: -1 when the job is not this unit's or is gone.
    std::int32_t countRetry(std::int64_t jobId, std::int32_t jobType);
    void resendJob(std::int64_t jobId, std::int32_t jobType);
    void finishJob(std::int64_t jobId, std::int32_t jobType);
    // The body of an upload request, taken when the HTTP client asks for it.
    std::vector<std::uint8_t> takeUploadBody(std::int64_t jobId);
    // The user's folder creations go, the others keep their order (or not, with `keepOrder` false).
    void forgetCreateFolderJobsOf(void* userPtr, bool keepOrder);

    // The manager's end, in this order: the requests in flight are cancelled, the download connection
    // closes once no thread sends anymore, the posted uploads are dropped, and the clients go before the
    // jobs their handlers touch.
    void cancelRequests();
    void closeDownloadConnection();
    void cancelPostedTasks();
    void closeClients();

private:
    struct UploadSlot {
        DropboxUploadJob job;
        std::int64_t jobId = -1;
        DropboxRetryCount retries;
        std::vector<std::uint8_t> body;
        // An upload session: the whole file, the session's id once started, the offset the service
        // holds and the length of the chunk in flight.
        std::vector<std::uint8_t> content;
        std::string sessionId;
        std::uint64_t offset = 0;
        std::uint64_t chunkLength = 0;
        // Sessions of the job begun again because the service no longer knew the one before (it expired).
        DropboxRetryCount sessionRestarts;
    };
    // Where a download's answer comes as it arrives, with its share of the download memory: owned by its
    // slot from the job's start to its end, or, once the job was cancelled, by the bodies whose request
    // still runs. The HTTP worker fills it without a lock while its request runs.
    struct DownloadBody {
        DropboxFileRequests* owner = nullptr;
        // The request in flight; null once it answered.
        const net::HTTPRequest* request = nullptr;
        // Bytes the answer may have, and whether that is the size the listing gave.
        std::int64_t limit = 0;
        bool listed = false;
        std::vector<std::uint8_t> bytes;
        DropboxMemoryShare share;
        // The body outgrew the room the budget had: the rest of the answer is let go through `spill`, and
        // the job goes again later.
        bool overflowed = false;
        std::vector<std::uint8_t> spill;
        // Where the job's body goes once it is larger than `spoolAbove` (empty: nowhere, it stays in
        // `bytes`). A spooled body arrives through `spoolBuffer`, which alone counts in its share.
        std::string spoolFolder;
        std::int64_t spoolAbove = 0;
        bool spooling = false;
        bool spoolFailed = false;
        DropboxDownloadSpool spool;
        std::vector<std::uint8_t> spoolBuffer;
    };
    // What an answered body held, taken from it.
    struct AnsweredBody {
        std::vector<std::uint8_t> bytes;
        bool overflowed = false;
        bool spooling = false;
        bool spoolFailed = false;
        DropboxDownloadSpool spool;
    };
    struct DownloadSlot {
        DropboxDownloadJob job;
        std::int64_t jobId = -1;
        DropboxRetryCount retries;
        std::unique_ptr<DownloadBody> body;
    };
    struct StoredPathJob {
        DropboxPathJob job;
        std::int64_t jobId = -1;
        DropboxRetryCount retries;
    };
    struct StoredSearchJob {
        DropboxSearchJob job;
        std::string cursor;
        std::int64_t jobId = 0;
        DropboxRetryCount retries;
        bool firstRequest = true;
    };

    // The one that sent the request: the manager that framed it knows (defined with the manager).
    static DropboxFileRequests& requestsOf(const RESTResponse& response);
    void sendDeleteRequest(std::int64_t jobId);
    // Whether an upload of the deletion's owner into its path has a slot; takes uploadSlotMutex_.
    bool isUploadingUnder(const DropboxPathJob& deletion);
    void sendCreateFolderRequest(std::int64_t jobId);
    void sendSearchRequest(std::int64_t jobId);
    void sendSearchContinueRequest(std::int64_t jobId);
    void postFileUpload(std::int64_t jobId);
    static void processFileUploadTask(void* context, void* payload, std::uint64_t size);
    // The upload slot of the job, or null; the caller holds uploadSlotMutex_.
    UploadSlot* uploadSlotOf(std::int64_t jobId);
    void processFileUpload(std::int64_t jobId);
    void sendDownloadRequest(DownloadSlot& slot);
    static void onDeleteResponse(std::uint32_t result, const RESTResponse& response);
    static void onCreateFolderResponse(std::uint32_t result, const RESTResponse& response);
    static void onSearchResponse(std::uint32_t result, const RESTResponse& response);
    static void onUploadResponse(std::uint32_t result, const RESTResponse& response);
    void sendUploadBody(const char* endpoint, const std::string& argument, RESTResponseHandler handler,
                        std::int64_t jobId, std::int32_t bodyLength);
    std::string uploadCommitArgument(const DropboxUploadJob& job);
    void sendUploadSessionChunk(std::int64_t jobId);
    // Begins the upload's session again from its first byte; false once it was begun again too often.
    bool restartUploadSession(std::int64_t jobId);
    static void onUploadSessionResponse(std::uint32_t result, const RESTResponse& response);
    void finishUpload(std::int64_t jobId, const RESTResponse& response, DropboxErrorDesc& desc);
    static void onDownloadResponse(net::HTTPRequest* request, std::uint32_t result,
                                   const net::HTTPResponse& response);
    void finishUploadJob(std::int64_t jobId);
    void finishDownloadJob(std::int64_t jobId);
    // The bytes the job's body may have: its listed size, never more than any download may have.
    std::int64_t downloadLimitOf(const DropboxDownloadJob& job) const;
    // The listed size of the download job, or kDropboxSizeNotListed.
    std::int64_t expectedSizeOf(std::int64_t jobId);
    // A copy of the download job, or false when it is gone.
    bool downloadJobOf(std::int64_t jobId, DropboxDownloadJob& out);
    // The body's request answered: its bytes move to `bytes`. False when the body was a cancelled job's,
    // which then goes with its share.
    bool takeAnsweredBody(DownloadBody* body, AnsweredBody& answered);
    // Whether the job's body goes to its spool folder from its first byte.
    bool spoolsFromStart(const DropboxDownloadJob& job) const;
    // Where the next chunk of a spooled body goes: its buffer, grown within its share when the chunk is
    // larger; null when the share cannot grow.
    static void* spoolRoomOf(DownloadBody& body, std::int64_t chunkLength);
    // The body held in memory goes on in its spool file; false when the share cannot hold its buffer.
    static void* beginSpooling(DownloadBody& body, std::int64_t chunkLength);
    // The rest of the answer is let go: the budget had no room for it.
    static void* overflowBody(DownloadBody& body, std::int64_t chunkLength);
    // Reports a failed answer of the job with the error the service gave in its body, if any.
    void reportFailedDownload(std::int64_t jobId, std::uint32_t result, const net::HTTPResponse& response,
                              const std::vector<std::uint8_t>& bytes, DropboxErrorDesc& desc);
    // What a download's share starts with: its listed size, else the first room of a body.
    std::int64_t downloadStartShareOf(const DropboxDownloadJob& job) const;
    // Frees the job's slot; its body's share, empty when the job is gone.
    DropboxMemoryShare releaseDownloadSlot(std::int64_t jobId);
    static void* onDownloadBuffer(void* context, void* userData, std::int64_t chunkLength,
                                  std::int64_t contentLength);
    static void onDownloadCommit(void* context, void* userData, void* buffer, std::int64_t length);
    static void onDownloadMemoryReleased(void* self);
    void finishDeleteJob(std::int64_t jobId);
    bool pathJobDesc(std::int64_t jobId, std::int32_t jobType, DropboxErrorDesc& desc);
    // A path that is not UTF-8 cannot be named to the service (its body would be no JSON, its header
    // argument another name): the job ends with DBE_MalformedPath for its path before any request, and
    // the other jobs go on. True when the job was refused; takes the job's lock.
    bool refuseUnnamablePath(std::int64_t jobId, std::int32_t jobType, const std::string& path);

    DropboxJobHost& host_;
    // Where uploads are read and sent.
    sys::TaskQueueManaged* mainQueue_;
    sys::ThreadChecker thread_;           // the thread its posted tasks run on
    sys::ThreadChecker dispatcherThread_; // the thread that gives the queues their turns

    sys::Mutex uploadQueueMutex_{"all upload jobs mutex"};
    std::vector<DropboxUploadJob> uploads_;
    std::vector<DropboxUploadJob> priorityUploads_;
    sys::Mutex uploadSlotMutex_{"pending file uploads mutex"};
    UploadSlot uploadSlots_[kUploadSlots];
    std::int64_t uploadJobId_ = 1;

    sys::Mutex downloadQueueMutex_{"all download jobs mutex"};
    std::vector<DropboxDownloadJob> priorityDownloads_;
    std::deque<DropboxDownloadJob> downloadPool_;
    std::vector<DropboxDownloadJob> downloadOverflow_;
    sys::Mutex downloadSlotMutex_{"pending file download mutex"};
    DownloadSlot downloadSlots_[kDownloadSlots];
    std::int64_t downloadJobId_ = 1;
    // Guarded by downloadSlotMutex_: the bodies of cancelled jobs whose request runs until it answers.
    std::vector<std::unique_ptr<DownloadBody>> cancelledDownloads_;
    std::shared_ptr<DropboxDownloadMemory> downloadMemory_;

    sys::Mutex deleteQueueMutex_{"all delete jobs mutex"};
    std::deque<DropboxPathJob> deletePool_;
    std::vector<DropboxPathJob> deleteOverflow_;
    sys::Mutex deleteSlotMutex_{"pending delete jobs mutex"};
    StoredPathJob deleteSlot_;
    std::int64_t deleteJobId_ = 1;

    sys::Mutex searchMutex_{"search jobs mutex"};
    std::vector<StoredSearchJob> searchJobs_;
    std::int64_t searchJobId_ = 1;
    sys::Mutex searchResultMutex_{"search result mutex"};
    std::vector<DropboxSearchResult> searchResults_;

    sys::Mutex createFolderMutex_{"dropbox create folder jobs mutex"};
    std::vector<StoredPathJob> createFolderJobs_;
    std::int64_t createFolderJobId_ = 1;

    // Last, so that they go first.
    std::unique_ptr<RESTClient> deleteApi_;
    std::unique_ptr<RESTClient> uploadApi_;
    net::HTTPConnection* downloadConnection_ = nullptr;
};
