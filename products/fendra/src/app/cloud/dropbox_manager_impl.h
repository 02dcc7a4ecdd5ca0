#pragma once

#include "cloud/dropbox_manager.h"
#include "net/http.h"
#include "net/rest_client.h"
#include "sys/mutex.h"
#include "sys/thread.h"
#include "sys/thread_checker.h"
#include "utils/callback_list.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The Dropbox job manager's implementation. Its parts live in dropbox_manager_impl.cpp (stores, public
// operations, construction), dropbox_dispatcher.cpp (the dispatcher thread, request framing, errors,
// retries), dropbox_file_requests.cpp (delete, create folder, search, upload, download, entry parsing),
// dropbox_folder_monitor.cpp (sync jobs, longpoll and the shared-folder monitor) and dropbox_sharing.cpp.

class DropboxManagerImpl final : public DropboxManager {
public:
    static constexpr int kUploadSlots = 4;
    static constexpr int kDownloadSlots = 4;
    static constexpr std::size_t kPoolPlaces = 255;
    static constexpr std::int32_t kMaxRetries = 3;

    // Each request body the manager formats when the HTTP client asks for it.
    enum class Body : std::int32_t {
        Delete,
        CreateFolder,
        Search,
        SearchContinue,
        ListFolder,
        ListFolderContinue,
        Longpoll,
        ListMountable,
        ListMountableContinue,
        ShareFolder,
        AddFolderMember,
        UnshareFolder,
        JobStatus,
        MountFolder,
        Upload,
    };

    DropboxManagerImpl(utils::IHeap* heap, sys::TaskQueueTimed* timedQueue,
                       const DropboxManagerSettings& settings);
    ~DropboxManagerImpl() override;

    utils::IHeap* heap() const { return heap_; }

    DropboxChangedData* acquireChangedData(void* userPtr) override;
    void releaseChangedData(void* userPtr, DropboxChangedData* data) override;
    void acquireSharedFolders(void* userPtr, std::int32_t state, std::vector<DropboxMetadata>& out) override;
    void releaseSharedFolders(void* userPtr, std::int32_t state) override;
    void acquireMountableFolders(void* userPtr, std::int32_t state,
                                 std::vector<DropboxMetadata>& out) override;
    void releaseMountableFolders(void* userPtr, std::int32_t state) override;
    DropboxSearchResult* acquireSearchResult(void* userPtr) override;
    void releaseSearchResult(void* userPtr) override;
    DropboxSyncJob* acquireSyncJob(std::int64_t jobId, void* userPtr) override;
    void releaseSyncJob() override;
    bool findMountableFolder(const char* pathToDropboxFolder, void* userPtr, DropboxMetadata& out) override;
    void addUploadJob(const DropboxUploadJob& job) override;
    void cancelUploads(void* userPtr, const char* pathPrefix) override;
    void addDownloadJob(const DropboxDownloadJob& job) override;
    void cancelDownloads(void* userPtr, const char* pathPrefix) override;
    void addDeleteJob(const DropboxPathJob& job) override;
    void cancelDeletes(void* userPtr, const char* pathPrefix) override;
    bool startSearch(const DropboxSearchJob& job) override;
    void cancelSearch(void* userPtr) override;
    void setAccessToken(const char* token) override;
    void addSyncJob(const DropboxSyncJob& job) override;
    void removeSyncJob(const char* folderPath, void* userPtr) override;
    void cancelAllJobs(void* userPtr) override;
    bool hasSyncJob(const char* folderPath, void* userPtr) override;
    void pollMountableFolders(void* userPtr) override;
    bool startFolderMonitor(std::int32_t intervalMs, void* userPtr) override;
    bool stopFolderMonitor(void* userPtr) override;
    void addMountJob(const DropboxMountJob& job) override;
    void addCreateFolderJob(const DropboxPathJob& job) override;
    std::int32_t addUnshareJob(const DropboxUnshareJob& job) override;
    bool computeContentHash(const char* localPath, char* output, std::int32_t outputSize) override;
    bool addListener(DropboxListener listener, void* context) override;
    void removeListener(DropboxListener listener, void* context) override;
    bool setSyncCursor(const char* cursor, const char* folderName) override;
    std::int32_t addShareJob(const DropboxShareJob& job) override;
    void enableTrace() override;

