#pragma once

#include "net/net_fwd.h"
#include "sys/sys_fwd.h"
#include "utils/ip_address.h"
#include "utils/memory.h"

#include <cstddef>
#include <cstdint>

// A small asynchronous HTTP(S) client. A caller opens one connection per base URL and issues requests on
// it; every request answers exactly once through its response handler, which runs on the client's worker
// thread, unless it is cancelled first. Redirects are never followed. Every HTTPS server certificate is
// checked against the program's certificate store, and one process-wide proxy configuration applies to
// every connection.
//
// Threads: connections and requests may be created, cancelled and destroyed on any thread. Handlers,
// streaming buffer handlers and body writers run on the worker thread "http: transfers", without any of the
// client's locks held; they may create and cancel requests, including their own.

namespace net {

class HTTPRequest;
// Where a body writer puts the request body (see writeHTTPRequestBody).
struct HTTPBodyHandle;

enum HTTPMethod : std::int32_t {
    kHTTPGet = 1,
    kHTTPPut = 2,
    kHTTPPost = 4,
    kHTTPDelete = 16,
};

// The handler's result code.
enum HTTPResult : std::uint32_t {
    kHTTPResultOk = 0,         // completed with status 200
    kHTTPResultFailed = 1,     // any other status, a transport or TLS failure, a rejected certificate
    kHTTPResultAuthFailed = 2, // the server refused the credentials
    kHTTPResultTimedOut = 3,
};

// Bits of HTTPRequestDesc::flags.
inline constexpr std::int32_t kHTTPFlagStreamBody = 1 << 0;
inline constexpr std::int32_t kHTTPFlagCollectHeaders = 1 << 2;
// A server that asks for Basic authentication over plain HTTP gets no credentials: the request fails with
// kHTTPResultAuthFailed instead of sending the password in clear.
inline constexpr std::int32_t kHTTPFlagNoPlainBasic = 1 << 3;

// Bits of HTTPRequestDesc::certificateCheck. 0 still verifies, with the system roots as fallback.
inline constexpr std::int32_t kHTTPCertSystemRootsFallback = 1 << 0;
inline constexpr std::int32_t kHTTPCertCheckHostName = 1 << 1;
inline constexpr std::int32_t kHTTPCertCheckValidity = 1 << 2;
// Only a certificate the user accepted for a device counts (sys::CertVerifyOptions::acceptedDevicesOnly):
// no authority and no system root vouches for the server.
inline constexpr std::int32_t kHTTPCertAcceptedDevicesOnly = 1 << 3;

// Bytes of a pinned certificate's digest (SHA-256 of its DER encoding, HTTPRequestDesc::pinnedCertificate).
inline constexpr std::size_t kHTTPPinnedDigestSize = 32;

// Authentication schemes, as remembered by a connection.
inline constexpr std::uint32_t kHTTPAuthBasic = 0x01;
inline constexpr std::uint32_t kHTTPAuthNTLM = 0x02;
inline constexpr std::uint32_t kHTTPAuthPassport = 0x04;
inline constexpr std::uint32_t kHTTPAuthDigest = 0x08;
inline constexpr std::uint32_t kHTTPAuthNegotiate = 0x10;

inline constexpr std::uint32_t kHTTPDefaultTimeoutMs = 10000;
// A response body may be this large when the request sets no limit of its own: room for any JSON answer
// or small file, never for a peer that sends without end.
inline constexpr std::int64_t kHTTPDefaultMaxBodyBytes = std::int64_t{16} << 20;
// A request may take this long from its start to its last byte when it sets no deadline of its own, however
// steadily the data trickles in.
inline constexpr std::uint32_t kHTTPDefaultTotalTimeoutMs = 5 * 60 * 1000;
// The slowest transfer rate a deadline for a body of known size allows for (httpTotalTimeoutFor).
inline constexpr std::int64_t kHTTPSlowestBytesPerSecond = 16 * 1024;
// Headers a response carries at most (kHTTPFlagCollectHeaders).
inline constexpr int kHTTPMaxResponseHeaders = 20;

struct HTTPHeader {
    const char* name;
    const char* value;
};

using HTTPResponseHandler = void (*)(HTTPRequest* request, std::uint32_t result,
                                     const HTTPResponse& response);
// Streaming: returns where the next chunk of `chunkLength` bytes goes; contentLength is -1 when the server
// announced none. Must not return null.
using HTTPBufferGetHandler = void* (*)(void* context, void* userData, std::int64_t chunkLength,
                                       std::int64_t contentLength);
// Streaming: `length` bytes have been written to `buffer`.
using HTTPBufferCommitHandler = void (*)(void* context, void* userData, void* buffer, std::int64_t length);
// Writes the request body with writeHTTPRequestBody before it is sent.
using HTTPBodyWriter = void (*)(HTTPRequest* request, void* context, void* userData, HTTPBodyHandle* body);

struct HTTPRequestDesc {
    std::int32_t method = kHTTPGet;
    HTTPResponseHandler responseHandler = nullptr;
    void* context = nullptr;
    void* userData = nullptr;
    // Ends at the first entry whose name or value is null; may be null.
    const HTTPHeader* headers = nullptr;
    // Milliseconds for name resolution, connecting and each wait for data; 0 = 10000.
    std::int32_t timeout = 0;
    std::int32_t flags = 0;
    std::int32_t certificateCheck = 0;
    HTTPBufferGetHandler bufferGetHandler = nullptr;
    HTTPBufferCommitHandler bufferCommitHandler = nullptr;
    HTTPBodyWriter bodyWriter = nullptr;
    // The body length announced with the request; the body writer is only called when it is not 0.
    std::int32_t bodyLength = 0;
    // Milliseconds the whole request may take, however steadily data comes; 0 = kHTTPDefaultTotalTimeoutMs,
    // or twice the timeout when that is longer (a long poll). Passing it answers kHTTPResultTimedOut. An
    // answer that announces its length may take no longer than the time already spent and what that length
    // needs at the slowest rate (httpTotalTimeoutFor), when that ends sooner; one that announces none no
    // longer than what the bytes it brought needed at that rate (httpProgressDeadlineMs).
    std::int32_t totalTimeout = 0;
    // Bytes the response body may have, collected or streamed; 0 = kHTTPDefaultMaxBodyBytes. A larger body,
    // announced or received, stops the transfer: kHTTPResultFailed with bodyLimitExceeded set.
    std::int64_t maxBodyBytes = 0;
    // HTTPS: the digest (kHTTPPinnedDigestSize bytes, copied) of the one certificate the server may present,
    // as a camera's approved certificate is pinned; the store and certificateCheck are then not consulted.
    // Null: the store decides.
    const std::uint8_t* pinnedCertificate = nullptr;
};

// A total deadline for a transfer of `bytes` (a download of known size, an upload) that allows for a slow
// link: never shorter than the default.
std::int32_t httpTotalTimeoutFor(std::int64_t bytes);
// Milliseconds from its start a request with the deadline `ownMs` may take once, `elapsedMs` after its
// start, its answer announced `announcedBytes` (-1: no length announced): the time spent and what the length
// needs at the slowest rate, when that ends before its own deadline.
std::int64_t httpAnswerDeadlineMs(std::int64_t ownMs, std::int64_t elapsedMs, std::int64_t announcedBytes);
// Milliseconds from its start a request with the deadline `ownMs` may take while its answer, which announced
// no length, has brought `receivedBytes` of its body since its headers came `headersElapsedMs` after the
// start: the time until the headers and what the bytes so far needed at the slowest rate. The deadline moves
// on only as bytes arrive, and never beyond the request's own.
std::int64_t httpProgressDeadlineMs(std::int64_t ownMs, std::int64_t headersElapsedMs,
                                    std::int64_t receivedBytes);

struct HTTPResponse {
    void* userData;
    void* context;
    std::int64_t bodySize;
    // Null when empty. Valid during the handler call only.
    std::uint8_t* bodyData;
    const HTTPHeader* headers;
    std::int32_t headerCount;
    // -1 when no response arrived.
    std::int32_t statusCode;
    std::int32_t certificateRejected;
    // The body was larger than the request's limit and was not read to its end.
    std::int32_t bodyLimitExceeded;
};

struct HTTPCredentials {
    static constexpr int kUserCapacity = 64 * 3;
    static constexpr int kPasswordCapacity = 44 * 3;

