#include "cloud/dropbox_file_requests.h"

#include "cloud/dropbox_access_token.h"
#include "cloud/dropbox_api_text.h"
#include "cloud/dropbox_entry_parser.h"
#include "cloud/dropbox_error_parser.h"
#include "cloud/dropbox_json_member.h"
#include "cloud/dropbox_manager.h"
#include "cloud/dropbox_request_tag.h"
#include "cloud/dropbox_retry_policy.h"
#include "cloud/dropbox_swap_remove.h"
#include "io/json.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace {

// The room a download body of unknown size starts with.
constexpr std::size_t kDropboxFileFirstBodyRoom = 64 * 1024;
// The buffer a body written to its spool file arrives through (a chunk of the HTTP client is smaller).
constexpr std::size_t kDropboxFileSpoolBufferBytes = 64 * 1024;
// The most of a spooled failed answer read back for its error text.
constexpr std::uint64_t kDropboxFileErrorTextBytes = 64 * 1024;

constexpr std::int32_t kDropboxFileCertificateChecks =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;

// The next id of a slot kind's counter: never -1, which marks a free slot, nor 0.
std::int64_t dropboxFileNextSlotJobId(std::int64_t& counter) {
    const std::int64_t id = counter;
    ++counter;
    if (counter == -1 || counter == 0) {
        counter = 1;
    }
    return id;
}

bool dropboxFileHasPrefix(const std::string& path, const char* prefix) {
    return prefix == nullptr || path.compare(0, std::strlen(prefix), prefix) == 0;
}

// Fills desc from the job with the id among jobs; false when it is gone.
template<typename Jobs, typename PathOf>
bool dropboxFileJobDesc(sys::Mutex& mutex, const Jobs& jobs, std::int64_t jobId, PathOf pathOf,
                        DropboxErrorDesc& desc) {
    sys::ScopedLock lock(mutex);
    for (const auto& stored : jobs) {
        if (stored.jobId == jobId) {
            desc.path = pathOf(stored);
            desc.userPtr = stored.job.userPtr;
            desc.userData = stored.job.userData;
            return true;
        }
    }
    return false;
}

} // namespace

DropboxFileRequests::DropboxFileRequests(DropboxJobHost& host, utils::IHeap* heap)
    : host_(host),
      mainQueue_(host.settings().mainQueue != nullptr ? host.settings().mainQueue : sys::mainTaskQueue()),
      downloadMemory_(host.settings().downloadMemory) {
    KV_CHECK(mainQueue_ != nullptr);
    const DropboxManagerSettings& settings = host.settings();
    if (downloadMemory_ == nullptr) {
        downloadMemory_ = std::make_shared<DropboxDownloadMemory>(settings.downloadMemoryBytes);
    }
    downloadMemory_->setReleaseHook(&DropboxFileRequests::onDownloadMemoryReleased, this);
    deleteApi_ = std::make_unique<RESTClient>(heap, settings.apiBaseURL.c_str(), 0);
    uploadApi_ = std::make_unique<RESTClient>(heap, settings.contentBaseURL.c_str(), 0);
    downloadConnection_ = net::createHTTPConnection(heap, settings.contentBaseURL.c_str(), nullptr, 0);
}

DropboxFileRequests::~DropboxFileRequests() {
    closeDownloadConnection();
    closeClients();
    // Shares that listeners still keep may come back after the manager is gone.
    downloadMemory_->setReleaseHook(nullptr, nullptr);
}

void DropboxFileRequests::cancelRequests() {
    if (downloadConnection_ != nullptr) {
        net::cancelPendingHTTPRequests(downloadConnection_);
    }
    deleteApi_->cancelAllRequests();
    uploadApi_->cancelAllRequests();
}

void DropboxFileRequests::closeDownloadConnection() {
    if (downloadConnection_ != nullptr) {
        net::destroyHTTPConnection(downloadConnection_);
        downloadConnection_ = nullptr;
    }
}

void DropboxFileRequests::cancelPostedTasks() {
    mainQueue_->invalidateContext(this, nullptr);
}

void DropboxFileRequests::closeClients() {
    uploadApi_.reset();
    deleteApi_.reset();
}

void DropboxFileRequests::onDownloadMemoryReleased(void* self) {
    static_cast<DropboxFileRequests*>(self)->host_.wakeDispatcher();
}

// Bodies.

bool DropboxFileRequests::formatPathBody(std::int64_t jobId, bool deletion, std::string& text) {
    std::string a;
    if (deletion) {
        sys::ScopedLock lock(deleteSlotMutex_);
        if (deleteSlot_.jobId != jobId) {
            return false;
        }
        DropboxApiText::escapeJson(deleteSlot_.job.path.c_str(), a);
        text = "{\"path\": \"" + a + "\"}";
        return true;
    }
    sys::ScopedLock lock(createFolderMutex_);
    for (const StoredPathJob& job : createFolderJobs_) {
        if (job.jobId == jobId) {
            DropboxApiText::escapeJson(job.job.path.c_str(), a);
            text = "{\"path\": \"" + a + "\"}";
            return true;
        }
    }
    return false;
}

bool DropboxFileRequests::formatSearchBody(std::int64_t jobId, bool continued, std::string& text) {
    std::string a;
    std::string b;
    sys::ScopedLock lock(searchMutex_);
    for (const StoredSearchJob& job : searchJobs_) {
        if (job.jobId == jobId) {
            if (continued) {
                DropboxApiText::escapeJson(job.cursor.c_str(), a);
                text = "{\"cursor\":\"" + a + "\"}";
            } else {
                DropboxApiText::escapeJson(job.job.query.c_str(), a);
                DropboxApiText::escapeJson(job.job.path.c_str(), b);
                text = "{\"query\":\"" + a + "\",\"options\":{\"path\":\"" + b +
                       "\",\"max_results\":" + std::to_string(job.job.maxResults) +
                       ",\"filename_only\":false}}";
            }
            return true;
        }
    }
    return false;
}

// The manager's operations.

DropboxSearchResult* DropboxFileRequests::acquireSearchResult(void* userPtr) {
    searchResultMutex_.lock();
    for (DropboxSearchResult& result : searchResults_) {
        if (result.userPtr == userPtr) {
            return &result;
        }
    }
    return nullptr;
}

void DropboxFileRequests::releaseSearchResult(void* userPtr) {
    DropboxSwapRemove::matching(searchResults_,
                                [&](const DropboxSearchResult& r) { return r.userPtr == userPtr; });
    searchResultMutex_.unlock();
}

void DropboxFileRequests::addUploadJob(const DropboxUploadJob& job) {
    KV_CHECK(job.userPtr != nullptr);
    {
        sys::ScopedLock lock(uploadQueueMutex_);
        (job.priority == 1 ? priorityUploads_ : uploads_).push_back(job);
    }
    if (host_.isAuthorised()) {
        host_.wakeDispatcher();
    }
}

