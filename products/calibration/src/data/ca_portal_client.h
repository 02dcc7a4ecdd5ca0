#pragma once

// The client of the Relvane portal's video API: with the installer's portal account it fetches the
// account's device groups and devices, and asks the portal for a relay connection to one camera. The
// portal answers with an access URI; from it the client builds a camera address whose user is "cookie" and
// whose password is the access token, with which the camera is opened like any other.
//
// Nothing runs without a call from the owner: the portal is never contacted in the background.
//
// Threads: the owner's calls, dispatchEvents and the listener run on the main thread. Answers arrive on the
// HTTP client's thread; they write only the back lists, the event queue and the relay slots, under the
// lock "RelvaneAPI". The front lists, which the dialogs' tables read, change only in dispatchEvents. The
// listener is called without the lock, so it may call back into the client.
//
// Secrets: the account's password and the relay's access token are never logged.

#include "io/io_fwd.h"
#include "net/http.h"
#include "net/rest_client.h"
#include "sys/mutex.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"
#include "utils/ip_address.h"
#include "utils/memory.h"

#include <cstdint>
#include <vector>

// One device of the portal account.
struct RelvaneCamera {
    char16_t name[129];   // "friendlyName", else the "macAddress" text as the portal wrote it
    char16_t subType[65]; // "subType", empty when absent
    std::uint8_t mac[6];
    sys::uuid_t groupId;    // all zero when absent or not 36 characters long
    std::int32_t lineCount; // "numLines", 1 when absent
    std::uint8_t connected;
};

// One device group; groups are stored parent first, so a parent's index is below its children's.
struct RelvaneGroup {
    sys::uuid_t id;
    std::int32_t parent; // index in the same list, -1 at the top
    char16_t name[65];
    std::int32_t depth; // 0 at the top
};

// Why a portal request gave nothing usable.
enum class RelvaneFailure : std::int32_t {
    None = 0,
    NotSent,  // the request could not be made (the client is closing or full)
    NoAnswer, // no answer: the portal was not reached, or the connection dropped
    TimedOut, // the portal answered too slowly
    CertificateRejected,
    SignInRefused,    // 401 or 403: the account was refused, also when a sign-in expired
    RateLimited,      // 429: try again later (retryAfterSeconds when the portal said when)
    Redirected,       // the portal pointed elsewhere; redirects are never followed, so the account stays here
    PortalError,      // another status than 200
    UnexpectedAnswer, // 200, but not the JSON asked for (an HTML page, damaged, cut off or too large)
    NoRelayAccess,    // a relay answer without a usable https access URI and token
    AnotherCamerasRelay, // the relay answer for this camera is the one another camera was given
};

struct RelvaneEvent {
    enum : std::int32_t { DevicesUpdated = 1, GroupsUpdated = 2, RelayReady = 3, RelayFailed = 4 };
    std::int32_t kind = 0;
    // DevicesUpdated, GroupsUpdated: why the list arrived empty; RelayFailed: why there is no connection.
    RelvaneFailure failure = RelvaneFailure::None;
    // RateLimited: the seconds the portal asked to wait, 0 when it did not say.
    std::int32_t retryAfterSeconds = 0;
    // RelayReady: the camera's relay address (user "cookie", the access token as password).
    net::IPAddress address;
    // RelayReady, RelayFailed: the camera asked for.
    std::uint8_t mac[6] = {};
};

// Where the portal is reached: "host" or "host:port"; the base URL is https://<host>/rest/video/v1.
struct RelvanePortalSettings {
    const char* apiHost = "portal.relvane.invalid";
    // Sub-type prefixes of the maker's fixed and PTZ camera families, which choose a device's icon.
    const char16_t* fixedFamilyPrefix = u"FIXED";
    const char16_t* ptzFamilyPrefix = u"PTZ";
};

// "AA-BB-CC-DD-EE-FF": six upper-case pairs joined by '-'; `out` holds 18 bytes.
void formatRelvaneMac(const std::uint8_t mac[6], char out[18]);
// The portal's MAC text: six groups of one or two hexadecimal digits joined by one kind of separator (':'
// or '-'), at most 17 characters.
bool parseRelvaneMac(const char* text, std::uint8_t mac[6]);

class RelvaneAPI final : public utils::HeapObject {
public:
    using Listener = void (*)(void* context, const RelvaneEvent& event);

    static constexpr int kRelaySlotCount = 32;
    static constexpr std::size_t kListCapacity = 1024;
    // Answers beyond these are cut: a hostile or damaged answer cannot make the lists grow without end.
    static constexpr std::size_t kMaxDevices = 16384;
    static constexpr std::size_t kMaxGroups = 16384;
    static constexpr int kMaxGroupDepth = 32;
    // Tokens longer than a camera address's password field are refused rather than cut.
    static constexpr std::size_t kMinTokenLength = 17;
    static constexpr std::size_t kMaxTokenLength = net::MAX_PASSWORD_STRING_LENGTH;
    // Relay answers remembered per account, to tell when a camera is handed another camera's relay.
    static constexpr std::size_t kMaxRelaysKept = 256;
    // The longest wait a Retry-After may ask for that is passed on.
    static constexpr std::int32_t kMaxRetryAfterSeconds = 3600;

