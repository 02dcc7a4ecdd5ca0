#pragma once

#include "cloud/dropbox_job_host.h"
#include "cloud/dropbox_retry_policy.h"
#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "net/rest_client.h"
#include "sys/mutex.h"
#include "sys/thread.h"

#include <atomic>
#include <cstdint>

// The dispatcher of the Dropbox job manager: the thread that gives the queued uploads, downloads, deletes,
// shares and unshares their turns, and the handling of every failed answer: a job sent again at once or
// after a wait (the service's Retry-After, or one doubling with every failure), a rate limit waited out, a
// refused token reported, a job ended with its error.
class DropboxDispatcher {
public:
    using TimedAction = DropboxJobHost::TimedAction;
    using TimedResume = DropboxJobHost::TimedResume;
    // The job classes whose queues it gives turns and whose jobs it sends again or ends.
    struct Parts {
        DropboxFileRequests& files;
        DropboxSyncJobs& syncJobs;
        DropboxSharing& sharing;
        DropboxSharedFolderMonitor& monitor;
    };

    // The parts are only used once the thread started.
    DropboxDispatcher(DropboxJobHost& host, const Parts& parts, sys::TaskQueueTimed* timedQueue);
    DropboxDispatcher(const DropboxDispatcher&) = delete;
    DropboxDispatcher& operator=(const DropboxDispatcher&) = delete;

    void start();
    // Ends the thread; waits for it.
    void stop();
    // A job was added, a slot freed or a token arrived.
    void wake();

    void handleError(std::uint32_t result, const RESTResponse& response, DropboxErrorDesc& desc);
    void handleErrorKind(std::int32_t kind, const RESTResponse* response, DropboxErrorDesc& desc,
                         std::int64_t jobId);
    // The timed queue runs `resume` after the delay.
    void scheduleTimed(const TimedResume& resume, std::uint64_t delayMs);
    // The resumptions not yet run are dropped.
    void cancelTimedTasks();

private:
    static void threadMain(void* self);
    void loop();
    // The job goes again after a transient failure; false when it does not (it ends).
    bool retry(std::int64_t jobId, const DropboxErrorDesc& desc, std::int32_t retryAfterSeconds);
    bool retryLater(std::int64_t jobId, const DropboxErrorDesc& desc, std::int32_t retryAfterSeconds);
    // One more failure of the job, counted where it lives; -1 when it is gone or is not retried.
    std::int32_t countRetry(std::int64_t jobId, std::int32_t jobType);
    void resendJob(std::int64_t jobId, std::int32_t jobType);
    void finishJob(std::int64_t jobId, std::int32_t jobType);
    void clearJobBuffersForUser(void* userPtr);
    void handleRateLimit(std::int32_t seconds, std::int64_t jobId, DropboxErrorDesc& desc);
    static void runTimed(void* context, void* payload, std::uint64_t size);

    DropboxJobHost& host_;
    Parts parts_;
    sys::TaskQueueTimed* timedQueue_;
    DropboxRetryPolicy retry_;
    sys::Thread* thread_ = nullptr;
    std::atomic<bool> running_{true};
    sys::Event wake_;
};
