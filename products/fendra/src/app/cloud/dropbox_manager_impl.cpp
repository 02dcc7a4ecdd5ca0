#include "cloud/dropbox_manager_impl.h"

#include "cloud/dropbox_request_tag.h"
#include "utils/assert.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr std::int32_t kDropboxCertificateChecks =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;

// The manager that sent a request: its framing makes the manager the request's context.
DropboxManagerImpl* dropboxManagerOf(const RESTResponse& response) {
    return static_cast<DropboxManagerImpl*>(response.context);
}

} // namespace

DropboxManager* createDropboxManager(utils::IHeap* heap, sys::TaskQueueTimed* timedQueue,
                                     const DropboxManagerSettings& settings) {
    utils::IHeap* used = heap != nullptr ? heap : utils::defaultHeap();
    void* memory = used->allocate(sizeof(DropboxManagerImpl), alignof(DropboxManagerImpl));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) DropboxManagerImpl(used, timedQueue, settings);
}

void destroyDropboxManager(DropboxManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto* impl = static_cast<DropboxManagerImpl*>(manager);
    utils::IHeap* heap = impl->heap();
    impl->~DropboxManagerImpl();
    heap->dealloc(impl);
}

DropboxManagerImpl::DropboxManagerImpl(utils::IHeap* heap, sys::TaskQueueTimed* timedQueue,
                                       const DropboxManagerSettings& settings)
    : settings_(settings), heap_(heap),
      sharedApi_(std::make_unique<RESTClient>(heap_, settings_.apiBaseURL.c_str(), 0)),
      dispatcher_(*this, {files_, syncJobs_, sharing_, sharedFolders_}, timedQueue) {
    KV_CHECK(timedQueue != nullptr);
    KV_CHECK(settings_.longPollTimeoutSeconds >= 30 && settings_.longPollTimeoutSeconds <= 480);
    dispatcher_.start();
}

DropboxManagerImpl::~DropboxManagerImpl() {
    files_.cancelRequests();
    sharedApi_->cancelAllRequests();
    syncJobs_.cancelRequests();
    dispatcher_.stop();
    if (sharedFolders_.isRunning()) {
        sharedFolders_.stopThread();
    }
    files_.closeDownloadConnection();
    dispatcher_.cancelTimedTasks();
    files_.cancelPostedTasks();
    // The clients go before the stores their handlers touch.
    files_.closeClients();
    syncJobs_.closeClients();
    sharedApi_.reset();
}

void DropboxManagerImpl::setAccessToken(const char* token) {
    if (token_.set(token)) {
        trace("Wake up all threads\n");
        dispatcher_.wake();
        sharedFolders_.wake();
    }
}

void DropboxManagerImpl::wakeDispatcher() {
    dispatcher_.wake();
}

void DropboxManagerImpl::handleError(std::uint32_t result, const RESTResponse& response,
                                     DropboxErrorDesc& desc) {
    dispatcher_.handleError(result, response, desc);
}

void DropboxManagerImpl::handleErrorKind(std::int32_t kind, const RESTResponse* response,
                                         DropboxErrorDesc& desc, std::int64_t jobId) {
    dispatcher_.handleErrorKind(kind, response, desc, jobId);
}

void DropboxManagerImpl::scheduleTimed(const TimedResume& resume, std::uint64_t delayMs) {
    dispatcher_.scheduleTimed(resume, delayMs);
}

void DropboxManagerImpl::enableTrace() {
    trace_ = true;
}

// Listeners.

bool DropboxManagerImpl::addListener(DropboxListener listener, void* context) {
    sys::ScopedLock lock(subscriptionMutex_);
    return listeners_.add(listener, context);
}

void DropboxManagerImpl::removeListener(DropboxListener listener, void* context) {
    sys::ScopedLock lock(subscriptionMutex_);
    listeners_.remove(listener, context);
}

void DropboxManagerImpl::raiseEvent(DropboxEvent& event) {
    event.manager = this;
    sys::ScopedLock lock(subscriptionMutex_);
    listeners_.dispatch(&event);
}

