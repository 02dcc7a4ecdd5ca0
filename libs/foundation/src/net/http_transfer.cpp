#include "http_internal.h"
#include "proxy_bypass.h"

#include "sys/cert_store.h"
#include "sys/log.h"
#include "utils/assert.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// Every libcurl call happens on the worker thread. Requests reach it as queued operations (start, release,
// release connection) that it handles in order between transfers, never from inside a libcurl callback.

namespace net {

namespace {

constexpr long kMaxConnectionsPerHost = 8;
constexpr long kMaxKeptConnections = 64;
// Easy handles of finished requests kept for the next ones: making and freeing one per request was a good
// a share of a small request's work on the worker thread.
constexpr std::size_t kMaxSpareHandles = 16;
// Header blocks of one response are never this large; a peer that sends headers without end is stopped.
constexpr std::size_t kMaxHeaderBlockBytes = 256 * 1024;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool wantsBody(std::int32_t status) {
    return status == 200 || status == 400 || status == 409 || status == 429;
}

long curlAuthFor(std::uint32_t scheme) {
    switch (scheme) {
    case kHTTPAuthBasic:
        return CURLAUTH_BASIC;
    case kHTTPAuthNTLM:
        return CURLAUTH_NTLM;
    case kHTTPAuthDigest:
        return CURLAUTH_DIGEST;
    case kHTTPAuthNegotiate:
        return CURLAUTH_NEGOTIATE;
    default:
        return CURLAUTH_NONE;
    }
}

} // namespace

struct HTTPTransferWorker::State {
    CURLM* multi = nullptr;
    // TLS sessions shared by every transfer (each has an easy handle of its own), so that a new connection
    // to a server resumes the last one's session instead of a full handshake. Only the worker thread uses
    // it, so it needs no locks.
    CURLSH* sessions = nullptr;
    // Reset easy handles, ready for the next requests.
    std::vector<CURL*> spareHandles;
    std::mutex operationsLock;
    std::vector<Operation> operations;
    bool stopping = false;
    std::vector<HTTPRequest*> active;

    bool operationsWaiting() {
        std::lock_guard<std::mutex> lock(operationsLock);
        return !operations.empty();
    }

