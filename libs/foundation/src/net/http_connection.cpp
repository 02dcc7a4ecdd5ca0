#include "http_internal.h"

#include "sys/log.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <string>
#include <strings.h>
#include <thread>

namespace net {

namespace {

HTTPContext* g_context = nullptr;

bool isHeaderText(const char* text, bool isName) {
    if (isName && text[0] == 0) {
        return false;
    }
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '\r' || *c == '\n' || (isName && (*c == ':' || *c == ' ' || *c == '\t'))) {
            return false;
        }
    }
    return true;
}

bool isBlank(const char* text) {
    return text[std::strspn(text, " \t")] == 0;
}

// The caller's header array may not outlive the call, so the header lines are built right away. A header
// that could not be sent as given (a line break could smuggle in further headers) fails the request.
void buildHeaderList(HTTPRequest* request, const HTTPHeader* headers) {
    for (const HTTPHeader* header = headers;
         header != nullptr && header->name != nullptr && header->value != nullptr; ++header) {
        if (!isHeaderText(header->name, true) || !isHeaderText(header->value, false)) {
            request->invalidHeader_ = true;
            return;
        }
        if (::strcasecmp(header->name, "Content-Type") == 0) {
            request->sendsContentType_ = true;
        }
        // libcurl takes "Name:" as "do not send this header" and sends an empty one only as "Name;".
        std::string line = header->name;
        if (isBlank(header->value)) {
            line += ';';
        } else {
            line += ": ";
            line += header->value;
        }
        curl_slist* list = curl_slist_append(request->headerList_, line.c_str());
        if (list == nullptr) {
            request->invalidHeader_ = true;
            return;
        }
        request->headerList_ = list;
    }
}

} // namespace

HTTPContext* httpContext() {
    return g_context;
}

void initHTTP(utils::IHeap* heap, sys::CertStore* certificateStore) {
    KV_CHECK(g_context == nullptr);
    KV_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    void* memory = heap->allocate(sizeof(HTTPContext), alignof(HTTPContext));
    KV_CHECK(memory != nullptr);
    HTTPContext* context = new (memory) HTTPContext(heap);
    context->certificateStore = certificateStore;
    context->worker = new HTTPTransferWorker(context);
    g_context = context;
}

void shutdownHTTP() {
    HTTPContext* context = g_context;
    if (context == nullptr) {
        return;
    }
    {
        sys::ScopedLock lock(context->lock);
        KV_CHECK_MSG(context->connections.empty(), "every HTTP connection must be destroyed first");
    }
    // The worker releases what is still queued before it ends.
    delete context->worker;
    g_context = nullptr;
    utils::IHeap* heap = context->heap;
    context->~HTTPContext();
    heap->dealloc(context);
    curl_global_cleanup();
}

void setHTTPProxySettings(const ProxySettings& settings) {
    HTTPContext* context = g_context;
    KV_CHECK(context != nullptr);
    sys::ScopedLock lock(context->lock);
    context->proxy = settings;
    context->proxy.host[sizeof(context->proxy.host) - 1] = 0;
    context->proxy.bypass[sizeof(context->proxy.bypass) - 1] = 0;
    context->proxy.autoConfigURL[sizeof(context->proxy.autoConfigURL) - 1] = 0;
}

HTTPConnectionImpl::HTTPConnectionImpl(utils::IHeap* heap, const IPAddress& address, const char* basePath,
                                       HTTPCredentials* credentials)
    : heap_(heap), https_(address.isHttps()),
      port_(address.port != 0 ? address.port : static_cast<std::uint16_t>(https_ ? 443 : 80)) {
    const char* scheme = https_ ? "https" : "http";
    if (address.port != 0) {
        std::snprintf(baseURL_, sizeof(baseURL_), "%s://%s:%u%s", scheme, address.hostname, address.port,
                      basePath);
    } else {
        std::snprintf(baseURL_, sizeof(baseURL_), "%s://%s%s", scheme, address.hostname, basePath);
    }

    const char* host = address.hostname;
    std::size_t length = std::strlen(host);
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        ++host;
        length -= 2;
    }
    if (length >= sizeof(certificateHost_)) {
        length = sizeof(certificateHost_) - 1;
    }
    std::memcpy(certificateHost_, host, length);
    certificateHost_[length] = 0;
    storeCredentials(credentials);
}

HTTPConnectionImpl::~HTTPConnectionImpl() {
    KV_CHECK(!pendingRequests_.isLinked());
    OPENSSL_cleanse(&ownCredentials_, sizeof(ownCredentials_));
}

void HTTPConnectionImpl::storeCredentials(const HTTPCredentials* credentials) {
    if (credentials == nullptr) {
        OPENSSL_cleanse(&ownCredentials_, sizeof(ownCredentials_));
        credentials_ = nullptr;
        return;
    }
    if (credentials != &ownCredentials_) {
        ownCredentials_ = *credentials;
    }
    credentials_ = &ownCredentials_;
}

