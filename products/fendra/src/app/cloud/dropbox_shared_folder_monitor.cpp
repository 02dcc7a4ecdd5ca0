#include "cloud/dropbox_shared_folder_monitor.h"

#include "cloud/dropbox_api_text.h"
#include "cloud/dropbox_entry_parser.h"
#include "cloud/dropbox_json_member.h"
#include "cloud/dropbox_request_tag.h"
#include "cloud/dropbox_swap_remove.h"
#include "io/json.h"
#include "sys/log.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstring>
#include <string>

DropboxSharedFolderMonitor::DropboxSharedFolderMonitor(DropboxJobHost& host) : host_(host) {}

// The folder lists.

void DropboxSharedFolderMonitor::acquireSharedFolders(void* userPtr, std::int32_t state,
                                                      std::vector<DropboxMetadata>& out) {
    KV_CHECK(state == EDS_SharedFolderDetected || state == EDS_SharedFolderAccessTypeChanged);
    sharedFoldersMutex_.lock();
    for (const DropboxMetadata& entry :
         state == EDS_SharedFolderDetected ? detectedShared_ : changedShared_) {
        if (entry.userPtr == userPtr) {
            out.push_back(entry);
        }
    }
}

void DropboxSharedFolderMonitor::releaseSharedFolders(void* userPtr, std::int32_t state) {
    KV_CHECK(state == EDS_SharedFolderDetected || state == EDS_SharedFolderAccessTypeChanged);
    DropboxSwapRemove::matching(state == EDS_SharedFolderDetected ? detectedShared_ : changedShared_,
                                [&](const DropboxMetadata& entry) { return entry.userPtr == userPtr; });
    sharedFoldersMutex_.unlock();
}

void DropboxSharedFolderMonitor::acquireMountableFolders(void* userPtr, std::int32_t state,
                                                         std::vector<DropboxMetadata>& out) {
    KV_CHECK(state == EDS_MountableFolderDetected || state == EDS_MountableFolderAccessTypeChanged);
    mountableFoldersMutex_.lock();
    for (const DropboxMetadata& entry :
         state == EDS_MountableFolderDetected ? detectedMountable_ : changedMountable_) {
        if (entry.userPtr == userPtr) {
            out.push_back(entry);
        }
    }
}

void DropboxSharedFolderMonitor::releaseMountableFolders(void* userPtr, std::int32_t state) {
    KV_CHECK(state == EDS_MountableFolderDetected || state == EDS_MountableFolderAccessTypeChanged);
    DropboxSwapRemove::matching(state == EDS_MountableFolderDetected ? detectedMountable_ : changedMountable_,
                                [&](const DropboxMetadata& entry) { return entry.userPtr == userPtr; });
    mountableFoldersMutex_.unlock();
}

