#pragma once

#include "net/http.h"
#include "sys/mutex.h"
#include "sys/thread.h"
#include "utils/array.h"
#include "utils/intrusive_list.h"

#include <atomic>
#include <cstdint>

// Shared state of the HTTP client. The transfer worker (http_transfer.cpp) is the only code that touches
// libcurl; everything else hands it work through HTTPTransferWorker::post.

struct curl_slist;

namespace net {

class HTTPConnectionImpl;
class HTTPTransferWorker;

// The process-wide context created by initHTTP.
struct HTTPContext {
    explicit HTTPContext(utils::IHeap* contextHeap) : heap(contextHeap), connections(contextHeap) {}

    utils::IHeap* heap;
    sys::Mutex lock{"HTTPCOntext"};
    utils::InlineArray<HTTPConnectionImpl*, 1024 * sizeof(void*)> connections;
    sys::CertStore* certificateStore = nullptr;
    ProxySettings proxy;
    HTTPTransferWorker* worker = nullptr;
    // Requests created and not yet freed by the worker.
    std::atomic<std::size_t> liveRequests{0};
};

HTTPContext* httpContext();

class HTTPConnectionImpl final : public HTTPConnection {
public:
    static constexpr int kPathCapacity = 512;

    HTTPConnectionImpl(utils::IHeap* heap, const IPAddress& address, const char* basePath,
                       HTTPCredentials* credentials);
    ~HTTPConnectionImpl();

    utils::IHeap* heap() const { return heap_; }

    // Copies the caller's credentials into the connection's own record, or clears it (null). Under lock_ once
    // requests may run.
    void storeCredentials(const HTTPCredentials* credentials);

    utils::IHeap* heap_;
    // The connection's own copy: a closing connection may still start a queued request on the worker thread
    // after its owner let go of the record it was given. Null without credentials.
    HTTPCredentials ownCredentials_{};
    HTTPCredentials* credentials_ = nullptr;
    // "scheme://host[:port]" followed by the base URL's path.
    char baseURL_[kPathCapacity] = {};
    // Host as the certificate must name it: IPv6 addresses without their brackets.
    char certificateHost_[MAX_HOSTNAME_STRING_LENGTH + 1] = {};
    utils::intrusive_list_node pendingRequests_;
    // Guards pendingRequests_, credentials_ and the requests' handler records.
    sys::Mutex lock_{"http: pending requests"};
    bool https_ = false;
    // The port requests go to (the scheme's default when the URL names none).
    std::uint16_t port_ = 0;
    std::atomic<std::uint32_t> authScheme_{0};
    bool closing_ = false;
};

// One request from creation to its release by the transfer worker. Members marked "worker" are only
// touched on the worker thread.
class HTTPRequest final : public utils::intrusive_list_node {
public:
    HTTPRequest(utils::IHeap* heap, HTTPConnectionImpl* connection, const HTTPRequestDesc& desc);
    ~HTTPRequest();

    utils::IHeap* heap() const { return heap_; }

    // Copies the handler record under the connection lock and marks the handler as running on this
    // thread. Returns the copy; its handlers are null once the request is closed.
    HTTPRequestDesc takeHandlerRecord();
    void handlerReturned() { inHandler_.store(false, std::memory_order_release); }

    // Idempotent; may run on any thread, also inside one of its own handlers.
    void closeRequest();
    bool isClosed() const { return closed_.load(std::memory_order_acquire); }

    // A caller that found the request while it was surely alive and closes it later from another thread
    // holds it meanwhile: the worker's release then leaves the freeing to the last holder's drop.
    void hold() { holds_.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last hold, and the request is to be freed.
    bool dropHold() { return holds_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    utils::IHeap* heap_;
    HTTPConnectionImpl* connection_;

    // Fixed when the request is created.
    std::int32_t method_;
    std::int32_t flags_;
    std::int32_t certificateCheck_;
    std::uint32_t timeoutMs_;
    std::uint32_t totalTimeoutMs_;
    std::int64_t maxBodyBytes_;
    bool pinned_ = false;
    std::uint8_t pinnedDigest_[kHTTPPinnedDigestSize] = {};
    std::int32_t bodyLength_;
    char url_[HTTPConnectionImpl::kPathCapacity] = {};
    curl_slist* headerList_ = nullptr;
    bool invalidHeader_ = false;
    bool sendsContentType_ = false;

    // Handlers, context and user data; emptied when the request closes. Guarded by the connection lock.
    HTTPRequestDesc desc_;

    std::atomic<bool> closed_{false};
    std::atomic<bool> inHandler_{false};
    // The worker's own hold, and those of callers about to close the request.
    std::atomic<int> holds_{1};
    std::atomic<sys::ThreadId> handlerThread_{0};

    // Worker.
    void* easy_ = nullptr;
    bool inTransfer_ = false;
    std::uint32_t authSchemeTried_ = 0;
    utils::InlineArray<std::uint8_t, 128> body_;
    utils::InlineArray<char, 768> rawHeaders_;
    utils::Array<std::uint8_t> upload_;
    std::int64_t contentLength_ = -1;
    std::int32_t statusCode_ = -1;
    void* currentChunkResponseBufferPtr_ = nullptr;
    std::int64_t currentChunkLength_ = 0;
    std::int64_t lastActivityMs_ = 0;
    std::int64_t startedMs_ = 0;
    // Milliseconds from the start the whole request may take once its answer's headers came: by its
    // announced length (httpAnswerDeadlineMs) or, without one, by the body bytes so far
    // (httpProgressDeadlineMs); 0 before.
    std::int64_t lengthDeadlineMs_ = 0;
    // Milliseconds from the start to the end of the answer's headers.
    std::int64_t headersElapsedMs_ = 0;
    // Body bytes received in this round, collected or streamed.
    std::int64_t bodyReceived_ = 0;
    std::int64_t lastTransferred_ = 0;
    bool handshakeVerified_ = false;
    bool certificateRejected_ = false;
    bool bodySkipped_ = false;
    bool timedOut_ = false;
    bool bodyLimitExceeded_ = false;
};

// Owns the libcurl multi handle and the thread that runs every transfer.
class HTTPTransferWorker {
public:
    HTTPTransferWorker(HTTPContext* context);
    ~HTTPTransferWorker();

    void startRequest(HTTPRequest* request) { post(Operation::kStart, request, nullptr); }
    void releaseRequest(HTTPRequest* request) { post(Operation::kRelease, request, nullptr); }
    void releaseConnection(HTTPConnectionImpl* connection) {
        post(Operation::kReleaseConnection, nullptr, connection);
    }

private:
    struct Operation {
        enum Kind { kStart, kRelease, kReleaseConnection };
        Kind kind;
        HTTPRequest* request;
        HTTPConnectionImpl* connection;
    };
    struct State;

    void post(Operation::Kind kind, HTTPRequest* request, HTTPConnectionImpl* connection);
    static void threadEntry(void* worker);
    void run();

    HTTPContext* context_;
    State* state_;
    sys::Thread* thread_ = nullptr;
};

// Holds `request` (found alive under its owner's lock) until dropHTTPRequest, so that closing it from
// another thread cannot meet a request the worker has freed meanwhile.
void holdHTTPRequest(HTTPRequest* request);
void dropHTTPRequest(HTTPRequest* request);

// The scheme to answer a challenge with: the first of Negotiate, NTLM, Passport, Digest offered in the
// WWW-Authenticate headers of the block, else Basic; 0 when none is offered.
std::uint32_t chooseAuthScheme(const char* rawHeaders, std::uint64_t length);

} // namespace net
