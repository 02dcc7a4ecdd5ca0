#include "data/ca_portal_client.h"

#include "io/json.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {

constexpr char kPortalBasePath[] = "/rest/video/";
constexpr char kPortalApiVersion[] = "v1";
constexpr char kPortalRelayUser[] = "cookie";
// Host name and validity are checked on top of the certificate chain.
constexpr std::int32_t kPortalCertificateCheck =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
// The portal answers with JSON texts; its device listing is the largest.
constexpr std::int64_t kPortalMaxAnswerBytes = 8 << 20;
constexpr std::int32_t kPortalDeadlineMs = 60000;
constexpr std::size_t kPortalPathSize = 512;
// The status a request that was never sent answers with, told apart from "no answer" (-1).
constexpr std::int32_t kPortalNotSentStatus = -2;
constexpr std::int32_t kPortalStatusOk = 200;
constexpr std::int32_t kPortalStatusUnauthorized = 401;
constexpr std::int32_t kPortalStatusForbidden = 403;
constexpr std::int32_t kPortalStatusTooManyRequests = 429;

// "Retry-After" in seconds; 0 when absent or given as a date.
std::int32_t portalRetryAfter(const RESTResponse& response) {
    for (std::int32_t i = 0; response.headers != nullptr && i < response.headerCount; ++i) {
        const net::HTTPHeader& header = response.headers[i];
        if (header.name == nullptr || header.value == nullptr ||
            strcasecmp(header.name, "Retry-After") != 0) {
            continue;
        }
        std::int64_t seconds = 0;
        const char* at = header.value;
        while (*at == ' ') {
            ++at;
        }
        if (*at < '0' || *at > '9') {
            return 0;
        }
        for (; *at >= '0' && *at <= '9' && seconds <= RelvaneAPI::kMaxRetryAfterSeconds; ++at) {
            seconds = seconds * 10 + (*at - '0');
        }
        return static_cast<std::int32_t>(std::min<std::int64_t>(seconds, RelvaneAPI::kMaxRetryAfterSeconds));
    }
    return 0;
}

// Why a request that did not complete with 200 gave nothing.
RelvaneFailure portalFailureOf(std::uint32_t result, const RESTResponse& response) {
    const std::int32_t status = response.statusCode;
    if (status == kPortalNotSentStatus) {
        return RelvaneFailure::NotSent;
    }
    if (result == net::kHTTPResultTimedOut) {
        return RelvaneFailure::TimedOut;
    }
    if (response.certificateRejected != 0) {
        return RelvaneFailure::CertificateRejected;
    }
    if (result == net::kHTTPResultAuthFailed || status == kPortalStatusUnauthorized ||
        status == kPortalStatusForbidden) {
        return RelvaneFailure::SignInRefused;
    }
    if (status == kPortalStatusTooManyRequests) {
        return RelvaneFailure::RateLimited;
    }
    if (status >= 300 && status < 400) {
        return RelvaneFailure::Redirected;
    }
    if (status == kPortalStatusOk) {
        // A 200 that failed was cut off or was larger than an answer may be.
        return RelvaneFailure::UnexpectedAnswer;
    }
    return status <= 0 ? RelvaneFailure::NoAnswer : RelvaneFailure::PortalError;
}

// The event that ends a request: its failure, and when to try again for a 429.
RelvaneEvent portalEvent(std::int32_t kind, RelvaneFailure failure, const RESTResponse& response) {
    RelvaneEvent event;
    event.kind = kind;
    event.failure = failure;
    if (failure == RelvaneFailure::RateLimited) {
        event.retryAfterSeconds = portalRetryAfter(response);
    }
    return event;
}

std::uint64_t portalDigest(std::uint64_t hash, const char* text) {
    for (; *text != 0; ++text) {
        hash = (hash ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    }
    return hash;
}

const io::JsonNode* portalChild(const io::JsonNode* node, const char* name, std::int32_t type) {
    return io::JsonNode::findChild(node, name, type);
}

const char* portalString(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = portalChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

// UTF-8 into a terminated UTF-16 field of `units` units, cut at a whole character.
void portalCopyUtf16(char16_t* out, std::size_t units, const char* text) {
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    const std::size_t bytes = length > 0 ? utils::convertUtf8ToUtf16(text, length, out, (units - 1) * 2) : 0;
    out[bytes / 2] = 0;
}

int portalHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A group or device id: exactly 36 characters that give a non-zero identifier.
bool portalParseId(const char* text, sys::uuid_t& id) {
    id = {};
    if (text == nullptr || std::strlen(text) != 36) {
        return false;
    }
    sys::parseUUID(&id, text);
    return sys::isValidUUID(id);
}

} // namespace

void formatRelvaneMac(const std::uint8_t mac[6], char out[18]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* at = out;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            *at++ = '-';
        }
        *at++ = kDigits[mac[i] >> 4];
        *at++ = kDigits[mac[i] & 15];
    }
    *at = 0;
}

