#pragma once

#include "io/io_fwd.h"
#include "net/http.h"
#include "sys/mutex.h"

#include <atomic>
#include <cstdint>

// Requests with JSON answers to one base URL. Every request lives in a fixed pool of kPoolSize slots, set up
// by the first request (most clients of a session never send one), so no later request allocates; a request
// that finds no free slot, or no memory for the pool, is refused. Handlers run on the HTTP client's
// worker thread and receive a JSON tree that lives only for the duration of the call. The client's lock is
// released around every handler, so a handler may send or cancel requests on the same client.

struct RESTResponse {
    // Null when there was no body. A body that is not JSON arrives as one string node with the whole body.
    io::JsonNode* root;
    const net::HTTPHeader* headers;
    std::int32_t headerCount;
    void* context;
    void* userData;
    // -1 when no response arrived.
    std::int32_t statusCode;
    std::int32_t certificateRejected;
};

using RESTResponseHandler = void (*)(std::uint32_t result, const RESTResponse& response);

// The caller's request record; copied into a pool slot.
struct RESTRequest {
    // Called once with the net::HTTPResult code, unless the request is cancelled first.
    RESTResponseHandler handler = nullptr;
    void* context = nullptr;
    void* userData = nullptr;
    // Set by the client while the request is in flight: the key for cancelRequest.
    net::HTTPRequest* httpRequest = nullptr;
    // 1: the body is wrapped in a callback call; only the text between the first '(' and the last ')' is
    // parsed.
    std::int32_t jsonp = 0;
    net::HTTPBodyWriter bodyWriter = nullptr;
    std::int32_t bodyLength = 0;
    std::int32_t httpFlags = 0;
    std::int32_t certificateCheck = 0;
    // As net::HTTPRequestDesc::totalTimeout and maxBodyBytes: 0 takes the HTTP client's defaults.
    std::int32_t totalTimeout = 0;
    std::int64_t maxBodyBytes = 0;
};

static_assert(sizeof(RESTRequest) == 72, "pool slots hold one request record each");

class RESTClient {
public:
    static constexpr int kPoolSize = 2048;
    // Answers are parsed into a buffer of this size on the worker's stack first.
    static constexpr std::uint64_t kStackParseBytes = 114688;
    static constexpr std::uint64_t kParseGrowBytes = 2048;

    using IdleCallback = void (*)(RESTClient* client, void* context);

    // `baseURL` may be null (no requests until setBaseURL).
    RESTClient(utils::IHeap* heap, const char* baseURL, std::uint32_t tlsOptions);
    ~RESTClient();
    RESTClient(const RESTClient&) = delete;
    RESTClient& operator=(const RESTClient&) = delete;

    void setBaseURL(const char* baseURL, std::uint32_t tlsOptions);
    // Cancels everything in flight and hands the credentials (not owned) to the connection.
    void setCredentials(net::HTTPCredentials* credentials);

    // True when the request was created; `key` (may be null) then receives the key for cancelRequest,
    // which is only meaningful until the request has answered. `timeoutMs` 0 means the HTTP client's
    // default; `method` is a net::HTTPMethod.
    bool sendRequest(const char* path, const RESTRequest& request, const net::HTTPHeader* headers,
                     std::int32_t timeoutMs, std::int32_t method, net::HTTPRequest** key = nullptr);
    // Its handler is not called any more. Waits for a handler that runs on another thread.
    void cancelRequest(net::HTTPRequest* request);
    // No handler of a cancelled request runs after this returns; a handler running on another thread is
    // waited for.
    void cancelAllRequests();
    // True while a request is in flight or its handler runs.
    bool hasPendingRequests();

    // From a body writer: the record the request was sent with, given the writer's context and user data.
    static const RESTRequest& requestOf(void* writerContext, void* writerUserData);

    // Called (without the client's lock) after a handler has returned whenever no request is active.
    void setResponseObserver(IdleCallback callback, void* context);

private:
    static constexpr std::uint16_t kNone = 0;

    // Entry 0 heads the active list; entries 1..kPoolSize belong to the slots.
    struct Link {
        std::uint16_t next;
        std::uint16_t previous;
    };

    // The slots and their lists, on the client's heap from the first request until the client goes.
    struct Pool {
        RESTRequest slots[kPoolSize + 1];
        Link active[kPoolSize + 1];
        bool isActive[kPoolSize + 1];
        // Counts the requests a slot has carried, so that a cancel never frees a slot that was reused.
        std::uint32_t generation[kPoolSize + 1];
        std::uint16_t freeStack[kPoolSize];
    };

    static void onResponse(net::HTTPRequest* request, std::uint32_t result,
                           const net::HTTPResponse& response);
    void answer(std::uint16_t slot, std::uint32_t result, const net::HTTPResponse& response);
    // Under the lock. False when the heap has no memory for it.
    bool ensurePool();
    void resetLists();
    void linkActive(std::uint16_t slot);
    void unlinkActive(std::uint16_t slot);
    void freeSlot(std::uint16_t slot);
    void destroyConnection();

    Pool* pool_ = nullptr;
    std::int32_t freeCount_ = 0;
    std::int32_t activeCount_ = 0;
    sys::Mutex lock_{"RESTClient"};
    std::atomic<bool> cancelling_{false};
    utils::IHeap* heap_;
    net::HTTPConnection* connection_ = nullptr;
    IdleCallback idleCallback_ = nullptr;
    void* idleContext_ = nullptr;
};
