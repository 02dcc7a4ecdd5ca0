#pragma once

#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "net/rest_client.h"

#include <cstdint>

// What the Dropbox job classes (file requests, sync jobs, sharing, the shared-folder monitor and the
// dispatcher) need from their manager, which implements it: the account (settings and token), their
// requests framed and sent, their failed answers handled, the dispatcher woken and a job resumed later, and
// the events for the listeners. Every function may be called from any thread.
class DropboxJobHost {
public:
    // Each request body the manager formats when the HTTP client asks for it.
    enum class Body : std::int32_t {
        Delete,
        CreateFolder,
        Search,
        SearchContinue,
        ListFolder,
        ListFolderContinue,
        Longpoll,
        ListMountable,
        ListMountableContinue,
        ShareFolder,
        AddFolderMember,
        UnshareFolder,
        JobStatus,
        MountFolder,
        Upload,
    };
    // What the timed queue does once a wait is over.
    enum class TimedAction : std::int32_t {
        Resume,
        Longpoll,
        ListContinue,
        JobStatus,
        StartMonitor,
    };
    struct TimedResume {
        std::int64_t jobId;
        std::int32_t jobType;
        TimedAction action;
        void* userPtr;
        std::int32_t intervalMs;
    };

    // The account.
    virtual const DropboxManagerSettings& settings() const = 0;
    virtual bool isAuthorised() const = 0;
    virtual DropboxAccessToken& accessToken() = 0;

    // Requests: the client shared by the searches, folder creations, sharing and the shared-folder monitor;
    // a request with a body of `bodyLength` bytes; a job's body formatted and sent (nothing is sent when the
    // job is gone).
    virtual RESTClient& sharedApiClient() = 0;
    virtual bool sendJson(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                          std::int32_t bodyLength, RESTResponseHandler handler, bool authorize = true,
                          std::int32_t timeoutMs = 0) = 0;
    virtual void sendJobBody(RESTClient& client, const char* path, Body body, std::int64_t jobId,
                             RESTResponseHandler handler, bool authorize = true,
                             std::int32_t timeoutMs = 0) = 0;
    // Frames a request the caller sends itself as those above: its answer finds the job and the class that
    // sent it, and the HTTP client asks for its body of `bodyLength` bytes. The caller sets the rest.
    virtual void frameRequest(RESTRequest& request, Body body, std::int64_t jobId, std::uint32_t tokenNumber,
                              std::int32_t bodyLength) = 0;

    // Failed answers: the job goes again, waits, or ends with its error reported.
    virtual void handleError(std::uint32_t result, const RESTResponse& response, DropboxErrorDesc& desc) = 0;
    virtual void handleErrorKind(std::int32_t kind, const RESTResponse* response, DropboxErrorDesc& desc,
                                 std::int64_t jobId) = 0;

    // The dispatcher: a job was queued or a slot freed; `resume` runs after the delay.
    virtual void wakeDispatcher() = 0;
    virtual void scheduleTimed(const TimedResume& resume, std::uint64_t delayMs) = 0;

    // Events and the trace.
    virtual void raiseEvent(DropboxEvent& event) = 0;
    virtual void raiseStateEvent(std::int32_t state, void* userPtr) = 0;
    virtual void raiseErrorEvent(const DropboxErrorDesc& desc) = 0;
    virtual void trace(const char* format, ...) = 0;

protected:
    DropboxJobHost() = default;
    ~DropboxJobHost() = default;
    DropboxJobHost(const DropboxJobHost&) = delete;
    DropboxJobHost& operator=(const DropboxJobHost&) = delete;
};