bool parseRelvaneMac(const char* text, std::uint8_t mac[6]) {
    if (text == nullptr || std::strlen(text) > 17) {
        return false;
    }
    char separator = 0;
    int group = 0;
    int digits = 0;
    int value = 0;
    for (const char* at = text; *at != 0; ++at) {
        if (*at == ':' || *at == '-') {
            if (separator == 0) {
                separator = *at;
            }
            if (*at != separator || digits == 0 || group == 5) {
                return false;
            }
            mac[group++] = static_cast<std::uint8_t>(value);
            digits = 0;
            value = 0;
            continue;
        }
        const int digit = portalHexDigit(*at);
        if (digit < 0 || digits == 2) {
            return false;
        }
        value = value * 16 + digit;
        ++digits;
    }
    if (group != 5 || digits == 0) {
        return false;
    }
    mac[5] = static_cast<std::uint8_t>(value);
    return true;
}

RelvaneAPI::RelvaneAPI(utils::IHeap* heap, const char* apiHost, sys::TaskQueueManaged* mainQueue)
    : utils::HeapObject(heap), rest_(heap, nullptr, 3), mainQueue_(mainQueue) {
    char baseURL[kPortalPathSize];
    std::snprintf(baseURL, sizeof baseURL, "https://%s%s%s", apiHost != nullptr ? apiHost : "",
                  kPortalBasePath, kPortalApiVersion);
    rest_.setBaseURL(baseURL, 3);
    for (int i = 0; i < 2; ++i) {
        devices_[i].reserve(kListCapacity);
        groups_[i].reserve(kListCapacity);
    }
    events_.reserve(kRelaySlotCount);
    freeRelaySlots_.reserve(kRelaySlotCount);
    resetRelaySlots();
}

RelvaneAPI::~RelvaneAPI() {
    if (dispatching_ != nullptr) {
        *dispatching_ = false;
    }
    rest_.cancelAllRequests();
    rest_.setCredentials(nullptr);
    net::destroyHTTPCredentials(credentials_);
    credentials_ = nullptr;
    if (mainQueue_ != nullptr) {
        mainQueue_->invalidateContext(this, nullptr);
    }
}

void RelvaneAPI::setListener(Listener listener, void* context) {
    listener_ = listener;
    listenerContext_ = context;
}

bool RelvaneAPI::useAccount(const char* email, const char* password) {
    email = email != nullptr ? email : "";
    password = password != nullptr ? password : "";
    if (std::strlen(email) >= net::HTTPCredentials::kUserCapacity ||
        std::strlen(password) >= net::HTTPCredentials::kPasswordCapacity) {
        return false;
    }
    if (credentials_ != nullptr && credentials_->matches(email, password)) {
        return true;
    }
    if (credentials_ != nullptr) {
        // Cancels every pending request of the old account.
        rest_.setCredentials(nullptr);
        net::destroyHTTPCredentials(credentials_);
        credentials_ = nullptr;
    }
    resetRelaySlots();
    {
        sys::ScopedLock lock(lock_);
        relaysGiven_.clear();
    }
    credentials_ = net::createHTTPCredentials(heap(), email, password);
    if (credentials_ == nullptr) {
        return false;
    }
    rest_.setCredentials(credentials_);
    return true;
}

void RelvaneAPI::requestGroups() {
    const std::uint64_t sequence = ++groupRequests_;
    sendRequest(&RelvaneAPI::onGroupsResponse, reinterpret_cast<void*>(static_cast<std::uintptr_t>(sequence)),
                net::kHTTPGet, "/groups");
}

void RelvaneAPI::requestDevices() {
    const std::uint64_t sequence = ++deviceRequests_;
    sendRequest(&RelvaneAPI::onDevicesResponse,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(sequence)), net::kHTTPGet,
                "/devices?type=ALL");
}

bool RelvaneAPI::takeAnswer(std::uint64_t sequence, std::uint64_t& newest) {
    if (sequence < newest) {
        return false;
    }
    newest = sequence;
    return true;
}