void DropboxFileRequests::cancelUploads(void* userPtr, const char* pathPrefix) {
    sys::ScopedLock lock(uploadQueueMutex_);
    auto matches = [&](const DropboxUploadJob& job) {
        return job.userPtr == userPtr && dropboxFileHasPrefix(job.dropboxPath, pathPrefix);
    };
    DropboxSwapRemove::matching(uploads_, matches);
    DropboxSwapRemove::matching(priorityUploads_, matches);
}

void DropboxFileRequests::addDownloadJob(const DropboxDownloadJob& job) {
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
    if (host_.isAuthorised()) {
        host_.wakeDispatcher();
    }
}

void DropboxFileRequests::cancelDownloads(void* userPtr, const char* pathPrefix) {
    auto matches = [&](const DropboxDownloadJob& job) {
        return job.userPtr == userPtr && dropboxFileHasPrefix(job.dropboxPath, pathPrefix);
    };
    {
        sys::ScopedLock lock(downloadQueueMutex_);
        DropboxSwapRemove::matching(priorityDownloads_, matches);
        for (auto it = downloadPool_.begin(); it != downloadPool_.end();) {
            it = matches(*it) ? downloadPool_.erase(it) : it + 1;
        }
        DropboxSwapRemove::matching(downloadOverflow_, matches);
    }
    bool freed = false;
    std::vector<std::unique_ptr<DownloadBody>> gone;
    {
        sys::ScopedLock lock(downloadSlotMutex_);
        for (DownloadSlot& slot : downloadSlots_) {
            if (slot.jobId != -1 && matches(slot.job)) {
                // The answer of the request finds no job and is dropped; until it comes, the request may
                // still fill its body, which keeps its share till then.
                if (slot.body != nullptr && slot.body->request != nullptr) {
                    cancelledDownloads_.push_back(std::move(slot.body));
                } else {
                    gone.push_back(std::move(slot.body));
                }
                slot.jobId = -1;
                freed = true;
            }
        }
    }
    gone.clear();
    if (freed) {
        host_.wakeDispatcher();
    }
}

void DropboxFileRequests::addDeleteJob(const DropboxPathJob& job) {
    {
        sys::ScopedLock lock(deleteQueueMutex_);
        if (deletePool_.size() < kPoolPlaces) {
            deletePool_.push_back(job);
        } else {
            deleteOverflow_.push_back(job);
        }
    }
    if (host_.isAuthorised()) {
        host_.wakeDispatcher();
    }
}

void DropboxFileRequests::cancelDeletes(void* userPtr, const char* pathPrefix) {
    auto matches = [&](const DropboxPathJob& job) {
        return job.userPtr == userPtr && dropboxFileHasPrefix(job.path, pathPrefix);
    };
    sys::ScopedLock lock(deleteQueueMutex_);
    for (auto it = deletePool_.begin(); it != deletePool_.end();) {
        it = matches(*it) ? deletePool_.erase(it) : it + 1;
    }
    DropboxSwapRemove::matching(deleteOverflow_, matches);
}

