#include "cloud/dropbox_manager_impl.h"

#include "io/json.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char* dropboxSharingString(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

// The member that follows the ".tag" member of a union.
const io::JsonNode* dropboxSharingValue(const io::JsonNode* node) {
    const io::JsonNode* tag = io::JsonNode::findChild(node, ".tag", io::kJsonString);
    return tag != nullptr ? tag->next_sibling : nullptr;
}

bool dropboxSharingTagIs(const io::JsonNode* node, const char* tag) {
    const char* value = dropboxSharingString(node, ".tag");
    return value != nullptr && std::strcmp(value, tag) == 0;
}

// The id of the job that was started; none when no job is started.
template<typename StoredJob>
std::optional<std::int64_t> dropboxSharingStartedId(sys::Mutex& mutex,
                                                    const std::optional<StoredJob>& started) {
    sys::ScopedLock lock(mutex);
    if (!started.has_value()) {
        return std::nullopt;
    }
    return started->jobId;
}

} // namespace

// Share.

void DropboxManagerImpl::sendShareFolderRequest() {
    const std::optional<std::int64_t> jobId = dropboxSharingStartedId(shareMutex_, startedShare_);
    if (!jobId.has_value()) {
        return;
    }
    sendJobBody(*api3_, "2/sharing/share_folder", Body::ShareFolder, *jobId,
                &DropboxManagerImpl::onShareFolderResponse);
}

void DropboxManagerImpl::sendAddFolderMemberRequest() {
    const std::optional<std::int64_t> jobId = dropboxSharingStartedId(shareMutex_, startedShare_);
    if (!jobId.has_value()) {
        return;
    }
    sendJobBody(*api3_, "2/sharing/add_folder_member", Body::AddFolderMember, *jobId,
                &DropboxManagerImpl::onAddFolderMemberResponse);
}

void DropboxManagerImpl::onShareFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    DropboxErrorDesc desc;
    desc.jobType = EDJ_ShareFolder;
    bool sendMembers = false;
    bool malformed = false;
    {
        sys::ScopedLock lock(self->shareMutex_);
        if (!self->startedShare_.has_value() || self->startedShare_->jobId != jobId) {
            return;
        }
        StoredShareJob& job = *self->startedShare_;
        desc.path = job.job.path;
        desc.userPtr = job.job.userPtr;
        if (result == net::kHTTPResultOk) {
            if (dropboxSharingTagIs(response.root, "complete")) {
                const char* id = dropboxSharingString(response.root, "shared_folder_id");
                if (id == nullptr || std::strlen(id) >= sizeof(job.sharedFolderId)) {
                    malformed = true;
                } else {
                    std::snprintf(job.sharedFolderId, sizeof(job.sharedFolderId), "%s", id);
                    sendMembers = !job.job.members.empty();
                    if (!sendMembers) {
                        result = ~0u;
                    }
                }
            } else if (dropboxSharingTagIs(response.root, "async_job_id")) {
                // Asked without force_async, Dropbox does not answer this way; nothing can follow it.
                malformed = true;
            } else {
                malformed = true;
            }
        }
    }
    if (result != net::kHTTPResultOk && result != ~0u) {
        self->handleError(result, response, desc);
        return;
    }
    if (malformed) {
        self->handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    if (sendMembers) {
        self->sendAddFolderMemberRequest();
    } else {
        self->finishShareJob();
    }
}

void DropboxManagerImpl::onAddFolderMemberResponse(std::uint32_t, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    {
        sys::ScopedLock lock(self->shareMutex_);
        if (!self->startedShare_.has_value() || self->startedShare_->jobId != jobIdOf(response)) {
            return;
        }
    }
    self->finishShareJob();
}

void DropboxManagerImpl::finishShareJob() {
    {
        sys::ScopedLock pending(pendingShareMutex_);
        sys::ScopedLock lock(shareMutex_);
        startedShare_.reset();
    }
    wakeDispatcher();
}

// Unshare.

