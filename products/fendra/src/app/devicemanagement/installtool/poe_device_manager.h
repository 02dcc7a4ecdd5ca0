#pragma once
// The portable installation tools the program knows: the tools the user saved (one small file each in the
// saved-tools folder, their credentials in the keychain) and the tools seen in the WLAN scan. The manager
// follows their WLANs through the Wi-Fi link, joins a tool's WLAN on request, signs in to its web interface
// one second after the join, reads the tool's LAN settings after the sign-in, counts down while a tool
// restarts with new settings and tells its listeners about every change.
//
// Saved credentials are bound to the access point they were first sent to: joining a tool whose access
// point is another one than that asks the user first (connectDevice answers kConnectNeedsConfirmation).
// Folder, file and keychain failures are reported through the tool's message and the manager's
// lastError, never fatal.
//
// Thread: main thread. The timed tasks only post back to the main task queue.

#include "devicemanagement/installtool/poe_data_source.h"
#include "devicemanagement/installtool/poe_device.h"
#include "devicemanagement/installtool/poe_types.h"
#include "io/io_fwd.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"
#include "ui/run_loop_item.h"
#include "ui/ui_fwd.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devicemanagement {

// What the manager needs of the Wi-Fi connection module.
class IPoeWifiLink {
public:
    static constexpr int kConnectFailed = 0;
    static constexpr int kConnecting = 1;
    static constexpr int kConnectAlreadyRunning = 3;

    virtual int connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase) = 0;
    virtual bool disconnect() = 0;
    virtual int startScan() = 0;
    // The gateway of the current WLAN connection; false without one.
    virtual bool gatewayAddress(std::uint8_t out[4]) = 0;
    virtual void followNetwork(const WifiNetworkId& network) = 0;
    virtual void unfollowNetwork(const WifiNetworkId& network) = 0;

protected:
    ~IPoeWifiLink() = default;
};

struct PoeServices {
    utils::IHeap* heap = nullptr;
    io::IOManager* io = nullptr;
    sys::Keychain* keychain = nullptr;
    sys::TaskQueueManaged* mainQueue = nullptr;
    sys::TaskQueueTimed* timedQueue = nullptr;
    // The folder the saved tools live in, ending with '/'.
    std::string savedToolsFolder;
    PoeDefaults defaults;
    // The port of the tools' web interface (the tools serve on 80).
    std::uint16_t webInterfacePort = 80;
    // Runs the restart countdowns frame by frame; null: the owner calls onRunLoopUpdate.
    ui::UIRunLoop* runLoop = nullptr;
};

inline constexpr char kPoeSavedToolsFolder[] = "installationtools/TRV-5210-WLX/";
inline constexpr char kPoeSavedToolExtension[] = "trv5210";

class PoeDeviceManager final : public IPoeDataSource, public IPoeDeviceDelegate, public ui::IUIRunLoopItem {
public:
    PoeDeviceManager(IPoeWifiLink* wifi, PoeServices services);
    ~PoeDeviceManager();
    PoeDeviceManager(const PoeDeviceManager&) = delete;
    PoeDeviceManager& operator=(const PoeDeviceManager&) = delete;

    // IPoeDataSource
    std::size_t deviceCount() const override { return devices_.size(); }
    std::size_t availableDeviceCount() const override;
    PoeDevice* deviceAt(std::size_t index) const override;
    std::int32_t indexOfDevice(const PoeDevice* tool) const override;
    int connectDevice(PoeDevice* tool, bool confirmed = false) override;
    void disconnectDevice() override;
    PoeDevice* selectedDevice() const override { return selected_; }
    PoeDevice* connectedDevice() const override { return connected_; }
    void selectDevice(PoeDevice* tool) override;
    void selectOnlyDevice(bool clearSelection) override;
    void showDeviceConfiguration(PoeDevice* tool) override;
    void addSavedDevice(const PoeDeviceSettings& settings) override;
    void updateSavedDevice(const PoeDeviceSettings& settings) override;
    void removeSavedDevice(PoeDevice* tool) override;
    bool addListener(void* context, Listener listener) override;
    void removeListener(void* context) override;