    // Worker-thread steps.
    void drainOperations(std::vector<Operation>& scratch);
    void start(HTTPRequest* request);
    bool configure(HTTPRequest* request, CURL* easy);
    void release(HTTPRequest* request);
    void detach(HTTPRequest* request);
    void finish(HTTPRequest* request, CURLcode code);
    bool retryWithAuthentication(HTTPRequest* request);
    void checkTimeouts();
};

namespace {

// The worker whose thread this is; null on every other thread.
thread_local const HTTPTransferWorker* transferWorkerOfThisThread = nullptr;

HTTPContext* context() {
    return httpContext();
}

// Milliseconds from its start the request may take: its own deadline, or less once its answer announced a
// length that needs less.
std::int64_t deadlineOf(const HTTPRequest& request) {
    return request.lengthDeadlineMs_ > 0 ? request.lengthDeadlineMs_
                                         : static_cast<std::int64_t>(request.totalTimeoutMs_);
}

bool matchesPin(const HTTPRequest* request, X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return X509_digest(certificate, EVP_sha256(), digest, &length) == 1 && length == kHTTPPinnedDigestSize &&
           CRYPTO_memcmp(digest, request->pinnedDigest_, kHTTPPinnedDigestSize) == 0;
}

bool verifyServerCertificate(HTTPRequest* request, X509* certificate, STACK_OF(X509) * intermediates) {
    if (request->pinned_) {
        return certificate != nullptr && matchesPin(request, certificate);
    }
    sys::CertStore* store = context()->certificateStore;
    if (store == nullptr || certificate == nullptr) {
        return false;
    }
    const std::int32_t check = request->certificateCheck_;
    sys::CertVerifyOptions options;
    options.checkHostName = (check & kHTTPCertCheckHostName) != 0;
    options.checkValidityPeriod = (check & kHTTPCertCheckValidity) != 0;
    options.acceptedDevicesOnly = (check & kHTTPCertAcceptedDevicesOnly) != 0;
    options.useSystemRootsFallback =
        !options.acceptedDevicesOnly && (check == 0 || (check & kHTTPCertSystemRootsFallback) != 0);
    options.hostName = request->connection_->certificateHost_;
    sys::CertContext presented;
    presented.certificate = certificate;
    presented.intermediates = intermediates;
    return store->verifyCertificate(presented, options).status == sys::kCertAccepted;
}

// Replaces OpenSSL's chain check during the handshake of a new connection.
int handshakeVerifyCallback(X509_STORE_CTX* storeContext, void* argument) {
    auto* request = static_cast<HTTPRequest*>(argument);
    request->handshakeVerified_ = true;
    if (verifyServerCertificate(request, X509_STORE_CTX_get0_cert(storeContext),
                                X509_STORE_CTX_get0_untrusted(storeContext))) {
        return 1;
    }
    request->certificateRejected_ = true;
    X509_STORE_CTX_set_error(storeContext, X509_V_ERR_CERT_REJECTED);
    return 0;
}

CURLcode sslContextCallback(CURL*, void* sslContext, void* argument) {
    auto* ssl = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_cert_verify_callback(ssl, handshakeVerifyCallback, argument);
    // The callback's request is only alive during this handshake.
    SSL_CTX_set_options(ssl, SSL_OP_NO_RENEGOTIATION);
    return CURLE_OK;
}

// The check a kept-alive connection's certificate last passed, kept with its SSL object: the next request
// on it with the same check, while the store's trust is unchanged, takes the verdict instead of checking
// again. The store's look-ups (its lists, the validity period, the names) were the largest share of a small
// request's own work on the worker thread.
struct TransferAcceptance {
    // The certificate accepted, held with a reference of its own: a renegotiation may present another.
    X509* certificate = nullptr;
    std::int32_t certificateCheck = 0;
    bool pinned = false;
    std::uint8_t pinnedDigest[kHTTPPinnedDigestSize] = {};
    char host[MAX_HOSTNAME_STRING_LENGTH + 1] = {};
    std::uint64_t trustRevision = sys::kCertNoRevision;
    std::int64_t acceptedMs = 0;
};

// How long an acceptance counts before the certificate is checked again: a connection may stay open while
// its certificate's validity period ends.
constexpr std::int64_t kTransferAcceptanceMs = 1000;

void freeTransferAcceptance(void*, void* acceptance, CRYPTO_EX_DATA*, int, long, void*) {
    auto* held = static_cast<TransferAcceptance*>(acceptance);
    if (held != nullptr) {
        X509_free(held->certificate);
    }
    delete held;
}

int transferAcceptanceIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeTransferAcceptance);
    return index;
}

std::uint64_t transferTrustRevision() {
    sys::CertStore* store = context()->certificateStore;
    return store != nullptr ? store->trustRevision() : sys::kCertNoRevision;
}

bool isTransferAcceptanceOf(const TransferAcceptance& acceptance, const HTTPRequest* request,
                            X509* certificate, std::uint64_t trustRevision) {
    return acceptance.trustRevision == trustRevision && acceptance.certificate != nullptr &&
           certificate != nullptr && X509_cmp(acceptance.certificate, certificate) == 0 &&
           acceptance.certificateCheck == request->certificateCheck_ &&
           acceptance.pinned == request->pinned_ &&
           std::memcmp(acceptance.pinnedDigest, request->pinnedDigest_, kHTTPPinnedDigestSize) == 0 &&
           std::strcmp(acceptance.host, request->connection_->certificateHost_) == 0 &&
           nowMs() - acceptance.acceptedMs < kTransferAcceptanceMs;
}

bool transferWasAccepted(SSL* ssl, const HTTPRequest* request, std::uint64_t trustRevision) {
    const int index = transferAcceptanceIndex();
    const auto* acceptance =
        index >= 0 ? static_cast<const TransferAcceptance*>(SSL_get_ex_data(ssl, index)) : nullptr;
    return trustRevision != sys::kCertNoRevision && acceptance != nullptr &&
           isTransferAcceptanceOf(*acceptance, request, SSL_get0_peer_certificate(ssl), trustRevision);
}