bool RelvaneAPI::relayIsOwn(const std::uint8_t mac[6], const net::IPAddress& address) {
    char port[16];
    std::snprintf(port, sizeof port, ":%u/", static_cast<unsigned>(address.port));
    const std::uint64_t digest = portalDigest(
        portalDigest(portalDigest(14695981039346656037ull, address.hostname), port), address.password);
    for (const RelayGiven& given : relaysGiven_) {
        if (given.digest == digest && std::memcmp(given.mac, mac, 6) != 0) {
            return false;
        }
    }
    if (relaysGiven_.size() >= kMaxRelaysKept) {
        relaysGiven_.erase(relaysGiven_.begin());
    }
    RelayGiven given{};
    std::memcpy(given.mac, mac, 6);
    given.digest = digest;
    relaysGiven_.push_back(given);
    return true;
}

bool RelvaneAPI::requestRelayConnection(const std::uint8_t mac[6]) {
    char macText[18];
    formatRelvaneMac(mac, macText);
    char path[kPortalPathSize];
    std::snprintf(path, sizeof path, "/devices/%s/relay_connections_admin", macText);
    RelaySlot* slot = nullptr;
    {
        sys::ScopedLock lock(lock_);
        if (freeRelaySlots_.empty()) {
            return false;
        }
        slot = freeRelaySlots_.back();
        freeRelaySlots_.pop_back();
        std::memcpy(slot->mac, mac, 6);
    }
    sendRequest(&RelvaneAPI::onRelayConnectionResponse, slot, net::kHTTPPost, path);
    return true;
}

void RelvaneAPI::resetRelaySlots() {
    sys::ScopedLock lock(lock_);
    freeRelaySlots_.clear();
    for (int i = kRelaySlotCount - 1; i >= 0; --i) {
        freeRelaySlots_.push_back(&relaySlots_[i]);
    }
}

int RelvaneAPI::freeRelaySlotCount() {
    sys::ScopedLock lock(lock_);
    return static_cast<int>(freeRelaySlots_.size());
}

void RelvaneAPI::releaseRelaySlot(RelaySlot* slot) {
    sys::ScopedLock lock(lock_);
    // A reset while the request ran has freed the slot already.
    for (RelaySlot* free : freeRelaySlots_) {
        if (free == slot) {
            return;
        }
    }
    freeRelaySlots_.push_back(slot);
}

void RelvaneAPI::sendRequest(RESTResponseHandler handler, void* userData, std::int32_t method,
                             const char* path) {
    static const net::HTTPHeader kPortalHeaders[] = {{"Content-Type", "application/json"},
                                                     {nullptr, nullptr}};
    RESTRequest request;
    request.handler = handler;
    request.context = this;
    request.userData = userData;
    // Retry-After of a 429 is read from the headers.
    request.httpFlags = net::kHTTPFlagCollectHeaders;
    request.certificateCheck = kPortalCertificateCheck;
    request.maxBodyBytes = kPortalMaxAnswerBytes;
    request.totalTimeout = kPortalDeadlineMs;
    if (!rest_.sendRequest(path, request, kPortalHeaders, 0, method)) {
        RESTResponse refused{};
        refused.context = this;
        refused.userData = userData;
        refused.statusCode = kPortalNotSentStatus;
        handler(net::kHTTPResultFailed, refused);
    }
}

void RelvaneAPI::onDevicesResponse(std::uint32_t result, const RESTResponse& response) {
    auto* self = static_cast<RelvaneAPI*>(response.context);
    RelvaneFailure failure = portalFailureOf(result, response);
    {
        sys::ScopedLock lock(self->lock_);
        if (!takeAnswer(reinterpret_cast<std::uintptr_t>(response.userData), self->newestDeviceAnswer_)) {
            return;
        }
        std::vector<RelvaneCamera>& back = self->devices_[1 - self->front_];
        back.clear();
        if (result == net::kHTTPResultOk) {
            failure =
                parseDevices(response.root, back) ? RelvaneFailure::None : RelvaneFailure::UnexpectedAnswer;
        }
        self->devicesReady_ = true;
    }
    self->notifyEvent(portalEvent(RelvaneEvent::DevicesUpdated, failure, response));
}

