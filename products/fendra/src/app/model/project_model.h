#pragma once
// The in-memory model of the open project: the project record, one device record per camera in two lists
// (active and completed, plus one standalone slot), the connection manager and the defaults manager. It is
// the delegate of every device record, turns their changes into checks, workflows, status updates, saves
// and screen notifications, carries out the user's device actions and answers the cloud store's remote
// changes of device files.
//
// Thread: main thread only. Updates are coalesced per device and kind into at most one queued task each;
// a queued task carries the device's id, never its address, and does nothing when the device has left the
// project. Removing a device stops its workflows before the record goes. Destroying the model withdraws
// every queued task of the model.

#include "common/app_services.h"
#include "model/connection_module_wifi.h"
#include "model/device_connection_manager.h"
#include "model/device_data.h"
#include "model/device_defaults_manager.h"
#include "model/device_status_evaluator.h"
#include "model/project_model_host.h"
#include "projects/project.h"
#include "projects/snapshot_image.h"
#include "sys/thread_checker.h"
#include "utils/alive_flag.h"
#include "video/video_fwd.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace model {

// One camera of the network-scan list, as the adding screens hand it over.
struct NetworkScanItem {
    uint8_t mac[6] = {};
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    bool dhcp = false;
    bool waitsForInitialPassword = false;
};

// What a merge of another project's cameras did: ids added, ids whose saved entries differ from ours (ours
// kept), ids that share a MAC with another camera (added and reported), ids not added for lack of room.
struct MergeReport {
    std::vector<sys::uuid_t> added;
    std::vector<sys::uuid_t> conflicts;
    std::vector<sys::uuid_t> duplicateMacs;
    std::vector<sys::uuid_t> notAdded;
    bool clean() const { return conflicts.empty() && duplicateMacs.empty() && notAdded.empty(); }
};

class ProjectModel : public IDeviceDataDelegate, public IDeviceConnectionHost, public IDeviceDefaultsHost {
public:
    static constexpr size_t kMaxDevices = 500;
    static constexpr int32_t kSectionActive = 1;
    static constexpr int32_t kSectionCompleted = 2;
    enum ListKind : uint32_t { LK_Active = 0, LK_Completed = 1, LK_Standalone = 2 };
    enum DeviceKind : uint32_t { DK_Active = 1, DK_Completed = 2, DK_Standalone = 3 };
    enum ListenerEvent : int32_t { LE_DeviceWillBeRemoved = 2 };
    using Listener = void (*)(void* context, int32_t event, DeviceData* device);

    // Takes the project record (the caller's pointer is emptied).
    ProjectModel(std::unique_ptr<project::Project>& project, const AppServices& services,
                 IConfigurationHost* host, ConnectionModule_Wifi* wifi,
                 const ProjectModelEnvironment& environment = {});
    ~ProjectModel() override;
    ProjectModel(const ProjectModel&) = delete;
    ProjectModel& operator=(const ProjectModel&) = delete;

    // ---- Queries.
    project::Project& getProject() { return *project_; }
    bool isRegularProject() override { return project_->type == project::Project::kOrdinary; }
    bool isSingleCameraProject() override { return project_->type == project::Project::kAuxiliary; }
    DeviceData* getSelectedDevice() const { return selected_; }
    bool isEmpty() const { return active_.empty() && completed_.empty(); }
    const std::vector<std::unique_ptr<DeviceData>>& activeDevices() const { return active_; }
    const std::vector<std::unique_ptr<DeviceData>>& completedDevices() const { return completed_; }
    DeviceData* standaloneDevice() const { return standalone_.get(); }
    DeviceData* findDeviceById(const sys::uuid_t& id) const;
    DeviceData* findDeviceByMac(const uint8_t* mac, uint32_t layer) const;
    DeviceData* findDeviceByIp(uint32_t address) override;
    bool hasDeviceWithMac(const uint8_t* mac) const {
        return findDeviceByMac(mac, DCV_StoredValue) != nullptr;
    }
    IndexPath indexPathOfDevice(const DeviceData* device) const;
    DeviceData* deviceAtIndexPath(IndexPath path) const;
    DeviceData* getWifiConnectedDevice() const { return connections_->getWifiConnectedDevice(); }
    bool isCameraTimeSyncRequested() const;
    DeviceConnectionManager& connectionManager() { return *connections_; }
    DeviceDefaultsManager& defaultsManager() { return *defaults_; }
    const DeviceStatusEvaluator& evaluator() const { return evaluator_; }