bool DropboxSharedFolderMonitor::findMountableFolder(const char* pathToDropboxFolder, void* userPtr,
                                                     DropboxMetadata& out) {
    KV_CHECK(pathToDropboxFolder);
    if (pathToDropboxFolder[0] == 0) {
        return false;
    }
    sys::ScopedLock lock(mountableFoldersMutex_);
    for (const DropboxMetadata& entry : knownMountable_) {
        if (entry.userPtr == userPtr && entry.displayName == pathToDropboxFolder + 1) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool DropboxSharedFolderMonitor::start(std::int32_t intervalMs, void* userPtr) {
    KV_CHECK(userPtr != nullptr);
    if (user_.load() != nullptr || running_) {
        return false;
    }
    intervalMs_ = intervalMs;
    user_ = userPtr;
    if (thread_ == nullptr) {
        running_ = true;
        thread_ = sys::createThread("db: monitor", &DropboxSharedFolderMonitor::threadMain, this);
    }
    return true;
}

bool DropboxSharedFolderMonitor::stop(void* userPtr) {
    if (!running_) {
        return false;
    }
    KV_CHECK(userPtr != nullptr);
    if (userPtr != user_.load() || thread_ == nullptr) {
        return false;
    }
    stopThread();
    return true;
}

void DropboxSharedFolderMonitor::stopThread() {
    running_ = false;
    wake_.signal();
    sys::destroyThread(thread_);
    thread_ = nullptr;
    {
        sys::ScopedLock lock(sharedFoldersMutex_);
        knownShared_.clear();
        detectedShared_.clear();
        leftOut_.clear();
    }
    {
        sys::ScopedLock lock(mountableFoldersMutex_);
        knownMountable_.clear();
        detectedMountable_.clear();
    }
    user_ = nullptr;
}

void DropboxSharedFolderMonitor::threadMain(void* self) {
    static_cast<DropboxSharedFolderMonitor*>(self)->loop();
}

void DropboxSharedFolderMonitor::loop() {
    void* userPtr = user_.load();
    while (running_) {
        if (host_.isAuthorised()) {
            pollMountableFolders(userPtr);
            wake_.wait(static_cast<std::uint32_t>(intervalMs_.load()));
        } else {
            wake_.wait();
        }
    }
}

void DropboxSharedFolderMonitor::pollMountableFolders(void* userPtr) {
    std::int64_t jobId = 0;
    {
        sys::ScopedLock lock(listMutex_);
        FolderListJob job;
        job.jobId = jobId = listJobId_++;
        job.userPtr = userPtr;
        listJobs_.push_back(std::move(job));
    }
    host_.sendJson(host_.sharedApiClient(), "2/sharing/list_mountable_folders",
                   DropboxJobHost::Body::ListMountable, jobId, 2,
                   &DropboxSharedFolderMonitor::onListResponse);
}

void DropboxSharedFolderMonitor::sendListContinueRequest(std::int64_t jobId) {
    host_.sendJobBody(host_.sharedApiClient(), "2/sharing/list_mountable_folders/continue",
                      DropboxJobHost::Body::ListMountableContinue, jobId,
                      &DropboxSharedFolderMonitor::onListResponse);
}

void DropboxSharedFolderMonitor::removeListJob(std::int64_t jobId) {
    sys::ScopedLock lock(listMutex_);
    std::erase_if(listJobs_, [&](const FolderListJob& job) { return job.jobId == jobId; });
}

void DropboxSharedFolderMonitor::onListResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxSharedFolderMonitor* self = &monitorOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    if (!self->running_) {
        self->removeListJob(jobId);
        return;
    }
    void* userPtr = nullptr;
    {
        sys::ScopedLock lock(self->listMutex_);
        auto it = std::find_if(self->listJobs_.begin(), self->listJobs_.end(),
                               [&](const FolderListJob& job) { return job.jobId == jobId; });
        if (it == self->listJobs_.end()) {
            return;
        }
        userPtr = it->userPtr;
    }
    if (result != net::kHTTPResultOk) {
        DropboxErrorDesc desc;
        desc.jobType = EDJ_FolderMonitor;
        desc.userPtr = userPtr;
        self->host_.handleError(result, response, desc);
        return;
    }
    {
        sys::ScopedLock lock(self->failureMutex_);
        self->failures_.reset();
    }
    const io::JsonNode* entries = io::JsonNode::findChild(response.root, "entries", io::kJsonArray);
    if (entries == nullptr) {
        self->removeListJob(jobId);
        return;
    }
    for (const io::JsonNode* entry = entries->first_child; entry != nullptr; entry = entry->next_sibling) {
        const char* sharedFolderId = DropboxJsonMember::string(entry, "shared_folder_id");
        const char* name = DropboxJsonMember::string(entry, "name");
        // An entry without its identifier or name cannot be tracked and is skipped.
        if (sharedFolderId == nullptr || sharedFolderId[0] == 0 || name == nullptr) {
            continue;
        }
        // The folders are known by their whole id: one cut to the record's room could name another folder,
        // and one left empty would be new at every listing.
        if (std::strlen(sharedFolderId) >= sizeof(DropboxMetadata::sharedFolderId)) {
            self->leaveOut(sharedFolderId, name, "its shared folder id is longer than the record holds");
            continue;
        }
        if (DropboxJsonMember::string(entry, "path_lower") != nullptr) {
            self->updateSharedFolder(sharedFolderId, entry, userPtr);
        } else {
            self->updateMountableFolder(sharedFolderId, entry, userPtr);
        }
    }
    if (const char* cursor = DropboxJsonMember::string(response.root, "cursor")) {
        {
            sys::ScopedLock lock(self->listMutex_);
            auto it = std::find_if(self->listJobs_.begin(), self->listJobs_.end(),
                                   [&](const FolderListJob& job) { return job.jobId == jobId; });
            if (it == self->listJobs_.end()) {
                return;
            }
            it->cursorData = cursor;
        }
        if (cursor[0] != 0) {
            self->sendListContinueRequest(jobId);
            return;
        }
    }
    bool states[4];
    {
        sys::ScopedLock lock(self->sharedFoldersMutex_);
        states[0] = std::any_of(self->detectedShared_.begin(), self->detectedShared_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
        states[1] = std::any_of(self->changedShared_.begin(), self->changedShared_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
    }
    {
        sys::ScopedLock lock(self->mountableFoldersMutex_);
        states[2] = std::any_of(self->detectedMountable_.begin(), self->detectedMountable_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
        states[3] = std::any_of(self->changedMountable_.begin(), self->changedMountable_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
    }
    static constexpr std::int32_t kStates[] = {EDS_SharedFolderDetected, EDS_SharedFolderAccessTypeChanged,
                                               EDS_MountableFolderDetected,
                                               EDS_MountableFolderAccessTypeChanged};
    for (int i = 0; i < 4; ++i) {
        if (states[i]) {
            self->host_.raiseStateEvent(kStates[i], userPtr);
        }
    }
    self->removeListJob(jobId);
}

void DropboxSharedFolderMonitor::updateSharedFolder(const char* sharedFolderId, const io::JsonNode* entry,
                                                    void* userPtr) {
    sys::ScopedLock lock(sharedFoldersMutex_);
    for (DropboxMetadata& known : knownShared_) {
        if (std::strcmp(known.sharedFolderId, sharedFolderId) == 0) {
            const std::int32_t accessType = DropboxEntryParser::parseAccessType(entry);
            if (accessType != known.accessType) {
                known.accessType = accessType;
                DropboxMetadata changed;
                changed.userPtr = userPtr;
                if (DropboxEntryParser::parseFolderMetadata(entry, true, changed)) {
                    changedShared_.push_back(std::move(changed));
                }
            }
            return;
        }
    }
    DropboxMetadata detected;
    detected.userPtr = userPtr;
    if (!DropboxEntryParser::parseFolderMetadata(entry, true, detected)) {
        leaveOutLocked(sharedFolderId, detected.displayName.c_str(), "its entry is not complete");
        return;
    }
    knownShared_.push_back(detected);
    detectedShared_.push_back(std::move(detected));
}

void DropboxSharedFolderMonitor::updateMountableFolder(const char* sharedFolderId, const io::JsonNode* entry,
                                                       void* userPtr) {
    KV_CHECK(sharedFolderId);
    KV_CHECK(entry);
    // The listing left out the ids without room.
    KV_CHECK(std::strlen(sharedFolderId) < sizeof(DropboxMetadata::id));
    sys::ScopedLock lock(mountableFoldersMutex_);
    const std::int32_t accessType = DropboxEntryParser::parseAccessType(entry);
    const char* name = DropboxJsonMember::string(entry, "name");
    for (DropboxMetadata& known : knownMountable_) {
        if (std::strcmp(known.id, sharedFolderId) == 0) {
            if (accessType != known.accessType) {
                known.accessType = accessType;
                DropboxMetadata changed;
                changed.userPtr = userPtr;
                changed.accessType = accessType;
                std::memcpy(changed.id, sharedFolderId, std::strlen(sharedFolderId) + 1);
                changed.displayName = name != nullptr ? name : "";
                changedMountable_.push_back(std::move(changed));
            }
            return;
        }
    }
    DropboxMetadata detected;
    detected.userPtr = userPtr;
    std::memcpy(detected.id, sharedFolderId, std::strlen(sharedFolderId) + 1);
    detected.displayName = name != nullptr ? name : "";
    detected.accessType = accessType;
    knownMountable_.push_back(detected);
    detectedMountable_.push_back(std::move(detected));
}

void DropboxSharedFolderMonitor::leaveOut(const char* sharedFolderId, const char* name, const char* reason) {
    sys::ScopedLock lock(sharedFoldersMutex_);
    leaveOutLocked(sharedFolderId, name, reason);
}

void DropboxSharedFolderMonitor::leaveOutLocked(const char* sharedFolderId, const char* name,
                                                const char* reason) {
    if (std::find(leftOut_.begin(), leftOut_.end(), sharedFolderId) != leftOut_.end()) {
        return;
    }
    leftOut_.emplace_back(sharedFolderId);
    const std::string line = std::string("Shared folder \"") + name + "\" left out: " + reason;
    sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
}

// For the manager.

bool DropboxSharedFolderMonitor::formatListBody(std::int64_t jobId, bool continued, std::string& text) {
    if (!continued) {
        text = "{}";
        return true;
    }
    sys::ScopedLock lock(listMutex_);
    for (const FolderListJob& job : listJobs_) {
        if (job.jobId == jobId) {
            KV_CHECK_MSG(!job.cursorData.empty(), "!cursor->cursorData.empty()");
            std::string cursor;
            DropboxApiText::escapeJson(job.cursorData.c_str(), cursor);
            text = "{\"cursor\": \"" + cursor + "\"}";
            return true;
        }
    }
    return false;
}

std::int32_t DropboxSharedFolderMonitor::countFailure() {
    sys::ScopedLock lock(failureMutex_);
    return failures_.countFailure();
}

void DropboxSharedFolderMonitor::forgetListJobsOf(void* userPtr) {
    sys::ScopedLock lock(listMutex_);
    std::erase_if(listJobs_, [&](const FolderListJob& job) { return job.userPtr == userPtr; });
}

void DropboxSharedFolderMonitor::addMountedFolder(DropboxMetadata entry) {
    sys::ScopedLock lock(sharedFoldersMutex_);
    knownShared_.push_back(entry);
    detectedShared_.push_back(std::move(entry));
}

void DropboxSharedFolderMonitor::forgetSharedFolder(const std::string& sharedFolderId) {
    sys::ScopedLock lock(sharedFoldersMutex_);
    DropboxSwapRemove::matching(
        knownShared_, [&](const DropboxMetadata& known) { return sharedFolderId == known.sharedFolderId; });
}
