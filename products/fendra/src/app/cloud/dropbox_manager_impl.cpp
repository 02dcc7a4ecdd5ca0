#include "cloud/dropbox_manager_impl.h"

#include "io/json.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::int32_t kDropboxCertificateChecks =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
// Longest description kept from an answer.
constexpr std::size_t kDropboxDescriptionLength = 511;

void dropboxCopyDescription(char* description, const char* text) {
    if (description == nullptr || text == nullptr) {
        return;
    }
    std::strncpy(description, text, kDropboxDescriptionLength);
    description[kDropboxDescriptionLength] = 0;
}

const char* dropboxStringMember(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

// The ".tag" of the member that directly follows the ".tag" member of `node` (the value of a union).
const char* dropboxNestedTag(const io::JsonNode* node) {
    const io::JsonNode* tag = io::JsonNode::findChild(node, ".tag", io::kJsonString);
    if (tag == nullptr || tag->next_sibling == nullptr) {
        return nullptr;
    }
    return dropboxStringMember(tag->next_sibling, ".tag");
}

struct DropboxTagKind {
    const char* tag;
    std::int32_t kind;
};

std::int32_t dropboxLookupTag(const char* tag, const DropboxTagKind* table, std::size_t count) {
    if (tag == nullptr) {
        return DBE_Unknown;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(tag, table[i].tag) == 0) {
            return table[i].kind;
        }
    }
    return DBE_Unknown;
}

constexpr DropboxTagKind kDropboxAccessTags[] = {
    {"invalid_id", DBE_InvalidId},
    {"not_a_member", DBE_NotAMember},
    {"email_unverified", DBE_EmailUnverified},
    {"unmounted", DBE_Unmounted},
};

constexpr DropboxTagKind kDropboxBadPathTags[] = {
    {"already_shared", DBE_AlreadyShared},
    {"is_file", DBE_IsFile},
    {"inside_shared_folder", DBE_InsideSharedFolder},
    {"contains_shared_folder", DBE_ContainsSharedFolder},
    {"contains_team_folder", DBE_ContainsTeamFolder},
    {"is_app_folder", DBE_IsAppFolder},
    {"inside_app_folder", DBE_InsideAppFolder},
    {"is_public_folder", DBE_IsPublicFolder},
    {"inside_public_folder", DBE_InsidePublicFolder},
    {"invalid_path", DBE_InvalidPath},
};

constexpr DropboxTagKind kDropboxPathTags[] = {
    {"not_found", DBE_NotFound},
    {"not_file", DBE_NotFile},
    {"not_folder", DBE_NotFolder},
    {"restricted_content", DBE_RestrictedContent},
    {"invalid_path_root", DBE_InvalidPathRoot},
    {"disallowed_name", DBE_DisallowedName},
    {"no_write_permission", DBE_NoWritePermission},
    {"malformed_path", DBE_MalformedPath},
    {"insufficient_space", DBE_InsufficientSpace},
};

constexpr DropboxTagKind kDropboxErrorTags[] = {
    {"not_found", DBE_NotFound},
    {"not_folder", DBE_NotFolder},
    {"reset", DBE_Reset},
    {"team_folder", DBE_TeamFolder},
    {"no_permission", DBE_NoPermission},
    {"too_many_files", DBE_TooManyFiles},
    {"too_many_write_operations", DBE_TooManyWriteOperations},
    {"invalid_async_job_id", DBE_InvalidAsyncJobId},
    {"internal_error", DBE_InternalError},
    {"inside_shared_folder", DBE_InsideSharedFolder},
    {"already_mounted", DBE_AlreadyMounted},
    {"not_mountable", DBE_NotMountable},
    {"insufficient_quota", DBE_InsufficientQuota},
    {"email_unverified", DBE_EmailUnverified},
};