    // ---- Screens and selection.
    void setDevicesDelegate(IProjectModelDevicesDelegate* delegate);
    void setSelectionListener(IProjectConfigDelegate* listener) { selectionListener_ = listener; }
    void selectDevice(DeviceData* device);
    void selectDeviceAt(IndexPath path);
    void deselectDeviceAt(IndexPath path);
    void closeDevice(DeviceData* device);
    void closeSelectedDevice(bool resetSingleCameraDevice);
    void prepareToClose();
    void notifySelectedDeviceUpdated();

    // ---- Sorting: 0 name A-Z, 1 name Z-A, 2 IPv4 address, 3 MAC address.
    bool setSortOrder(uint32_t order);
    uint32_t sortOrder() const { return sortOrder_; }
    bool sortsBefore(uint32_t order, const DeviceData& a, const DeviceData& b) const;
    // Null for an unknown order.
    static const char16_t* sortOrderName(uint32_t order, bool shortForm);
    // The status of every device derived again and both lists sorted in the order (kept when it is not 0 to
    // 3); what a device list does per frame. The delegate is not told: the caller redraws.
    void refreshStatusesAndSort(uint32_t order);

    // ---- Listeners (at most 4).
    bool addListener(Listener function, void* context);
    void removeListener(Listener function, void* context);

    // ---- Connection manager and defaults.
    void setConnectionManagerActive(bool on);
    void setPeriodicChecks(uint32_t bits, bool on) { connections_->setPeriodicChecks(bits, on); }
    // The periodic work of the connection manager (bit 1 the reachability checks); the workspace pauses
    // the checks while a network scan is open.
    void setConnectionManagerFlags(uint32_t bits, bool on) { setPeriodicChecks(bits, on); }
    // The Wi-Fi connection module the model was given; may be null.
    ConnectionModule_Wifi* wifiModule() const { return wifi_; }
    void readConfiguration(DeviceData* device) { connections_->readConfiguration(device); }
    AppServices* getServicesCell() { return connections_->getServicesCell(); }
    void waitForRebootingDevice(DeviceData* device, int32_t seconds);
    void updateDefaults(uint32_t changedBits) { defaults_->update(changedBits); }

    // ---- Posted updates.
    void scheduleDelegateUpdateForDevice(DeviceData* device);
    void setAvailableActionsForDeviceNeedUpdate(DeviceData* device);
    // Gives the device another id; the updates posted under the old one are posted again under the new.
    void changeDeviceId(DeviceData* device, const sys::uuid_t& id);
    void scheduleSaveDeviceIfSupported(DeviceData* device, bool allowAdd);
    // Saves the device's entry now; false when nothing was saved (no entry and no allowAdd, a pending remote
    // deletion, or a failed write, which the host is told of).
    bool saveDevice(DeviceData* device, bool allowAdd);
    // Every camera of both lists written into its saved entry (added when missing) and saved in one batch;
    // false when any file was not written (those keep their previous file and stay unsaved).
    bool saveAllDevices();

    // ---- Adding, loading and merging.
    size_t remainingCapacity() const;
    void beginAddingCameras();
    void endAddingCameras();
    bool isAddingCameras() const { return addingCameras_; }
    DeviceData* createDevice(uint32_t kind, bool animated);
    DeviceData* getSingleCameraDevice();
    void connectDevice(DeviceData* device);
    // `selectOnInsert` false inserts the new row without selecting it, for a caller that selects the camera
    // once it is started (its status, and so the page its configuration opens on, is known only then).
    DeviceData* addDeviceWithConfiguration(const DeviceConfiguration& configuration, uint32_t layers,
                                           uint32_t kind, bool withDefaults, bool selectOnInsert = true);
    DeviceData* addScannedDevice(const NetworkScanItem& item, uint32_t layers, bool withDefaults);
    DeviceData* addDeviceWithMac(const uint8_t* mac, uint32_t layers, bool withDefaults);
    void fillProjectDefaults(DeviceConfiguration& configuration);
    DeviceData* addDeviceFromProjectEntry(const project::Device& entry, bool animated, bool connect);
    void applyProjectEntry(DeviceData* device, const project::Device& entry);
    void storeProjectEntry(project::Device& entry, DeviceData* device);
    void markPasswordsForCheck(DeviceData* device);
    void reportDuplicateDevice(DeviceData* device, int32_t code);
    void clearDuplicateReports(DeviceData* device, int32_t code);
    bool isIpAddressAvailable(uint32_t address, const uint8_t* mac) const;
    // Brings the cameras of another project's saved entries into this one: new ones are added and saved,
    // entries that differ from ours are reported as conflicts and leave ours as they are.
    MergeReport mergeProjectEntries(const std::vector<project::Device>& entries);