void rememberTransferAcceptance(SSL* ssl, const HTTPRequest* request, std::uint64_t trustRevision) {
    const int index = transferAcceptanceIndex();
    if (index < 0 || trustRevision == sys::kCertNoRevision) {
        return;
    }
    auto* acceptance = static_cast<TransferAcceptance*>(SSL_get_ex_data(ssl, index));
    if (acceptance == nullptr) {
        acceptance = new (std::nothrow) TransferAcceptance;
        if (acceptance == nullptr || SSL_set_ex_data(ssl, index, acceptance) != 1) {
            delete acceptance;
            return;
        }
    }
    X509* certificate = SSL_get0_peer_certificate(ssl);
    if (certificate == nullptr || X509_up_ref(certificate) != 1) {
        return;
    }
    X509_free(acceptance->certificate);
    acceptance->certificate = certificate;
    acceptance->certificateCheck = request->certificateCheck_;
    acceptance->pinned = request->pinned_;
    std::memcpy(acceptance->pinnedDigest, request->pinnedDigest_, kHTTPPinnedDigestSize);
    std::memcpy(acceptance->host, request->connection_->certificateHost_, sizeof acceptance->host);
    acceptance->trustRevision = trustRevision;
    acceptance->acceptedMs = nowMs();
}

// The certificate of the connection the request goes out on, checked with its options unless the same
// check accepted it moments ago. The store's revision is read before the check, so that a change of trust
// made during it leaves no acceptance that outlives the change.
bool transferAcceptsCertificate(HTTPRequest* request, SSL* ssl) {
    const std::uint64_t trustRevision = transferTrustRevision();
    if (transferWasAccepted(ssl, request, trustRevision)) {
        return true;
    }
    if (!verifyServerCertificate(request, SSL_get0_peer_certificate(ssl), SSL_get_peer_cert_chain(ssl))) {
        return false;
    }
    rememberTransferAcceptance(ssl, request, trustRevision);
    return true;
}

// Runs before each request is sent. A kept-alive connection skips the handshake, so the certificate is
// checked here again with this request's options.
int beforeSendCallback(void* argument, char*, char*, int, int) {
    auto* request = static_cast<HTTPRequest*>(argument);
    if (!request->connection_->https_ || request->handshakeVerified_) {
        return CURL_PREREQFUNC_OK;
    }
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(request->easy_, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session != nullptr &&
        session->backend == CURLSSLBACKEND_OPENSSL && session->internals != nullptr &&
        transferAcceptsCertificate(request, static_cast<SSL*>(session->internals))) {
        request->handshakeVerified_ = true;
        return CURL_PREREQFUNC_OK;
    }
    request->certificateRejected_ = true;
    return CURL_PREREQFUNC_ABORT;
}