    // Entry parsing, shared with the sync and sharing answers (and tests).
    static bool parseMetadata(const io::JsonNode* node, DropboxMetadata& record);
    static bool parseFolderMetadata(const io::JsonNode* node, bool useSharedFolderId,
                                    DropboxMetadata& record);
    static std::int32_t parseAccessType(const io::JsonNode* node);
    // Escaping for the "Dropbox-API-Arg" header: printable ASCII stays, the rest becomes \uXXXX.
    static void escapeApiArgText(const char* utf8Text, std::string& output);
    // JSON string escaping for request bodies.
    static void escapeJsonText(const char* utf8Text, std::string& output);
    static std::int32_t parseError(std::uint32_t result, const RESTResponse& response, char* description);
    static std::int32_t parseError(std::uint32_t result, std::int32_t status, const io::JsonNode* root,
                                   char* description);

private:
    struct UploadSlot {
        DropboxUploadJob job;
        std::int64_t jobId = -1;
        std::int32_t retryCount = 0;
        std::vector<std::uint8_t> body;
        // An upload session: the whole file, the session's id once started, the offset the service
        // holds and the length of the part in flight.
        std::vector<std::uint8_t> content;
        std::string sessionId;
        std::uint64_t offset = 0;
        std::uint64_t partLength = 0;
    };
    struct DownloadSlot {
        DropboxDownloadJob job;
        std::int64_t jobId = -1;
        std::int32_t retryCount = 0;
        net::HTTPRequest* request = nullptr;
    };
    struct StoredPathJob {
        DropboxPathJob job;
        std::int64_t jobId = -1;
        std::int32_t retryCount = 0;
    };
    struct StoredSearchJob {
        DropboxSearchJob job;
        std::string cursor;
        std::int64_t jobId = 0;
        std::int32_t retryCount = 0;
        bool firstRequest = true;
    };
    struct StoredShareJob {
        DropboxShareJob job;
        char sharedFolderId[DROPBOX_MAX_ID_LEN] = {};
        char asyncJobId[256] = {};
        std::int64_t jobId = 0;
        std::int32_t retryCount = 0;
    };
    struct StoredUnshareJob {
        DropboxUnshareJob job;
        char asyncJobId[256] = {};
        std::int64_t jobId = 0;
        std::int32_t retryCount = 0;
    };
    struct FolderListJob {
        std::string cursorData;
        std::int64_t jobId = 0;
        void* userPtr = nullptr;
    };
    enum class TimedAction : std::int32_t {
        Resume,
        Longpoll,
        ListContinue,
        JobStatus,
        StartMonitor,
    };
    struct TimedResume {
        std::int64_t jobId;
        std::int32_t jobType;
        TimedAction action;
        void* userPtr;
        std::int32_t intervalMs;
    };

    // Requests.
    bool sendJson(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                  std::int32_t bodyLength, RESTResponseHandler handler, bool authorize = true,
                  std::int32_t timeoutMs = 0);
    static void writeBody(net::HTTPRequest* request, void* context, void* userData,
                          net::HTTPBodyHandle* body);
    // False when the job is gone.
    bool formatBody(Body body, std::int64_t jobId, std::string& text);
    // Formats the job's body and sends it; sends nothing when the job is gone.
    void sendJobBody(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                     RESTResponseHandler handler, bool authorize = true, std::int32_t timeoutMs = 0);
    // Copies the header and returns the number of the token in it (every change of token counts one up).
    std::uint32_t authorizationHeader(char* out);
    // A request's user data: the job's id, with the number of the token the request carries in the top byte.
    static void* requestUserData(std::int64_t jobId, std::uint32_t tokenNumber);
    static std::int64_t jobIdOf(const void* userData);
    static std::uint32_t tokenNumberOf(const void* userData);
    static DropboxManagerImpl* managerOf(const RESTResponse& response);
    static std::int64_t jobIdOf(const RESTResponse& response);