std::int32_t dropboxPathErrorKind(const io::JsonNode* pathError) {
    const char* tag = dropboxStringMember(pathError, ".tag");
    if (tag != nullptr && std::strcmp(tag, "conflict") == 0) {
        static constexpr DropboxTagKind kConflictTags[] = {
            {"file", DBE_ConflictFile},
            {"folder", DBE_ConflictFolder},
            {"file_ancestor", DBE_ConflictFileAncestor},
        };
        return dropboxLookupTag(dropboxNestedTag(pathError), kConflictTags, std::size(kConflictTags));
    }
    return dropboxLookupTag(tag, kDropboxPathTags, std::size(kDropboxPathTags));
}

std::int32_t dropboxConflictErrorKind(const io::JsonNode* error) {
    const char* tag = dropboxStringMember(error, ".tag");
    if (tag == nullptr) {
        return DBE_Unknown;
    }
    const io::JsonNode* tagNode = io::JsonNode::findChild(error, ".tag", io::kJsonString);
    const io::JsonNode* value = tagNode->next_sibling;
    if (std::strcmp(tag, "access_error") == 0) {
        return dropboxLookupTag(dropboxStringMember(value, ".tag"), kDropboxAccessTags,
                                std::size(kDropboxAccessTags));
    }
    if (std::strcmp(tag, "bad_path") == 0) {
        return dropboxLookupTag(dropboxStringMember(value, ".tag"), kDropboxBadPathTags,
                                std::size(kDropboxBadPathTags));
    }
    if (std::strcmp(tag, "path") == 0 || std::strcmp(tag, "path_lookup") == 0 ||
        std::strcmp(tag, "path_write") == 0) {
        return value != nullptr ? dropboxPathErrorKind(value) : DBE_Unknown;
    }
    return dropboxLookupTag(tag, kDropboxErrorTags, std::size(kDropboxErrorTags));
}

const char* dropboxEntryString(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

// Copies an identifier; false when it does not fit (the record has no room for it).
bool dropboxEntryCopyId(char* target, std::size_t capacity, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= capacity) {
        target[0] = 0;
        return false;
    }
    std::memcpy(target, text, length + 1);
    return true;
}

std::string dropboxEntryCaseFold(const char* text) {
    std::string folded(std::strlen(text) + 1, '\0');
    const int written = utils::utf8CaseFold(text, folded.data(), static_cast<int>(folded.size()));
    folded.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return folded;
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

std::int64_t DropboxManagerImpl::nextSlotJobId(std::int64_t& counter) {
    const std::int64_t id = counter;
    ++counter;
    if (counter == -1 || counter == 0) {
        counter = 1;
    }
    return id;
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

DropboxManagerImpl* DropboxManagerImpl::managerOf(const RESTResponse& response) {
    return static_cast<DropboxManagerImpl*>(response.context);
}

// An answer finds the job class that sent its request through the manager its request carries.

DropboxFileRequests& DropboxFileRequests::requestsOf(const RESTResponse& response) {
    return DropboxManagerImpl::managerOf(response)->fileRequests();
}

DropboxSyncJobs& DropboxSyncJobs::jobsOf(const RESTResponse& response) {
    return DropboxManagerImpl::managerOf(response)->syncJobs();
}

DropboxSharing& DropboxSharing::sharingOf(const RESTResponse& response) {
    return DropboxManagerImpl::managerOf(response)->sharing();
}

DropboxSharedFolderMonitor& DropboxSharedFolderMonitor::monitorOf(const RESTResponse& response) {
    return DropboxManagerImpl::managerOf(response)->sharedFolderMonitor();
}

void* DropboxManagerImpl::requestUserData(std::int64_t jobId, std::uint32_t tokenNumber) {
    const std::uint64_t packed = (static_cast<std::uint64_t>(jobId) & 0x00FFFFFFFFFFFFFFull) |
                                 (static_cast<std::uint64_t>(tokenNumber & 0xFFu) << 56);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(packed));
}

std::int64_t DropboxManagerImpl::jobIdOf(const void* userData) {
    const auto packed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(userData));
    return static_cast<std::int64_t>(packed << 8) >> 8;
}

std::uint32_t DropboxManagerImpl::tokenNumberOf(const void* userData) {
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(userData)) >> 56);
}