std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* argument) {
    auto* request = static_cast<HTTPRequest*>(argument);
    const std::size_t length = size * count;
    if (request->isClosed()) {
        return 0;
    }
    request->lastActivityMs_ = nowMs();
    // Each response (an authentication round, a 100 Continue) starts a new block; the last one counts.
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        request->rawHeaders_.clear();
    }
    const std::size_t at = request->rawHeaders_.size();
    if (at + length > kMaxHeaderBlockBytes) {
        request->bodyLimitExceeded_ = true;
        return 0;
    }
    if (!request->rawHeaders_.append(data, length)) {
        return 0;
    }

    if (length == 2 && data[0] == '\r' && data[1] == '\n') {
        long status = 0;
        curl_easy_getinfo(request->easy_, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t contentLength = -1;
        curl_easy_getinfo(request->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
        request->statusCode_ = status > 0 ? static_cast<std::int32_t>(status) : -1;
        request->contentLength_ = contentLength >= 0 ? contentLength : -1;
        request->body_.clear();
        request->bodyReceived_ = 0;
        request->lengthDeadlineMs_ = 0;
        // An announced body beyond the limit is refused before any of it is read.
        if (wantsBody(request->statusCode_) && request->contentLength_ > request->maxBodyBytes_) {
            request->bodyLimitExceeded_ = true;
            return 0;
        }
        request->headersElapsedMs_ = request->lastActivityMs_ - request->startedMs_;
        if (wantsBody(request->statusCode_) && request->contentLength_ < 0) {
            // Without a length the time follows the bytes that come, from none yet.
            request->lengthDeadlineMs_ = httpProgressDeadlineMs(
                static_cast<std::int64_t>(request->totalTimeoutMs_), request->headersElapsedMs_, 0);
        }
        if (wantsBody(request->statusCode_) && request->contentLength_ >= 0) {
            // A peer that announced a small body may not take the time of the largest one allowed.
            request->lengthDeadlineMs_ =
                httpAnswerDeadlineMs(static_cast<std::int64_t>(request->totalTimeoutMs_),
                                     request->headersElapsedMs_, request->contentLength_);
            // The body collected is as long as announced: room for it at once, not a doubling buffer.
            if ((request->flags_ & kHTTPFlagStreamBody) == 0 &&
                !request->body_.reserve(static_cast<std::size_t>(request->contentLength_))) {
                return 0;
            }
        }
    }
    return length;
}

std::size_t streamChunk(HTTPRequest* request, const char* data, std::size_t length) {
    const HTTPRequestDesc record = request->takeHandlerRecord();
    if (record.bufferGetHandler == nullptr || record.bufferCommitHandler == nullptr) {
        request->handlerReturned();
        return 0;
    }
    const auto chunkLength = static_cast<std::int64_t>(length);
    request->currentChunkResponseBufferPtr_ =
        record.bufferGetHandler(record.context, record.userData, chunkLength, request->contentLength_);
    KV_CHECK_MSG(request->currentChunkResponseBufferPtr_ != nullptr, "No buffer memory available!");
    request->currentChunkLength_ = chunkLength;
    std::memcpy(request->currentChunkResponseBufferPtr_, data, length);
    record.bufferCommitHandler(record.context, record.userData, request->currentChunkResponseBufferPtr_,
                               chunkLength);
    request->currentChunkResponseBufferPtr_ = nullptr;
    request->currentChunkLength_ = 0;
    request->handlerReturned();
    return length;
}

std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* argument) {
    auto* request = static_cast<HTTPRequest*>(argument);
    const std::size_t length = size * count;
    if (request->isClosed()) {
        return 0;
    }
    request->lastActivityMs_ = nowMs();
    if (!wantsBody(request->statusCode_)) {
        // Only the status matters for the others; stop the transfer rather than download their body.
        request->bodySkipped_ = true;
        return 0;
    }
    if (request->bodyReceived_ + static_cast<std::int64_t>(length) > request->maxBodyBytes_) {
        request->bodyLimitExceeded_ = true;
        return 0;
    }
    request->bodyReceived_ += static_cast<std::int64_t>(length);
    if (request->contentLength_ < 0) {
        request->lengthDeadlineMs_ =
            httpProgressDeadlineMs(static_cast<std::int64_t>(request->totalTimeoutMs_),
                                   request->headersElapsedMs_, request->bodyReceived_);
    }
    if ((request->flags_ & kHTTPFlagStreamBody) != 0) {
        return streamChunk(request, data, length);
    }
    const std::size_t at = request->body_.size();
    // A body of unknown length grows by doubling, but never beyond the room its limit gives.
    const auto limit = static_cast<std::size_t>(request->maxBodyBytes_);
    if (at + length > request->body_.capacity() && request->body_.capacity() * 2 > limit &&
        !request->body_.reserve(limit)) {
        return 0;
    }
    if (!request->body_.append(reinterpret_cast<const std::uint8_t*>(data), length)) {
        return 0;
    }
    return length;
}

int progressCallback(void* argument, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* request = static_cast<HTTPRequest*>(argument);
    if (request->isClosed()) {
        return 1;
    }
    const std::int64_t transferred = downloaded + uploaded;
    if (transferred != request->lastTransferred_) {
        request->lastTransferred_ = transferred;
        request->lastActivityMs_ = nowMs();
    }
    return 0;
}

