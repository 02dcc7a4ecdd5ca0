#include "cloud/dropbox_manager_impl.h"

#include "io/json.h"
#include "sys/clock.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Request framing.

DropboxManagerImpl* DropboxManagerImpl::managerOf(const RESTResponse& response) {
    return static_cast<DropboxManagerImpl*>(response.context);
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
    char authorization[256];
    const std::uint32_t tokenNumber = authorizationHeader(authorization);
    net::HTTPHeader headers[3] = {};
    int count = 0;
    if (authorize) {
        headers[count++] = {"Authorization", authorization};
    }
    headers[count++] = {"Content-Type", "application/json"};
    RESTRequest request;
    request.handler = handler;
    request.context = this;
    request.userData = requestUserData(jobId, tokenNumber);
    request.bodyWriter = &DropboxManagerImpl::writeBody;
    request.bodyLength = bodyLength;
    // The body kind travels in the flags' upper half, which the HTTP layer does not read. The headers are
    // collected for "Retry-After".
    request.httpFlags = (static_cast<std::int32_t>(body) << 16) | net::kHTTPFlagCollectHeaders;
    request.certificateCheck = kDropboxCertificateChecks;
    const bool sent = client.sendRequest(path, request, headers,
                                         timeoutMs != 0 ? timeoutMs : settings_.rpcTimeoutMs, net::kHTTPPost);
    KV_CHECK_MSG(sent, "result");
    return sent;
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

// The dispatcher.

void DropboxManagerImpl::dispatcherMain(void* self) {
    static_cast<DropboxManagerImpl*>(self)->dispatcherLoop();
}

void DropboxManagerImpl::dispatcherLoop() {
    while (dispatcherRunning_) {
        if (!authorised_) {
            dispatcherWake_.wait();
            continue;
        }
        bool started = files_.dispatchUploads();
        started = files_.dispatchDownloads() || started;
        started = sharing_.dispatchUnshare() || started;
        started = sharing_.dispatchShare() || started;
        started = files_.dispatchDeletes() || started;
        // Nothing could start: every queue is empty or waits for a slot. Adding a job, freeing a slot and
        // a new token signal the event, so the dispatcher sleeps instead of polling busy slots.
        if (!started) {
            dispatcherWake_.wait();
        }
    }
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
            record.size = static_cast<std::uint32_t>(size->int_value);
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

namespace {

// A failed answer whose body the HTTP layer does not keep (a 5xx) brings its collected headers as the body
// instead: the raw block, status line first, which arrives as one string node.
bool dropboxRawRetryAfter(const io::JsonNode* root, std::string& value) {
    static constexpr char kStatusLineStart[] = "HTTP/";
    if (root == nullptr || root->type != io::kJsonString || root->string_value == nullptr ||
        std::strncmp(root->string_value, kStatusLineStart, sizeof kStatusLineStart - 1) != 0) {
        return false;
    }
    std::string block = root->string_value;
    net::HTTPHeader headers[net::kHTTPMaxResponseHeaders];
    const int count =
        net::parseHTTPHeaders(block.data(), block.size(), headers, net::kHTTPMaxResponseHeaders);
    const char* found = net::findHTTPHeader(headers, count, "Retry-After");
    if (found == nullptr) {
        return false;
    }
    value = found;
    return true;
}

// The wait in seconds a response names: its Retry-After header, or else the rate-limit error's
// "retry_after"; -1 without either.
std::int32_t dropboxRetryAfter(const RESTResponse* response) {
    if (response == nullptr) {
        return -1;
    }
    const char* value = net::findHTTPHeader(response->headers, response->headerCount, "Retry-After");
    std::string raw;
    if (value == nullptr && dropboxRawRetryAfter(response->root, raw)) {
        value = raw.c_str();
    }
    if (value == nullptr) {
        const io::JsonNode* seconds =
            io::JsonNode::findChild(io::JsonNode::findChild(response->root, "error", io::kJsonObject),
                                    "retry_after", io::kJsonInteger);
        return seconds != nullptr && seconds->int_value >= 0
                   ? static_cast<std::int32_t>(std::min<std::int64_t>(seconds->int_value, 24 * 3600))
                   : -1;
    }
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    if (end == value || seconds < 0) {
        return -1;
    }
    return static_cast<std::int32_t>(std::min<long>(seconds, 24 * 3600));
}

} // namespace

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

void DropboxManagerImpl::handleError(std::uint32_t result, const RESTResponse& response,
                                     DropboxErrorDesc& desc) {
    const std::int32_t kind = parseError(result, response, desc.errorDescription);
    handleErrorKind(kind, &response, desc, jobIdOf(response));
}

void DropboxManagerImpl::handleErrorKind(std::int32_t kind, const RESTResponse* response,
                                         DropboxErrorDesc& desc, std::int64_t jobId) {
    desc.errorKind = kind;
    bool takenCare = false;
    bool report = true;
    switch (kind) {
    case DBE_Unauthorized:
        if (authorised_) {
            handleRateLimit(3, jobId, desc);
            takenCare = true;
            std::string token;
            {
                // Only the token the request carried was refused: one replaced since is not reported.
                sys::ScopedLock lock(authMutex_);
                const bool current =
                    response != nullptr && tokenNumberOf(response->userData) == (tokenNumber_ & 0xFFu);
                if (current && std::strlen(authHeader_) > 7 && rejectedToken_ != authHeader_ + 7) {
                    rejectedToken_ = token = authHeader_ + 7;
                }
            }
            if (!token.empty() && settings_.onTokenRejected != nullptr) {
                settings_.onTokenRejected(settings_.onTokenRejectedContext, token.c_str());
            }
        }
        report = false;
        break;
    case DBE_NoConnection:
        if (desc.jobType == EDJ_FolderMonitor) {
            report = sharedFolders_.countFailure() >= 4;
            if (report) {
                clearJobBuffersForUser(desc.userPtr);
            }
        } else if (retryLater(jobId, desc, -1)) {
            // One lost connection says nothing about the network: the job waits and goes again.
            takenCare = true;
            report = false;
        } else {
            clearJobBuffersForUser(desc.userPtr);
        }
        break;
    case DBE_TimedOut:
        if (desc.jobType == EDJ_FolderMonitor ? retryJob(jobId, desc.jobType) : retryLater(jobId, desc, -1)) {
            takenCare = true;
            report = false;
        } else {
            desc.errorKind = DBE_NoConnection;
            clearJobBuffersForUser(desc.userPtr);
        }
        break;
    case DBE_BadRequestMessage: {
        const char* body = desc.errorDescription;
        auto contains = [&](const char* text) {
            const char* at = std::strstr(body, text);
            return at != nullptr && at > body;
        };
        if (contains("This app is currently disabled")) {
            authorised_ = false;
            clearJobBuffersForUser(desc.userPtr);
            desc.errorKind = DBE_BadRequest;
        } else if (contains("cursor") && desc.jobType == EDJ_Sync) {
            syncJobs_.resetSyncJobCursor(jobId);
            takenCare = true;
            report = false;
        } else if (contains("could not decode input as JSON")) {
            if (desc.jobType == EDJ_Sync) {
                syncJobs_.restartSyncJob(jobId);
            } else {
                resendJob(jobId, desc.jobType);
            }
            takenCare = true;
            report = false;
        }
        // Any other text fails the job with its message.
        break;
    }
    case DBE_ServerError:
    case DBE_InternalError:
        if (desc.jobType == EDJ_FolderMonitor ? retryJob(jobId, desc.jobType)
                                              : retryLater(jobId, desc, dropboxRetryAfter(response))) {
            takenCare = true;
            report = false;
        }
        break;
    case DBE_TooManyRequests:
    case DBE_TooManyWriteOperations: {
        std::int32_t delay = dropboxRetryAfter(response);
        if (delay < 0) {
            delay = 3;
        }
        report = delay > 20;
        if (report) {
            raiseErrorEvent(desc);
            report = false;
        }
        handleRateLimit(delay, jobId, desc);
        takenCare = true;
        break;
    }
    case DBE_Reset:
        if (desc.jobType == EDJ_Sync) {
            syncJobs_.resetSyncJobCursor(jobId);
            takenCare = true;
            report = false;
        }
        break;
    default:
        break;
    }
    if (report) {
        raiseErrorEvent(desc);
    }
    if (!takenCare || desc.jobType == EDJ_FolderMonitor) {
        finishJob(jobId, desc.jobType);
    }
}

void DropboxManagerImpl::finishJob(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
    case EDJ_Search:
    case EDJ_CreateFolder:
        files_.finishJob(jobId, jobType);
        break;
    case EDJ_Sync:
        syncJobs_.removeSyncJobById(jobId);
        break;
    case EDJ_FolderMonitor:
        sharedFolders_.removeListJob(jobId);
        break;
    case EDJ_MountFolder:
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
    case EDJ_ShareFolder:
        sharing_.finishJob(jobId, jobType);
        break;
    default:
        break;
    }
}

std::int32_t DropboxManagerImpl::countRetry(std::int64_t jobId, std::int32_t jobType) {
    KV_CHECK_MSG(jobType != EDJ_None, "false");
    switch (jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
    case EDJ_Search:
    case EDJ_CreateFolder:
        return files_.countRetry(jobId, jobType);
    case EDJ_MountFolder:
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
    case EDJ_ShareFolder:
    case EDJ_AddFolderMember:
        return sharing_.countRetry(jobId, jobType);
    default:
        return -1;
    }
}

bool DropboxManagerImpl::retryJob(std::int64_t jobId, std::int32_t jobType) {
    KV_CHECK_MSG(jobType != EDJ_None, "false");
    switch (jobType) {
    case EDJ_Sync: {
        const std::int32_t retries = syncJobs_.countRetry(jobId);
        if (retries < 0 || retries >= kMaxRetries) {
            return false;
        }
        syncJobs_.restartSyncJob(jobId);
        return true;
    }
    case EDJ_FolderMonitor:
        return true;
    case EDJ_AddFolderMember:
        return false;
    default: {
        if (jobType > EDJ_AddFolderMember) {
            return false;
        }
        const std::int32_t retries = countRetry(jobId, jobType);
        if (retries < 0 || retries >= kMaxRetries) {
            return false;
        }
        resendJob(jobId, jobType);
        return true;
    }
    }
}

// A transient failure: the job goes again after the service's Retry-After (when it named one, given in
// seconds) or a wait that doubles with every failure of the job, up to the longest. False for a job that
// is gone or cannot be sent again.
bool DropboxManagerImpl::retryLater(std::int64_t jobId, const DropboxErrorDesc& desc,
                                    std::int32_t retryAfterSeconds) {
    const std::int32_t jobType = desc.jobType;
    if (jobType == EDJ_None || jobType == EDJ_FolderMonitor || jobType >= EDJ_AddFolderMember) {
        return false;
    }
    std::int32_t failures = -1;
    if (jobType == EDJ_Sync) {
        failures = syncJobs_.countRetry(jobId);
    } else {
        failures = countRetry(jobId, jobType);
    }
    if (failures < 1) {
        return false;
    }
    std::uint64_t delayMs = static_cast<std::uint64_t>(std::max(settings_.retryFirstDelayMs, 1));
    for (std::int32_t i = 1;
         i < failures && delayMs < static_cast<std::uint64_t>(settings_.retryLongestDelayMs); ++i) {
        delayMs *= 2;
    }
    delayMs = std::min(delayMs, static_cast<std::uint64_t>(std::max(settings_.retryLongestDelayMs, 1)));
    if (retryAfterSeconds >= 0) {
        delayMs = static_cast<std::uint64_t>(retryAfterSeconds) * 1000;
    }
    trace("Retry job %d (kind %d) after failure %d in %d ms\n", static_cast<int>(jobId), jobType, failures,
          static_cast<int>(delayMs));
    scheduleTimed(TimedResume{jobId, jobType, TimedAction::Resume, desc.userPtr, 0}, delayMs);
    return true;
}

void DropboxManagerImpl::resendJob(std::int64_t jobId, std::int32_t jobType) {
    KV_CHECK_MSG(jobType != EDJ_None && jobType != EDJ_Sync, "false");
    switch (jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
    case EDJ_Search:
    case EDJ_CreateFolder:
        files_.resendJob(jobId, jobType);
        break;
    case EDJ_MountFolder:
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
    case EDJ_ShareFolder:
    case EDJ_AddFolderMember:
        sharing_.resendJob(jobId, jobType);
        break;
    default:
        break;
    }
}

void DropboxManagerImpl::clearJobBuffersForUser(void* userPtr) {
    cancelDownloads(userPtr, nullptr);
    cancelUploads(userPtr, nullptr);
    cancelDeletes(userPtr, nullptr);
    // Only this user's jobs: other users' work goes on. The user's longpolls find no job when they answer.
    files_.forgetCreateFolderJobsOf(userPtr, true);
    sharing_.forgetMountJobsOf(userPtr);
    syncJobs_.forgetJobsOf(userPtr);
    sharedFolders_.forgetListJobsOf(userPtr);
}

// Delays.

void DropboxManagerImpl::handleRateLimit(std::int32_t seconds, std::int64_t jobId, DropboxErrorDesc& desc) {
    TimedResume resume{jobId, desc.jobType, TimedAction::Resume, desc.userPtr, 0};
    switch (desc.jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
        trace("TooManyRequests (up/down/del): %d (s), id: %d\n", seconds, static_cast<int>(jobId));
        break;
    case EDJ_FolderMonitor:
        if (seconds <= 20) {
            return;
        }
        resume.action = TimedAction::StartMonitor;
        resume.intervalMs = sharedFolders_.intervalMs();
        stopFolderMonitor(desc.userPtr);
        break;
    case EDJ_None:
        KV_FAIL("false");
        return;
    default:
        trace("TooManyRequests (filesync): %d (s) id: %d\n", seconds, static_cast<int>(jobId));
        break;
    }
    scheduleTimed(resume, static_cast<std::uint64_t>(seconds) * 1000);
}

void DropboxManagerImpl::scheduleTimed(const TimedResume& resume, std::uint64_t delayMs) {
    sys::dispatchTimedTask(timedQueue_, &DropboxManagerImpl::runTimed, this, &resume, sizeof(resume),
                           sys::deadlineInMilliseconds(delayMs));
}

void DropboxManagerImpl::runTimed(void* context, void* payload, std::uint64_t size) {
    KV_CHECK(size == sizeof(TimedResume));
    auto* self = static_cast<DropboxManagerImpl*>(context);
    TimedResume resume;
    std::memcpy(&resume, payload, sizeof(resume));
    switch (resume.action) {
    case TimedAction::Resume:
        if (resume.jobType == EDJ_Sync) {
            self->trace("Resume sync job after tooManyReqests: %d\n", static_cast<int>(resume.jobId));
            self->syncJobs_.restartSyncJob(resume.jobId);
        } else {
            self->resendJob(resume.jobId, resume.jobType);
        }
        break;
    case TimedAction::Longpoll:
        self->syncJobs_.sendLongpollRequest(resume.jobId);
        break;
    case TimedAction::ListContinue:
        self->syncJobs_.sendListFolderContinueRequest(resume.jobId);
        break;
    case TimedAction::JobStatus:
        self->sharing_.sendJobStatusRequest();
        break;
    case TimedAction::StartMonitor:
        self->startFolderMonitor(resume.intervalMs, resume.userPtr);
        break;
    }
}
