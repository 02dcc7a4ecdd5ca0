#pragma once

// The Wi-Fi context on NetworkManager. Two bus connections: one whose signals (scan results, access points
// appearing and going, device states, device removal) are handled on the thread "wifi: notifications",
// which also watches the kernel's IPv4 changes; and one for the method calls of every thread.
//
// Lock order: networks, then events (a refresh queues events while it holds the networks).

#include "connectivity/nm_wifi_client.h"
#include "connectivity/wifi_context.h"
#include "connectivity/wifi_mapping.h"
#include "connectivity/wifi_network_list.h"
#include "sys/dbus_connection.h"
#include "sys/mutex.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "utils/array.h"
#include "utils/callback_list.h"

#include <atomic>
#include <cstdint>

namespace connectivity {

class WifiContextLinux final : public WifiContext {
public:
    static constexpr uint32_t kMaxListeners = 64;
    static constexpr uint32_t kInlineEvents = 1024;

    struct Options {
        const char* busAddress = nullptr; // null: the system bus
        // A scan whose results do not arrive within this time counts as failed.
        uint32_t scanTimeoutMs = 30000;
    };

    WifiContextLinux(utils::IHeap* heap, sys::TaskQueueManaged* queue, const Options& options);
    ~WifiContextLinux() override;
    WifiContextLinux(const WifiContextLinux&) = delete;
    WifiContextLinux& operator=(const WifiContextLinux&) = delete;

    utils::IHeap* heap() const { return heap_; }
    bool hasInterface() const { return hasInterface_.load(); }

    WifiRadioState getRadioState() override;
    int32_t scanNetworks() override;
    bool getNetworkInfo(uint32_t handle, WifiNetworkInfo* info) override;
    uint32_t getNetworkHandles(uint32_t* handles, uint32_t capacity, uint32_t* total) override;
    void findNetworkByBSSID(uint32_t* handle, const uint8_t bssid[6]) override;
    int32_t connect(uint32_t handle, const char* passphrase) override;
    int32_t disconnect() override;
    WifiConnectionState getInterfaceState() override;
    int32_t getConnectionInfo(WifiConnectionInfo* info) override;
    bool addListener(WifiListener callback, void* context) override;
    void removeListener(WifiListener callback, void* context) override;

    // Queues one event for the listeners.
    void notifyEvent(const WifiEvent& event);

private:
    using EventBuffer = utils::InlineArray<WifiEvent, kInlineEvents * sizeof(WifiEvent)>;

    bool subscribe();
    void refreshNetworks();
    void removeAdapter();
    uint32_t lookupConnectedHandle();
    void onDeviceStateChanged(uint32_t newState, uint32_t oldState);
    void onAddressChange();
    int64_t onIdle();
    void deliver();

    static int handleWirelessProperties(sd_bus_message* message, void* self, sd_bus_error* error);
    static int handleAccessPointsChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    static int handleDeviceState(sd_bus_message* message, void* self, sd_bus_error* error);
    static int handleDeviceRemoved(sd_bus_message* message, void* self, sd_bus_error* error);
    static int64_t idleHook(void* self);
    static void addressHook(void* self);
    static void deliverTask(void* context, void* payload, uint64_t size);
    static void queueFromRefresh(void* self, const WifiEvent& event);

    utils::IHeap* heap_;
    sys::TaskQueueManaged* queue_;
    NmWifiClient client_;
    DBusSignalLoop signals_;
    int addressSocket_ = -1;
    const uint32_t scanTimeoutMs_;

    char devicePath_[kMaxObjectPath] = {};
    char interfaceName_[16] = {};
    std::atomic<bool> hasInterface_{false};
    std::atomic<uint8_t> scanning_{0};
    std::atomic<uint64_t> scanDeadlineTicks_{0};
    std::atomic<uint32_t> connectedHandle_{0};

    sys::Mutex networksMutex_{"wifi: networks data"};
    WifiNetworkList networks_;

    sys::Mutex eventsMutex_{"wifi: queued events"};
    EventBuffer eventsA_;
    EventBuffer eventsB_;
    EventBuffer* writeEvents_ = &eventsA_;
    EventBuffer* readEvents_ = &eventsB_;

    utils::CallbackList<WifiListener, kMaxListeners> listeners_;

    // Used on the notification thread only.
    bool refreshPending_ = false;
    uint8_t lastGateway_[4] = {};
    sys::ThreadChecker thread_; // the thread of its task queue (the main thread), where events are delivered
};

} // namespace connectivity