void setCredentialsOption(HTTPRequest* request, CURL* easy) {
    HTTPConnectionImpl* connection = request->connection_;
    sys::ScopedLock lock(connection->lock_);
    if (connection->credentials_ == nullptr || request->authSchemeTried_ == 0) {
        return;
    }
    curl_easy_setopt(easy, CURLOPT_USERNAME, connection->credentials_->user);
    curl_easy_setopt(easy, CURLOPT_PASSWORD, connection->credentials_->password);
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, curlAuthFor(request->authSchemeTried_));
}

void setProxyOption(HTTPRequest* request, CURL* easy) {
    ProxySettings proxy;
    {
        HTTPContext* httpContext = context();
        sys::ScopedLock lock(httpContext->lock);
        proxy = httpContext->proxy;
    }
    // An empty proxy also keeps libcurl from reading the proxy variables itself. Automatic detection and
    // configuration scripts have no service to ask on this platform, which counts as a failed look-up.
    // The bypass list is decided here: libcurl knows neither its patterns nor "<local>".
    const HTTPConnectionImpl* connection = request->connection_;
    if (proxy.kind != ProxySettings::kNamedProxy || proxy.host[0] == 0 ||
        bypassesProxy(proxy.bypass, connection->certificateHost_, connection->port_)) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        return;
    }
    char address[160];
    std::snprintf(address, sizeof(address), "http://%s:%u", proxy.host, proxy.port);
    curl_easy_setopt(easy, CURLOPT_PROXY, address);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// Calls the response handler once and closes the request.
void answer(HTTPRequest* request, std::uint32_t result, std::int32_t status, bool withBody,
            bool certificateRejected, bool bodyLimitExceeded = false) {
    const HTTPRequestDesc record = request->takeHandlerRecord();
    if (record.responseHandler != nullptr) {
        HTTPResponse response{};
        response.userData = record.userData;
        response.context = record.context;
        response.statusCode = status;
        response.certificateRejected = certificateRejected ? 1 : 0;
        response.bodyLimitExceeded = bodyLimitExceeded ? 1 : 0;
        HTTPHeader headers[kHTTPMaxResponseHeaders];
        // The block gets a terminator so that it can be parsed and read as text.
        const char zero = 0;
        const bool collected = (request->flags_ & kHTTPFlagCollectHeaders) != 0 &&
                               !request->rawHeaders_.empty() &&
                               request->rawHeaders_.insertRepeated(request->rawHeaders_.size(), 1, &zero);
        if (withBody) {
            response.bodySize = static_cast<std::int64_t>(request->body_.size());
            response.bodyData = request->body_.empty() ? nullptr : request->body_.data();
            if (collected) {
                response.headers = headers;
                response.headerCount =
                    parseHTTPHeaders(request->rawHeaders_.data(), request->rawHeaders_.size(), headers,
                                     kHTTPMaxResponseHeaders);
            }
        } else if (collected) {
            // Callers read a redirect's Location from the raw block.
            response.bodySize = static_cast<std::int64_t>(request->rawHeaders_.size() - 1);
            response.bodyData = reinterpret_cast<std::uint8_t*>(request->rawHeaders_.data());
        }
        record.responseHandler(request, result, response);
    }
    request->handlerReturned();
    request->closeRequest();
}

// Only the host is named: paths and queries may carry tokens.
void logStopped(const HTTPRequest* request, const char* why, long long limit) {
    char text[MAX_HOSTNAME_STRING_LENGTH + 128];
    const int length = std::snprintf(text, sizeof text, "HTTP: a request to %s was stopped: %s (%lld)",
                                     request->connection_->certificateHost_, why, limit);
    if (length > 0) {
        sys::logger().log(sys::LogLevel::Warning, text, std::min<std::size_t>(length, sizeof text - 1));
    }
}

void fail(HTTPRequest* request, std::uint32_t result, std::int32_t status, bool certificateRejected = false) {
    answer(request, result, status, false, certificateRejected);
}

} // namespace

