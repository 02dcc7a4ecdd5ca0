#include "cloud/dropbox_retry_policy.h"

#include "cloud/dropbox_types.h"

#include <algorithm>

namespace {

// Lost connections of the shared-folder monitor's listings that pass unreported in a row.
constexpr std::int32_t kDropboxRetryMonitorConnectionLosses = 3;
// Sessions one upload may begin again.
constexpr std::int32_t kDropboxRetryUploadSessionRestarts = 3;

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
