#include "net/rest_client.h"

#include "http_internal.h"
#include "io/json.h"
#include "utils/assert.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

std::uint16_t slotOf(void* userData) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(userData));
}

void* userDataOf(std::uint16_t slot) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot));
}

// A NUL-terminated copy of bytes on the parse heap; null when the heap is exhausted.
char* copyText(utils::IHeap* heap, const std::uint8_t* data, std::uint64_t length) {
    auto* text = static_cast<char*>(heap->allocate(length + 1, 1));
    if (text == nullptr) {
        return nullptr;
    }
    std::memcpy(text, data, length);
    text[length] = 0;
    return text;
}

// The JSON tree of a body. A JSONP body is cut to the text inside its outer parentheses first; a body
// that does not parse becomes one string node holding the body as received.
io::JsonNode* parseBody(utils::IHeap* heap, const std::uint8_t* data, std::uint64_t length, bool jsonp) {
    if (data == nullptr || length == 0) {
        return nullptr;
    }
    std::uint64_t begin = 0;
    std::uint64_t end = length;
    if (jsonp) {
        const void* open = std::memchr(data, '(', length);
        std::uint64_t close = length;
        while (close > 0 && data[close - 1] != ')') {
            --close;
        }
        if (open != nullptr && close > 0) {
            const auto openAt = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(open) - data);
            if (openAt < close - 1) {
                begin = openAt + 1;
                end = close - 1;
            }
        }
    }
    if (char* text = copyText(heap, data + begin, end - begin)) {
        if (io::JsonNode* root = io::parseJson(text, nullptr, nullptr, nullptr, heap, end - begin)) {
            return root;
        }
    }
    char* whole = copyText(heap, data, length);
    auto* node = static_cast<io::JsonNode*>(heap->allocate(sizeof(io::JsonNode), alignof(io::JsonNode)));
    if (whole == nullptr || node == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void*>(node), 0, sizeof(*node));
    node->type = io::kJsonString;
    node->string_value = whole;
    return node;
}

} // namespace

RESTClient::RESTClient(utils::IHeap* heap, const char* baseURL, std::uint32_t tlsOptions)
    : heap_(heap != nullptr ? heap : utils::defaultHeap()) {
    if (baseURL != nullptr) {
        connection_ = net::createHTTPConnection(heap_, baseURL, nullptr, tlsOptions);
    }
}

RESTClient::~RESTClient() {
    cancelAllRequests();
    destroyConnection();
    if (pool_ != nullptr) {
        pool_->~Pool();
        heap_->dealloc(pool_);
    }
}

void RESTClient::destroyConnection() {
    if (connection_ != nullptr) {
        net::destroyHTTPConnection(connection_);
    }
    connection_ = nullptr;
}

bool RESTClient::ensurePool() {
    if (pool_ != nullptr) {
        return true;
    }
    void* memory = heap_->allocate(sizeof(Pool), alignof(Pool));
    if (memory == nullptr) {
        return false;
    }
    pool_ = new (memory) Pool;
    resetLists();
    return true;
}

// Slot 1 is handed out first, then 2, and so on while none is freed.
void RESTClient::resetLists() {
    pool_->active[kNone] = Link{kNone, kNone};
    for (int slot = 1; slot <= kPoolSize; ++slot) {
        pool_->active[slot] = Link{kNone, kNone};
        pool_->isActive[slot] = false;
        pool_->generation[slot] = 0;
        pool_->slots[slot] = RESTRequest{};
        pool_->freeStack[slot - 1] = static_cast<std::uint16_t>(kPoolSize + 1 - slot);
    }
    pool_->isActive[kNone] = false;
    freeCount_ = kPoolSize;
    activeCount_ = 0;
}

void RESTClient::linkActive(std::uint16_t slot) {
    const std::uint16_t last = pool_->active[kNone].previous;
    pool_->active[slot] = Link{kNone, last};
    pool_->active[last].next = slot;
    pool_->active[kNone].previous = slot;
    pool_->isActive[slot] = true;
    ++activeCount_;
}