    // Dispatcher and error handling.
    static void dispatcherMain(void* self);
    void dispatcherLoop();
    // True when a job was started or is waiting for a free slot.
    bool dispatchUploads();
    bool dispatchDownloads();
    bool dispatchDeletes();
    bool dispatchUnshare();
    bool dispatchShare();
    void wakeDispatcher();
    void handleError(std::uint32_t result, const RESTResponse& response, DropboxErrorDesc& desc);
    void handleErrorKind(std::int32_t kind, const RESTResponse* response, DropboxErrorDesc& desc,
                         std::int64_t jobId);
    bool retryJob(std::int64_t jobId, std::int32_t jobType);
    bool retryLater(std::int64_t jobId, const DropboxErrorDesc& desc, std::int32_t retryAfterSeconds);
    std::int32_t countRetry(std::int64_t jobId, std::int32_t jobType);
    void resendJob(std::int64_t jobId, std::int32_t jobType);
    void finishJob(std::int64_t jobId, std::int32_t jobType);
    void clearJobBuffersForUser(void* userPtr);
    void handleRateLimit(std::int32_t seconds, std::int64_t jobId, DropboxErrorDesc& desc);
    void scheduleTimed(const TimedResume& resume, std::uint64_t delayMs);
    static void runTimed(void* context, void* payload, std::uint64_t size);
    void raiseEvent(DropboxEvent& event);
    void raiseStateEvent(std::int32_t state, void* userPtr);
    void raiseErrorEvent(const DropboxErrorDesc& desc);
    void trace(const char* format, ...);

    // File requests.
    void sendDeleteRequest(std::int64_t jobId);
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
    void sendUploadSessionPart(std::int64_t jobId);
    static void onUploadSessionResponse(std::uint32_t result, const RESTResponse& response);
    void finishUpload(std::int64_t jobId, const RESTResponse& response, DropboxErrorDesc& desc);
    static void onDownloadResponse(net::HTTPRequest* request, std::uint32_t result,
                                   const net::HTTPResponse& response);
    void finishUploadJob(std::int64_t jobId);
    void finishDownloadJob(std::int64_t jobId);
    void finishDeleteJob(std::int64_t jobId);
    bool pathJobDesc(std::int64_t jobId, std::int32_t jobType, DropboxErrorDesc& desc);

    // Sync jobs and the folder monitor.
    void restartSyncJob(std::int64_t jobId);
    void resetSyncJobCursor(std::int64_t jobId);
    void sendListFolderRequest(std::int64_t jobId);
    void sendListFolderContinueRequest(std::int64_t jobId);
    void sendLongpollRequest(std::int64_t jobId);
    static void onListFolderResponse(std::uint32_t result, const RESTResponse& response);
    static void onLongpollResponse(std::uint32_t result, const RESTResponse& response);
    void handleSyncJobError(std::int64_t jobId, std::uint32_t result, const RESTResponse& response);
    void removeSyncJobById(std::int64_t jobId);
    static void monitorMain(void* self);
    void monitorLoop();
    void sendListMountableFoldersContinueRequest(std::int64_t jobId);
    static void onListMountableFoldersResponse(std::uint32_t result, const RESTResponse& response);
    void updateSharedFolder(const char* sharedFolderId, const io::JsonNode* entry, void* userPtr);
    void updateMountableFolder(const char* sharedFolderId, const io::JsonNode* entry, void* userPtr);
    void removeFolderListJob(std::int64_t jobId);
    void stopMonitorThread();

