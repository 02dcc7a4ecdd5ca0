#pragma once
// The per-project manager of all VOQ+ work with the project's cameras: it starts the named camera workflows
// into the devices' workflow slots, applies their events to the device records, keeps the network-scan
// records of the project's devices, runs the periodic checks (network scan every 15 s, VOQ+ every 10 s,
// camera WLAN every 5 s) and the reboot countdowns from its run-loop update, and keeps certificates of
// camera connections pending until the user accepts them.
//
// Thread: main thread, except the certificate callback (library thread), which only queues records under a
// lock and posts one processing task. Timers follow the elapsed time given to onRunLoopUpdate, so a test
// drives them with its own clock. Delayed work (the reboot wait) travels as the device's id, never as a
// pointer: a device removed meanwhile is simply not found.

#include "cfg/voq_workflow.h"
#include "common/app_services.h"
#include "model/connection_module_wifi.h"
#include "model/device_data.h"
#include "model/scan_address_proofs.h"
#include "model/voq_check_queue.h"
#include "model/write_failures.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"
#include "ui/run_loop_item.h"
#include "utils/utils_fwd.h"

#include <voqplus/client.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace cfg {
enum class WorkflowStepKind;
}

namespace model {

// What the manager needs of the project model.
class IDeviceConnectionHost {
public:
    virtual ~IDeviceConnectionHost() = default;
    virtual size_t deviceCount() = 0;
    virtual DeviceData* deviceAt(size_t index) = 0;
    // The camera being looked for outside the project's lists (known only by its address), if any.
    virtual DeviceData* provisionalDevice() { return nullptr; }
    virtual DeviceData* selectedDevice() = 0;
    virtual bool isSingleCameraProject() = 0;
    // The user setting to synchronise the time with the configuration in single-camera projects.
    virtual bool syncTimeWithConfiguration() = 0;
    virtual void wlanDeviceDidChange(DeviceData*) {}
    virtual void leaveSingleCameraDevice(DeviceData*) {}
    virtual void reselectDevice() {}
    // Notification 8 of the notifications manager (no service access).
    virtual void postDeviceNotification(int32_t, DeviceData*) {}
    // A transient notification: kind 1 success, 4 failure.
    virtual void showNotification(const char16_t*, float, int32_t) {}
    // A camera added by its address turned out to be `existing`, which the project already holds.
    virtual void sameCameraFound(DeviceData* /*added*/, DeviceData* /*existing*/) {}
};

// A certificate of a camera connection waiting for the user's acceptance.
struct PendingCertificate {
    uint32_t kind = 0; // 0 encoded, 1 text
    char url[512] = {};
    char host[128] = {};
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
};

struct ScanCacheEntry {
    DeviceData* device = nullptr;
    cfg::DiscoveredDevice record{};
    int32_t missCount = 2;
    bool stale = false;
};

class DeviceConnectionManager : public ui::IUIRunLoopItem {
public:
    enum CheckSwitch : uint32_t { CheckScan = 1, CheckVoq = 2, CheckWlan = 4 };
    enum Channel : uint32_t { ChannelScan = 1, ChannelVoq = 2, ChannelWlan = 4 };

    DeviceConnectionManager(IDeviceConnectionHost* host, const AppServices& services,
                            ConnectionModule_Wifi* wifi);
    ~DeviceConnectionManager() override;
    DeviceConnectionManager(const DeviceConnectionManager&) = delete;
    DeviceConnectionManager& operator=(const DeviceConnectionManager&) = delete;

    int32_t onRunLoopUpdate(uint32_t elapsedMilliseconds, uint64_t msSinceStart) override;

    // ---- Workflows.
    void checkReachability(DeviceData* device, uint32_t channels, uint32_t options);
    void readConfiguration(DeviceData* device);
    void readConfigurationIfSelected(DeviceData* device);
    void writeConfiguration(DeviceData* device, int32_t stage);
    void changeIpAddress(DeviceData* device);
    void applyNetworkSettings(DeviceData* device);
    void rebootDevice(DeviceData* device, bool wait);
    void waitForRebootingDevice(DeviceData* device, int32_t seconds, uint32_t mode);
    void setAddressThroughScanner(DeviceData* device, uint32_t mode);
    void syncClientTime(DeviceData* device);
    void sealDevice(DeviceData* device);
    void setWlanMode(DeviceData* device, uint32_t mode, bool seal);
    bool tryAuthentication(DeviceData* device, int32_t account, bool mark);
    void checkReachabilityUnlessWriting(DeviceData* device);
    // While on, VOQ+ reachability checks are queued rather than started; from the end on, the run-loop update
    // starts the queued ones a few at a time (all at once when the manager is on no run loop). Nests.
    void deferVoqChecks(bool on);
    // With the services cell as user data of the Relvane workflows.
    static void requestRelvaneStatus(AppServices* cell, DeviceData* device);
    static void commissionKld(AppServices* cell, DeviceData* device, const char* first, const char* second);
    static void setSocketKnockerMode(AppServices* cell, DeviceData* device, uint32_t mode);
    AppServices* getServicesCell() { return &servicesCell_; }

