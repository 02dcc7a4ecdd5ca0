#pragma once

// One view of the computer's Wi-Fi adapter: the networks nearby with their access points, the radio and
// connection state, joining a WPA2-PSK network with a passphrase and leaving it, and the adapter's IPv4
// address and gateway. Changes reach registered listeners as batches of events.
//
// Networks are named by handles: the low 16 bits index a table of 1024 entries (index 0 is never used, so
// 0 means "no network"), the high 16 bits carry a generation. A handle stays valid from the refresh that
// first sees its network to the first refresh that does not; a network that comes back gets a new handle.
//
// Queries may come from any thread; connect, disconnect and the listener operations belong to the thread
// of the task queue the context was created with (the main thread), where listeners are called.

#include "connectivity/connectivity_fwd.h"
#include "sys/sys_fwd.h"
#include "utils/fixed_function.h"
#include "utils/memory.h"

#include <cstdint>

namespace connectivity {

inline constexpr uint32_t kWifiMaxSsidLength = 32;
inline constexpr uint32_t kWifiMaxBssPerNetwork = 16;

// Authentication of a network (WifiNetworkInfo::auth).
enum WifiAuth : int32_t {
    kWifiAuthOther = 0,
    kWifiAuthOpen = 1,
    kWifiAuthSharedKey = 2,
    kWifiAuthWpa = 3,
    kWifiAuthWpaPsk = 4,
    kWifiAuthWpa2 = 5,
    kWifiAuthWpa2Psk = 6,
    kWifiAuthWpaNone = 7,
};

// Cipher of a network (WifiNetworkInfo::cipher).
enum WifiCipher : int32_t {
    kWifiCipherOther = 0,
    kWifiCipherNone = 1,
    kWifiCipherWep40 = 2,
    kWifiCipherTkip = 3,
    kWifiCipherCcmp = 4,
    kWifiCipherWep104 = 5,
    kWifiCipherBip = 6,
    kWifiCipherGroupKey = 7,
    kWifiCipherWep = 8,
};

// WifiNetworkInfo::security.
inline constexpr uint32_t kWifiSecurityOpen = 1;
inline constexpr uint32_t kWifiSecuritySecured = 2;

struct WifiBssInfo {
    uint32_t linkQuality; // 0-100
    int32_t rssi;         // dBm
    uint8_t bssid[6];
};

struct WifiNetworkInfo {
    uint8_t ssid[kWifiMaxSsidLength]; // only the first ssidLength bytes are written
    uint32_t ssidLength;
    WifiBssInfo bss[kWifiMaxBssPerNetwork];
    uint32_t bssCount;
    int32_t auth;   // WifiAuth
    int32_t cipher; // WifiCipher
    int32_t signal; // estimated dBm, -100 to -50
    uint32_t security;
};

struct WifiConnectionInfo {
    uint8_t ssid[kWifiMaxSsidLength]; // only the first ssidLength bytes are written
    uint32_t ssidLength;
    uint8_t bssid[6];
    uint8_t ipv4[4];
    uint8_t gateway[4];
    uint8_t valid; // 1 when both ipv4 and gateway are non-zero
};

enum WifiEventKind : int32_t {
    kWifiEventNetworkAdded = 0,
    kWifiEventNetworkRemoved = 1, // carries the removed network's SSID
    kWifiEventScanFailed = 2,
    kWifiEventConnectionState = 3, // carries a WifiConnectionState
    kWifiEventGatewayChanged = 4,
};

enum WifiConnectionState : uint32_t {
    kWifiStateOther = 0,
    kWifiStateNotReady = 1,
    kWifiStateConnecting = 2,
    kWifiStateConnected = 3,
    kWifiStateDisconnecting = 4,
    kWifiStateDisconnected = 5,
    kWifiStateConnectionFailed = 6, // events only
};

enum WifiRadioState : uint32_t {
    kWifiRadioUnavailable = 0, // no adapter, or the query failed
    kWifiRadioOff = 1,
    kWifiRadioOn = 2,
};

struct WifiEvent {
    int32_t kind;    // WifiEventKind
    uint32_t handle; // the network concerned, 0 when none or unknown
    union {
        uint32_t state; // kWifiEventConnectionState
        struct {
            uint8_t ssid[kWifiMaxSsidLength];
            uint32_t ssidLength;
        } network; // kWifiEventNetworkRemoved
    };
};

// Called on the task queue's thread without any lock held, so it may call back into the context. events
// is null when count is 0.
using WifiListener = void (*)(void* context, WifiContext* wifi, const WifiEvent* events, uint32_t count);

class WifiContext {
public:
    virtual ~WifiContext() = default;

    // Kept for a later use; releases both callables without calling them.
    virtual void reserved(uint64_t first, uint64_t second, utils::FixedFunction<void()> onFirst,
                          utils::FixedFunction<void()> onSecond);

    virtual WifiRadioState getRadioState();
    // 0 scan started, 1 a scan is already running, -1 no adapter or the system refused.
    virtual int32_t scanNetworks() = 0;
    // False for a handle that is not (or no longer) valid.
    virtual bool getNetworkInfo(uint32_t handle, WifiNetworkInfo* info) = 0;
    // Copies the handles of the first min(capacity, total) networks in list order and returns that number;
    // total (may be null) receives the number of networks.
    virtual uint32_t getNetworkHandles(uint32_t* handles, uint32_t capacity, uint32_t* total) = 0;
    // The first network in list order with an access point of that BSSID, else 0.
    virtual void findNetworkByBSSID(uint32_t* handle, const uint8_t bssid[6]) = 0;
    // Joins the network as WPA2-PSK (AES) with the passphrase through a temporary connection that the
    // system forgets when it ends. 0 started, -1 no adapter or the system refused, -2 invalid handle. The
    // outcome arrives as connection-state events.
    virtual int32_t connect(uint32_t handle, const char* passphrase) = 0;
    // 0 or -1.
    virtual int32_t disconnect() = 0;
    virtual WifiConnectionState getInterfaceState() = 0;
    // 0 or -1; -3 when the context cannot tell.
    virtual int32_t getConnectionInfo(WifiConnectionInfo* info);
    // An entry with the same context gets the new callback; false when 64 are registered.
    virtual bool addListener(WifiListener callback, void* context) = 0;
    // Removes the context's entries whose callback matches (any when callback is null). During a delivery
    // they are only marked, and erased when it ends.
    virtual void removeListener(WifiListener callback, void* context) = 0;
};

// Opens the context on the system's NetworkManager (from the heap, alignment 8; defaultHeap() when
// null). Without a Wi-Fi adapter, or without NetworkManager, the context exists and reports no adapter;
// nothing is retried later. queue null delivers events at once on the thread that produced them.
WifiContext* createWifiContext(utils::IHeap* heap, sys::TaskQueueManaged* queue);
// Null does nothing.
void destroyWifiContext(WifiContext* context);

} // namespace connectivity