    // The answers are handed to `mainQueue`, whose thread must be the one that calls dispatchEvents.
    RelvaneAPI(utils::IHeap* heap, const char* apiHost, sys::TaskQueueManaged* mainQueue);
    ~RelvaneAPI() override;

    void setListener(Listener listener, void* context);

    // Sets the account's credentials (UTF-8). The same account again changes nothing; another one cancels
    // every pending request of the old account and frees every relay slot first. False when the texts do
    // not fit the credential record (nothing is changed then).
    bool useAccount(const char* email, const char* password);
    bool hasAccount() const { return credentials_ != nullptr; }

    // GET "/groups" and GET "/devices?type=ALL"; each answer, also a failed one, ends in its event.
    void requestGroups();
    void requestDevices();
    // POST "/devices/<MAC>/relay_connections_admin"; false, with nothing sent, when all relay slots are
    // taken. A usable answer ends in a RelayReady event, anything else in RelayFailed with its reason.
    bool requestRelayConnection(const std::uint8_t mac[6]);
    void resetRelaySlots();
    int freeRelaySlotCount();

    // Main thread: takes over the queued events, swaps in the lists that arrived and calls the listener.
    void dispatchEvents();
    bool hasPendingRequests() { return rest_.hasPendingRequests(); }

    // The parsers of the portal's answers, on any thread: the devices and the group tree are appended to
    // `out` (cut at kMaxDevices and kMaxGroups; a device whose MAC address is listed already is left out);
    // false when the answer is not the object asked for. The relay address is filled from
    // "cloudAccessUri".
    static bool parseDevices(const io::JsonNode* root, std::vector<RelvaneCamera>& out);
    static bool parseGroups(const io::JsonNode* root, std::vector<RelvaneGroup>& out);
    static bool parseRelayAddress(const io::JsonNode* root, net::IPAddress& address);

    // The lists the user interface reads; main thread only.
    const std::vector<RelvaneCamera>& devices() const { return devices_[front_]; }
    const std::vector<RelvaneGroup>& groups() const { return groups_[groupFront_]; }

private:
    struct RelaySlot {
        std::uint8_t mac[6];
    };
    // A relay handed out: the camera and a digest of its address and token (the token is not kept).
    struct RelayGiven {
        std::uint8_t mac[6];
        std::uint64_t digest;
    };

    static void onDevicesResponse(std::uint32_t result, const RESTResponse& response);
    static void onGroupsResponse(std::uint32_t result, const RESTResponse& response);
    static void onRelayConnectionResponse(std::uint32_t result, const RESTResponse& response);
    static void dispatchTask(void* context, void* payload, std::uint64_t size);

    void sendRequest(RESTResponseHandler handler, void* userData, std::int32_t method, const char* path);
    static void parseGroupLevel(const io::JsonNode* node, std::int32_t parent, int level,
                                std::vector<RelvaneGroup>& out);
    void notifyEvent(const RelvaneEvent& event);
    void releaseRelaySlot(RelaySlot* slot);
    // Under the lock: false when the answer is older than one already taken for the same list.
    static bool takeAnswer(std::uint64_t sequence, std::uint64_t& newest);
    // Under the lock: false when another camera was given this relay; remembers it for `mac` otherwise.
    bool relayIsOwn(const std::uint8_t mac[6], const net::IPAddress& address);

    RESTClient rest_;
    net::HTTPCredentials* credentials_ = nullptr;
    sys::TaskQueueManaged* mainQueue_;
    sys::Mutex lock_{"RelvaneAPI"};
    // Double buffers: answers fill the back lists (index 1 - front); dispatchEvents swaps.
    std::vector<RelvaneCamera> devices_[2];
    std::vector<RelvaneGroup> groups_[2];
    int front_ = 1;
    int groupFront_ = 1;
    // A back list that holds an answer not yet swapped to the front.
    bool devicesReady_ = false;
    bool groupsReady_ = false;
    // Each list request is numbered; an answer that arrives after a newer one's is dropped, so a slow old
    // answer never replaces a newer list.
    std::uint64_t deviceRequests_ = 0;
    std::uint64_t groupRequests_ = 0;
    std::uint64_t newestDeviceAnswer_ = 0;
    std::uint64_t newestGroupAnswer_ = 0;
    std::vector<RelayGiven> relaysGiven_;
    Listener listener_ = nullptr;
    void* listenerContext_ = nullptr;
    std::vector<RelvaneEvent> events_;
    RelaySlot relaySlots_[kRelaySlotCount] = {};
    std::vector<RelaySlot*> freeRelaySlots_;
    // Set while dispatchEvents calls the listener: the destructor clears it, so that a listener that
    // destroys this client ends the dispatch.
    bool* dispatching_ = nullptr;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};