std::uint32_t HTTPConnection::setCredentials(HTTPCredentials* credentials) {
    auto* self = static_cast<HTTPConnectionImpl*>(this);
    sys::ScopedLock lock(self->lock_);
    self->storeCredentials(credentials);
    return self->authScheme_.exchange(0);
}

HTTPConnection* createHTTPConnection(utils::IHeap* heap, const char* baseURL, HTTPCredentials* credentials,
                                     std::uint32_t tlsOptions) {
    (void)tlsOptions;
    HTTPContext* context = g_context;
    KV_CHECK(context != nullptr);
    KV_CHECK_MSG(baseURL != nullptr, "url");
    IPAddress address;
    const char* path = address.parse(baseURL);
    if (path == nullptr || address.hostname[0] == 0) {
        // Base URLs come from settings and devices: a wrong one is an error to report, not a crash. The
        // text is not logged, as it may carry a password.
        static constexpr char kMessage[] = "HTTP: the base URL names no host; no connection created";
        sys::logger().log(sys::LogLevel::Error, kMessage, sizeof kMessage - 1);
        return nullptr;
    }
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    auto* connection = utils::createHeapObject<HTTPConnectionImpl>(heap, address, path, credentials);
    KV_CHECK(connection != nullptr);
    sys::ScopedLock lock(context->lock);
    KV_CHECK(context->connections.pushBack(connection) != nullptr);
    return connection;
}

void destroyHTTPConnection(HTTPConnection* publicConnection) {
    if (publicConnection == nullptr) {
        return;
    }
    auto* connection = static_cast<HTTPConnectionImpl*>(publicConnection);
    HTTPContext* context = g_context;
    {
        sys::ScopedLock lock(context->lock);
        for (std::size_t i = 0; i < context->connections.size(); ++i) {
            if (context->connections[i] == connection) {
                context->connections.erase(i);
                break;
            }
        }
    }
    // One request at a time, without holding the lock while closing: closing may wait for a handler on
    // the worker thread, and that handler may need the lock itself.
    for (;;) {
        HTTPRequest* request = nullptr;
        {
            sys::ScopedLock lock(connection->lock_);
            connection->closing_ = true;
            if (connection->pendingRequests_.isLinked()) {
                request = utils::nodeOwner<HTTPRequest>(connection->pendingRequests_.next);
            }
        }
        if (request == nullptr) {
            break;
        }
        request->closeRequest();
    }
    // Queued behind the release of every request, so the worker frees the connection last.
    context->worker->releaseConnection(connection);
}

std::int32_t httpTotalTimeoutFor(std::int64_t bytes) {
    constexpr std::int64_t kLongest = 0x7fffffff;
    const std::int64_t seconds = std::max<std::int64_t>(bytes, 0) / kHTTPSlowestBytesPerSecond;
    const std::int64_t ms = std::min(kLongest / 1000, seconds) * 1000;
    return static_cast<std::int32_t>(std::max<std::int64_t>(ms, kHTTPDefaultTotalTimeoutMs));
}

std::int64_t httpAnswerDeadlineMs(std::int64_t ownMs, std::int64_t elapsedMs, std::int64_t announcedBytes) {
    if (announcedBytes < 0) {
        return ownMs;
    }
    return std::min(ownMs, std::max<std::int64_t>(elapsedMs, 0) + httpTotalTimeoutFor(announcedBytes));
}

std::int64_t httpProgressDeadlineMs(std::int64_t ownMs, std::int64_t headersElapsedMs,
                                    std::int64_t receivedBytes) {
    return httpAnswerDeadlineMs(ownMs, headersElapsedMs, std::max<std::int64_t>(receivedBytes, 0));
}

HTTPRequest::HTTPRequest(utils::IHeap* heap, HTTPConnectionImpl* connection, const HTTPRequestDesc& desc)
    : heap_(heap), connection_(connection), method_(desc.method), flags_(desc.flags),
      certificateCheck_(desc.certificateCheck),
      timeoutMs_(desc.timeout > 0 ? static_cast<std::uint32_t>(desc.timeout) : kHTTPDefaultTimeoutMs),
      totalTimeoutMs_(desc.totalTimeout > 0 ? static_cast<std::uint32_t>(desc.totalTimeout)
                                            : std::max(kHTTPDefaultTotalTimeoutMs, 2 * timeoutMs_)),
      maxBodyBytes_(desc.maxBodyBytes > 0 ? desc.maxBodyBytes : kHTTPDefaultMaxBodyBytes),
      bodyLength_(desc.bodyLength), desc_(desc), body_(heap), rawHeaders_(heap), upload_(heap) {
    desc_.headers = nullptr;
    desc_.pinnedCertificate = nullptr;
    if (desc.pinnedCertificate != nullptr) {
        pinned_ = true;
        std::memcpy(pinnedDigest_, desc.pinnedCertificate, sizeof pinnedDigest_);
    }
}