void RESTClient::unlinkActive(std::uint16_t slot) {
    const Link link = pool_->active[slot];
    pool_->active[link.previous].next = link.next;
    pool_->active[link.next].previous = link.previous;
    pool_->active[slot] = Link{kNone, kNone};
    pool_->isActive[slot] = false;
    --activeCount_;
}

void RESTClient::freeSlot(std::uint16_t slot) {
    unlinkActive(slot);
    pool_->slots[slot].httpRequest = nullptr;
    pool_->freeStack[freeCount_++] = slot;
}

void RESTClient::setBaseURL(const char* baseURL, std::uint32_t tlsOptions) {
    if (hasPendingRequests()) {
        cancelAllRequests();
    }
    destroyConnection();
    connection_ =
        baseURL != nullptr ? net::createHTTPConnection(heap_, baseURL, nullptr, tlsOptions) : nullptr;
}

void RESTClient::setCredentials(net::HTTPCredentials* credentials) {
    if (connection_ == nullptr) {
        return;
    }
    cancelAllRequests();
    connection_->setCredentials(credentials);
}

const RESTRequest& RESTClient::requestOf(void* writerContext, void* writerUserData) {
    const auto* client = static_cast<const RESTClient*>(writerContext);
    const std::uint16_t slot = slotOf(writerUserData);
    KV_CHECK(client != nullptr && client->pool_ != nullptr && slot != kNone && slot <= kPoolSize);
    return client->pool_->slots[slot];
}

bool RESTClient::sendRequest(const char* path, const RESTRequest& request, const net::HTTPHeader* headers,
                             std::int32_t timeoutMs, std::int32_t method, net::HTTPRequest** key) {
    sys::ScopedLock lock(lock_);
    if (connection_ == nullptr || !ensurePool() || freeCount_ == 0) {
        return false;
    }
    const std::uint16_t slot = pool_->freeStack[--freeCount_];
    pool_->slots[slot] = request;
    ++pool_->generation[slot];

    net::HTTPRequestDesc desc;
    desc.method = method;
    desc.responseHandler = &RESTClient::onResponse;
    desc.context = this;
    desc.userData = userDataOf(slot);
    desc.headers = headers;
    desc.timeout = timeoutMs;
    desc.flags = request.httpFlags & ~net::kHTTPFlagStreamBody;
    desc.certificateCheck = request.certificateCheck;
    desc.bodyWriter = request.bodyWriter;
    desc.bodyLength = request.bodyLength;
    desc.totalTimeout = request.totalTimeout;
    desc.maxBodyBytes = request.maxBodyBytes;
    // The lock stays held until the slot is linked, so that a fast answer finds it active.
    net::HTTPRequest* httpRequest = net::createHTTPRequest(connection_, path, &desc);
    pool_->slots[slot].httpRequest = httpRequest;
    if (httpRequest == nullptr) {
        pool_->freeStack[freeCount_++] = slot;
        return false;
    }
    linkActive(slot);
    if (key != nullptr) {
        *key = httpRequest;
    }
    return true;
}

void RESTClient::onResponse(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
    static_cast<RESTClient*>(response.context)->answer(slotOf(response.userData), result, response);
}