HTTPTransferWorker::HTTPTransferWorker(HTTPContext* context) : context_(context), state_(new State) {
    state_->multi = curl_multi_init();
    KV_CHECK(state_->multi != nullptr);
    // Cameras run small web servers: a burst of requests queues for a few kept-alive connections instead
    // of opening one connection per request.
    curl_multi_setopt(state_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
    curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
    state_->sessions = curl_share_init();
    if (state_->sessions != nullptr &&
        curl_share_setopt(state_->sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        curl_share_cleanup(state_->sessions);
        state_->sessions = nullptr;
    }
    thread_ = sys::createThread("http: transfers", threadEntry, this);
}

HTTPTransferWorker::~HTTPTransferWorker() {
    {
        std::lock_guard<std::mutex> lock(state_->operationsLock);
        state_->stopping = true;
    }
    curl_multi_wakeup(state_->multi);
    sys::destroyThread(thread_);
    for (CURL* easy : state_->spareHandles) {
        curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(state_->multi);
    // Refused (and left) while a transfer's easy handle still uses it.
    if (state_->sessions != nullptr) {
        (void)curl_share_cleanup(state_->sessions);
    }
    delete state_;
}

void HTTPTransferWorker::post(Operation::Kind kind, HTTPRequest* request, HTTPConnectionImpl* connection) {
    {
        std::lock_guard<std::mutex> lock(state_->operationsLock);
        state_->operations.push_back(Operation{kind, request, connection});
    }
    // Posted by a handler on the worker thread itself: its loop takes the operation before it waits again,
    // so no wake-up (a write and a read of libcurl's wake-up socket) is needed.
    if (transferWorkerOfThisThread != this) {
        curl_multi_wakeup(state_->multi);
    }
}

void HTTPTransferWorker::threadEntry(void* worker) {
    static_cast<HTTPTransferWorker*>(worker)->run();
}

void HTTPTransferWorker::run() {
    transferWorkerOfThisThread = this;
    State& state = *state_;
    std::vector<Operation> scratch;
    for (;;) {
        state.drainOperations(scratch);
        {
            std::lock_guard<std::mutex> lock(state.operationsLock);
            if (state.stopping && state.operations.empty()) {
                break;
            }
        }
        int running = 0;
        curl_multi_perform(state.multi, &running);
        int remaining = 0;
        while (CURLMsg* message = curl_multi_info_read(state.multi, &remaining)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            HTTPRequest* request = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
            const CURLcode code = message->data.result;
            state.detach(request);
            state.finish(request, code);
        }
        state.checkTimeouts();
        // An operation posted meanwhile (a handler starting the next request) is taken at once: a poll that
        // may not wait would only cost a system call per request.
        if (!state.operationsWaiting()) {
            curl_multi_poll(state.multi, nullptr, 0, state.active.empty() ? 1000 : 50, nullptr);
        }
    }
    // Connections are gone by now, so nothing is left in flight.
    for (HTTPRequest* request : std::vector<HTTPRequest*>(state.active)) {
        state.detach(request);
    }
    (void)context_;
}

void HTTPTransferWorker::State::drainOperations(std::vector<Operation>& scratch) {
    scratch.clear();
    {
        std::lock_guard<std::mutex> lock(operationsLock);
        scratch.swap(operations);
    }
    for (const Operation& operation : scratch) {
        switch (operation.kind) {
        case Operation::kStart:
            start(operation.request);
            break;
        case Operation::kRelease:
            release(operation.request);
            break;
        case Operation::kReleaseConnection:
            if (operation.connection != nullptr) {
                utils::destroyHeapObject(operation.connection);
            }
            break;
        }
    }
}

void HTTPTransferWorker::State::start(HTTPRequest* request) {
    if (request->isClosed()) {
        return;
    }
    if (request->invalidHeader_) {
        fail(request, kHTTPResultFailed, -1);
        return;
    }

    // The body is collected before sending so that an authentication round can send it again.
    const HTTPRequestDesc record = request->takeHandlerRecord();
    if (record.bodyWriter != nullptr && request->bodyLength_ != 0) {
        (void)request->upload_.reserve(static_cast<std::size_t>(std::max(request->bodyLength_, 0)));
        record.bodyWriter(request, record.context, record.userData,
                          reinterpret_cast<HTTPBodyHandle*>(request));
    }
    request->handlerReturned();
    if (request->isClosed()) {
        return;
    }
    if (record.bodyWriter != nullptr && request->bodyLength_ != 0 &&
        request->upload_.size() != static_cast<std::size_t>(request->bodyLength_)) {
        fail(request, kHTTPResultFailed, -1);
        return;
    }

    CURL* easy = nullptr;
    if (spareHandles.empty()) {
        easy = curl_easy_init();
    } else {
        easy = spareHandles.back();
        spareHandles.pop_back();
    }
    request->easy_ = easy;
    if (easy == nullptr || !configure(request, easy) || curl_multi_add_handle(multi, easy) != CURLM_OK) {
        fail(request, kHTTPResultFailed, -1);
        return;
    }
    request->inTransfer_ = true;
    request->lastActivityMs_ = nowMs();
    request->startedMs_ = request->lastActivityMs_;
    active.push_back(request);
}

bool HTTPTransferWorker::State::configure(HTTPRequest* request, CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request);
    if (curl_easy_setopt(easy, CURLOPT_URL, request->url_) != CURLE_OK) {
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, request);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request->timeoutMs_));

    const bool hasBody = !request->upload_.empty();
    switch (request->method_) {
    case kHTTPPut:
    case kHTTPPost:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->method_ == kHTTPPut ? "PUT" : "POST");
        break;
    case kHTTPDelete:
        if (hasBody) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        }
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    default:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        // Handing libcurl a body switches it to POST; the method named here stays what goes out.
        if (hasBody) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
        }
        break;
    }
    const bool posts = request->method_ == kHTTPPut || request->method_ == kHTTPPost || hasBody;
    if (posts) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         hasBody ? static_cast<void*>(request->upload_.data()) : "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->upload_.size()));
        // Only the caller's headers: no form content type and no 100-continue round.
        curl_slist* list = curl_slist_append(request->headerList_, "Expect:");
        if (list == nullptr) {
            return false;
        }
        request->headerList_ = list;
        if (!request->sendsContentType_) {
            list = curl_slist_append(request->headerList_, "Content-Type:");
            if (list == nullptr) {
                return false;
            }
            request->headerList_ = list;
        }
    }
    if (request->headerList_ != nullptr) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headerList_);
    }

    if (request->connection_->https_) {
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // OpenSSL's chain check stays on, with the program's own check in its place
        // (handshakeVerifyCallback); the host name enters that check when the request asks for it.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        // The program's check needs none of libcurl's trusted roots. Loading the system bundle into every
        // new connection was most of each handshake: seconds on a loaded machine, past the time a server
        // waits for a client to finish its handshake.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, sslContextCallback);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, request);
        // A resumed session skips the handshake's certificate check (handshakeVerifyCallback): the check
        // before sending then runs on the session's certificate with this request's options, as it does on
        // a kept-alive connection.
        if (sessions != nullptr) {
            curl_easy_setopt(easy, CURLOPT_SHARE, sessions);
        }
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, beforeSendCallback);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, request);
    }
    setProxyOption(request, easy);
    setCredentialsOption(request, easy);
    return true;
}