void DropboxManagerImpl::sendUnshareFolderRequest() {
    const std::optional<std::int64_t> jobId = dropboxSharingStartedId(unshareMutex_, startedUnshare_);
    if (!jobId.has_value()) {
        return;
    }
    sendJobBody(*api3_, "2/sharing/unshare_folder", Body::UnshareFolder, *jobId,
                &DropboxManagerImpl::onUnshareFolderResponse);
}

void DropboxManagerImpl::sendJobStatusRequest() {
    const std::optional<std::int64_t> jobId = dropboxSharingStartedId(unshareMutex_, startedUnshare_);
    if (!jobId.has_value()) {
        return;
    }
    sendJobBody(*api3_, "2/sharing/check_job_status", Body::JobStatus, *jobId,
                &DropboxManagerImpl::onJobStatusResponse);
}

void DropboxManagerImpl::handleUnshareError(std::uint32_t result, const RESTResponse& response,
                                            std::int32_t jobType) {
    DropboxErrorDesc desc;
    {
        sys::ScopedLock lock(unshareMutex_);
        if (!startedUnshare_.has_value() || startedUnshare_->jobId != jobIdOf(response)) {
            return;
        }
        desc.path = startedUnshare_->job.path;
        desc.userPtr = startedUnshare_->job.userPtr;
    }
    desc.jobType = jobType;
    handleError(result, response, desc);
}

void DropboxManagerImpl::onUnshareFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    if (result != net::kHTTPResultOk) {
        self->handleUnshareError(result, response, EDJ_UnshareFolder);
        return;
    }
    const std::int64_t jobId = jobIdOf(response);
    StoredUnshareJob copy;
    bool complete = false;
    bool pollStatus = false;
    {
        sys::ScopedLock lock(self->unshareMutex_);
        if (!self->startedUnshare_.has_value() || self->startedUnshare_->jobId != jobId) {
            return;
        }
        StoredUnshareJob& job = *self->startedUnshare_;
        if (dropboxSharingTagIs(response.root, "complete")) {
            complete = true;
        } else if (dropboxSharingTagIs(response.root, "async_job_id")) {
            const char* id = dropboxSharingString(response.root, "async_job_id");
            if (id != nullptr && std::strlen(id) < sizeof(job.asyncJobId)) {
                std::snprintf(job.asyncJobId, sizeof(job.asyncJobId), "%s", id);
                job.retryCount = 0;
                pollStatus = true;
            }
        }
        copy = job;
    }
    if (complete) {
        self->completeUnshareJob(copy.job);
    } else if (pollStatus) {
        self->sendJobStatusRequest();
    } else {
        DropboxErrorDesc desc;
        desc.jobType = EDJ_UnshareFolder;
        desc.path = copy.job.path;
        desc.userPtr = copy.job.userPtr;
        self->handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
    }
}

std::int32_t DropboxManagerImpl::parseSharedFolderAccessError(const io::JsonNode* node) {
    const char* tag = dropboxSharingString(node, ".tag");
    if (tag == nullptr) {
        return DBE_Unknown;
    }
    if (std::strcmp(tag, "invalid_id") == 0) {
        return DBE_InvalidId;
    }
    if (std::strcmp(tag, "not_a_member") == 0) {
        return DBE_NotAMember;
    }
    if (std::strcmp(tag, "email_unverified") == 0) {
        return DBE_EmailUnverified;
    }
    if (std::strcmp(tag, "unmounted") == 0) {
        return DBE_Unmounted;
    }
    return DBE_Unknown;
}