bool DropboxFileRequests::startSearch(const DropboxSearchJob& job) {
    KV_CHECK(job.userPtr != nullptr);
    if (!host_.isAuthorised()) {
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

void DropboxFileRequests::cancelSearch(void* userPtr) {
    KV_CHECK(userPtr != nullptr);
    {
        sys::ScopedLock lock(searchMutex_);
        DropboxSwapRemove::matching(searchJobs_,
                                    [&](const StoredSearchJob& s) { return s.job.userPtr == userPtr; });
    }
    sys::ScopedLock lock(searchResultMutex_);
    DropboxSwapRemove::matching(searchResults_,
                                [&](const DropboxSearchResult& r) { return r.userPtr == userPtr; });
}

void DropboxFileRequests::addCreateFolderJob(const DropboxPathJob& job) {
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

bool DropboxFileRequests::dispatchUploads() {
    KV_ASSERT_OWNER_THREAD(dispatcherThread_);
    std::int64_t jobId = -1;
    {
        sys::ScopedLock slotLock(uploadSlotMutex_);
        UploadSlot* free = nullptr;
        for (UploadSlot& slot : uploadSlots_) {
            if (slot.jobId == -1) {
                free = &slot;
                break;
            }
        }
        if (free == nullptr) {
            return false;
        }
        DropboxUploadJob job;
        {
            sys::ScopedLock queueLock(uploadQueueMutex_);
            std::vector<DropboxUploadJob>& queue = !priorityUploads_.empty() ? priorityUploads_ : uploads_;
            if (queue.empty()) {
                return false;
            }
            job = std::move(queue.back());
            queue.pop_back();
        }
        free->job = std::move(job);
        free->retries.reset();
        free->sessionRestarts.reset();
        free->body.clear();
        free->jobId = jobId = dropboxFileNextSlotJobId(uploadJobId_);
    }
    postFileUpload(jobId);
    return true;
}

bool DropboxFileRequests::dispatchDownloads() {
    KV_ASSERT_OWNER_THREAD(dispatcherThread_);
    sys::ScopedLock slotLock(downloadSlotMutex_);
    DownloadSlot* free = nullptr;
    for (DownloadSlot& slot : downloadSlots_) {
        if (slot.jobId == -1) {
            free = &slot;
            break;
        }
    }
    if (free == nullptr) {
        return false;
    }
    DropboxDownloadJob job;
    DropboxMemoryShare share;
    {
        sys::ScopedLock queueLock(downloadQueueMutex_);
        const DropboxDownloadJob* next = !priorityDownloads_.empty() ? &priorityDownloads_.back()
                                         : !downloadPool_.empty()    ? &downloadPool_.front()
                                                                     : nullptr;
        if (next == nullptr) {
            return false;
        }
        share = downloadMemory_->tryTake(downloadStartShareOf(*next));
        if (!share) {
            // Its turn comes when memory comes back.
            return false;
        }
        if (!priorityDownloads_.empty()) {
            job = std::move(priorityDownloads_.back());
            priorityDownloads_.pop_back();
        } else if (!downloadPool_.empty()) {
            job = std::move(downloadPool_.front());
            downloadPool_.pop_front();
            if (!downloadOverflow_.empty()) {
                downloadPool_.push_back(std::move(downloadOverflow_.back()));
                downloadOverflow_.pop_back();
            }
        } else {
            return false;
        }
    }
    free->job = std::move(job);
    free->retries.reset();
    free->jobId = dropboxFileNextSlotJobId(downloadJobId_);
    free->body = std::make_unique<DownloadBody>();
    free->body->owner = this;
    free->body->limit = downloadLimitOf(free->job);
    free->body->listed = free->job.expectedSize != kDropboxSizeNotListed;
    free->body->share = std::move(share);
    free->body->spoolFolder = free->job.spoolFolder;
    free->body->spoolAbove = host_.settings().spoolDownloadBytes;
    sendDownloadRequest(*free);
    return true;
}

bool DropboxFileRequests::dispatchDeletes() {
    KV_ASSERT_OWNER_THREAD(dispatcherThread_);
    std::int64_t jobId = -1;
    {
        sys::ScopedLock slotLock(deleteSlotMutex_);
        if (deleteSlot_.jobId != -1) {
            return false;
        }
        DropboxPathJob job;
        {
            sys::ScopedLock queueLock(deleteQueueMutex_);
            if (deletePool_.empty() || isUploadingUnder(deletePool_.front())) {
                return false;
            }
            job = std::move(deletePool_.front());
            deletePool_.pop_front();
            if (!deleteOverflow_.empty()) {
                deletePool_.push_back(std::move(deleteOverflow_.back()));
                deleteOverflow_.pop_back();
            }
        }
        deleteSlot_.job = std::move(job);
        deleteSlot_.retries.reset();
        deleteSlot_.jobId = jobId = dropboxFileNextSlotJobId(deleteJobId_);
    }
    sendDeleteRequest(jobId);
    return true;
}

// A deletion waits for the answers of its owner's uploads into the deleted path already on their way: one
// the service has read would otherwise land after the deletion and bring the path back. The end of each
// upload wakes the dispatcher.
bool DropboxFileRequests::isUploadingUnder(const DropboxPathJob& deletion) {
    sys::ScopedLock lock(uploadSlotMutex_);
    const std::string& folder = deletion.path;
    for (const UploadSlot& slot : uploadSlots_) {
        const std::string& path = slot.job.dropboxPath;
        if (slot.jobId != -1 && slot.job.userPtr == deletion.userPtr &&
            path.compare(0, folder.size(), folder) == 0 &&
            (path.size() == folder.size() || path[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// Delete.

void DropboxFileRequests::sendDeleteRequest(std::int64_t jobId) {
    std::string path;
    {
        sys::ScopedLock lock(deleteSlotMutex_);
        if (deleteSlot_.jobId != jobId) {
            return;
        }
        KV_CHECK_MSG(!deleteSlot_.job.path.empty() && deleteSlot_.job.path.back() != '/',
                     "internalJob->job.path[pathLen - 1] != '/'");
        path = deleteSlot_.job.path;
    }
    if (refuseUnnamablePath(jobId, EDJ_Delete, path)) {
        return;
    }
    host_.sendJobBody(*deleteApi_, "2/files/delete_v2", DropboxJobHost::Body::Delete, jobId,
                      &DropboxFileRequests::onDeleteResponse);
}

bool DropboxFileRequests::pathJobDesc(std::int64_t jobId, std::int32_t jobType, DropboxErrorDesc& desc) {
    desc.jobType = jobType;
    const auto jobPath = [](const auto& stored) -> const std::string& { return stored.job.path; };
    const auto transferPath = [](const auto& slot) -> const std::string& { return slot.job.dropboxPath; };
    switch (jobType) {
    case EDJ_Delete:
        return dropboxFileJobDesc(deleteSlotMutex_, std::span(&deleteSlot_, 1), jobId, jobPath, desc);
    case EDJ_CreateFolder:
        return dropboxFileJobDesc(createFolderMutex_, createFolderJobs_, jobId, jobPath, desc);
    case EDJ_Search:
        return dropboxFileJobDesc(searchMutex_, searchJobs_, jobId, jobPath, desc);
    case EDJ_Upload:
        return dropboxFileJobDesc(uploadSlotMutex_, uploadSlots_, jobId, transferPath, desc);
    case EDJ_Download:
        return dropboxFileJobDesc(downloadSlotMutex_, downloadSlots_, jobId, transferPath, desc);
    default:
        return false;
    }
}

bool DropboxFileRequests::refuseUnnamablePath(std::int64_t jobId, std::int32_t jobType,
                                              const std::string& path) {
    if (DropboxApiText::isValidUtf8(path.c_str())) {
        return false;
    }
    DropboxErrorDesc desc;
    if (pathJobDesc(jobId, jobType, desc)) {
        std::snprintf(desc.errorDescription, sizeof desc.errorDescription, "%s",
                      DropboxApiText::kNotUtf8Description);
        host_.handleErrorKind(DBE_MalformedPath, nullptr, desc, jobId);
    }
    return true;
}

void DropboxFileRequests::onDeleteResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxFileRequests* self = &requestsOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    if (result == net::kHTTPResultOk) {
        self->finishDeleteJob(jobId);
        return;
    }
    DropboxErrorDesc desc;
    if (self->pathJobDesc(jobId, EDJ_Delete, desc)) {
        self->host_.handleError(result, response, desc);
    }
}

void DropboxFileRequests::finishDeleteJob(std::int64_t jobId) {
    {
        sys::ScopedLock lock(deleteSlotMutex_);
        if (deleteSlot_.jobId != jobId) {
            return;
        }
        deleteSlot_.jobId = -1;
    }
    host_.wakeDispatcher();
}

// Create folder.

void DropboxFileRequests::sendCreateFolderRequest(std::int64_t jobId) {
    std::string path;
    {
        sys::ScopedLock lock(createFolderMutex_);
        auto it = std::find_if(createFolderJobs_.begin(), createFolderJobs_.end(),
                               [&](const StoredPathJob& job) { return job.jobId == jobId; });
        if (it == createFolderJobs_.end()) {
            return;
        }
        path = it->job.path;
    }
    if (refuseUnnamablePath(jobId, EDJ_CreateFolder, path)) {
        return;
    }
    host_.sendJobBody(host_.sharedApiClient(), "2/files/create_folder_v2", DropboxJobHost::Body::CreateFolder,
                      jobId, &DropboxFileRequests::onCreateFolderResponse);
}

void DropboxFileRequests::onCreateFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxFileRequests* self = &requestsOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_CreateFolder, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        self->host_.handleError(result, response, desc);
        return;
    }
    DropboxMetadata metadata;
    const io::JsonNode* node = io::JsonNode::findChild(response.root, "metadata", io::kJsonObject);
    if (node == nullptr || !DropboxEntryParser::parseFolderMetadata(node, false, metadata)) {
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    self->finishJob(jobId, EDJ_CreateFolder);
    DropboxEvent event;
    event.kind = EDE_FolderCreated;
    event.userPtr = desc.userPtr;
    event.userData = desc.userData;
    event.payload = &metadata;
    self->host_.raiseEvent(event);
}

// Search.

void DropboxFileRequests::sendSearchRequest(std::int64_t jobId) {
    host_.sendJobBody(host_.sharedApiClient(), "2/files/search_v2", DropboxJobHost::Body::Search, jobId,
                      &DropboxFileRequests::onSearchResponse);
}

void DropboxFileRequests::sendSearchContinueRequest(std::int64_t jobId) {
    host_.sendJobBody(host_.sharedApiClient(), "2/files/search/continue_v2",
                      DropboxJobHost::Body::SearchContinue, jobId, &DropboxFileRequests::onSearchResponse);
}

void DropboxFileRequests::onSearchResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxFileRequests* self = &requestsOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Search, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        self->host_.handleError(result, response, desc);
        return;
    }
    const io::JsonNode* hasMoreNode = io::JsonNode::findChild(response.root, "has_more", io::kJsonBoolean);
    const bool hasMore = hasMoreNode != nullptr && hasMoreNode->bool_value != 0;
    StoredSearchJob copy;
    {
        sys::ScopedLock lock(self->searchMutex_);
        auto it = std::find_if(self->searchJobs_.begin(), self->searchJobs_.end(),
                               [&](const StoredSearchJob& job) { return job.jobId == jobId; });
        if (it == self->searchJobs_.end()) {
            return;
        }
        if (hasMore) {
            if (const char* cursor = DropboxJsonMember::string(response.root, "cursor")) {
                it->cursor = cursor;
            }
            copy = *it;
        } else {
            copy = *it;
            *it = std::move(self->searchJobs_.back());
            self->searchJobs_.pop_back();
        }
    }
    if (hasMore) {
        self->sendSearchContinueRequest(jobId);
    }
    {
        sys::ScopedLock lock(self->searchResultMutex_);
        auto it = std::find_if(self->searchResults_.begin(), self->searchResults_.end(),
                               [&](const DropboxSearchResult& r) { return r.userPtr == copy.job.userPtr; });
        if (it == self->searchResults_.end()) {
            self->searchResults_.emplace_back();
            it = self->searchResults_.end() - 1;
        }
        it->hasMore = hasMore ? 1 : 0;
        it->path = copy.job.path;
        it->query = copy.job.query;
        it->maxResults = copy.job.maxResults;
        it->userPtr = copy.job.userPtr;
        it->userData = copy.job.userData;
        const io::JsonNode* matches = io::JsonNode::findChild(response.root, "matches", io::kJsonArray);
        for (const io::JsonNode* match = matches != nullptr ? matches->first_child : nullptr;
             match != nullptr; match = match->next_sibling) {
            const io::JsonNode* outer = io::JsonNode::findChild(match, "metadata", io::kJsonObject);
            const io::JsonNode* inner = io::JsonNode::findChild(outer, "metadata", io::kJsonObject);
            if (inner == nullptr) {
                continue;
            }
            DropboxMetadata entry;
            if (DropboxEntryParser::parseMetadata(inner, entry)) {
                it->entries.push_back(std::move(entry));
            }
        }
    }
    self->host_.raiseStateEvent(EDS_SearchResultAvailable, copy.job.userPtr);
}

// Upload.

void DropboxFileRequests::postFileUpload(std::int64_t jobId) {
    mainQueue_->dispatch(&DropboxFileRequests::processFileUploadTask, this, &jobId, sizeof(jobId),
                         "DropboxFileRequests::processFileUpload");
}

void DropboxFileRequests::processFileUploadTask(void* context, void* payload, std::uint64_t size) {
    auto* self = static_cast<DropboxFileRequests*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    KV_CHECK(size == sizeof(std::int64_t));
    std::int64_t jobId = 0;
    std::memcpy(&jobId, payload, sizeof(jobId));
    self->processFileUpload(jobId);
}

DropboxFileRequests::UploadSlot* DropboxFileRequests::uploadSlotOf(std::int64_t jobId) {
    for (UploadSlot& slot : uploadSlots_) {
        if (slot.jobId == jobId) {
            return &slot;
        }
    }
    return nullptr;
}

void DropboxFileRequests::processFileUpload(std::int64_t jobId) {
    DropboxUploadJob job;
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        job = it->job;
    }
    if (refuseUnnamablePath(jobId, EDJ_Upload, job.dropboxPath)) {
        return;
    }
    std::vector<std::uint8_t> bytes;
    bool readable = false;
    if (std::FILE* file = std::fopen(job.localPath.c_str(), "rb")) {
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long size = std::ftell(file);
            if (size >= 0 && size < 0x80000000L && std::fseek(file, 0, SEEK_SET) == 0) {
                bytes.resize(static_cast<std::size_t>(size));
                readable = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
                // The file must not have grown while it was read.
                readable = readable && std::fgetc(file) == EOF;
            }
        }
        std::fclose(file);
    }
    if (!readable) {
        finishUploadJob(jobId);
        DropboxErrorDesc desc;
        desc.errorKind = DBE_NotFound;
        desc.jobType = EDJ_Upload;
        desc.userPtr = job.userPtr;
        desc.userData = job.userData;
        desc.path = job.localPath;
        host_.raiseErrorEvent(desc);
        return;
    }
    if (bytes.size() > host_.settings().singleUploadLimitBytes) {
        {
            sys::ScopedLock lock(uploadSlotMutex_);
            UploadSlot* it = uploadSlotOf(jobId);
            if (it == nullptr) {
                return;
            }
            // Sent again from the start: a new session.
            it->content.swap(bytes);
            it->sessionId.clear();
            it->offset = 0;
        }
        sendUploadSessionChunk(jobId);
        return;
    }
    const std::string argument = uploadCommitArgument(job);
    const auto bodyLength = static_cast<std::int32_t>(bytes.size());
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        it->body.swap(bytes);
    }
    sendUploadBody("2/files/upload", argument, &DropboxFileRequests::onUploadResponse, jobId, bodyLength);
}

// An upload's bytes (the slot's body) to `endpoint` with its Dropbox-API-Arg, answered to `handler`, with a
// deadline fitting their size.
void DropboxFileRequests::sendUploadBody(const char* endpoint, const std::string& argument,
                                         RESTResponseHandler handler, std::int64_t jobId,
                                         std::int32_t bodyLength) {
    std::string authorization;
    const std::uint32_t tokenNumber = host_.accessToken().header(authorization);
    const net::HTTPHeader headers[] = {
        {"Authorization", authorization.c_str()},
        {"Content-Type", "application/octet-stream"},
        {"Dropbox-API-Arg", argument.c_str()},
        {nullptr, nullptr},
    };
    RESTRequest request;
    request.handler = handler;
    host_.frameRequest(request, DropboxJobHost::Body::Upload, jobId, tokenNumber, bodyLength);
    if (bodyLength == 0) {
        request.bodyWriter = nullptr;
    }
    request.certificateCheck = kDropboxFileCertificateChecks;
    request.totalTimeout = net::httpTotalTimeoutFor(bodyLength);
    const bool sent =
        uploadApi_->sendRequest(endpoint, request, headers, host_.settings().uploadTimeoutMs, net::kHTTPPost);
    KV_CHECK_MSG(sent, "result");
}

void DropboxFileRequests::onUploadResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxFileRequests* self = &requestsOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Upload, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        self->host_.handleError(result, response, desc);
        return;
    }
    self->finishUpload(jobId, response, desc);
}

