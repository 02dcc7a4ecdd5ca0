#include "cloud/dropbox_dispatcher.h"

#include "cloud/dropbox_access_token.h"
#include "cloud/dropbox_error_parser.h"
#include "cloud/dropbox_file_requests.h"
#include "cloud/dropbox_manager.h"
#include "cloud/dropbox_request_tag.h"
#include "cloud/dropbox_retry_policy.h"
#include "cloud/dropbox_shared_folder_monitor.h"
#include "cloud/dropbox_sharing.h"
#include "cloud/dropbox_sync_jobs.h"
#include "io/json.h"
#include "sys/timed_task_queue.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

DropboxDispatcher::DropboxDispatcher(DropboxJobHost& host, const Parts& parts,
                                     sys::TaskQueueTimed* timedQueue)
    : host_(host), parts_(parts), timedQueue_(timedQueue),
      retry_(host.settings().retryFirstDelayMs, host.settings().retryLongestDelayMs) {}

void DropboxDispatcher::start() {
    thread_ = sys::createThread("db: dispatcher", &DropboxDispatcher::threadMain, this);
}

void DropboxDispatcher::stop() {
    running_ = false;
    wake_.signal();
    sys::destroyThread(thread_);
    thread_ = nullptr;
}

void DropboxDispatcher::wake() {
    wake_.signal();
}

// The dispatcher.

void DropboxDispatcher::threadMain(void* self) {
    static_cast<DropboxDispatcher*>(self)->loop();
}

void DropboxDispatcher::loop() {
    parts_.files.takeDispatcherThread();
    parts_.sharing.takeDispatcherThread();
    while (running_) {
        if (!host_.isAuthorised()) {
            wake_.wait();
            continue;
        }
        bool started = parts_.files.dispatchUploads();
        started = parts_.files.dispatchDownloads() || started;
        started = parts_.sharing.dispatchUnshare() || started;
        started = parts_.sharing.dispatchShare() || started;
        started = parts_.files.dispatchDeletes() || started;
        // Nothing could start: every queue is empty or waits for a slot. Adding a job, freeing a slot and
        // a new token signal the event, so the dispatcher sleeps instead of polling busy slots.
        if (!started) {
            wake_.wait();
        }
    }
}

// Errors.

void DropboxDispatcher::handleError(std::uint32_t result, const RESTResponse& response,
                                    DropboxErrorDesc& desc) {
    const std::int32_t kind = DropboxErrorParser::kindOf(result, response, desc.errorDescription);
    handleErrorKind(kind, &response, desc, DropboxRequestTag::jobIdOf(response));
}

