#include "video/export/export_status_text.h"

#include <cstdio>

namespace video {

namespace exportstatustext {

constexpr const char* kQueued = "Export queued";
constexpr const char* kRunning = "Export running (%u %%)";
constexpr const char* kPaused = "Export paused";
constexpr const char* kFinished = "Export finished";
constexpr const char* kIncomplete = "Export finished incomplete: %s of %s recorded, %s missing";
constexpr const char* kCancelled = "Export cancelled";
constexpr const char* kFailed = "Export failed: %s";
constexpr const char* kNone = "No export";

constexpr const char* kRangeQuery = "the recording's range could not be read";
constexpr const char* kConnection = "the connection to the camera failed";
constexpr const char* kWriter = "the files could not be written";
constexpr const char* kDiskSpace = "not enough free disk space";
constexpr const char* kOtherFailure = "error %u";

constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kSecondsPerHour = 3600;

std::string failureText(uint32_t reason) {
    switch (reason) {
    case EF_RangeQuery:
        return kRangeQuery;
    case EF_Connection:
        return kConnection;
    case EF_Writer:
        return kWriter;
    case EF_DiskSpace:
        return kDiskSpace;
    default: {
        char text[32];
        std::snprintf(text, sizeof text, kOtherFailure, reason);
        return text;
    }
    }
}

std::string finishedText(const ExportJobStatus& status) {
    if ((status.flags & ExportJobStatus::kFlagIncomplete) == 0) {
        return kFinished;
    }
    const uint32_t covered =
        status.coveredSeconds < status.expectedSeconds ? status.coveredSeconds : status.expectedSeconds;
    char text[128];
    std::snprintf(text, sizeof text, kIncomplete, exportDurationText(covered).c_str(),
                  exportDurationText(status.expectedSeconds).c_str(),
                  exportDurationText(status.expectedSeconds - covered).c_str());
    return text;
}

} // namespace exportstatustext

std::string exportDurationText(uint32_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / exportstatustext::kSecondsPerHour,
                  seconds % exportstatustext::kSecondsPerHour / exportstatustext::kSecondsPerMinute,
                  seconds % exportstatustext::kSecondsPerMinute);
    return text;
}

std::string exportStatusText(const ExportJobStatus& status) {
    switch (status.state) {
    case ES_Queued:
        return exportstatustext::kQueued;
    case ES_Running: {
        char text[64];
        std::snprintf(text, sizeof text, exportstatustext::kRunning, status.progress);
        return text;
    }
    case ES_Paused:
        return exportstatustext::kPaused;
    case ES_Finished:
        return exportstatustext::finishedText(status);
    case ES_Cancelled:
        return exportstatustext::kCancelled;
    case ES_Failed: {
        char text[128];
        std::snprintf(text, sizeof text, exportstatustext::kFailed,
                      exportstatustext::failureText(status.reason).c_str());
        return text;
    }
    default:
        return exportstatustext::kNone;
    }
}

} // namespace video