// The file's metadata in the answer of an upload or of an upload session's finish.
void DropboxFileRequests::finishUpload(std::int64_t jobId, const RESTResponse& response,
                                       DropboxErrorDesc& desc) {
    DropboxMetadata metadata;
    if (!DropboxEntryParser::parseMetadata(response.root, metadata)) {
        host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    metadata.path = desc.path;
    finishUploadJob(jobId);
    DropboxEvent event;
    event.kind = EDE_FileUploaded;
    event.userPtr = desc.userPtr;
    event.userData = desc.userData;
    event.payload = &metadata;
    host_.raiseEvent(event);
}

// The "Dropbox-API-Arg" of an upload, which an upload session's finish carries as its commit.
std::string DropboxFileRequests::uploadCommitArgument(const DropboxUploadJob& job) {
    std::string path;
    DropboxApiText::escapeApiArg(job.dropboxPath.c_str(), path);
    std::string mode;
    if (job.mode == 1) {
        mode = "\"mode\":{\".tag\":\"overwrite\"}";
    } else if (job.mode == 2) {
        std::string escapedRev;
        DropboxApiText::escapeApiArg(job.rev.c_str(), escapedRev);
        mode = "\"mode\":{\".tag\":\"update\",\"update\":\"" + escapedRev + "\"}";
    } else {
        mode = "\"mode\":{\".tag\":\"add\"}";
    }
    return "{\"path\": \"" + path + "\"," + mode +
           ",\"autorename\": " + (job.autorename != 0 ? "true" : "false") + ",\"mute\": false}";
}

// The next chunk of a file too large for one upload: the first starts the session, the middle ones are
// appended at the offset the service holds, the last finishes the session with the upload's commit.
void DropboxFileRequests::sendUploadSessionChunk(std::int64_t jobId) {
    std::string endpoint;
    std::string argument;
    std::int32_t bodyLength = 0;
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        const std::uint64_t size = it->content.size();
        const std::uint64_t offset = std::min<std::uint64_t>(it->offset, size);
        const std::uint64_t chunk = std::min<std::uint64_t>(
            std::max<std::uint64_t>(host_.settings().uploadSessionChunkBytes, 1), size - offset);
        it->chunkLength = chunk;
        it->body.assign(it->content.begin() + static_cast<std::ptrdiff_t>(offset),
                        it->content.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
        bodyLength = static_cast<std::int32_t>(chunk);
        std::string session;
        DropboxApiText::escapeApiArg(it->sessionId.c_str(), session);
        const std::string cursor =
            "{\"session_id\": \"" + session + "\", \"offset\": " + std::to_string(offset) + "}";
        if (it->sessionId.empty()) {
            endpoint = "2/files/upload_session/start";
            argument = "{\"close\": false}";
        } else if (offset + chunk < size) {
            endpoint = "2/files/upload_session/append_v2";
            argument = "{\"cursor\": " + cursor + ", \"close\": false}";
        } else {
            endpoint = "2/files/upload_session/finish";
            argument = "{\"cursor\": " + cursor + ", \"commit\": " + uploadCommitArgument(it->job) + "}";
        }
    }
    sendUploadBody(endpoint.c_str(), argument, &DropboxFileRequests::onUploadSessionResponse, jobId,
                   bodyLength);
}

void DropboxFileRequests::onUploadSessionResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxFileRequests* self = &requestsOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Upload, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        // A chunk the service does not hold where this client thought (an answer lost on the way): the
        // session goes on from the offset the service names.
        const io::JsonNode* error = io::JsonNode::findChild(response.root, "error", io::kJsonObject);
        const io::JsonNode* lookup = io::JsonNode::findChild(error, "lookup_failed", io::kJsonObject);
        const io::JsonNode* wrong = lookup != nullptr ? lookup : error;
        const char* tag = DropboxJsonMember::string(wrong, ".tag");
        const io::JsonNode* correct = io::JsonNode::findChild(wrong, "correct_offset", io::kJsonInteger);
        // A session the service no longer knows (it expired, or was lost on its side): the file goes up
        // again in a new one, a bounded number of times.
        if (response.statusCode == 409 && tag != nullptr && std::strcmp(tag, "not_found") == 0 &&
            self->restartUploadSession(jobId)) {
            self->sendUploadSessionChunk(jobId);
            return;
        }
        if (response.statusCode == 409 && tag != nullptr && std::strcmp(tag, "incorrect_offset") == 0 &&
            correct != nullptr && correct->int_value >= 0) {
            bool resumed = false;
            {
                sys::ScopedLock lock(self->uploadSlotMutex_);
                for (UploadSlot& slot : self->uploadSlots_) {
                    if (slot.jobId == jobId &&
                        static_cast<std::uint64_t>(correct->int_value) <= slot.content.size()) {
                        slot.offset = static_cast<std::uint64_t>(correct->int_value);
                        resumed = true;
                    }
                }
            }
            if (resumed) {
                self->sendUploadSessionChunk(jobId);
                return;
            }
        }
        self->host_.handleError(result, response, desc);
        return;
    }
    bool finished = false;
    bool malformed = false;
    {
        sys::ScopedLock lock(self->uploadSlotMutex_);
        for (UploadSlot& slot : self->uploadSlots_) {
            if (slot.jobId != jobId) {
                continue;
            }
            if (slot.sessionId.empty()) {
                const char* session = DropboxJsonMember::string(response.root, "session_id");
                malformed = session == nullptr || *session == 0;
                slot.sessionId = session != nullptr ? session : "";
            }
            slot.offset += slot.chunkLength;
            finished = !malformed && slot.offset >= slot.content.size() &&
                       DropboxJsonMember::string(response.root, "session_id") == nullptr;
        }
    }
    if (malformed) {
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    if (finished) {
        self->finishUpload(jobId, response, desc);
        return;
    }
    self->sendUploadSessionChunk(jobId);
}

