#pragma once

#include "cloud/dropbox_access_token.h"
#include "cloud/dropbox_dispatcher.h"
#include "cloud/dropbox_file_requests.h"
#include "cloud/dropbox_job_host.h"
#include "cloud/dropbox_manager.h"
#include "cloud/dropbox_shared_folder_monitor.h"
#include "cloud/dropbox_sharing.h"
#include "cloud/dropbox_sync_jobs.h"
#include "net/http.h"
#include "net/rest_client.h"
#include "sys/mutex.h"
#include "utils/callback_list.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The Dropbox job manager's implementation: the public operations, construction, events and request
// framing. The rest is done by classes of their own: the dispatcher thread with the handling of failed
// answers and retries (DropboxDispatcher), the file requests (DropboxFileRequests: delete, create folder,
// search, upload, download), the sync jobs and their longpolls (DropboxSyncJobs), sharing, unsharing and
// mounting (DropboxSharing) and the shared-folder monitor (DropboxSharedFolderMonitor). Each owns its jobs,
// its clients and its counts; what they share they reach through DropboxJobHost, which the manager
// implements, and the dispatcher holds the other four. The stateless pieces all of them use have types of
// their own: the API's text escaping (DropboxApiText), the reading of entries (DropboxEntryParser) and of
// failed answers (DropboxErrorParser), and a request's tag (DropboxRequestTag).

class DropboxManagerImpl final : public DropboxManager, private DropboxJobHost {
public:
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

    // The job classes, for the answers, which find their own through the manager their request carries.
    DropboxFileRequests& fileRequests() { return files_; }
    DropboxSyncJobs& syncJobs() { return syncJobs_; }
    DropboxSharing& sharing() { return sharing_; }
    DropboxSharedFolderMonitor& sharedFolderMonitor() { return sharedFolders_; }

private:
    // DropboxJobHost, for the job classes. Any thread.
    const DropboxManagerSettings& settings() const override { return settings_; }
    bool isAuthorised() const override { return token_.isAuthorised(); }
    DropboxAccessToken& accessToken() override { return token_; }
    RESTClient& sharedApiClient() override { return *sharedApi_; }
    bool sendJson(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                  std::int32_t bodyLength, RESTResponseHandler handler, bool authorize,
                  std::int32_t timeoutMs) override;
    void sendJobBody(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                     RESTResponseHandler handler, bool authorize, std::int32_t timeoutMs) override;
    void frameRequest(RESTRequest& request, Body body, std::int64_t jobId, std::uint32_t tokenNumber,
                      std::int32_t bodyLength) override;
    void handleError(std::uint32_t result, const RESTResponse& response, DropboxErrorDesc& desc) override;
    void handleErrorKind(std::int32_t kind, const RESTResponse* response, DropboxErrorDesc& desc,
                         std::int64_t jobId) override;
    void wakeDispatcher() override;
    void scheduleTimed(const TimedResume& resume, std::uint64_t delayMs) override;
    void raiseEvent(DropboxEvent& event) override;
    void raiseStateEvent(std::int32_t state, void* userPtr) override;
    void raiseErrorEvent(const DropboxErrorDesc& desc) override;
    void trace(const char* format, ...) override;

    // The HTTP client asks for a request's body through this.
    static void writeBody(net::HTTPRequest* request, void* context, void* userData,
                          net::HTTPBodyHandle* body);
    // False when the job is gone.
    bool formatBody(Body body, std::int64_t jobId, std::string& text);

    DropboxManagerSettings settings_;
    utils::IHeap* heap_;
    DropboxAccessToken token_;

    // Shared by the searches and folder creations, sharing and the shared-folder monitor.
    std::unique_ptr<RESTClient> sharedApi_;

    // The dispatcher is given the job classes below, which it uses once its thread started.
    DropboxDispatcher dispatcher_;
    DropboxFileRequests files_{*this, heap_};
    DropboxSyncJobs syncJobs_{*this, sharedFolders_, heap_};
    DropboxSharing sharing_{*this, sharedFolders_};
    DropboxSharedFolderMonitor sharedFolders_{*this};

    sys::Mutex subscriptionMutex_{"dropbox event subscription mutex"};
    utils::CallbackList<DropboxListener, 16> listeners_;

    std::atomic<bool> trace_{false};
};