    // Sharing.
    void sendShareFolderRequest();
    void sendAddFolderMemberRequest();
    void sendUnshareFolderRequest();
    void sendJobStatusRequest();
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

    static std::int64_t nextSlotJobId(std::int64_t& counter);

    DropboxManagerSettings settings_;
    utils::IHeap* heap_;
    sys::TaskQueueTimed* timedQueue_;
    sys::TaskQueueManaged* mainQueue_;
    std::atomic<bool> authorised_{false};

    std::unique_ptr<RESTClient> api1_;
    std::unique_ptr<RESTClient> api2_;
    std::unique_ptr<RESTClient> api3_;
    std::unique_ptr<RESTClient> notify_;
    std::unique_ptr<RESTClient> content_;

    sys::Mutex authMutex_{"auth header mutex"};
    char authHeader_[256] = {};
    // Counts the changes of the token in authHeader_.
    std::uint32_t tokenNumber_ = 0;
    // The token last reported through onTokenRejected.
    std::string rejectedToken_;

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

    sys::Mutex changedDataMutex_{"changed dropbox data mutex"};
    std::deque<DropboxChangedData> changedData_;

    sys::Mutex syncMutex_{"sync jobs mutex"};
    std::vector<DropboxSyncJob> syncJobs_;
    std::int64_t syncJobId_ = 1;
    sys::Mutex folderListMutex_{"shared folders cursor clipboard mutex"};
    std::vector<FolderListJob> folderListJobs_;
    std::int64_t folderListJobId_ = 1;

    sys::Mutex uploadQueueMutex_{"all upload jobs mutex"};
    std::vector<DropboxUploadJob> uploads_;
    std::vector<DropboxUploadJob> priorityUploads_;
    sys::Mutex uploadSlotMutex_{"pending file uploads mutex"};
    UploadSlot uploadSlots_[kUploadSlots];
    std::int64_t uploadJobId_ = 1;

    net::HTTPConnection* contentConnection_ = nullptr;

    sys::Mutex downloadQueueMutex_{"all download jobs mutex"};
    std::vector<DropboxDownloadJob> priorityDownloads_;
    std::deque<DropboxDownloadJob> downloadPool_;
    std::vector<DropboxDownloadJob> downloadOverflow_;
    sys::Mutex downloadSlotMutex_{"pending file download mutex"};
    DownloadSlot downloadSlots_[kDownloadSlots];
    std::int64_t downloadJobId_ = 1;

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

    sys::Thread* dispatcherThread_ = nullptr;
    std::atomic<bool> dispatcherRunning_{true};
    sys::Event dispatcherWake_;
    sys::Thread* monitorThread_ = nullptr;
    std::atomic<bool> monitorRunning_{false};
    sys::Event monitorWake_;

    sys::Mutex sharedFoldersMutex_{"shared folders mutex"};
    std::vector<DropboxMetadata> knownShared_;
    std::vector<DropboxMetadata> detectedShared_;
    std::vector<DropboxMetadata> changedShared_;
    sys::Mutex mountableFoldersMutex_{"mountable folders mutex"};
    std::vector<DropboxMetadata> knownMountable_;
    std::vector<DropboxMetadata> detectedMountable_;
    std::vector<DropboxMetadata> changedMountable_;

    sys::Mutex mountMutex_{"dropbox mount jobs mutex"};
    std::vector<DropboxMountJob> mountJobs_;
    std::int64_t mountJobId_ = 1;

    std::atomic<std::int32_t> monitorIntervalMs_{10000};
    std::atomic<void*> monitorUser_{nullptr};
    sys::Mutex monitorRetryMutex_{"Shared folders monitor retry counter mutex"};
    std::int32_t monitorRetryCount_ = 0;

    sys::Mutex subscriptionMutex_{"dropbox event subscription mutex"};
    utils::CallbackList<DropboxListener, 16> listeners_;

    std::atomic<bool> trace_{false};
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};