void DropboxManagerImpl::onJobStatusResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    if (result != net::kHTTPResultOk) {
        self->handleUnshareError(result, response, EDJ_UnshareJobStatus);
        return;
    }
    const std::int64_t jobId = jobIdOf(response);
    StoredUnshareJob copy;
    {
        sys::ScopedLock lock(self->unshareMutex_);
        if (!self->startedUnshare_.has_value() || self->startedUnshare_->jobId != jobId) {
            return;
        }
        self->startedUnshare_->retryCount = 0;
        copy = *self->startedUnshare_;
    }
    if (dropboxSharingTagIs(response.root, "complete")) {
        self->completeUnshareJob(copy.job);
        return;
    }
    if (dropboxSharingTagIs(response.root, "in_progress")) {
        self->scheduleTimed({jobId, EDJ_UnshareJobStatus, TimedAction::JobStatus, nullptr, 0}, 1000);
        return;
    }
    DropboxErrorDesc desc;
    desc.jobType = EDJ_UnshareFolder;
    desc.path = copy.job.path;
    desc.userPtr = copy.job.userPtr;
    desc.errorKind = DBE_Unknown;
    if (dropboxSharingTagIs(response.root, "failed")) {
        const io::JsonNode* failure = dropboxSharingValue(response.root);
        if (dropboxSharingTagIs(failure, "unshare_folder_error")) {
            const io::JsonNode* reason = dropboxSharingValue(failure);
            const char* tag = dropboxSharingString(reason, ".tag");
            if (tag != nullptr && std::strcmp(tag, "no_permission") == 0) {
                desc.errorKind = DBE_NoWritePermission;
            } else if (tag != nullptr && std::strcmp(tag, "team_folder") == 0) {
                desc.errorKind = DBE_TeamFolder;
            } else if (tag != nullptr && std::strcmp(tag, "too_many_files") == 0) {
                desc.errorKind = DBE_TooManyFiles;
            } else if (tag != nullptr && std::strcmp(tag, "access_error") == 0) {
                desc.errorKind = parseSharedFolderAccessError(dropboxSharingValue(reason));
            }
        }
    } else {
        // An answer the manager does not know ends the job with an error instead of leaving it pending.
        desc.errorKind = DBE_MalformedAnswer;
    }
    self->raiseErrorEvent(desc);
    self->finishUnshareJob();
}

void DropboxManagerImpl::completeUnshareJob(const DropboxUnshareJob& job) {
    DropboxEvent event;
    event.kind = EDE_FolderUnshared;
    event.userPtr = job.userPtr;
    event.userData = job.userData;
    event.payload = &job;
    raiseEvent(event);
    finishUnshareJob();
}

void DropboxManagerImpl::finishUnshareJob() {
    {
        sys::ScopedLock pending(pendingUnshareMutex_);
        sys::ScopedLock lock(unshareMutex_);
        startedUnshare_.reset();
    }
    wakeDispatcher();
}

// Mount.

void DropboxManagerImpl::sendMountFolderRequest(std::int64_t jobId) {
    sendJobBody(*api3_, "2/sharing/mount_folder", Body::MountFolder, jobId,
                &DropboxManagerImpl::onMountFolderResponse);
}

void DropboxManagerImpl::removeMountJob(std::int64_t jobId) {
    sys::ScopedLock lock(mountMutex_);
    for (std::size_t i = 0; i < mountJobs_.size(); ++i) {
        if (mountJobs_[i].jobId == jobId) {
            mountJobs_[i] = std::move(mountJobs_.back());
            mountJobs_.pop_back();
            return;
        }
    }
}

void DropboxManagerImpl::onMountFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    DropboxErrorDesc desc;
    desc.jobType = EDJ_MountFolder;
    {
        sys::ScopedLock lock(self->mountMutex_);
        auto it = std::find_if(self->mountJobs_.begin(), self->mountJobs_.end(),
                               [&](const DropboxMountJob& job) { return job.jobId == jobId; });
        if (it == self->mountJobs_.end()) {
            return;
        }
        desc.userPtr = it->userPtr;
        desc.path = "/" + it->name;
    }
    if (result != net::kHTTPResultOk) {
        self->handleError(result, response, desc);
        return;
    }
    DropboxMetadata entry;
    entry.userPtr = desc.userPtr;
    if (!parseFolderMetadata(response.root, true, entry)) {
        self->handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    {
        sys::ScopedLock lock(self->sharedFoldersMutex_);
        self->knownShared_.push_back(entry);
        self->detectedShared_.push_back(std::move(entry));
    }
    self->removeMountJob(jobId);
    // Raised after the folder lists are unlocked: a listener takes them with acquireSharedFolders.
    self->raiseStateEvent(EDS_SharedFolderDetected, desc.userPtr);
}