bool RelvaneAPI::parseDevices(const io::JsonNode* root, std::vector<RelvaneCamera>& back) {
    const io::JsonNode* list = portalChild(root, "devices", io::kJsonArray);
    if (root == nullptr || root->type != io::kJsonObject || list == nullptr) {
        return false;
    }
    for (const io::JsonNode* device = list != nullptr ? list->first_child : nullptr;
         device != nullptr && back.size() < kMaxDevices; device = device->next_sibling) {
        const char* macText = portalString(device, "macAddress");
        const io::JsonNode* connected = portalChild(device, "connected", io::kJsonBoolean);
        std::uint8_t mac[6];
        if (macText == nullptr || connected == nullptr || !parseRelvaneMac(macText, mac)) {
            continue;
        }
        const char* type = portalString(device, "type");
        if (type != nullptr && std::strcmp(type, "CAMERA") != 0) {
            continue;
        }
        const char* status = portalString(device, "remoteConnectStatus");
        if (status != nullptr &&
            (std::strcmp(status, "UNSUBSCRIBED") == 0 || std::strcmp(status, "EXPIRED") == 0)) {
            continue;
        }
        // The portal's id of a device is its MAC address: a second entry under the same id could be another
        // camera's record, so only the first is listed.
        const bool listed = std::any_of(back.begin(), back.end(), [&](const RelvaneCamera& c) {
            return std::memcmp(c.mac, mac, 6) == 0;
        });
        if (listed) {
            continue;
        }
        RelvaneCamera& camera = back.emplace_back();
        std::memset(&camera, 0, sizeof camera);
        std::memcpy(camera.mac, mac, 6);
        camera.connected = connected->bool_value != 0 ? 1 : 0;
        const io::JsonNode* lines = portalChild(device, "numLines", io::kJsonInteger);
        camera.lineCount = lines != nullptr ? static_cast<std::int32_t>(lines->int_value) : 1;
        const char* name = portalString(device, "friendlyName");
        portalCopyUtf16(camera.name, std::size(camera.name), name != nullptr ? name : macText);
        portalCopyUtf16(camera.subType, std::size(camera.subType), portalString(device, "subType"));
        portalParseId(portalString(device, "groupId"), camera.groupId);
    }
    return true;
}

void RelvaneAPI::onGroupsResponse(std::uint32_t result, const RESTResponse& response) {
    auto* self = static_cast<RelvaneAPI*>(response.context);
    RelvaneFailure failure = portalFailureOf(result, response);
    {
        sys::ScopedLock lock(self->lock_);
        if (!takeAnswer(reinterpret_cast<std::uintptr_t>(response.userData), self->newestGroupAnswer_)) {
            return;
        }
        std::vector<RelvaneGroup>& back = self->groups_[1 - self->groupFront_];
        back.clear();
        if (result == net::kHTTPResultOk) {
            failure =
                parseGroups(response.root, back) ? RelvaneFailure::None : RelvaneFailure::UnexpectedAnswer;
        }
        self->groupsReady_ = true;
    }
    self->notifyEvent(portalEvent(RelvaneEvent::GroupsUpdated, failure, response));
}

// The children of `node` (the root or a group object), whose nearest listed ancestor is `parent`. A group
// left out (bad id) passes its own parent on, so its children hang below the nearest listed ancestor.
bool RelvaneAPI::parseGroups(const io::JsonNode* root, std::vector<RelvaneGroup>& out) {
    if (root == nullptr || root->type != io::kJsonObject ||
        portalChild(root, "children", io::kJsonArray) == nullptr) {
        return false;
    }
    parseGroupLevel(root, -1, 0, out);
    return true;
}

void RelvaneAPI::parseGroupLevel(const io::JsonNode* node, std::int32_t parent, int level,
                                 std::vector<RelvaneGroup>& back) {
    if (level >= kMaxGroupDepth) {
        return;
    }
    const io::JsonNode* children = portalChild(node, "children", io::kJsonArray);
    for (const io::JsonNode* child = children != nullptr ? children->first_child : nullptr;
         child != nullptr && back.size() < kMaxGroups; child = child->next_sibling) {
        if (child->type != io::kJsonObject) {
            continue;
        }
        std::int32_t own = parent;
        RelvaneGroup group{};
        if (portalParseId(portalString(child, "id"), group.id)) {
            group.parent = parent;
            group.depth = parent < 0 ? 0 : back[static_cast<std::size_t>(parent)].depth + 1;
            portalCopyUtf16(group.name, std::size(group.name), portalString(child, "name"));
            own = static_cast<std::int32_t>(back.size());
            back.push_back(group);
        }
        parseGroupLevel(child, own, level + 1, back);
    }
}