void HTTPTransferWorker::State::detach(HTTPRequest* request) {
    if (!request->inTransfer_) {
        return;
    }
    curl_multi_remove_handle(multi, request->easy_);
    request->inTransfer_ = false;
    active.erase(std::find(active.begin(), active.end(), request));
}

void HTTPTransferWorker::State::release(HTTPRequest* request) {
    detach(request);
    if (request->easy_ != nullptr && spareHandles.size() < kMaxSpareHandles) {
        // Every option goes back to its default; configure sets them again for the next request.
        curl_easy_reset(request->easy_);
        spareHandles.push_back(request->easy_);
    } else if (request->easy_ != nullptr) {
        curl_easy_cleanup(request->easy_);
    }
    request->easy_ = nullptr;
    httpContext()->liveRequests.fetch_sub(1, std::memory_order_release);
    dropHTTPRequest(request);
}

void HTTPTransferWorker::State::finish(HTTPRequest* request, CURLcode code) {
    if (request->isClosed()) {
        return;
    }
    if (request->timedOut_ || code == CURLE_OPERATION_TIMEDOUT) {
        fail(request, kHTTPResultTimedOut, -1);
        return;
    }
    if (request->certificateRejected_) {
        fail(request, kHTTPResultFailed, -1, true);
        return;
    }
    if (request->bodyLimitExceeded_) {
        logStopped(request, "its answer is larger than its limit in bytes",
                   static_cast<long long>(request->maxBodyBytes_));
        answer(request, kHTTPResultFailed, request->statusCode_, false, false, true);
        return;
    }
    if (code != CURLE_OK && !request->bodySkipped_) {
        fail(request, kHTTPResultFailed, -1);
        return;
    }
    const std::int32_t status = request->statusCode_;
    if (status == 401 || status == 419) {
        if (!retryWithAuthentication(request)) {
            fail(request, kHTTPResultAuthFailed, status);
        }
        return;
    }
    if (status > 0 && wantsBody(status) && !request->bodySkipped_) {
        answer(request, status == 200 ? kHTTPResultOk : kHTTPResultFailed, status, true, false);
        return;
    }
    fail(request, kHTTPResultFailed, status);
}