void RESTClient::answer(std::uint16_t slot, std::uint32_t result, const net::HTTPResponse& response) {
    alignas(16) std::byte buffer[kStackParseBytes];
    utils::LinearHeap parseHeap(buffer, sizeof(buffer), kParseGrowBytes, utils::defaultHeap());

    // The slot stays active while the handler runs, so that the request counts as pending and a cancel
    // from another thread finds it and waits for the handler.
    RESTRequest record;
    std::uint32_t generation = 0;
    {
        sys::ScopedLock lock(lock_);
        record = pool_->slots[slot];
        generation = pool_->generation[slot];
    }

    RESTResponse rest{};
    rest.root = parseBody(&parseHeap, response.bodyData, static_cast<std::uint64_t>(response.bodySize),
                          record.jsonp == 1);
    rest.headers = response.headers;
    rest.headerCount = response.headerCount;
    rest.context = record.context;
    rest.userData = record.userData;
    rest.statusCode = response.statusCode;
    rest.certificateRejected = response.certificateRejected;
    if (record.handler != nullptr) {
        record.handler(result, rest);
    }

    IdleCallback idle = nullptr;
    void* idleContext = nullptr;
    {
        sys::ScopedLock lock(lock_);
        // The handler may have cancelled its own request, and sent a new one that took the slot again.
        if (pool_->isActive[slot] && pool_->generation[slot] == generation) {
            freeSlot(slot);
        }
        if (!cancelling_.load() && activeCount_ == 0) {
            idle = idleCallback_;
            idleContext = idleContext_;
        }
    }
    if (idle != nullptr) {
        idle(this, idleContext);
    }
}

void RESTClient::cancelRequest(net::HTTPRequest* request) {
    if (request == nullptr || cancelling_.load()) {
        return;
    }
    std::uint16_t slot = kNone;
    std::uint32_t generation = 0;
    {
        sys::ScopedLock lock(lock_);
        if (pool_ == nullptr) {
            return;
        }
        for (std::uint16_t entry = pool_->active[kNone].next; entry != kNone;
             entry = pool_->active[entry].next) {
            if (pool_->slots[entry].httpRequest == request) {
                slot = entry;
                generation = pool_->generation[entry];
                // Alive while its slot is active: held until the slot is freed below, so that a cancel
                // of all on another thread meanwhile also finds it alive.
                net::holdHTTPRequest(request);
                break;
            }
        }
    }
    if (slot == kNone) {
        return;
    }
    net::cancelHTTPRequest(connection_, request);
    {
        sys::ScopedLock lock(lock_);
        // The handler may have freed the slot meanwhile, and a new request may already use it.
        if (!cancelling_.load() && pool_->isActive[slot] && pool_->generation[slot] == generation) {
            freeSlot(slot);
        }
    }
    net::dropHTTPRequest(request);
}

void RESTClient::cancelAllRequests() {
    if (cancelling_.exchange(true)) {
        return;
    }
    net::HTTPRequest* requests[kPoolSize];
    std::uint16_t slots[kPoolSize];
    std::uint32_t generations[kPoolSize];
    int count = 0;
    {
        sys::ScopedLock lock(lock_);
        for (std::uint16_t entry = pool_ != nullptr ? pool_->active[kNone].next : kNone; entry != kNone;
             entry = pool_->active[entry].next) {
            // An answer that completes meanwhile frees its request once its handler returns: held until
            // it is closed here.
            requests[count] = pool_->slots[entry].httpRequest;
            net::holdHTTPRequest(requests[count]);
            slots[count] = entry;
            generations[count] = pool_->generation[entry];
            ++count;
        }
    }
    for (int i = 0; i < count; ++i) {
        net::cancelHTTPRequest(connection_, requests[i]);
    }
    {
        // Only the slots taken above: a handler that ran meanwhile may have sent new requests.
        sys::ScopedLock lock(lock_);
        for (int i = 0; i < count; ++i) {
            if (pool_->isActive[slots[i]] && pool_->generation[slots[i]] == generations[i]) {
                freeSlot(slots[i]);
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        net::dropHTTPRequest(requests[i]);
    }
    cancelling_.store(false);
}

bool RESTClient::hasPendingRequests() {
    sys::ScopedLock lock(lock_);
    return activeCount_ > 0;
}

void RESTClient::setResponseObserver(IdleCallback callback, void* context) {
    sys::ScopedLock lock(lock_);
    idleCallback_ = callback;
    idleContext_ = context;
}