    // ---- Certificates, WLAN, selection, checks.
    void acceptPendingCertificate(DeviceData* device);
    // The certificate waiting on `from` (a provisional camera) now waits on `to`, which the user sees.
    void handOverPendingCertificate(DeviceData* from, DeviceData* to);
    void setSelectedDeviceClient(DeviceData* device);
    void setPeriodicChecks(uint32_t bits, bool on);
    // Adds (on) or removes the item on the view manager's run loop; the project model does so for this
    // manager after creating it and before destroying it.
    void setRunLoopItemRegistered(ui::IUIRunLoopItem* item, bool on);
    uint32_t periodicChecks() const { return checks_; }
    void onWifiConnectionChanged(int32_t event);
    DeviceData* getWifiConnectedDevice() const { return wlanDevice_; }
    // Makes the device the WLAN device when the module's connection is the camera's. Slot 0 (while cameras
    // are being added and the module is busy) takes the module's last record instead of asking it again.
    void updateWifiConnectedDevice(DeviceData* device, int32_t moduleSlot);
    // Finds the WLAN device again from the module's connection and checks it over VOQ+ when its address
    // is known.
    void refreshWifiConnectedDevice();
    void deviceWillBeRemoved(DeviceData* device);
    // A camera added by its address takes the MAC address its check read as its identity; false when
    // another camera of the project already has it (the host is told that both are the same camera).
    bool takeIdentityFromCamera(DeviceData* device, const uint8_t* mac);
    bool hasRebootCountdown(const DeviceData* device) const;

    // ---- Scan cache.
    // The device's scan record when the scan saw its MAC in one of the last two scans.
    bool getScanRecord(DeviceData* device, cfg::DiscoveredDevice& out);
    bool forgetScanRecord(DeviceData* device);
    // Whether an address that a scan reply suggested for the device is being proved (the peer there has yet
    // to show the device's MAC).
    bool isProvingAddress(const DeviceData* device) const { return addressProofs_.isProving(device); }

    // Seconds of the reboot waits (30 normally, 40 through the camera's own WLAN); a setting for tests and
    // slow networks.
    void setRebootWaitSeconds(int32_t normal, int32_t overWlan) {
        rebootWait_ = normal;
        rebootWaitWlan_ = overWlan;
    }

    // Called by the certificate hook on a library thread.
    void notifyPendingCertificate(const char* url, const uint8_t* bytes, uint32_t length, uint32_t kind);

private:
    friend struct DeviceWorkflowEvents;

    struct Countdown {
        DeviceData* device;
        int32_t remaining;
    };

    static void onScanEnded(void* context, const cfg::DiscoveredDevice* first, int32_t count,
                            int32_t previous);
    static void onWifiEvent(void* context, int32_t event);
    static void eventCallback(void* manager, cfg::VoqWorkflow* workflow, const cfg::VoqWorkflowEvent& event);
    static void relvaneEventCallback(void* cell, cfg::VoqWorkflow* workflow,
                                     const cfg::VoqWorkflowEvent& event);
    static void processCertificates(void* context, void* payload, uint64_t size);
    static void approveVerified(void* context, void* payload, uint64_t size);
    static void rebootWaitDue(void* context, void* payload, uint64_t size);
    static void rebootWaitPosted(void* context, void* payload, uint64_t size);