    utils::IHeap* heap;
    char user[kUserCapacity];
    char password[kPasswordCapacity];

    // True when both equal the stored values.
    bool matches(const char* user, const char* password) const;
};

// One base URL (scheme, host, port and path prefix) that requests are sent to.
class HTTPConnection {
public:
    // Replaces the credentials (copied, so the caller may free its record at once; may be null) and forgets
    // the authentication scheme learnt so far. Returns the scheme that was remembered.
    std::uint32_t setCredentials(HTTPCredentials* credentials);

protected:
    HTTPConnection() = default;
    ~HTTPConnection() = default;
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;
};

// Creates the process-wide client with its worker thread. The store checks server certificates; without
// one every HTTPS request fails as rejected.
void initHTTP(utils::IHeap* heap, sys::CertStore* certificateStore);
// Every connection must have been destroyed.
void shutdownHTTP();

// Stores a copy and applies it to every request started from now on. Automatic detection and
// configuration scripts are not available on this platform and mean no proxy.
void setHTTPProxySettings(const ProxySettings& settings);

// The low 4 bits of tlsOptions are kept for compatibility: every HTTPS connection uses TLS 1.2 or later.
// Null, with an error logged, when the URL names no host.
HTTPConnection* createHTTPConnection(utils::IHeap* heap, const char* baseURL, HTTPCredentials* credentials,
                                     std::uint32_t tlsOptions);
// Cancels the pending requests (their handlers are not called) and releases the connection. A handler
// running on another thread is waited for.
void destroyHTTPConnection(HTTPConnection* connection);

// Sends a request to the base path followed by `path` (cut to 511 characters). Returns null only while the
// connection is being destroyed. A request that cannot be sent answers with kHTTPResultFailed and status -1.
HTTPRequest* createHTTPRequest(HTTPConnection* connection, const char* path, const HTTPRequestDesc* desc);
// Closes the request: its handler is not called any more. A handler running on another thread is waited
// for; a handler may cancel its own request. The request must not be used afterwards. Null does nothing.
void cancelHTTPRequest(HTTPConnection* connection, HTTPRequest* request);
void cancelPendingHTTPRequests(HTTPConnection* connection);
// Requests that exist: created and not yet freed by the worker, which frees a request once it has
// answered or, when cancelled, once its transfer is stopped. At 0 no response is on its way to any handler.
std::size_t liveHTTPRequestCount();

HTTPCredentials* createHTTPCredentials(utils::IHeap* heap, const char* user, const char* password);
void destroyHTTPCredentials(HTTPCredentials* credentials);

// From a body writer: appends body bytes. Returns size, or 0 when they exceed the announced length.
std::uint32_t writeHTTPRequestBody(HTTPBodyHandle* body, const void* data, std::uint32_t size);

// Splits a raw header block in place into name/value pairs (lines without ':' such as the status line are
// skipped) and returns how many were stored, at most `maximum`. Lines end with CR LF or a NUL inside the
// length; a last line that runs into the end of the data cannot be terminated and is left out.
int parseHTTPHeaders(char* text, std::uint64_t length, HTTPHeader* headers, int maximum);

// The value of the first header whose name matches ignoring case, or null.
const char* findHTTPHeader(const HTTPHeader* headers, int count, const char* name);

} // namespace net