bool DropboxFileRequests::restartUploadSession(std::int64_t jobId) {
    sys::ScopedLock lock(uploadSlotMutex_);
    UploadSlot* it = uploadSlotOf(jobId);
    if (it == nullptr || it->sessionId.empty() ||
        !DropboxRetryPolicy::allowsAnother(DropboxRetryPolicy::Kind::UploadSession,
                                           it->sessionRestarts.countFailure())) {
        return false;
    }
    it->sessionId.clear();
    it->offset = 0;
    return true;
}

void DropboxFileRequests::finishUploadJob(std::int64_t jobId) {
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        it->jobId = -1;
        std::vector<std::uint8_t>().swap(it->body);
    }
    host_.wakeDispatcher();
}

// Download.

void DropboxFileRequests::sendDownloadRequest(DownloadSlot& slot) {
    std::string path;
    DropboxApiText::escapeApiArg(slot.job.dropboxPath.c_str(), path);
    const std::string argument = "{\"path\": \"" + path + "\"}";
    std::string authorization;
    const std::uint32_t tokenNumber = host_.accessToken().header(authorization);
    const net::HTTPHeader headers[] = {
        {"Authorization", authorization.c_str()},
        {"Dropbox-API-Arg", argument.c_str()},
        {nullptr, nullptr},
    };
    // The answer goes straight into the slot's body, which has room for the listed size at once: no copy
    // of it is made on its way to the listeners.
    DownloadBody& body = *slot.body;
    body.bytes.clear();
    body.overflowed = false;
    // A request sent again writes its body afresh.
    body.spool.discard();
    body.spoolFailed = false;
    body.spooling = spoolsFromStart(slot.job);
    net::HTTPRequestDesc desc;
    desc.method = net::kHTTPGet;
    desc.responseHandler = &DropboxFileRequests::onDownloadResponse;
    desc.context = &body;
    desc.userData = DropboxRequestTag::userDataOf(slot.jobId, tokenNumber);
    desc.headers = headers;
    desc.timeout = host_.settings().downloadTimeoutMs;
    desc.flags = net::kHTTPFlagCollectHeaders | net::kHTTPFlagStreamBody;
    desc.certificateCheck = kDropboxFileCertificateChecks;
    desc.bufferGetHandler = &DropboxFileRequests::onDownloadBuffer;
    desc.bufferCommitHandler = &DropboxFileRequests::onDownloadCommit;
    // The size the listing gave bounds the body and its time; without one the bound of any download does,
    // and an announced length shortens the time to what it needs.
    // An empty file may still not receive more than a byte, which then refuses it; 0 is the client's default.
    desc.maxBodyBytes = std::max<std::int64_t>(body.limit, 1);
    desc.totalTimeout = net::httpTotalTimeoutFor(body.limit);
    body.request = net::createHTTPRequest(downloadConnection_, "2/files/download", &desc);
    KV_CHECK_MSG(body.request != nullptr, "request");
}