HTTPRequest::~HTTPRequest() {
    if (headerList_ != nullptr) {
        curl_slist_free_all(headerList_);
    }
}

HTTPRequestDesc HTTPRequest::takeHandlerRecord() {
    sys::ScopedLock lock(connection_->lock_);
    handlerThread_.store(sys::currentThreadId(), std::memory_order_relaxed);
    inHandler_.store(true, std::memory_order_release);
    return desc_;
}

void HTTPRequest::closeRequest() {
    if (closed_.exchange(true)) {
        return;
    }
    {
        sys::ScopedLock lock(connection_->lock_);
        desc_ = HTTPRequestDesc{};
        unlink();
    }
    // The record was emptied first, so no handler can start from here on; one that already runs on
    // another thread is waited for. A handler closing its own request must not wait for itself.
    while (inHandler_.load(std::memory_order_acquire) &&
           handlerThread_.load(std::memory_order_relaxed) != sys::currentThreadId()) {
        std::this_thread::yield();
    }
    g_context->worker->releaseRequest(this);
}

HTTPRequest* createHTTPRequest(HTTPConnection* publicConnection, const char* path,
                               const HTTPRequestDesc* desc) {
    KV_CHECK_MSG(desc != nullptr, "desc");
    KV_CHECK(publicConnection != nullptr);
    auto* connection = static_cast<HTTPConnectionImpl*>(publicConnection);
    if ((desc->flags & kHTTPFlagStreamBody) != 0) {
        KV_CHECK(desc->bufferCommitHandler != nullptr);
        KV_CHECK(desc->bufferGetHandler != nullptr);
    }

    HTTPRequest* request = utils::createHeapObject<HTTPRequest>(connection->heap_, connection, *desc);
    KV_CHECK(request != nullptr);
    std::snprintf(request->url_, sizeof(request->url_), "%s%s", connection->baseURL_,
                  path != nullptr ? path : "");
    buildHeaderList(request, desc->headers);

    sys::ScopedLock lock(connection->lock_);
    if (connection->closing_) {
        utils::destroyHeapObject(request);
        return nullptr;
    }
    utils::intrusive_list_node::insertBefore(request, &connection->pendingRequests_);
    g_context->liveRequests.fetch_add(1, std::memory_order_relaxed);
    request->authSchemeTried_ = connection->authScheme_.load();
    // Posted under the lock: a close can only unlink the request after this, so the worker always sees
    // the start before the release.
    g_context->worker->startRequest(request);
    return request;
}

std::size_t liveHTTPRequestCount() {
    HTTPContext* context = g_context;
    return context != nullptr ? context->liveRequests.load(std::memory_order_acquire) : 0;
}

void holdHTTPRequest(HTTPRequest* request) {
    if (request != nullptr) {
        request->hold();
    }
}

void dropHTTPRequest(HTTPRequest* request) {
    if (request != nullptr && request->dropHold()) {
        utils::destroyHeapObject(request);
    }
}

void cancelHTTPRequest(HTTPConnection*, HTTPRequest* request) {
    if (request != nullptr) {
        request->closeRequest();
    }
}

void cancelPendingHTTPRequests(HTTPConnection* publicConnection) {
    if (publicConnection == nullptr) {
        return;
    }
    auto* connection = static_cast<HTTPConnectionImpl*>(publicConnection);
    for (;;) {
        HTTPRequest* request = nullptr;
        {
            sys::ScopedLock lock(connection->lock_);
            if (connection->pendingRequests_.isLinked()) {
                request = utils::nodeOwner<HTTPRequest>(connection->pendingRequests_.next);
            }
        }
        if (request == nullptr) {
            break;
        }
        request->closeRequest();
    }
}

HTTPCredentials* createHTTPCredentials(utils::IHeap* heap, const char* user, const char* password) {
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    void* memory = heap->allocate(sizeof(HTTPCredentials), alignof(HTTPCredentials));
    KV_CHECK(memory != nullptr);
    auto* credentials = new (memory) HTTPCredentials{};
    credentials->heap = heap;
    utils::copyString(credentials->user, sizeof(credentials->user), user != nullptr ? user : "");
    utils::copyString(credentials->password, sizeof(credentials->password),
                      password != nullptr ? password : "");
    return credentials;
}

void destroyHTTPCredentials(HTTPCredentials* credentials) {
    if (credentials == nullptr) {
        return;
    }
    utils::IHeap* heap = credentials->heap;
    OPENSSL_cleanse(credentials, sizeof(*credentials));
    heap->dealloc(credentials);
}

bool HTTPCredentials::matches(const char* otherUser, const char* otherPassword) const {
    return std::strcmp(user, otherUser != nullptr ? otherUser : "") == 0 &&
           std::strcmp(password, otherPassword != nullptr ? otherPassword : "") == 0;
}

} // namespace net