void DropboxManagerImpl::raiseStateEvent(std::int32_t state, void* userPtr) {
    DropboxEvent event;
    event.kind = EDE_StateChanged;
    event.userPtr = userPtr;
    event.state = state;
    event.payload = reinterpret_cast<const void*>(static_cast<std::intptr_t>(state));
    raiseEvent(event);
}

void DropboxManagerImpl::raiseErrorEvent(const DropboxErrorDesc& desc) {
    DropboxEvent event;
    event.kind = EDE_Error;
    event.userPtr = desc.userPtr;
    event.userData = desc.userData;
    event.payload = &desc;
    raiseEvent(event);
}

// Changed data, shared and mountable folders, search results, sync jobs.

DropboxChangedData* DropboxManagerImpl::acquireChangedData(void* userPtr) {
    return syncJobs_.acquireChangedData(userPtr);
}

void DropboxManagerImpl::releaseChangedData(void* userPtr, DropboxChangedData* data) {
    syncJobs_.releaseChangedData(userPtr, data);
}

void DropboxManagerImpl::acquireSharedFolders(void* userPtr, std::int32_t state,
                                              std::vector<DropboxMetadata>& out) {
    sharedFolders_.acquireSharedFolders(userPtr, state, out);
}

void DropboxManagerImpl::releaseSharedFolders(void* userPtr, std::int32_t state) {
    sharedFolders_.releaseSharedFolders(userPtr, state);
}

void DropboxManagerImpl::acquireMountableFolders(void* userPtr, std::int32_t state,
                                                 std::vector<DropboxMetadata>& out) {
    sharedFolders_.acquireMountableFolders(userPtr, state, out);
}

void DropboxManagerImpl::releaseMountableFolders(void* userPtr, std::int32_t state) {
    sharedFolders_.releaseMountableFolders(userPtr, state);
}

bool DropboxManagerImpl::findMountableFolder(const char* pathToDropboxFolder, void* userPtr,
                                             DropboxMetadata& out) {
    return sharedFolders_.findMountableFolder(pathToDropboxFolder, userPtr, out);
}

bool DropboxManagerImpl::startFolderMonitor(std::int32_t intervalMs, void* userPtr) {
    return sharedFolders_.start(intervalMs, userPtr);
}

bool DropboxManagerImpl::stopFolderMonitor(void* userPtr) {
    return sharedFolders_.stop(userPtr);
}

void DropboxManagerImpl::pollMountableFolders(void* userPtr) {
    sharedFolders_.pollMountableFolders(userPtr);
}

DropboxSearchResult* DropboxManagerImpl::acquireSearchResult(void* userPtr) {
    return files_.acquireSearchResult(userPtr);
}

void DropboxManagerImpl::releaseSearchResult(void* userPtr) {
    files_.releaseSearchResult(userPtr);
}

DropboxSyncJob* DropboxManagerImpl::acquireSyncJob(std::int64_t jobId, void* userPtr) {
    return syncJobs_.acquireSyncJob(jobId, userPtr);
}

void DropboxManagerImpl::releaseSyncJob() {
    syncJobs_.releaseSyncJob();
}

bool DropboxManagerImpl::setSyncCursor(const char* cursor, const char* folderName) {
    return syncJobs_.setSyncCursor(cursor, folderName);
}

bool DropboxManagerImpl::hasSyncJob(const char* folderPath, void* userPtr) {
    return syncJobs_.hasSyncJob(folderPath, userPtr);
}

// Queues.

void DropboxManagerImpl::addUploadJob(const DropboxUploadJob& job) {
    files_.addUploadJob(job);
}

void DropboxManagerImpl::cancelUploads(void* userPtr, const char* pathPrefix) {
    files_.cancelUploads(userPtr, pathPrefix);
}

void DropboxManagerImpl::addDownloadJob(const DropboxDownloadJob& job) {
    files_.addDownloadJob(job);
}

void DropboxManagerImpl::cancelDownloads(void* userPtr, const char* pathPrefix) {
    files_.cancelDownloads(userPtr, pathPrefix);
}

void DropboxManagerImpl::addDeleteJob(const DropboxPathJob& job) {
    files_.addDeleteJob(job);
}