std::int64_t DropboxManagerImpl::jobIdOf(const RESTResponse& response) {
    return jobIdOf(response.userData);
}

bool DropboxManagerImpl::sendJson(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                                  std::int32_t bodyLength, RESTResponseHandler handler, bool authorize,
                                  std::int32_t timeoutMs) {
    char authorization[DropboxAccessToken::kHeaderSize];
    const std::uint32_t tokenNumber = token_.header(authorization);
    net::HTTPHeader headers[3] = {};
    int count = 0;
    if (authorize) {
        headers[count++] = {"Authorization", authorization};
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
    request.userData = requestUserData(jobId, tokenNumber);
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
    const std::int64_t jobId = jobIdOf(record.userData);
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

// Text helpers.

void DropboxManagerImpl::escapeJsonText(const char* utf8Text, std::string& output) {
    output.clear();
    for (const char* p = utf8Text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            output += '\\';
            output += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", c);
            output += escaped;
        } else {
            output += static_cast<char>(c);
        }
    }
}

void DropboxManagerImpl::escapeApiArgText(const char* utf8Text, std::string& output) {
    output.clear();
    const std::size_t length = std::strlen(utf8Text);
    std::vector<char16_t> units(length + 1);
    const int count =
        utils::utf8ToUtf16N(utf8Text, static_cast<int>(length), units.data(), static_cast<int>(units.size()));
    for (int i = 0; i < count; ++i) {
        const char16_t unit = units[static_cast<std::size_t>(i)];
        if (unit >= 32 && unit <= 125 && unit != '"' && unit != '\\') {
            output += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(unit));
            output += escaped;
        }
    }
}

// Entries.

std::int32_t DropboxManagerImpl::parseAccessType(const io::JsonNode* node) {
    const char* tag =
        dropboxEntryString(io::JsonNode::findChild(node, "access_type", io::kJsonObject), ".tag");
    if (tag == nullptr) {
        return 0;
    }
    if (std::strcmp(tag, "owner") == 0) {
        return 1;
    }
    if (std::strcmp(tag, "editor") == 0) {
        return 2;
    }
    if (std::strcmp(tag, "viewer") == 0) {
        return 3;
    }
    return 0;
}