    cfg::VoqWorkflow* buildWorkflow(DeviceData* device, const char* name, cfg::VoqWorkflowItem** first);
    static cfg::VoqWorkflow* buildWorkflowWith(AppServices* services, DeviceData* device, const char* name,
                                               cfg::VoqWorkflowEventCallback callback, void* userData,
                                               cfg::VoqWorkflowItem** first);
    // A workflow that writes: its step `kind` (returned in `step`) comes after ConfirmIdentity, so that
    // nothing is written to another camera at the device's address.
    cfg::VoqWorkflow* buildWriteWorkflow(DeviceData* device, const char* name, cfg::WorkflowStepKind kind,
                                         cfg::VoqWorkflowItem** step);
    // Gives a ConfirmIdentity step of the workflow the device's MAC address; false when it is not known.
    static bool expectIdentity(DeviceData* device, cfg::VoqWorkflow* workflow);
    // Another camera answers at the device's address: the write ends without writing to it, and is told.
    void refuseWriteToAnotherCamera(DeviceData* device);
    void startInto(DeviceData* device, uint32_t slot, cfg::VoqWorkflow* workflow);
    // The VOQ+ half of checkReachability: starts the check unless one runs (`options` bit 4 starts another).
    void startVoqCheck(DeviceData* device, uint32_t options);
    void startQueuedVoqChecks(size_t count);
    static bool isWifiConnectionOf(const WifiConnectionInfo& info, const DeviceData* device);
    // The device (or none) becomes the WLAN device; a previous one loses its WLAN data.
    void takeWifiConnection(DeviceData* device, const WifiConnectionInfo& info);
    bool refreshScanEntry(DeviceData* device);
    ScanCacheEntry* findEntry(const DeviceData* device);
    void applyScanResults();
    void applyScanRecordQuietly(DeviceData* device, const cfg::DiscoveredDevice& record);
    // Logs in with the stored service password to learn whether an unanswered initial-password write took.
    void confirmInitialPassword(DeviceData* device);
    bool startAuthentication(DeviceData* device, int32_t account, bool mark, bool confirmsInitialPassword);
    // Adds `settings` to the device's failed writes and tells them all, once.
    void tellFailedWrites(DeviceData* device, uint32_t settings);
    // True when the record names the address the device is known at; otherwise that address is only a
    // suggestion, whose proof starts here, and false.
    bool takesScanAddress(DeviceData* device, const cfg::DiscoveredDevice& record);
    void applyScanRecord(DeviceData* device, const cfg::DiscoveredDevice& record);
    static void onAddressProved(void* context, DeviceData* device, const cfg::DiscoveredDevice& record);
    void startRebootCountdown(DeviceData* device, int32_t milliseconds);
    void updateCountdowns(uint32_t elapsed);
    void updateRelvanePolling(uint32_t elapsed);
    DeviceData* findDeviceById(const sys::uuid_t& id);
    DeviceData* findDeviceByHost(const char* host);
    bool wasAccepted(const char* host, uint16_t port, const uint8_t* bytes, uint32_t length,
                     uint32_t kind) const;
    enum class CertificateHeld { None, Same, Other };
    // Whether a certificate was accepted for the endpoint of `url` (here or pinned in the device manager)
    // and whether it is this one.
    CertificateHeld heldCertificate(const char* url, const net::IPAddress& address, const uint8_t* bytes,
                                    uint32_t length, uint32_t kind);
    // Whether the installer accepted this certificate for good, in this run or an earlier one.
    bool acceptedForGood(const uint8_t* bytes, uint32_t length, uint32_t kind) const;
    bool writePart1(DeviceData* device, uint32_t d);
    void writePart2(DeviceData* device, uint32_t d);
    bool writeStage3(DeviceData* device, int32_t stage, uint32_t d);

    IDeviceConnectionHost* host_;
    AppServices services_;
    AppServices servicesCell_;
    ConnectionModule_Wifi* wifi_;
    DeviceData* wlanDevice_ = nullptr;
    std::vector<ScanCacheEntry> scanCache_;
    uint32_t checks_ = 7;
    std::vector<Countdown> countdowns_;
    uint64_t scanTimer_ = 0;
    uint64_t voqTimer_ = 0;
    VoqCheckQueue voqChecks_;
    bool onRunLoop_ = false;
    uint64_t wlanTimer_ = 0;
    int32_t rebootWait_ = 30;
    int32_t rebootWaitWlan_ = 40;
    sys::Mutex certsLock_{"DeviceConnectionManager: reported certs"};
    std::vector<PendingCertificate*> reportedCerts_;
    std::atomic<uint8_t> processingPosted_{0};
    std::vector<PendingCertificate*> heldCerts_;
    // Certificates the user accepted (under certsLock_): the same certificate shown again at the same host
    // and port is approved without asking, also when the connection that first showed it is gone.
    std::vector<PendingCertificate> acceptedCerts_;
    voqplus::CertificateCheckingSetting previousCheck_{};
    DeviceData* selectedDevice_ = nullptr;
    voqplus::VoqClient* selectedClient_ = nullptr;
    ScanAddressProofs addressProofs_;
    WriteFailures writeFailures_;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};

} // namespace model