void DropboxDispatcher::handleErrorKind(std::int32_t kind, const RESTResponse* response,
                                        DropboxErrorDesc& desc, std::int64_t jobId) {
    desc.errorKind = kind;
    bool takenCare = false;
    bool report = true;
    switch (kind) {
    case DBE_Unauthorized:
        if (host_.isAuthorised()) {
            handleRateLimit(3, jobId, desc);
            takenCare = true;
            // Only the token the request carried was refused: one replaced since is not reported.
            const std::string token =
                response != nullptr
                    ? host_.accessToken().takeRefused(DropboxRequestTag::tokenNumberOf(response->userData))
                    : std::string();
            const DropboxManagerSettings& settings = host_.settings();
            if (!token.empty() && settings.onTokenRejected != nullptr) {
                settings.onTokenRejected(settings.onTokenRejectedContext, token.c_str());
            }
        }
        report = false;
        break;
    case DBE_NoConnection:
        if (desc.jobType == EDJ_FolderMonitor) {
            report = !DropboxRetryPolicy::allowsAnother(DropboxRetryPolicy::Kind::MonitorConnection,
                                                        parts_.monitor.countFailure());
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
        if (retry(jobId, desc, -1)) {
            takenCare = true;
            report = false;
        } else {
            desc.errorKind = DBE_NoConnection;
            clearJobBuffersForUser(desc.userPtr);
        }
        break;
    case DBE_BadRequestMessage: {
        // The answer's own text: the description may say something plainer (a web page is of no use to the
        // installer).
        const char* body =
            response != nullptr && response->root != nullptr && response->root->type == io::kJsonString
                ? response->root->string_value
                : desc.errorDescription;
        auto contains = [&](const char* text) {
            const char* at = std::strstr(body, text);
            return at != nullptr && at > body;
        };
        if (contains("This app is currently disabled")) {
            host_.accessToken().revoke();
            clearJobBuffersForUser(desc.userPtr);
            desc.errorKind = DBE_BadRequest;
        } else if (contains("cursor") && desc.jobType == EDJ_Sync) {
            parts_.syncJobs.resetSyncJobCursor(jobId);
            takenCare = true;
            report = false;
        } else if (contains("could not decode input as JSON")) {
            if (desc.jobType == EDJ_Sync) {
                parts_.syncJobs.restartSyncJob(jobId);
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
        if (retry(jobId, desc, DropboxRetryPolicy::retryAfterSeconds(response))) {
            takenCare = true;
            report = false;
        }
        break;
    case DBE_TooManyRequests:
    case DBE_TooManyWriteOperations: {
        std::int32_t delay = DropboxRetryPolicy::retryAfterSeconds(response);
        if (delay < 0) {
            delay = 3;
        }
        report = delay > 20;
        if (report) {
            host_.raiseErrorEvent(desc);
            report = false;
        }
        handleRateLimit(delay, jobId, desc);
        takenCare = true;
        break;
    }
    case DBE_Reset:
        if (desc.jobType == EDJ_Sync) {
            parts_.syncJobs.resetSyncJobCursor(jobId);
            takenCare = true;
            report = false;
        }
        break;
    default:
        break;
    }
    if (report) {
        host_.raiseErrorEvent(desc);
    }
    if (!takenCare || desc.jobType == EDJ_FolderMonitor) {
        finishJob(jobId, desc.jobType);
    }
}

void DropboxDispatcher::finishJob(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
    case EDJ_Search:
    case EDJ_CreateFolder:
        parts_.files.finishJob(jobId, jobType);
        break;
    case EDJ_Sync:
        parts_.syncJobs.removeSyncJobById(jobId);
        break;
    case EDJ_FolderMonitor:
        parts_.monitor.removeListJob(jobId);
        break;
    case EDJ_MountFolder:
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
    case EDJ_ShareFolder:
        parts_.sharing.finishJob(jobId, jobType);
        break;
    default:
        break;
    }
}

std::int32_t DropboxDispatcher::countRetry(std::int64_t jobId, std::int32_t jobType) {
    KV_CHECK_MSG(jobType != EDJ_None, "false");
    switch (jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
    case EDJ_Search:
    case EDJ_CreateFolder:
        return parts_.files.countRetry(jobId, jobType);
    case EDJ_Sync:
        return parts_.syncJobs.countRetry(jobId);
    case EDJ_MountFolder:
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
    case EDJ_ShareFolder:
    case EDJ_AddFolderMember:
        return parts_.sharing.countRetry(jobId, jobType);
    default:
        return -1;
    }
}

bool DropboxDispatcher::retry(std::int64_t jobId, const DropboxErrorDesc& desc,
                              std::int32_t retryAfterSeconds) {
    // The monitor's next turn lists again: its listing ends here, uncounted.
    return desc.jobType == EDJ_FolderMonitor || retryLater(jobId, desc, retryAfterSeconds);
}

// A transient failure: the job goes again after the service's Retry-After (when it named one, given in
// seconds) or a wait that doubles with every failure of the job, up to the longest. False for a job that
// is gone or cannot be sent again.
bool DropboxDispatcher::retryLater(std::int64_t jobId, const DropboxErrorDesc& desc,
                                   std::int32_t retryAfterSeconds) {
    const std::int32_t jobType = desc.jobType;
    const DropboxRetryPolicy::Kind kind = DropboxRetryPolicy::kindOf(jobType);
    if (DropboxRetryPolicy::ruleOf(kind).wait != DropboxRetryPolicy::Wait::Doubling) {
        return false;
    }
    const std::int32_t failures = countRetry(jobId, jobType);
    if (!DropboxRetryPolicy::allowsAnother(kind, failures)) {
        return false;
    }
    const std::uint64_t delayMs = retry_.delayMs(failures, retryAfterSeconds);
    host_.trace("Retry job %d (kind %d) after failure %d in %d ms\n", static_cast<int>(jobId), jobType,
                failures, static_cast<int>(delayMs));
    scheduleTimed(TimedResume{jobId, jobType, TimedAction::Resume, desc.userPtr, 0}, delayMs);
    return true;
}

void DropboxDispatcher::resendJob(std::int64_t jobId, std::int32_t jobType) {
    KV_CHECK_MSG(jobType != EDJ_None && jobType != EDJ_Sync, "false");
    switch (jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
    case EDJ_Search:
    case EDJ_CreateFolder:
        parts_.files.resendJob(jobId, jobType);
        break;
    case EDJ_MountFolder:
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
    case EDJ_ShareFolder:
    case EDJ_AddFolderMember:
        parts_.sharing.resendJob(jobId, jobType);
        break;
    default:
        break;
    }
}

void DropboxDispatcher::clearJobBuffersForUser(void* userPtr) {
    parts_.files.cancelDownloads(userPtr, nullptr);
    parts_.files.cancelUploads(userPtr, nullptr);
    parts_.files.cancelDeletes(userPtr, nullptr);
    // Only this user's jobs: other users' work goes on. The user's longpolls find no job when they answer.
    parts_.files.forgetCreateFolderJobsOf(userPtr, true);
    parts_.sharing.forgetMountJobsOf(userPtr);
    parts_.syncJobs.forgetJobsOf(userPtr);
    parts_.monitor.forgetListJobsOf(userPtr);
}

// Delays.

void DropboxDispatcher::handleRateLimit(std::int32_t seconds, std::int64_t jobId, DropboxErrorDesc& desc) {
    TimedResume resume{jobId, desc.jobType, TimedAction::Resume, desc.userPtr, 0};
    switch (desc.jobType) {
    case EDJ_Download:
    case EDJ_Upload:
    case EDJ_Delete:
        host_.trace("TooManyRequests (up/down/del): %d (s), id: %d\n", seconds, static_cast<int>(jobId));
        break;
    case EDJ_FolderMonitor:
        if (seconds <= 20) {
            return;
        }
        resume.action = TimedAction::StartMonitor;
        resume.intervalMs = parts_.monitor.intervalMs();
        parts_.monitor.stop(desc.userPtr);
        break;
    case EDJ_None:
        KV_FAIL("false");
        return;
    default:
        host_.trace("TooManyRequests (filesync): %d (s) id: %d\n", seconds, static_cast<int>(jobId));
        break;
    }
    scheduleTimed(resume, static_cast<std::uint64_t>(seconds) * 1000);
}

void DropboxDispatcher::scheduleTimed(const TimedResume& resume, std::uint64_t delayMs) {
    sys::dispatchTimedTask(timedQueue_, &DropboxDispatcher::runTimed, this, &resume, sizeof(resume),
                           sys::deadlineInMilliseconds(delayMs));
}

void DropboxDispatcher::cancelTimedTasks() {
    sys::invalidateTimedTasks(timedQueue_, this);
}

void DropboxDispatcher::runTimed(void* context, void* payload, std::uint64_t size) {
    KV_CHECK(size == sizeof(TimedResume));
    auto* self = static_cast<DropboxDispatcher*>(context);
    TimedResume resume;
    std::memcpy(&resume, payload, sizeof(resume));
    switch (resume.action) {
    case TimedAction::Resume:
        if (resume.jobType == EDJ_Sync) {
            self->host_.trace("Resume sync job after tooManyReqests: %d\n", static_cast<int>(resume.jobId));
            self->parts_.syncJobs.restartSyncJob(resume.jobId);
        } else {
            self->resendJob(resume.jobId, resume.jobType);
        }
        break;
    case TimedAction::Longpoll:
        self->parts_.syncJobs.sendLongpollRequest(resume.jobId);
        break;
    case TimedAction::ListContinue:
        self->parts_.syncJobs.sendListFolderContinueRequest(resume.jobId);
        break;
    case TimedAction::JobStatus:
        self->parts_.sharing.sendJobStatusRequest();
        break;
    case TimedAction::StartMonitor:
        self->parts_.monitor.start(resume.intervalMs, resume.userPtr);
        break;
    }
}