bool HTTPTransferWorker::State::retryWithAuthentication(HTTPRequest* request) {
    HTTPConnectionImpl* connection = request->connection_;
    const std::uint32_t scheme = chooseAuthScheme(request->rawHeaders_.data(), request->rawHeaders_.size());
    {
        sys::ScopedLock lock(connection->lock_);
        if (connection->credentials_ == nullptr || scheme == request->authSchemeTried_) {
            return false;
        }
        if (scheme == kHTTPAuthBasic && !connection->https_ &&
            (request->flags_ & kHTTPFlagNoPlainBasic) != 0) {
            return false;
        }
    }
    request->authSchemeTried_ = scheme;
    connection->authScheme_.exchange(scheme);

    request->body_.clear();
    request->rawHeaders_.clear();
    request->statusCode_ = -1;
    request->contentLength_ = -1;
    request->lengthDeadlineMs_ = 0;
    request->currentChunkResponseBufferPtr_ = nullptr;
    request->currentChunkLength_ = 0;
    request->bodySkipped_ = false;
    request->bodyReceived_ = 0;
    request->handshakeVerified_ = false;
    request->lastTransferred_ = 0;
    setCredentialsOption(request, request->easy_);
    if (curl_multi_add_handle(multi, request->easy_) != CURLM_OK) {
        fail(request, kHTTPResultFailed, -1);
        return true;
    }
    request->inTransfer_ = true;
    request->lastActivityMs_ = nowMs();
    active.push_back(request);
    return true;
}

void HTTPTransferWorker::State::checkTimeouts() {
    const std::int64_t now = nowMs();
    std::vector<HTTPRequest*> expired;
    for (HTTPRequest* request : active) {
        if (now - request->lastActivityMs_ > static_cast<std::int64_t>(request->timeoutMs_)) {
            expired.push_back(request);
        } else if (now - request->startedMs_ > deadlineOf(*request)) {
            logStopped(request, "it took longer than its deadline in ms", deadlineOf(*request));
            expired.push_back(request);
        }
    }
    for (HTTPRequest* request : expired) {
        request->timedOut_ = true;
        detach(request);
        finish(request, CURLE_OPERATION_TIMEDOUT);
    }
}

std::uint32_t writeHTTPRequestBody(HTTPBodyHandle* body, const void* data, std::uint32_t size) {
    auto* request = reinterpret_cast<HTTPRequest*>(body);
    if (request == nullptr || (data == nullptr && size != 0)) {
        return 0;
    }
    const std::size_t at = request->upload_.size();
    if (at + size > static_cast<std::size_t>(std::max(request->bodyLength_, 0))) {
        return 0;
    }
    if (!request->upload_.append(static_cast<const std::uint8_t*>(data), size)) {
        return 0;
    }
    return size;
}

} // namespace net