void DropboxManagerImpl::cancelDeletes(void* userPtr, const char* pathPrefix) {
    files_.cancelDeletes(userPtr, pathPrefix);
}

bool DropboxManagerImpl::startSearch(const DropboxSearchJob& job) {
    return files_.startSearch(job);
}

void DropboxManagerImpl::cancelSearch(void* userPtr) {
    files_.cancelSearch(userPtr);
}

void DropboxManagerImpl::addSyncJob(const DropboxSyncJob& job) {
    syncJobs_.addSyncJob(job);
}

void DropboxManagerImpl::removeSyncJob(const char* folderPath, void* userPtr) {
    syncJobs_.removeSyncJob(folderPath, userPtr);
    cancelDownloads(userPtr, folderPath);
    cancelUploads(userPtr, folderPath);
    cancelDeletes(userPtr, folderPath);
}

void DropboxManagerImpl::cancelAllJobs(void* userPtr) {
    cancelDownloads(userPtr, nullptr);
    cancelUploads(userPtr, nullptr);
    cancelDeletes(userPtr, nullptr);
    syncJobs_.cancelPendingRequests();
    // Only this user's jobs: another user's synchronisation goes on.
    const std::vector<std::int64_t> remaining = syncJobs_.cancelJobsOf(userPtr);
    files_.forgetCreateFolderJobsOf(userPtr, false);
    dispatcher_.cancelTimedTasks();
    // The cancelled listings of other users start again from their cursors.
    for (std::int64_t jobId : remaining) {
        syncJobs_.restartSyncJob(jobId);
    }
}

void DropboxManagerImpl::addCreateFolderJob(const DropboxPathJob& job) {
    files_.addCreateFolderJob(job);
}

void DropboxManagerImpl::addMountJob(const DropboxMountJob& job) {
    sharing_.addMountJob(job);
}

std::int32_t DropboxManagerImpl::addUnshareJob(const DropboxUnshareJob& job) {
    sharing_.queueUnshare(job);
    if (!isAuthorised()) {
        return 0;
    }
    wakeDispatcher();
    return 1;
}

std::int32_t DropboxManagerImpl::addShareJob(const DropboxShareJob& job) {
    sharing_.queueShare(job);
    if (!isAuthorised()) {
        return 0;
    }
    wakeDispatcher();
    return 1;
}

bool DropboxManagerImpl::computeContentHash(const char* localPath, char* output, std::int32_t outputSize) {
    KV_CHECK(outputSize >= DROPBOX_MAX_CONTENT_HASH_LEN);
    return computeDropboxFileContentHash(localPath, output, outputSize);
}

// Request framing.

// An answer finds the job class that sent its request through the manager its request carries.

DropboxFileRequests& DropboxFileRequests::requestsOf(const RESTResponse& response) {
    return dropboxManagerOf(response)->fileRequests();
}

DropboxSyncJobs& DropboxSyncJobs::jobsOf(const RESTResponse& response) {
    return dropboxManagerOf(response)->syncJobs();
}

DropboxSharing& DropboxSharing::sharingOf(const RESTResponse& response) {
    return dropboxManagerOf(response)->sharing();
}

DropboxSharedFolderMonitor& DropboxSharedFolderMonitor::monitorOf(const RESTResponse& response) {
    return dropboxManagerOf(response)->sharedFolderMonitor();
}

bool DropboxManagerImpl::sendJson(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                                  std::int32_t bodyLength, RESTResponseHandler handler, bool authorize,
                                  std::int32_t timeoutMs) {
    std::string authorization;
    const std::uint32_t tokenNumber = token_.header(authorization);
    net::HTTPHeader headers[3] = {};
    int count = 0;
    if (authorize) {
        headers[count++] = {"Authorization", authorization.c_str()};
    }
    headers[count++] = {"Content-Type", "application/json"};
    RESTRequest request;
    request.handler = handler;
    frameRequest(request, body, jobId, tokenNumber, bodyLength);
    request.certificateCheck = kDropboxCertificateChecks;
    const bool sent = client.sendRequest(path, request, headers,
                                         timeoutMs != 0 ? timeoutMs : settings_.rpcTimeoutMs, net::kHTTPPost);
    KV_CHECK_MSG(sent, "result");
    return sent;
}

