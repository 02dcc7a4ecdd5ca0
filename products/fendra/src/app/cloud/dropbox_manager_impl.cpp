#include "cloud/dropbox_manager_impl.h"

#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "utils/assert.h"

#include <cstring>
#include <new>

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
    : settings_(settings), heap_(heap), timedQueue_(timedQueue),
      mainQueue_(settings.mainQueue != nullptr ? settings.mainQueue : sys::mainTaskQueue()) {
    KV_CHECK(timedQueue_ != nullptr && mainQueue_ != nullptr);
    KV_CHECK(settings_.longPollTimeoutSeconds >= 30 && settings_.longPollTimeoutSeconds <= 480);
    api1_ = std::make_unique<RESTClient>(heap_, settings_.apiBaseURL.c_str(), 0);
    api2_ = std::make_unique<RESTClient>(heap_, settings_.apiBaseURL.c_str(), 0);
    api3_ = std::make_unique<RESTClient>(heap_, settings_.apiBaseURL.c_str(), 0);
    notify_ = std::make_unique<RESTClient>(heap_, settings_.notifyBaseURL.c_str(), 0);
    content_ = std::make_unique<RESTClient>(heap_, settings_.contentBaseURL.c_str(), 0);
    contentConnection_ = net::createHTTPConnection(heap_, settings_.contentBaseURL.c_str(), nullptr, 0);
    dispatcherThread_ = sys::createThread("db: dispatcher", &DropboxManagerImpl::dispatcherMain, this);
}

DropboxManagerImpl::~DropboxManagerImpl() {
    if (contentConnection_ != nullptr) {
        net::cancelPendingHTTPRequests(contentConnection_);
    }
    api1_->cancelAllRequests();
    api3_->cancelAllRequests();
    api2_->cancelAllRequests();
    notify_->cancelAllRequests();
    content_->cancelAllRequests();
    dispatcherRunning_ = false;
    dispatcherWake_.signal();
    sys::destroyThread(dispatcherThread_);
    if (sharedFolders_.isRunning()) {
        sharedFolders_.stopThread();
    }
    if (contentConnection_ != nullptr) {
        net::destroyHTTPConnection(contentConnection_);
        contentConnection_ = nullptr;
    }
    sys::invalidateTimedTasks(timedQueue_, this);
    mainQueue_->invalidateContext(this, nullptr);
    // The clients go before the stores their handlers touch.
    content_.reset();
    notify_.reset();
    api3_.reset();
    api2_.reset();
    api1_.reset();
}

std::int64_t DropboxManagerImpl::nextSlotJobId(std::int64_t& counter) {
    const std::int64_t id = counter;
    ++counter;
    if (counter == -1 || counter == 0) {
        counter = 1;
    }
    return id;
}

std::uint32_t DropboxManagerImpl::authorizationHeader(char* out) {
    sys::ScopedLock lock(authMutex_);
    std::strncpy(out, authHeader_, 255);
    out[255] = 0;
    return tokenNumber_;
}

void DropboxManagerImpl::setAccessToken(const char* token) {
    bool wake = false;
    {
        sys::ScopedLock lock(authMutex_);
        const bool empty = token == nullptr || token[0] == 0;
        const std::size_t length = empty ? 0 : std::strlen(token);
        // A token that does not fit the header is not cut: a cut token would only be refused.
        const bool fits = !empty && length + 7 <= sizeof(authHeader_) - 1;
        const bool same =
            fits ? std::strncmp(authHeader_, "Bearer ", 7) == 0 && std::strcmp(authHeader_ + 7, token) == 0
                 : authHeader_[0] == 0;
        if (!same) {
            ++tokenNumber_;
        }
        if (!fits) {
            authHeader_[0] = 0;
            authorised_ = false;
        } else {
            std::memcpy(authHeader_, "Bearer ", 7);
            std::memcpy(authHeader_ + 7, token, length + 1);
            if (!authorised_) {
                authorised_ = true;
                wake = true;
            }
        }
    }
    if (wake) {
        trace("Wake up all threads\n");
        dispatcherWake_.signal();
        sharedFolders_.wake();
    }
}

void DropboxManagerImpl::wakeDispatcher() {
    dispatcherWake_.signal();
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
    if (api2_->hasPendingRequests()) {
        api2_->cancelAllRequests();
    }
    if (notify_->hasPendingRequests()) {
        notify_->cancelAllRequests();
    }
    // Only this user's jobs: another user's synchronisation goes on.
    const std::vector<std::int64_t> remaining = syncJobs_.cancelJobsOf(userPtr);
    files_.forgetCreateFolderJobsOf(userPtr, false);
    sys::invalidateTimedTasks(timedQueue_, this);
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
    if (!authorised_) {
        return 0;
    }
    wakeDispatcher();
    return 1;
}

std::int32_t DropboxManagerImpl::addShareJob(const DropboxShareJob& job) {
    sharing_.queueShare(job);
    if (!authorised_) {
        return 0;
    }
    wakeDispatcher();
    return 1;
}

bool DropboxManagerImpl::computeContentHash(const char* localPath, char* output, std::int32_t outputSize) {
    KV_CHECK(outputSize >= DROPBOX_MAX_CONTENT_HASH_LEN);
    return computeDropboxFileContentHash(localPath, output, outputSize);
}