    // The configuration area the tools are shown in (not owned); null while no project is open.
    void setConfigDelegate(IPoeConfigDelegate* delegate);
    IPoeConfigDelegate* configDelegate() const { return configDelegate_; }

    // What the Wi-Fi module reports.
    bool acceptsNetwork(const WifiNetworkId& network, const std::uint8_t bssid[6]);
    void onNetworkLost(const WifiNetworkId& network);
    void onConnectFailed(const WifiNetworkId& network);
    void onConnected(const WifiNetworkId& network);
    void onDisconnected(const WifiNetworkId& network);
    void onAddressChanged();
    void onConnectFailedUnknownNetwork();
    std::vector<WifiNetworkId> getNetworksOfInterest() const;
    // True when the network is a tool's: a known tool's WLAN, or a name that only tools carry.
    bool claimsNetwork(const WifiNetworkId& network, const char16_t* displayName) const;
    // The module's connection events: with a selected tool, a join announced (5) marks it as joining; the
    // system's answer about Wi-Fi access (6 denied by the user, 8 allowed) ends that.
    void onWifiConnectionEvent(std::int32_t event);

    // Signs in to the connected tool after `milliseconds` (0: now).
    void tryConnectedDeviceLoginAfterMsec(std::uint32_t milliseconds);
    bool hasCountdowns() const { return !countdowns_.empty(); }

    // Once per frame while a restart countdown runs (the manager registers itself with the run loop of its
    // services when a countdown starts); unregisters when no countdown is left.
    std::int32_t onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t msSinceStart) override;

    // The last failure to keep the saved tools (a PoeMessage id), 0 when there was none.
    std::int32_t lastError() const override { return lastError_; }
    std::string savedToolPath(const sys::uuid_t& id) const;

    // IPoeDeviceDelegate
    void didUpdateNetworkSettings(PoeDevice* tool) override;
    void didStartConfigurationTimer(PoeDevice* tool, std::int32_t seconds) override;
    void didChangeStatus(PoeDevice* tool, std::uint32_t newFlags, std::uint32_t oldFlags) override;
    void didChangeActivity(PoeDevice* tool, std::uint32_t newFlags, std::uint32_t oldFlags) override;

private:
    struct ListenerEntry {
        void* context;
        Listener listener;
    };
    struct Countdown {
        PoeDevice* tool;
        std::int32_t remainingMs;
    };

    void loadSavedDevices();
    bool loadDevice(const std::string& path, PoeDevice& tool);
    bool saveDevice(PoeDevice& tool);
    void dispatch(PoeDeviceEvent kind, PoeDevice* tool, std::int32_t index);
    PoeDevice* findById(const sys::uuid_t& id) const;
    PoeDevice* findByNetwork(const WifiNetworkId& network) const;
    void applySettings(PoeDevice& tool, const PoeDeviceSettings& settings);
    bool isIdle() const;
    // True when no countdown is left.
    bool advanceCountdowns(std::int32_t elapsedMs);
    void scheduleWifiScan(std::uint32_t seconds);
    using LaterTask = void (*)(PoeDeviceManager*, std::uint64_t);
    // Runs task(argument) on the main task queue once delayMs have passed.
    void postLater(LaterTask task, std::uint64_t argument, std::uint32_t delayMs);
    bool contains(const PoeDevice* tool) const { return indexOfDevice(tool) >= 0; }
    static void onTimedDue(void* context, void* payload, std::uint64_t size);
    static void onMainDue(void* context, void* payload, std::uint64_t size);

    IPoeWifiLink* wifi_;
    PoeServices services_;
    std::vector<std::unique_ptr<PoeDevice>> devices_;
    PoeDevice* selected_ = nullptr;
    PoeDevice* connected_ = nullptr;
    std::vector<ListenerEntry> listeners_;
    std::vector<Countdown> countdowns_;
    std::int32_t lastError_ = PoeMessage::None;
    bool folderReady_ = false;
    IPoeConfigDelegate* configDelegate_ = nullptr;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};

} // namespace devicemanagement
