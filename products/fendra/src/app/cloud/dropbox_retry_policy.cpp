#include "cloud/dropbox_retry_policy.h"

#include "cloud/dropbox_types.h"
#include "io/json.h"
#include "net/http.h"
#include "net/rest_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Lost connections of the shared-folder monitor's listings that pass unreported in a row.
constexpr std::int32_t kDropboxRetryMonitorConnectionLosses = 3;
// Sessions one upload may begin again.
constexpr std::int32_t kDropboxRetryUploadSessionRestarts = 3;
// The longest wait a Retry-After is taken with.
constexpr std::int64_t kDropboxRetryLongestNamedWaitSeconds = 24 * 3600;

// A failed answer whose body the HTTP layer does not keep (a 5xx) brings its collected headers as the body
// instead: the raw block, status line first, which arrives as one string node.
bool dropboxRetryRawRetryAfter(const io::JsonNode* root, std::string& value) {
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

} // namespace

DropboxRetryPolicy::Kind DropboxRetryPolicy::kindOf(std::int32_t jobType) {
    switch (jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
    case EDJ_Sync:
    case EDJ_Search:
    case EDJ_CreateFolder:
    case EDJ_MountFolder:
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
    case EDJ_ShareFolder:
        return Kind::Job;
    case EDJ_FolderMonitor:
        return Kind::MonitorConnection;
    default:
        return Kind::NotRetried;
    }
}

DropboxRetryPolicy::Rule DropboxRetryPolicy::ruleOf(Kind kind) {
    switch (kind) {
    case Kind::Job:
        return {kUnlimited, Wait::Doubling};
    case Kind::MonitorConnection:
        return {kDropboxRetryMonitorConnectionLosses, Wait::None};
    case Kind::UploadSession:
        return {kDropboxRetryUploadSessionRestarts, Wait::None};
    case Kind::NotRetried:
        break;
    }
    return {0, Wait::None};
}

bool DropboxRetryPolicy::allowsAnother(Kind kind, std::int32_t failures) {
    return failures >= 1 && failures <= ruleOf(kind).failuresAllowed;
}

std::uint64_t DropboxRetryPolicy::delayMs(std::int32_t failures, std::int32_t retryAfterSeconds) const {
    if (retryAfterSeconds >= 0) {
        return static_cast<std::uint64_t>(retryAfterSeconds) * 1000;
    }
    const auto longest = static_cast<std::uint64_t>(longestDelayMs_);
    std::uint64_t delay = static_cast<std::uint64_t>(std::max(firstDelayMs_, 1));
    for (std::int32_t i = 1; i < failures && delay < longest; ++i) {
        delay *= 2;
    }
    return std::min(delay, static_cast<std::uint64_t>(std::max(longestDelayMs_, 1)));
}

std::int32_t DropboxRetryPolicy::retryAfterSeconds(const RESTResponse* response) {
    if (response == nullptr) {
        return -1;
    }
    const char* value = net::findHTTPHeader(response->headers, response->headerCount, "Retry-After");
    std::string raw;
    if (value == nullptr && dropboxRetryRawRetryAfter(response->root, raw)) {
        value = raw.c_str();
    }
    if (value == nullptr) {
        const io::JsonNode* seconds =
            io::JsonNode::findChild(io::JsonNode::findChild(response->root, "error", io::kJsonObject),
                                    "retry_after", io::kJsonInteger);
        return seconds != nullptr && seconds->int_value >= 0
                   ? static_cast<std::int32_t>(
                         std::min<std::int64_t>(seconds->int_value, kDropboxRetryLongestNamedWaitSeconds))
                   : -1;
    }
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    if (end == value || seconds < 0) {
        return -1;
    }
    return static_cast<std::int32_t>(std::min<long>(seconds, kDropboxRetryLongestNamedWaitSeconds));
}
