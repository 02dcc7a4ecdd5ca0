#include "data/ca_portal_client.h"

#include "io/json.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/unicode.h"

#include <cstdio>
#include <cstring>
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
    credentials_ = net::createHTTPCredentials(heap(), email, password);
    if (credentials_ == nullptr) {
        return false;
    }
    rest_.setCredentials(credentials_);
    return true;
}

void RelvaneAPI::requestGroups() {
    sendRequest(&RelvaneAPI::onGroupsResponse, nullptr, net::kHTTPGet, "/groups");
}

void RelvaneAPI::requestDevices() {
    sendRequest(&RelvaneAPI::onDevicesResponse, nullptr, net::kHTTPGet, "/devices?type=ALL");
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

void RelvaneAPI::sendRequest(RESTResponseHandler handler, RelaySlot* slot, std::int32_t method,
                             const char* path) {
    static const net::HTTPHeader kPortalHeaders[] = {{"Content-Type", "application/json"},
                                                     {nullptr, nullptr}};
    RESTRequest request;
    request.handler = handler;
    request.context = this;
    request.userData = slot;
    request.certificateCheck = kPortalCertificateCheck;
    request.maxBodyBytes = kPortalMaxAnswerBytes;
    request.totalTimeout = kPortalDeadlineMs;
    if (!rest_.sendRequest(path, request, kPortalHeaders, 0, method)) {
        RESTResponse refused{};
        refused.context = this;
        refused.userData = slot;
        refused.statusCode = -1;
        handler(net::kHTTPResultFailed, refused);
    }
}

void RelvaneAPI::onDevicesResponse(std::uint32_t result, const RESTResponse& response) {
    auto* self = static_cast<RelvaneAPI*>(response.context);
    {
        sys::ScopedLock lock(self->lock_);
        std::vector<RelvaneCamera>& back = self->devices_[1 - self->front_];
        back.clear();
        if (result == net::kHTTPResultOk) {
            parseDevices(response.root, back);
        }
        self->devicesReady_ = true;
    }
    RelvaneEvent event;
    event.kind = RelvaneEvent::DevicesUpdated;
    self->notifyEvent(event);
}

void RelvaneAPI::parseDevices(const io::JsonNode* root, std::vector<RelvaneCamera>& back) {
    const io::JsonNode* list = portalChild(root, "devices", io::kJsonArray);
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
}

void RelvaneAPI::onGroupsResponse(std::uint32_t result, const RESTResponse& response) {
    auto* self = static_cast<RelvaneAPI*>(response.context);
    {
        sys::ScopedLock lock(self->lock_);
        std::vector<RelvaneGroup>& back = self->groups_[1 - self->groupFront_];
        back.clear();
        if (result == net::kHTTPResultOk) {
            parseGroups(response.root, back);
        }
        self->groupsReady_ = true;
    }
    RelvaneEvent event;
    event.kind = RelvaneEvent::GroupsUpdated;
    self->notifyEvent(event);
}

// The children of `node` (the root or a group object), whose nearest listed ancestor is `parent`. A group
// left out (bad id) passes its own parent on, so its children hang below the nearest listed ancestor.
void RelvaneAPI::parseGroups(const io::JsonNode* root, std::vector<RelvaneGroup>& out) {
    if (root != nullptr) {
        parseGroupLevel(root, -1, 0, out);
    }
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
    RelvaneEvent event;
    event.kind = RelvaneEvent::RelayReady;
    if (slot != nullptr) {
        std::memcpy(event.mac, slot->mac, 6);
    }
    if (result == net::kHTTPResultOk && slot != nullptr && parseRelayAddress(response.root, event.address)) {
        self->notifyEvent(event);
    }
    if (slot != nullptr) {
        self->releaseRelaySlot(slot);
    }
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