    // ---- Device actions.
    void handleAction(DeviceData* device, uint32_t action, const int32_t* parameter = nullptr);
    DeviceData* moveDevice(DeviceData* device, uint32_t target, bool save, bool animated);
    void removeDevice(DeviceData* device);
    void connectToCameraAccessPoint(DeviceData* device);
    void askTurnOffWlan(DeviceData* device);
    bool saveSnapshot(DeviceData* device, uint32_t line, uint64_t time, const project::SnapshotImage& image);
    void deleteSnapshots(DeviceData* device);
    std::vector<CloudFileName> listSnapshots(DeviceData* device);
    uint64_t getLatestSnapshotTime(DeviceData* device, uint32_t line) const;
    // The device's stored snapshots, one per video line, in no particular order; none when the project
    // cannot read them.
    std::vector<project::SnapshotEntry> getDeviceSnapshots(DeviceData* device);

    // ---- Remote file actions and cloud sync.
    void handleRemoteFileAction(const project::RemoteFileActionDesc& desc);
    // False also when there is no local entry to compare with.
    bool remoteDiffersFromLocal(const project::Device& remote);
    void showFileConflict(const project::Device& local, const project::Device& remote);
    bool askAboutRemoteDeletion(DeviceData* device);
    void carryOutRemoteDeletion(DeviceData* device);
    void onCloudIndicator(IndexPath path);
    bool hasPendingRemoteDeletion(const DeviceData* device) const;
    void onItemSyncState(const sys::uuid_t& id, project::ECloudSyncState state);
    void onDeviceFileUpdated(const sys::uuid_t& id);
    void onProjectRemoteAction(project::EProjectRemoteAction action);
    project::Device* findProjectEntry(const sys::uuid_t& id) const;
    int32_t projectRemoteState() const { return projectRemoteState_; }

    // ---- IDeviceDataDelegate.
    void paramsDidUpdate(DeviceData* device) override;
    void connectionStateDidChange(DeviceData* device, EDeviceConnectionState now,
                                  EDeviceConnectionState old) override;
    void configurationStateDidChange(DeviceData* device, EDeviceConfigurationState now,
                                     EDeviceConfigurationState old) override;
    void stateFlagsDidChange(DeviceData* device, uint32_t now, uint32_t old) override;
    void reachabilityDidChange(DeviceData* device, uint32_t bits, uint32_t now, uint32_t old) override;
    void statusDidChange(DeviceData* device, uint32_t code, uint32_t action) override;
    void loginPasswordDidChange(DeviceData* device, bool persist, const char* password) override;
    void sealStateDidChange(DeviceData* device, bool notify, const SealState& record) override;
    void acceptCertificate(DeviceData* device) override;
    bool isStatusOverridden(DeviceData* device) override { return device != nullptr && device == selected_; }
    void overrideStatus(DeviceData* device, uint32_t& code, uint32_t& action) override;
    void informationDidChange(DeviceData* device) override;

    // ---- IDeviceConnectionHost: the active devices, then the completed ones.
    size_t deviceCount() override { return active_.size() + completed_.size(); }
    DeviceData* deviceAt(size_t index) override;
    DeviceData* provisionalDevice() override { return standalone_.get(); }
    DeviceData* selectedDevice() override { return selected_; }
    bool syncTimeWithConfiguration() override { return isCameraTimeSyncRequested(); }
    void leaveSingleCameraDevice(DeviceData* device) override;
    void wlanDeviceDidChange(DeviceData* device) override;
    void postDeviceNotification(int32_t id, DeviceData* device) override;
    void showNotification(const char16_t* text, float seconds, int32_t kind) override;
    // The camera added by its address leaves the project on the next turn of the main queue (its
    // workflow is still reporting now); the camera that was there already takes its place in the
    // selection.
    void sameCameraFound(DeviceData* added, DeviceData* existing) override;

