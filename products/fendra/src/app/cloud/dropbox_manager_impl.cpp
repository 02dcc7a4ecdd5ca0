#include "cloud/dropbox_manager_impl.h"

#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "utils/assert.h"

#include <cstring>
#include <new>

namespace {

bool dropboxManagerHasPrefix(const std::string& path, const char* prefix) {
    return prefix == nullptr || path.compare(0, std::strlen(prefix), prefix) == 0;
}

// Removes the entries matching `erase`, moving the last entry into each freed place.
template<class Container, class Predicate>
void dropboxManagerSwapRemove(Container& items, Predicate erase) {
    std::size_t i = 0;
    while (i < items.size()) {
        if (erase(items[i])) {
            if (i + 1 != items.size()) {
                items[i] = std::move(items.back());
            }
            items.pop_back();
        } else {
            ++i;
        }
    }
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
    searchResultMutex_.lock();
    for (DropboxSearchResult& result : searchResults_) {
        if (result.userPtr == userPtr) {
            return &result;
        }
    }
    return nullptr;
}

void DropboxManagerImpl::releaseSearchResult(void* userPtr) {
    dropboxManagerSwapRemove(searchResults_,
                             [&](const DropboxSearchResult& r) { return r.userPtr == userPtr; });
    searchResultMutex_.unlock();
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
    KV_CHECK(job.userPtr != nullptr);
    {
        sys::ScopedLock lock(uploadQueueMutex_);
        (job.priority == 1 ? priorityUploads_ : uploads_).push_back(job);
    }
    if (authorised_) {
        wakeDispatcher();
    }
}

void DropboxManagerImpl::cancelUploads(void* userPtr, const char* pathPrefix) {
    sys::ScopedLock lock(uploadQueueMutex_);
    auto matches = [&](const DropboxUploadJob& job) {
        return job.userPtr == userPtr && dropboxManagerHasPrefix(job.dropboxPath, pathPrefix);
    };
    dropboxManagerSwapRemove(uploads_, matches);
    dropboxManagerSwapRemove(priorityUploads_, matches);
}

void DropboxManagerImpl::addDownloadJob(const DropboxDownloadJob& job) {
    KV_CHECK(job.userPtr != nullptr);
    {
        sys::ScopedLock lock(downloadQueueMutex_);
        if (job.priority == 1) {
            priorityDownloads_.push_back(job);
        } else if (downloadPool_.size() < kPoolPlaces) {
            downloadPool_.push_back(job);
        } else {
            downloadOverflow_.push_back(job);
        }
    }
    if (authorised_) {
        wakeDispatcher();
    }
}

void DropboxManagerImpl::cancelDownloads(void* userPtr, const char* pathPrefix) {
    auto matches = [&](const DropboxDownloadJob& job) {
        return job.userPtr == userPtr && dropboxManagerHasPrefix(job.dropboxPath, pathPrefix);
    };
    {
        sys::ScopedLock lock(downloadQueueMutex_);
        dropboxManagerSwapRemove(priorityDownloads_, matches);
        for (auto it = downloadPool_.begin(); it != downloadPool_.end();) {
            it = matches(*it) ? downloadPool_.erase(it) : it + 1;
        }
        dropboxManagerSwapRemove(downloadOverflow_, matches);
    }
    bool freed = false;
    {
        sys::ScopedLock lock(downloadSlotMutex_);
        for (DownloadSlot& slot : downloadSlots_) {
            if (slot.jobId != -1 && matches(slot.job)) {
                // The answer of the request finds no job and is dropped.
                slot.jobId = -1;
                freed = true;
            }
        }
    }
    if (freed) {
        wakeDispatcher();
    }
}

void DropboxManagerImpl::addDeleteJob(const DropboxPathJob& job) {
    {
        sys::ScopedLock lock(deleteQueueMutex_);
        if (deletePool_.size() < kPoolPlaces) {
            deletePool_.push_back(job);
        } else {
            deleteOverflow_.push_back(job);
        }
    }
    if (authorised_) {
        wakeDispatcher();
    }
}

void DropboxManagerImpl::cancelDeletes(void* userPtr, const char* pathPrefix) {
    auto matches = [&](const DropboxPathJob& job) {
        return job.userPtr == userPtr && dropboxManagerHasPrefix(job.path, pathPrefix);
    };
    sys::ScopedLock lock(deleteQueueMutex_);
    for (auto it = deletePool_.begin(); it != deletePool_.end();) {
        it = matches(*it) ? deletePool_.erase(it) : it + 1;
    }
    dropboxManagerSwapRemove(deleteOverflow_, matches);
}

bool DropboxManagerImpl::startSearch(const DropboxSearchJob& job) {
    KV_CHECK(job.userPtr != nullptr);
    if (!authorised_) {
        return false;
    }
    std::int64_t jobId = 0;
    {
        sys::ScopedLock lock(searchMutex_);
        for (const StoredSearchJob& stored : searchJobs_) {
            if (stored.job.userPtr == job.userPtr) {
                return false;
            }
        }
        StoredSearchJob stored;
        stored.job = job;
        stored.jobId = jobId = searchJobId_++;
        searchJobs_.push_back(std::move(stored));
    }
    sendSearchRequest(jobId);
    return true;
}

void DropboxManagerImpl::cancelSearch(void* userPtr) {
    KV_CHECK(userPtr != nullptr);
    {
        sys::ScopedLock lock(searchMutex_);
        dropboxManagerSwapRemove(searchJobs_,
                                 [&](const StoredSearchJob& s) { return s.job.userPtr == userPtr; });
    }
    sys::ScopedLock lock(searchResultMutex_);
    dropboxManagerSwapRemove(searchResults_,
                             [&](const DropboxSearchResult& r) { return r.userPtr == userPtr; });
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
    {
        sys::ScopedLock lock(createFolderMutex_);
        dropboxManagerSwapRemove(createFolderJobs_,
                                 [&](const StoredPathJob& job) { return job.job.userPtr == userPtr; });
    }
    sys::invalidateTimedTasks(timedQueue_, this);
    // The cancelled listings of other users start again from their cursors.
    for (std::int64_t jobId : remaining) {
        syncJobs_.restartSyncJob(jobId);
    }
}

void DropboxManagerImpl::addCreateFolderJob(const DropboxPathJob& job) {
    std::int64_t jobId = 0;
    {
        sys::ScopedLock lock(createFolderMutex_);
        StoredPathJob stored;
        stored.job = job;
        stored.jobId = jobId = createFolderJobId_++;
        createFolderJobs_.push_back(std::move(stored));
    }
    sendCreateFolderRequest(jobId);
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