void* DropboxFileRequests::onDownloadBuffer(void* context, void*, std::int64_t chunkLength,
                                            std::int64_t contentLength) {
    auto* body = static_cast<DownloadBody*>(context);
    if (body->overflowed) {
        body->spill.resize(static_cast<std::size_t>(chunkLength));
        return body->spill.data();
    }
    if (body->spooling) {
        void* room = spoolRoomOf(*body, chunkLength);
        return room != nullptr ? room : overflowBody(*body, chunkLength);
    }
    const std::size_t at = body->bytes.size();
    const std::size_t needed = at + static_cast<std::size_t>(chunkLength);
    if (needed > body->bytes.capacity()) {
        // A body found larger than the spool threshold (announced or arriving) goes on in its file.
        if (!body->spoolFolder.empty() &&
            std::max(static_cast<std::int64_t>(needed), contentLength) > body->spoolAbove) {
            return beginSpooling(*body, chunkLength);
        }
        // Room for the whole body at once when its size is known (listed or announced); otherwise the
        // room doubles, never beyond the limit, which the HTTP client keeps the body within.
        const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(body->limit, 1));
        std::size_t room = body->listed ? limit
                           : contentLength >= 0
                               ? static_cast<std::size_t>(contentLength)
                               : std::max<std::size_t>(body->bytes.capacity() * 2, kDropboxFileFirstBodyRoom);
        room = std::max(std::min(room, limit), needed);
        if (!body->share.growTo(static_cast<std::int64_t>(room))) {
            return overflowBody(*body, chunkLength);
        }
        body->bytes.reserve(room);
        KV_CHECK_MSG(body->share.use(static_cast<std::int64_t>(body->bytes.capacity())),
                     "download body within its share");
    }
    body->bytes.resize(needed);
    return body->bytes.data() + at;
}

void* DropboxFileRequests::overflowBody(DownloadBody& body, std::int64_t chunkLength) {
    body.overflowed = true;
    std::vector<std::uint8_t>().swap(body.bytes);
    std::vector<std::uint8_t>().swap(body.spoolBuffer);
    body.spool.discard();
    (void)body.share.use(0);
    body.spill.resize(static_cast<std::size_t>(chunkLength));
    return body.spill.data();
}

void* DropboxFileRequests::spoolRoomOf(DownloadBody& body, std::int64_t chunkLength) {
    const std::size_t buffer = std::min(kDropboxFileSpoolBufferBytes, static_cast<std::size_t>(body.limit));
    const std::size_t room = std::max(buffer, static_cast<std::size_t>(chunkLength));
    if (body.spoolBuffer.size() < room) {
        if (!body.share.growTo(static_cast<std::int64_t>(room))) {
            return nullptr;
        }
        std::vector<std::uint8_t>(room).swap(body.spoolBuffer);
        KV_CHECK_MSG(body.share.use(static_cast<std::int64_t>(body.spoolBuffer.capacity())),
                     "spool buffer within its share");
    }
    // The buffer's share is all the body holds from now on.
    body.share.shrinkTo(static_cast<std::int64_t>(body.spoolBuffer.capacity()));
    return body.spoolBuffer.data();
}

void* DropboxFileRequests::beginSpooling(DownloadBody& body, std::int64_t chunkLength) {
    body.spooling = true;
    body.spoolFailed =
        !body.spool.create(body.spoolFolder) || !body.spool.append(body.bytes.data(), body.bytes.size());
    std::vector<std::uint8_t>().swap(body.bytes);
    (void)body.share.use(0);
    void* room = spoolRoomOf(body, chunkLength);
    return room != nullptr ? room : overflowBody(body, chunkLength);
}

void DropboxFileRequests::onDownloadCommit(void* context, void*, void* buffer, std::int64_t length) {
    auto* body = static_cast<DownloadBody*>(context);
    if (!body->spooling || body->overflowed || body->spoolFailed || buffer != body->spoolBuffer.data()) {
        return;
    }
    // The file is made with the first bytes, so that an answer that never brings any leaves none.
    if (!body->spool.holdsFile() && !body->spool.create(body->spoolFolder)) {
        body->spoolFailed = true;
        return;
    }
    body->spoolFailed = !body->spool.append(buffer, static_cast<std::uint64_t>(length));
}

