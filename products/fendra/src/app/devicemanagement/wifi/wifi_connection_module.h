#pragma once
// The application's single owner of the computer's Wi-Fi connection: it follows the networks the Wi-Fi
// context reports, keeps the cameras' own access points (networks named "Varneth hh-hh-hh") in a list sorted
// by name, joins an access point by its BSSID with a passphrase it remembers for the run, classifies the
// current connection (a camera's access point or another network), waits for the adapter's address on a
// camera's access point, and tells its connection and discovery listeners what happened.
//
// Thread: main thread only. Delays and the address polling run on the timed task queue, which posts back to
// the main task queue.

#include "ui/text_id.h"

#include "connectivity/wifi_context.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "utils/callback_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace devicemanagement {

enum class WifiConnectionState : std::uint32_t { NotConnected = 0, Reconnecting = 1, Connected = 2 };
enum class WifiConnectionKind : std::uint32_t {
    OtherNetwork = 0,
    CameraAccessPoint = 1,
    ClaimedByConsumer = 2
};

inline constexpr std::size_t kWifiNameCapacity = 33; // 32 UTF-16 units and the terminator

// A WLAN by name: up to 32 SSID bytes and their count. Two are the same network when they have the same
// count and the same bytes.
struct WifiNetworkId {
    std::uint8_t ssid[32] = {};
    std::uint32_t length = 0;
};

bool operator==(const WifiNetworkId& a, const WifiNetworkId& b);

struct WifiConnectionInfo {
    WifiConnectionState state = WifiConnectionState::NotConnected;
    WifiConnectionKind kind = WifiConnectionKind::OtherNetwork;
    char16_t displayName[kWifiNameCapacity] = {};
    connectivity::WifiConnectionInfo link = {}; // SSID, BSSID, addresses as the Wi-Fi context reads them
    std::uint8_t cameraMac[6] = {};
};

class IWifiConsumer;

// A network some consumers follow by name, and those consumers in the order they asked.
struct WifiNetworkOfInterest {
    WifiNetworkId network;
    std::vector<IWifiConsumer*> consumers;
};

// A party that follows WLANs of its own by name (the installation tool manager). The module asks each
// consumer about every network that appears, tells the consumers of a followed network what happens to its
// connection, and lets them claim the current connection. Main thread.
class IWifiConsumer {
public:
    virtual ~IWifiConsumer() = default;
    virtual std::vector<WifiNetworkId> getNetworksOfInterest() = 0;
    // A network that appeared; true when the consumer wants to follow it.
    virtual bool acceptsNetwork(const connectivity::WifiNetworkInfo& info) = 0;
    virtual void onNetworkLost(const WifiNetworkOfInterest& network) = 0;
    // True when the consumer recognises the connected network (it then sets the kind to ClaimedByConsumer).
    virtual bool claimConnection(WifiConnectionInfo& info) = 0;
    virtual void onConnectFailed(const WifiNetworkOfInterest& network) = 0;
    virtual void onConnected(const WifiNetworkOfInterest& network) = 0;
    virtual void onDisconnected(const WifiNetworkOfInterest& network) = 0;
    virtual void onAddressChanged() = 0;
    // A join failed and the network it was for could not be told.
    virtual void onConnectFailedUnknownNetwork() = 0;
};

struct WifiCameraDiscovery {
    std::uint32_t linkQuality = 0;
    std::int32_t rssi = 0;
    std::uint8_t bssid[6] = {};
    char16_t name[kWifiNameCapacity] = {};
    std::uint8_t cameraMac[6] = {}; // the BSSID's first three bytes, then the three in the name
};

class ConnectionModule_Wifi {
public:
    enum ConnectionEvent : std::int32_t {
        Connected = 0,
        Disconnected = 1,
        Reconnecting = 2,
        ConnectFailed = 3,
        AddressTimeout = 4,
        AccessDeniedByUser = 6,
        AccessDeniedBySystem = 7,
        AccessAllowed = 8,
    };
    enum DiscoveryEvent : std::int32_t { Added = 0, Removed = 1 };
    using ConnectionListener = void (*)(void* context, std::int32_t event);
    using DiscoveryListener = void (*)(void* context, std::int32_t event, std::uint32_t index);

    // Results of connectToAccessPoint and connectToCamera.
    static constexpr int kConnectFailed = 0;
    static constexpr int kConnecting = 1;
    static constexpr int kConnectAlreadyRunning = 3;

    // appState may be null; when the window comes back from being minimised, a camera's connection is
    // announced again.
    ConnectionModule_Wifi(connectivity::WifiContext* wifi, sys::TaskQueueManaged* mainQueue,
                          sys::TaskQueueTimed* timedQueue, sys::AppState* appState);
    ~ConnectionModule_Wifi();
    ConnectionModule_Wifi(const ConnectionModule_Wifi&) = delete;
    ConnectionModule_Wifi& operator=(const ConnectionModule_Wifi&) = delete;

    // Consumers: registering asks the consumer for its networks and offers it the visible ones; following
    // and unfollowing change the consumer's own networks. A consumer leaves with unregisterConsumer before
    // it is destroyed.
    void registerConsumer(IWifiConsumer* consumer);
    void unregisterConsumer(IWifiConsumer* consumer);
    void followNetwork(IWifiConsumer* consumer, const WifiNetworkId& network);
    void unfollowNetwork(IWifiConsumer* consumer, const WifiNetworkId& network);
    const std::vector<WifiNetworkOfInterest>& followedNetworks() const { return followed_; }