    // ---- IDeviceDefaultsHost.
    ProjectDefaults projectDefaults() override;
    size_t activeDeviceCount() override { return active_.size(); }
    DeviceData* activeDeviceAt(size_t index) override { return active_[index].get(); }
    void askToApplyDefaults(std::function<void()> onOk) override;

private:
    enum CompletionSlot : uint32_t {
        CS_LoginPassword = 0,
        CS_Wlan = 1,
        CS_CloudMessage = 2,
        CS_Conflict = 3
    };
    struct CompletionSlots {
        std::array<uint32_t, 4> generation{};
        std::array<std::function<void(int32_t)>, 4> bodies;
    };
    struct ListenerEntry {
        Listener function;
        void* context;
        bool removed;
    };
    struct SaveTaskPayload {
        sys::uuid_t device;
        uint32_t allowAdd;
    };
    struct SameCameraPayload {
        sys::uuid_t added;
        sys::uuid_t existing;
    };

    // The completion handed out for a slot: calls the body at most once, and only while it is the slot's
    // latest request and the model exists.
    AnswerCompletion bindCompletion(CompletionSlot slot, std::function<void(int32_t)> body);
    void deriveAndStoreStatus(DeviceData* device);
    void loadDevices();
    void reportDuplicatesAtLoad(std::vector<std::unique_ptr<DeviceData>>& list);
    void sortList(std::vector<std::unique_ptr<DeviceData>>& list, uint32_t order);
    size_t sortedInsertPosition(const std::vector<std::unique_ptr<DeviceData>>& list,
                                const DeviceData& device) const;
    std::vector<std::unique_ptr<DeviceData>>* listOf(const DeviceData* device);
    DeviceData* findAnyDeviceById(const sys::uuid_t& id) const;
    std::unique_ptr<DeviceData> takeOutOfList(std::vector<std::unique_ptr<DeviceData>>& list,
                                              DeviceData* device, size_t& row);
    void stopDeviceWork(DeviceData* device);
    void notifyListeners(int32_t event, DeviceData* device);
    void finishDevice(DeviceData* device);
    void showHintThen(HintKind kind, const sys::uuid_t& key, std::function<void(ProjectModel&)> then);
    void onWlanAnswer(const sys::uuid_t& id, int32_t answer);
    void removeRemoteFileAction(const sys::uuid_t& id, project::EFileRemoteAction action);
    void removeAllRemoteFileActions(const sys::uuid_t& id);
    void reply(const project::RemoteFileActionDesc& desc, uint8_t answer);
    void applyRemoteEntry(const project::Device& remote);
    void onConflictChoice(const sys::uuid_t& id, int32_t choice);
    void onLocalJob(int32_t state);
    void setSelectionNone();

    static void runRowUpdate(void* context, void* payload, uint64_t size);
    static void runStatusUpdate(void* context, void* payload, uint64_t size);
    static void runSave(void* context, void* payload, uint64_t size);
    static void runSameCamera(void* context, void* payload, uint64_t size);
    static void onLocalJobEvent(void* context, int32_t state, int32_t result, const sys::uuid_t& project);

    std::unique_ptr<project::Project> project_;
    AppServices services_;
    std::unique_ptr<DeviceConnectionManager> connections_;
    std::unique_ptr<DeviceDefaultsManager> defaults_;
    ProjectModelEnvironment environment_;
    DeviceStatusEvaluator evaluator_;
    std::vector<std::unique_ptr<DeviceData>> active_;
    std::vector<std::unique_ptr<DeviceData>> completed_;
    std::unique_ptr<DeviceData> standalone_;
    DeviceData* selected_ = nullptr;
    IProjectModelDevicesDelegate* devicesDelegate_ = nullptr;
    IProjectConfigDelegate* selectionListener_ = nullptr;
    IConfigurationHost* host_ = nullptr;
    ConnectionModule_Wifi* wifi_ = nullptr;
    std::shared_ptr<CompletionSlots> completions_;
    utils::AliveFlag alive_; // for the callbacks handed to the host
    std::shared_ptr<project::Project::RemoteFileActionListener> remoteFileCallback_;
    std::shared_ptr<project::Project::ItemSyncStateListener> syncStateCallback_;
    std::shared_ptr<project::Project::ProjectRemoteActionListener> projectActionCallback_;
    uint32_t sortOrder_ = 0;
    bool addingCameras_ = false;
    bool closing_ = false;
    int32_t projectRemoteState_ = 0;
    std::vector<ListenerEntry> listeners_;
    int32_t notifyingListeners_ = 0;
    sys::ThreadChecker thread_;
};

} // namespace model