void DropboxFileRequests::onDownloadResponse(net::HTTPRequest*, std::uint32_t result,
                                             const net::HTTPResponse& response) {
    auto* answeredBody = static_cast<DownloadBody*>(response.context);
    DropboxFileRequests* self = answeredBody->owner;
    AnsweredBody answered;
    if (!self->takeAnsweredBody(answeredBody, answered)) {
        return;
    }
    std::vector<std::uint8_t>& bytes = answered.bytes;
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response.userData);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Download, desc)) {
        return;
    }
    if (answered.overflowed) {
        // Nothing wrong with the file: the other downloads held the memory. It goes again after a wait.
        std::snprintf(desc.errorDescription, sizeof desc.errorDescription,
                      "download set aside until the download memory has room");
        self->host_.handleErrorKind(DBE_TimedOut, nullptr, desc, jobId);
        return;
    }
    const std::int64_t expected = self->expectedSizeOf(jobId);
    if (result != net::kHTTPResultOk && response.bodyLimitExceeded != 0) {
        // Larger than its listing or any download may be: not the file asked for, and no retry makes it so.
        std::snprintf(desc.errorDescription, sizeof desc.errorDescription, "download larger than %s",
                      expected != kDropboxSizeNotListed ? "its listing gave" : "any download may be");
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    if (result != net::kHTTPResultOk) {
        if (answered.spooling && bytes.empty()) {
            bytes = answered.spool.readFront(kDropboxFileErrorTextBytes);
        }
        self->reportFailedDownload(jobId, result, response, bytes, desc);
        return;
    }
    if (answered.spooling && (answered.spoolFailed || !answered.spool.finish())) {
        std::snprintf(desc.errorDescription, sizeof desc.errorDescription,
                      "download not written to its spool file");
        self->host_.handleErrorKind(DBE_Unknown, nullptr, desc, jobId);
        return;
    }
    DropboxMetadata metadata;
    bool parsed = false;
    if (const char* header =
            net::findHTTPHeader(response.headers, response.headerCount, "Dropbox-API-Result")) {
        utils::LinearHeap parseHeap(utils::defaultHeap(), 16384, 16384);
        std::string text = header;
        const io::JsonNode* root =
            io::parseJson(text.data(), nullptr, nullptr, nullptr, &parseHeap, text.size());
        parsed = DropboxEntryParser::parseMetadata(root, metadata);
    }
    const std::uint64_t received = answered.spooling ? answered.spool.size() : bytes.size();
    if (!parsed || received != metadata.size) {
        std::snprintf(desc.errorDescription, sizeof desc.errorDescription,
                      "download of %llu bytes without a result that gives that size",
                      static_cast<unsigned long long>(received));
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    if (expected != kDropboxSizeNotListed && received != static_cast<std::uint64_t>(expected)) {
        // Not the version that was listed (or a peer that cut it short): nothing replaces the local copy.
        std::snprintf(desc.errorDescription, sizeof desc.errorDescription,
                      "download of %llu bytes where its listing gave %lld",
                      static_cast<unsigned long long>(received), static_cast<long long>(expected));
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    metadata.path = desc.path;
    DropboxDownloadJob job;
    if (!self->downloadJobOf(jobId, job)) {
        return;
    }
    DropboxMemoryShare share = self->releaseDownloadSlot(jobId);
    // The bytes count as what they occupy until whoever keeps them lets them go; a spooled body's are on
    // the disk.
    share.shrinkTo(answered.spooling ? 0 : static_cast<std::int64_t>(bytes.capacity()));
    self->host_.wakeDispatcher();
    DropboxEvent event;
    event.kind = EDE_FileDownloaded;
    event.userPtr = desc.userPtr;
    event.payload = &metadata;
    event.data = &bytes;
    event.share = &share;
    event.job = &job;
    event.spool = answered.spooling ? &answered.spool : nullptr;
    self->host_.raiseEvent(event);
}

void DropboxFileRequests::reportFailedDownload(std::int64_t jobId, std::uint32_t result,
                                               const net::HTTPResponse& response,
                                               const std::vector<std::uint8_t>& bytes,
                                               DropboxErrorDesc& desc) {
    // The content connection hands the body over unparsed.
    utils::LinearHeap parseHeap(utils::defaultHeap(), 16384, 16384);
    io::JsonNode* root = nullptr;
    std::string body;
    std::string text;
    // An error the service explains comes as the streamed body; another failure brings the collected
    // headers instead.
    if (!bytes.empty()) {
        body.assign(bytes.begin(), bytes.end());
    } else if (response.bodyData != nullptr && response.bodySize > 0) {
        body.assign(reinterpret_cast<const char*>(response.bodyData),
                    static_cast<std::size_t>(response.bodySize));
    }
    if (!body.empty()) {
        text = body;
        root = io::parseJson(text.data(), nullptr, nullptr, nullptr, &parseHeap, text.size());
        if (root == nullptr) {
            auto* node =
                static_cast<io::JsonNode*>(parseHeap.allocate(sizeof(io::JsonNode), alignof(io::JsonNode)));
            std::memset(static_cast<void*>(node), 0, sizeof(*node));
            node->type = io::kJsonString;
            node->string_value = body.c_str();
            root = node;
        }
    }
    const std::int32_t kind =
        DropboxErrorParser::kindOf(result, response.statusCode, root, desc.errorDescription);
    RESTResponse rest{};
    rest.root = root;
    rest.headers = response.headers;
    rest.headerCount = response.headerCount;
    rest.userData = response.userData;
    rest.statusCode = response.statusCode;
    host_.handleErrorKind(kind, &rest, desc, jobId);
}

bool DropboxFileRequests::downloadJobOf(std::int64_t jobId, DropboxDownloadJob& out) {
    sys::ScopedLock lock(downloadSlotMutex_);
    for (const DownloadSlot& slot : downloadSlots_) {
        if (slot.jobId == jobId) {
            out = slot.job;
            return true;
        }
    }
    return false;
}

bool DropboxFileRequests::takeAnsweredBody(DownloadBody* body, AnsweredBody& answered) {
    std::unique_ptr<DownloadBody> cancelled;
    {
        sys::ScopedLock lock(downloadSlotMutex_);
        for (DownloadSlot& slot : downloadSlots_) {
            if (slot.body.get() == body) {
                body->request = nullptr;
                answered.bytes.swap(body->bytes);
                answered.overflowed = body->overflowed;
                answered.spooling = body->spooling;
                answered.spoolFailed = body->spoolFailed;
                answered.spool = std::move(body->spool);
                std::vector<std::uint8_t>().swap(body->spill);
                if (body->spooling) {
                    // The buffer goes; the bytes are in the file.
                    std::vector<std::uint8_t>().swap(body->spoolBuffer);
                    (void)body->share.use(0);
                }
                return true;
            }
        }
        auto it =
            std::find_if(cancelledDownloads_.begin(), cancelledDownloads_.end(),
                         [&](const std::unique_ptr<DownloadBody>& entry) { return entry.get() == body; });
        if (it != cancelledDownloads_.end()) {
            cancelled = std::move(*it);
            cancelledDownloads_.erase(it);
        }
    }
    // Its share goes back outside the lock.
    cancelled.reset();
    return false;
}

std::int64_t DropboxFileRequests::downloadLimitOf(const DropboxDownloadJob& job) const {
    const std::int64_t largest = host_.settings().maxDownloadBytes;
    return job.expectedSize != kDropboxSizeNotListed ? std::min(largest, job.expectedSize) : largest;
}

std::int64_t DropboxFileRequests::downloadStartShareOf(const DropboxDownloadJob& job) const {
    const std::int64_t limit = downloadLimitOf(job);
    if (spoolsFromStart(job)) {
        return std::min(limit, static_cast<std::int64_t>(kDropboxFileSpoolBufferBytes));
    }
    return job.expectedSize != kDropboxSizeNotListed
               ? limit
               : std::min(limit, static_cast<std::int64_t>(kDropboxFileFirstBodyRoom));
}

bool DropboxFileRequests::spoolsFromStart(const DropboxDownloadJob& job) const {
    return !job.spoolFolder.empty() && job.expectedSize != kDropboxSizeNotListed &&
           downloadLimitOf(job) > host_.settings().spoolDownloadBytes;
}

std::int64_t DropboxFileRequests::expectedSizeOf(std::int64_t jobId) {
    sys::ScopedLock lock(downloadSlotMutex_);
    for (const DownloadSlot& slot : downloadSlots_) {
        if (slot.jobId == jobId) {
            return slot.job.expectedSize;
        }
    }
    return kDropboxSizeNotListed;
}

void DropboxFileRequests::finishDownloadJob(std::int64_t jobId) {
    releaseDownloadSlot(jobId).reset();
    host_.wakeDispatcher();
}

DropboxMemoryShare DropboxFileRequests::releaseDownloadSlot(std::int64_t jobId) {
    std::unique_ptr<DownloadBody> body;
    {
        sys::ScopedLock lock(downloadSlotMutex_);
        auto it = std::find_if(std::begin(downloadSlots_), std::end(downloadSlots_),
                               [&](const DownloadSlot& slot) { return slot.jobId == jobId; });
        if (it == std::end(downloadSlots_)) {
            return {};
        }
        it->jobId = -1;
        body = std::move(it->body);
    }
    return body != nullptr ? std::move(body->share) : DropboxMemoryShare();
}

// Retries and job ends.

std::int32_t DropboxFileRequests::countRetry(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_Download: {
        sys::ScopedLock lock(downloadSlotMutex_);
        for (DownloadSlot& slot : downloadSlots_) {
            if (slot.jobId == jobId) {
                return slot.retries.countFailure();
            }
        }
        return -1;
    }
    case EDJ_Upload: {
        sys::ScopedLock lock(uploadSlotMutex_);
        for (UploadSlot& slot : uploadSlots_) {
            if (slot.jobId == jobId) {
                return slot.retries.countFailure();
            }
        }
        return -1;
    }
    case EDJ_Delete: {
        sys::ScopedLock lock(deleteSlotMutex_);
        return deleteSlot_.jobId == jobId ? deleteSlot_.retries.countFailure() : -1;
    }
    case EDJ_Search: {
        sys::ScopedLock lock(searchMutex_);
        for (StoredSearchJob& job : searchJobs_) {
            if (job.jobId == jobId) {
                return job.retries.countFailure();
            }
        }
        return -1;
    }
    case EDJ_CreateFolder: {
        sys::ScopedLock lock(createFolderMutex_);
        for (StoredPathJob& job : createFolderJobs_) {
            if (job.jobId == jobId) {
                return job.retries.countFailure();
            }
        }
        return -1;
    }
    default:
        return -1;
    }
}

void DropboxFileRequests::resendJob(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_Download: {
        sys::ScopedLock lock(downloadSlotMutex_);
        for (DownloadSlot& slot : downloadSlots_) {
            if (slot.jobId == jobId) {
                sendDownloadRequest(slot);
            }
        }
        break;
    }
    case EDJ_Upload:
        postFileUpload(jobId);
        break;
    case EDJ_Delete:
        sendDeleteRequest(jobId);
        break;
    case EDJ_Search:
        sendSearchRequest(jobId);
        break;
    case EDJ_CreateFolder:
        sendCreateFolderRequest(jobId);
        break;
    default:
        break;
    }
}