bool DropboxManagerImpl::parseMetadata(const io::JsonNode* node, DropboxMetadata& record) {
    if (node == nullptr || node->type != io::kJsonObject) {
        return false;
    }
    bool ok = true;
    if (const char* tag = dropboxEntryString(node, ".tag")) {
        if (std::strcmp(tag, "file") == 0) {
            record.tag = DET_File;
        } else if (std::strcmp(tag, "folder") == 0) {
            record.tag = DET_Folder;
        } else if (std::strcmp(tag, "deleted") == 0) {
            record.tag = DET_Deleted;
        }
    } else {
        record.tag = DET_File;
    }
    const bool file = record.tag == DET_File;
    if (file) {
        const io::JsonNode* size = io::JsonNode::findChild(node, "size", io::kJsonInteger);
        if (size == nullptr || size->int_value < 0) {
            ok = false;
        } else {
            record.size = static_cast<std::uint64_t>(size->int_value);
        }
    }
    if (const char* id = dropboxEntryString(node, "id")) {
        ok = dropboxEntryCopyId(record.id, sizeof(record.id), id) && ok;
    } else if (record.tag != DET_Deleted) {
        ok = false;
    }
    if (const char* name = dropboxEntryString(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* rev = dropboxEntryString(node, "rev");
    if (file) {
        if (rev == nullptr) {
            ok = false;
        } else {
            record.rev = rev;
        }
    }
    if (const char* pathLower = dropboxEntryString(node, "path_lower")) {
        record.path = dropboxEntryCaseFold(pathLower);
    } else {
        ok = false;
    }
    if (file || record.tag == DET_Folder) {
        if (const io::JsonNode* sharing = io::JsonNode::findChild(node, "sharing_info", io::kJsonObject)) {
            if (const char* shared =
                    dropboxEntryString(sharing, file ? "parent_shared_folder_id" : "shared_folder_id")) {
                ok = dropboxEntryCopyId(record.sharedFolderId, sizeof(record.sharedFolderId), shared) && ok;
            }
            if (const io::JsonNode* readOnly =
                    io::JsonNode::findChild(sharing, "read_only", io::kJsonBoolean)) {
                record.accessType = readOnly->bool_value != 0 ? 3 : 0;
            }
        }
    }
    if (file) {
        if (const char* hash = dropboxEntryString(node, "content_hash")) {
            ok = dropboxEntryCopyId(record.contentHash, sizeof(record.contentHash), hash) && ok;
        }
    }
    return ok;
}

bool DropboxManagerImpl::parseFolderMetadata(const io::JsonNode* node, bool useSharedFolderId,
                                             DropboxMetadata& record) {
    if (const char* pathLower = dropboxEntryString(node, "path_lower")) {
        record.path = dropboxEntryCaseFold(pathLower);
    }
    bool ok = true;
    if (const char* name = dropboxEntryString(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* id = dropboxEntryString(node, useSharedFolderId ? "shared_folder_id" : "id");
    if (id == nullptr) {
        ok = false;
    } else if (useSharedFolderId) {
        ok = dropboxEntryCopyId(record.sharedFolderId, sizeof(record.sharedFolderId), id) && ok;
    } else {
        ok = dropboxEntryCopyId(record.id, sizeof(record.id), id) && ok;
    }
    record.accessType = parseAccessType(node);
    return ok;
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

// Errors.

std::int32_t DropboxManagerImpl::parseError(std::uint32_t result, const RESTResponse& response,
                                            char* description) {
    return parseError(result, response.statusCode, response.root, description);
}

std::int32_t DropboxManagerImpl::parseError(std::uint32_t result, std::int32_t status,
                                            const io::JsonNode* root, char* description) {
    if (result == net::kHTTPResultAuthFailed) {
        return DBE_Unauthorized;
    }
    if (result == net::kHTTPResultTimedOut) {
        return DBE_TimedOut;
    }
    if (status == -1) {
        return DBE_NoConnection;
    }
    if (status == 400) {
        if (root == nullptr) {
            return DBE_BadRequest;
        }
        if (root->type == io::kJsonString) {
            dropboxCopyDescription(description, root->string_value);
        }
        return DBE_BadRequestMessage;
    }
    if (status == 401) {
        return DBE_Unauthorized;
    }
    if (status == 409) {
        const char* userMessage = dropboxStringMember(root, "user_message");
        if (userMessage == nullptr) {
            // Dropbox sends it as an object with the text and its locale.
            userMessage =
                dropboxStringMember(io::JsonNode::findChild(root, "user_message", io::kJsonObject), "text");
        }
        dropboxCopyDescription(description, userMessage);
        const io::JsonNode* error = io::JsonNode::findChild(root, "error", io::kJsonObject);
        const std::int32_t kind = error != nullptr ? dropboxConflictErrorKind(error) : DBE_Unknown;
        if (userMessage == nullptr) {
            dropboxCopyDescription(description, dropboxStringMember(root, "error_summary"));
        }
        return kind;
    }
    if (status == 429) {
        // Every 429 is a rate limit, whatever its body (JSON or plain text): only the write-operations
        // reason, in the error's "reason" or as the error's own tag, is told apart.
        const io::JsonNode* error = io::JsonNode::findChild(root, "error", io::kJsonObject);
        const char* tag =
            dropboxStringMember(io::JsonNode::findChild(error, "reason", io::kJsonObject), ".tag");
        if (tag == nullptr) {
            tag = dropboxStringMember(error, ".tag");
        }
        if (tag != nullptr && std::strcmp(tag, "too_many_write_operations") == 0) {
            return DBE_TooManyWriteOperations;
        }
        return DBE_TooManyRequests;
    }
    if (status >= 500 && status <= 599) {
        return DBE_ServerError;
    }
    return DBE_Unknown;
}