    // Shows the module's short notices ("Connected to camera\n%s" and its siblings); each replaces the one
    // before. Unset, nothing is shown.
    void setNoticeHandler(std::function<void(const std::u16string& text)> handler) {
        noticeHandler_ = std::move(handler);
    }

    // Four listeners each; a context added again takes the new callback. A null callback removes every
    // entry of the context.
    bool addConnectionListener(ConnectionListener callback, void* context);
    void removeConnectionListener(ConnectionListener callback, void* context);
    bool addDiscoveryListener(DiscoveryListener callback, void* context);
    void removeDiscoveryListener(DiscoveryListener callback, void* context);

    // Joins the access point with this BSSID, remembering the passphrase (its first 64 characters) for it.
    int connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase);
    // The access point of a discovered camera, or of the camera whose access point is joined now.
    int connectToCamera(const std::uint8_t cameraMac[6], const char* passphrase);
    // Joins the access point again now (unless deferOnly), or as soon as a scan sees it.
    void reconnectTo(const std::uint8_t bssid[6], bool deferOnly);
    // A planned interruption of the current access point (a camera restarting).
    void markReconnecting(const std::uint8_t bssid[6]);
    // Leaves the current network; false when the context refused. When no disconnection is reported within
    // four seconds, the disconnect failure handler runs.
    bool disconnect();
    void setDisconnectFailureHandler(std::function<void()> handler) {
        disconnectFailureHandler_ = std::move(handler);
    }
    // -1 no adapter or the scan did not start, 0 started, 1 one is running.
    int startScan();
    // 0 no adapter, 1 radio off, 2 radio on.
    int getRadioState();

    const WifiConnectionInfo& getConnectionInfo(bool refresh);
    bool isConnectedToCamera() const;
    const char* findPassphrase(const WifiConnectionInfo& info) const;

    std::size_t getCameraDiscoveryCount() const { return discoveries_.size(); }
    const WifiCameraDiscovery& getCameraDiscovery(std::size_t index) const;
    // The name, or "< no SSID >" when it is empty.
    std::u16string getCameraDiscoveryName(std::size_t index) const;
    bool findCameraDiscovery(const std::uint8_t cameraMac[6], WifiCameraDiscovery& out) const;

    // What the system answered about access to the Wi-Fi: 1 allowed, 2 denied by the user, 3 by the system.
    void onWifiAccessResult(int status);

private:
    struct StoredPassphrase {
        std::uint8_t bssid[6];
        char passphrase[65];
    };

    static void onWifiEvents(void* self, connectivity::WifiContext*, const connectivity::WifiEvent* events,
                             std::uint32_t count);
    void handleWifiEvent(const connectivity::WifiEvent& event);
    void onNetworkAdded(std::uint32_t handle);
    void onNetworkRemoved(const connectivity::WifiEvent& event);
    void onConnectionState(const connectivity::WifiEvent& event);
    bool isCameraNetwork(const connectivity::WifiNetworkInfo& info);
    void refreshConnection();
    void offerVisibleNetworks(IWifiConsumer* consumer);
    void addFollower(IWifiConsumer* consumer, const WifiNetworkId& network, bool onlyNew);
    // The consumers of the followed network with that name (a copy: a consumer may unfollow meanwhile).
    std::vector<IWifiConsumer*> followersOf(const WifiNetworkId& network) const;
    std::vector<IWifiConsumer*> allFollowers() const;
    bool isConsumer(const IWifiConsumer* consumer) const;
    bool isFollower(const IWifiConsumer* consumer) const;
    void tellFollowers(const WifiNetworkId& network,
                       void (IWifiConsumer::*event)(const WifiNetworkOfInterest&));
    void showNotice(ui::TextId textId);
    void dispatchConnectEventWithDelay(WifiConnectionKind kind, std::uint32_t delayMs);
    void startDHCPPollingWithRetryCount(std::int32_t count);
    void notifyConnection(std::int32_t event);
    const StoredPassphrase* storedPassphrase(const std::uint8_t bssid[6]) const;
    void connectVisible(std::uint32_t handle, const std::uint8_t bssid[6]);
    using LaterTask = void (*)(ConnectionModule_Wifi*, std::int32_t);
    // Runs task(argument) on the main task queue once delayMs have passed.
    void postLater(LaterTask task, std::int32_t argument, std::uint32_t delayMs);
    static void onAppState(sys::AppState*, void* self, void* argument);
    static void onTimedDue(void* context, void* payload, std::uint64_t size);
    static void onMainDue(void* context, void* payload, std::uint64_t size);

    connectivity::WifiContext* wifi_;
    sys::TaskQueueManaged* mainQueue_;
    sys::TaskQueueTimed* timedQueue_;
    sys::AppState* appState_;
    WifiConnectionInfo connection_;
    std::uint8_t pendingBssid_[6] = {};
    std::vector<WifiCameraDiscovery> discoveries_;
    std::vector<StoredPassphrase> passphrases_;
    std::vector<IWifiConsumer*> consumers_;
    std::vector<WifiNetworkOfInterest> followed_;
    std::function<void(const std::u16string&)> noticeHandler_;
    utils::CallbackList<ConnectionListener, 4> connectionListeners_;
    utils::CallbackList<DiscoveryListener, 4> discoveryListeners_;
    std::uint32_t pendingState_ = 0; // the last connection state acted on (4 while a disconnect waits)
    std::function<void()> disconnectFailureHandler_;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};

} // namespace devicemanagement