void DropboxFileRequests::finishJob(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_Download:
        finishDownloadJob(jobId);
        break;
    case EDJ_Upload:
        finishUploadJob(jobId);
        break;
    case EDJ_Delete:
        finishDeleteJob(jobId);
        break;
    case EDJ_Search: {
        void* userPtr = nullptr;
        {
            sys::ScopedLock lock(searchMutex_);
            for (std::size_t i = 0; i < searchJobs_.size(); ++i) {
                if (searchJobs_[i].jobId == jobId) {
                    userPtr = searchJobs_[i].job.userPtr;
                }
            }
        }
        if (userPtr != nullptr) {
            cancelSearch(userPtr);
        }
        break;
    }
    case EDJ_CreateFolder: {
        sys::ScopedLock lock(createFolderMutex_);
        for (std::size_t i = 0; i < createFolderJobs_.size(); ++i) {
            if (createFolderJobs_[i].jobId == jobId) {
                createFolderJobs_[i] = std::move(createFolderJobs_.back());
                createFolderJobs_.pop_back();
                break;
            }
        }
        break;
    }
    default:
        break;
    }
}

void DropboxFileRequests::forgetCreateFolderJobsOf(void* userPtr, bool keepOrder) {
    sys::ScopedLock lock(createFolderMutex_);
    const auto ofUser = [&](const StoredPathJob& job) { return job.job.userPtr == userPtr; };
    if (keepOrder) {
        std::erase_if(createFolderJobs_, ofUser);
        return;
    }
    DropboxSwapRemove::matching(createFolderJobs_, ofUser);
}

std::vector<std::uint8_t> DropboxFileRequests::takeUploadBody(std::int64_t jobId) {
    std::vector<std::uint8_t> bytes;
    sys::ScopedLock lock(uploadSlotMutex_);
    for (UploadSlot& slot : uploadSlots_) {
        if (slot.jobId == jobId) {
            bytes.swap(slot.body);
            break;
        }
    }
    return bytes;
}