void RelvaneAPI::onRelayConnectionResponse(std::uint32_t result, const RESTResponse& response) {
    auto* self = static_cast<RelvaneAPI*>(response.context);
    auto* slot = static_cast<RelaySlot*>(response.userData);
    if (slot == nullptr) {
        return;
    }
    RelvaneEvent event = portalEvent(RelvaneEvent::RelayFailed, portalFailureOf(result, response), response);
    std::memcpy(event.mac, slot->mac, 6);
    if (result == net::kHTTPResultOk) {
        event.failure = RelvaneFailure::NoRelayAccess;
        if (parseRelayAddress(response.root, event.address)) {
            sys::ScopedLock lock(self->lock_);
            const bool own = self->relayIsOwn(event.mac, event.address);
            event.kind = own ? RelvaneEvent::RelayReady : RelvaneEvent::RelayFailed;
            event.failure = own ? RelvaneFailure::None : RelvaneFailure::AnotherCamerasRelay;
        }
    }
    if (event.kind == RelvaneEvent::RelayFailed) {
        // A refused relay carries no address: nothing of the token is passed on.
        event.address.clear();
    }
    self->notifyEvent(event);
    std::memset(event.address.password, 0, sizeof event.address.password);
    self->releaseRelaySlot(slot);
}

// The relay address from "cloudAccessUri": an https URI whose last path segment (one trailing '/'
// ignored) is the access token.
bool RelvaneAPI::parseRelayAddress(const io::JsonNode* root, net::IPAddress& address) {
    const char* uri = portalString(root, "cloudAccessUri");
    if (uri == nullptr) {
        return false;
    }
    address.clear();
    std::uint32_t flags = 0;
    const char* path = net::parseURL(uri, address.hostname, &address.port, nullptr, 0, nullptr, 0, &flags);
    // Only https: the token must not travel in clear.
    if (path == nullptr || address.hostname[0] == 0 || (flags & net::kURLHttps) == 0) {
        return false;
    }
    if ((flags & net::kURLExplicitPort) == 0) {
        address.port = 0;
    }
    std::size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '/') {
        --length;
    }
    std::size_t start = length;
    while (start > 0 && path[start - 1] != '/') {
        --start;
    }
    const std::size_t tokenLength = length - start;
    if (start == 0 || tokenLength < kMinTokenLength || tokenLength > kMaxTokenLength) {
        return false;
    }
    char token[kMaxTokenLength + 1];
    std::memcpy(token, path + start, tokenLength);
    token[tokenLength] = 0;
    const bool set = address.setCredentials(kPortalRelayUser, token, true);
    std::memset(token, 0, sizeof token);
    return set;
}

void RelvaneAPI::notifyEvent(const RelvaneEvent& event) {
    bool first = false;
    {
        sys::ScopedLock lock(lock_);
        first = events_.empty();
        events_.push_back(event);
    }
    if (first && mainQueue_ != nullptr) {
        mainQueue_->dispatch(&RelvaneAPI::dispatchTask, this, nullptr, 0, "RelvaneAPI::notifyEvent");
    }
}

void RelvaneAPI::dispatchTask(void* context, void*, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<RelvaneAPI*>(context)->thread_);
    static_cast<RelvaneAPI*>(context)->dispatchEvents();
}

void RelvaneAPI::dispatchEvents() {
    std::vector<RelvaneEvent> events;
    events.reserve(kRelaySlotCount);
    {
        sys::ScopedLock lock(lock_);
        events.swap(events_);
        // A swap only takes a list that arrived since the last one: two answers before one dispatch
        // must not swap the newest list back out of sight.
        if (devicesReady_) {
            front_ = 1 - front_;
            devices_[1 - front_].clear();
            devicesReady_ = false;
        }
        if (groupsReady_) {
            groupFront_ = 1 - groupFront_;
            groups_[1 - groupFront_].clear();
            groupsReady_ = false;
        }
    }
    // The listener may destroy this client (by releasing the dialog that owns it): the dispatch then ends
    // without touching the object again.
    bool alive = true;
    dispatching_ = &alive;
    for (const RelvaneEvent& event : events) {
        if (!alive) {
            break;
        }
        if (listener_ != nullptr) {
            listener_(listenerContext_, event);
        }
    }
    if (alive) {
        dispatching_ = nullptr;
    }
    for (RelvaneEvent& event : events) {
        std::memset(event.address.password, 0, sizeof event.address.password);
    }
}