void DropboxManagerImpl::frameRequest(RESTRequest& request, Body body, std::int64_t jobId,
                                      std::uint32_t tokenNumber, std::int32_t bodyLength) {
    request.context = this;
    request.userData = DropboxRequestTag::userDataOf(jobId, tokenNumber);
    request.bodyWriter = &DropboxManagerImpl::writeBody;
    request.bodyLength = bodyLength;
    // The body kind travels in the flags' upper half, which the HTTP layer does not read. The headers are
    // collected for "Retry-After".
    request.httpFlags = (static_cast<std::int32_t>(body) << 16) | net::kHTTPFlagCollectHeaders;
}

void DropboxManagerImpl::sendJobBody(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                                     RESTResponseHandler handler, bool authorize, std::int32_t timeoutMs) {
    std::string text;
    if (!formatBody(body, jobId, text)) {
        return;
    }
    sendJson(client, path, body, jobId, static_cast<std::int32_t>(text.size()), handler, authorize,
             timeoutMs);
}

void DropboxManagerImpl::writeBody(net::HTTPRequest* request, void* context, void* userData,
                                   net::HTTPBodyHandle* handle) {
    const RESTRequest& record = RESTClient::requestOf(context, userData);
    auto* self = static_cast<DropboxManagerImpl*>(record.context);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(record.userData);
    const auto body = static_cast<Body>(record.httpFlags >> 16);
    auto* client = static_cast<RESTClient*>(context);
    if (body == Body::Upload) {
        const std::vector<std::uint8_t> bytes = self->files_.takeUploadBody(jobId);
        if (bytes.size() != static_cast<std::size_t>(record.bodyLength) ||
            net::writeHTTPRequestBody(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size())) !=
                bytes.size()) {
            client->cancelRequest(request);
        }
        return;
    }
    std::string text;
    const bool found = self->formatBody(body, jobId, text);
    if (!found) {
        client->cancelRequest(request);
        return;
    }
    if (text.size() != static_cast<std::size_t>(record.bodyLength)) {
        // Only a cursor replaced between sending and writing can change a length.
        const bool listing =
            body == Body::ListFolder || body == Body::ListFolderContinue || body == Body::Longpoll;
        KV_CHECK_MSG(listing, "payloadSize == sizeTest");
        client->cancelRequest(request);
        self->syncJobs_.resetSyncJobCursor(jobId);
        return;
    }
    if (net::writeHTTPRequestBody(handle, text.data(), static_cast<std::uint32_t>(text.size())) !=
        text.size()) {
        client->cancelRequest(request);
    }
}

void DropboxManagerImpl::trace(const char* format, ...) {
    if (!trace_) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// Bodies.

bool DropboxManagerImpl::formatBody(Body body, std::int64_t jobId, std::string& text) {
    switch (body) {
    case Body::Delete:
    case Body::CreateFolder:
        return files_.formatPathBody(jobId, body == Body::Delete, text);
    case Body::Search:
    case Body::SearchContinue:
        return files_.formatSearchBody(jobId, body == Body::SearchContinue, text);
    case Body::ListFolder:
    case Body::ListFolderContinue:
    case Body::Longpoll:
        return syncJobs_.formatBody(jobId, body == Body::ListFolder, body == Body::Longpoll,
                                    settings_.longPollTimeoutSeconds, text);
    case Body::ListMountable:
    case Body::ListMountableContinue:
        return sharedFolders_.formatListBody(jobId, body == Body::ListMountableContinue, text);
    case Body::ShareFolder:
    case Body::AddFolderMember:
        return sharing_.formatShareBody(jobId, body == Body::AddFolderMember, text);
    case Body::UnshareFolder:
    case Body::JobStatus:
        return sharing_.formatUnshareBody(jobId, body == Body::JobStatus, text);
    case Body::MountFolder:
        return sharing_.formatMountBody(jobId, text);
    case Body::Upload:
        return false;
    }
    return false;
}
