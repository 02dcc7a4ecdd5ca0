#pragma once
// The in-memory record of one camera of the open project: its three configuration layers (stored, working,
// retrieved), what the camera reported about itself, its runtime state and status, change tracking, and
// the workflows that run against it (one per slot, owned by the record).
//
// Thread: main thread only. Results of library threads reach the record as named tasks of the main task
// queue. Parameter changes are announced to the delegate once per burst: the first change posts
// "model::DeviceData::scheduleParamsDidUpdateNotification" (context: the record) and later ones wait for it;
// destroying the record withdraws the task. Observers are weak references: a screen that dropped its
// callback is skipped.

#include "cfg/voq_workflow.h"
#include "model/device_configuration.h"
#include "model/device_states.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace model {

class DeviceData;
struct PendingCertificate;

enum EDeviceWorkflow : uint32_t {
    WF_CheckReachability = 0,
    WF_AuthenticateService = 1,
    WF_AuthenticateUser = 2,
    WF_AuthenticateLive = 3,
    WF_GetConfiguration = 4,
    WF_GetRelvaneStatus = 5,
    WF_RebootDevice = 6,
    WF_WaitingForDeviceAfterReboot = 7,
    WF_ChangeIP = 8,
    WF_ChangeInitialPassword = 9,
    WF_WriteConfigurationPart1 = 10,
    WF_WriteConfigurationPart2 = 11,
    WF_SyncClientTime = 12,
    WF_SetSocketKnockerMode = 14,
    WF_KLDCommission = 16,
    WF_Seal = 17,
    WF_GetStaticParameters = 18,
    WF_ApplyNetworkSettings = 19,
    WF_SetWLanMode = 20,
    WorkflowCount = 21,
};

// State flags.
enum EDeviceStateFlag : uint32_t {
    SF_CertificatePending = 0x1,
    SF_NoServiceAccess = 0x2,
    SF_InitialPasswordPending = 0x4,
    SF_NoAccessProtection = 0x8,
    SF_Rebooting = 0x10,
    SF_Busy = 0x20,
    SF_Checking = 0x40,
    SF_Recording = 0x80,
    SF_MacMismatch = 0x100,
    SF_ChecksDeferred = 0x200,
    SF_TakeSettingsFromCamera = 0x400,
    SF_FinalReview = 0x800,
    SF_LoginPasswordDiffers = 0x1000,
    SF_FirmwareNotSupported = 0x2000,
    SF_SyncAttention = 0x4000,
    SF_RemotelyDeleted = 0x8000,
    SF_SaveScheduled = 0x10000,
    SF_WriteInProgress = 0x20000,
    SF_ManagedByRecorder = 0x40000,
    // Added by its address alone: the MAC address that its check reads becomes its identity.
    SF_IdentityFromCamera = 0x80000,
};

// The camera does not let this system in yet: a certificate waits, or the 'service' log-in failed.
inline constexpr uint32_t kAccessWithheldFlags = SF_CertificatePending | SF_NoServiceAccess;
// Hold back the offer to write the project's configuration: no access yet, or a recorder manages the camera.
inline constexpr uint32_t kWriteWithheldFlags = kAccessWithheldFlags | SF_ManagedByRecorder;
// Hold back the image settings of a camera whose configuration agrees: no access yet, or old firmware.
inline constexpr uint32_t kImageSettingsWithheldFlags = kAccessWithheldFlags | SF_FirmwareNotSupported;

// Reachability bits.
enum EDeviceReachability : uint32_t {
    RB_NetworkScan = 0x1,
    RB_Voq = 0x2,
    RB_Wlan = 0x4,
};

// Found in the local network: by the network scan or over the control protocol.
inline constexpr uint32_t kReachLocalNetwork = RB_NetworkScan | RB_Voq;
// The channels that talk to the camera itself: the control protocol and the camera's own WLAN.
inline constexpr uint32_t kReachControlOrWlan = RB_Voq | RB_Wlan;

// Running-workflow bits.
enum EComWorkflowFlags : uint32_t {
    None = 0,
    RW_CheckReachability = 0x1,
    RW_AuthService = 0x4,
    RW_AuthUser = 0x8,
    RW_AuthLive = 0x10,
};

// The workflows that keep a camera busy: a log-in of any account. The reachability check does not.
inline constexpr uint32_t kBusyWorkflowFlags = RW_AuthService | RW_AuthUser | RW_AuthLive;

// Search bits: two for each reachability channel, the low one for a check asked for in the foreground (option
// 1 of the connection manager's checkReachability), the high one for a check in the background.
enum EDeviceSearchBits : uint32_t {
    SB_ScanForeground = 0x1,
    SB_ScanBackground = 0x2,
    SB_VoqForeground = 0x4,
    SB_VoqBackground = 0x8,
    SB_WlanForeground = 0x10,
    SB_WlanBackground = 0x20,
};

// A camera shows that it is being checked while a foreground check runs on any channel.
inline constexpr uint32_t kForegroundSearchBits = SB_ScanForeground | SB_VoqForeground | SB_WlanForeground;

inline constexpr uint32_t kFirmwareMinimum = 0x06000000;       // 6.0.0
inline constexpr uint32_t kFirmwareRecent = 0x06280000;        // 6.40.0
inline constexpr uint32_t kFirmwareSealSupported = 0x063C000E; // 6.60.14

struct SealState {
    uint8_t state = 254; // 254 unknown, 255 not supported
    uint32_t values[3] = {};
};
// SealState::state of a camera whose configuration seal was created, or created and broken since.
inline constexpr uint8_t kSealCreated = 1;
inline constexpr uint8_t kSealBroken = 2;

struct RelvaneRegistration {
    uint32_t registrationStatus = 255;
    uint32_t registrationValue = 0;
    uint8_t connectivityState = 255;
    uint32_t connectivityValues[2] = {};
    char16_t texts[2][128] = {};
    uint32_t time = 0; // seconds since 2000-01-01
    int32_t timeZoneOffset = 0;
    uint32_t flags = 0; // bit 0x1: poll the status
    uint64_t elapsed = 0;
    // Counts the registrations handed to the camera; each status read carries the count it was sent at, so
    // that only a read sent after the latest hand-over ends the polling.
    uint32_t pollGeneration = 0;
};

inline constexpr uint32_t kRelvanePollStatus = 0x1;
// RelvaneRegistration::registrationStatus: registered, a registration running, not registered, not read.
inline constexpr uint32_t kRelvaneStatusRegistered = 0;
inline constexpr uint32_t kRelvaneStatusRunning = 1;
inline constexpr uint32_t kRelvaneStatusNotRegistered = 2;
inline constexpr uint32_t kRelvaneStatusUnknown = 255;
// RelvaneRegistration::connectivityValues[0]: the link idles, tries to contact the portal, reaches it.
inline constexpr uint32_t kRelvaneConnectivityIdle = 0;
inline constexpr uint32_t kRelvaneConnectivityTrying = 1;
inline constexpr uint32_t kRelvaneConnectivityAvailable = 2;

struct WlanAccess {
    uint32_t kind = 0; // 0 none, 1 over the camera's own access point, 2 explicit remote address
    uint32_t address = 0;
    uint32_t connection[2] = {};
    char host[128] = {};
    uint16_t port = 0;
    char user[64] = {};
    char password[44] = {};
};

struct CalibrationRecord {
    std::vector<uint8_t> data;
};

class IDeviceDataDelegate {
public:
    virtual ~IDeviceDataDelegate() = default;
    virtual void paramsDidUpdate(DeviceData* device) = 0;
    virtual void connectionStateDidChange(DeviceData* device, EDeviceConnectionState now,
                                          EDeviceConnectionState old) = 0;
    virtual void configurationStateDidChange(DeviceData* device, EDeviceConfigurationState now,
                                             EDeviceConfigurationState old) = 0;
    virtual void stateFlagsDidChange(DeviceData* device, uint32_t now, uint32_t old) = 0;
    virtual void reachabilityDidChange(DeviceData* device, uint32_t bits, uint32_t now, uint32_t old) = 0;
    virtual void statusDidChange(DeviceData* device, uint32_t code, uint32_t action) = 0;
    virtual void loginPasswordDidChange(DeviceData* device, bool persist, const char* password) = 0;
    virtual void sealStateDidChange(DeviceData* device, bool notify, const SealState& record) = 0;
    virtual void acceptCertificate(DeviceData*) {}
    virtual bool isStatusOverridden(DeviceData*) { return false; }
    virtual void overrideStatus(DeviceData*, uint32_t&, uint32_t&) {}
    virtual void informationDidChange(DeviceData* device) = 0;
};

using ConnectionStateObserver =
    std::function<void(DeviceData* device, EDeviceConnectionState now, EDeviceConnectionState old)>;
using ConfigurationStateObserver =
    std::function<void(DeviceData* device, EDeviceConfigurationState now, EDeviceConfigurationState old)>;
// Told the seconds left of a rebooting camera's wait and the seconds left at the call before.
using RebootCountdownObserver =
    std::function<void(DeviceData* device, uint32_t secondsLeft, uint32_t secondsBefore)>;
using DeviceEventObserver = std::function<void(DeviceData* device)>;

// The time of a video line's latest snapshot.
struct SnapshotTimeEntry {
    uint32_t line = 0;
    uint64_t time = 0;
};

// When the device was concluded: seconds since 2000-01-01 00:00 and the local offset from UTC then.
struct ConclusionTime {
    uint32_t seconds = 0;
    int32_t offset = 0;
};

class DeviceData {
public:
    static constexpr uint32_t kKind = 2;

    explicit DeviceData(IDeviceDataDelegate* delegate);
    virtual ~DeviceData();
    DeviceData(const DeviceData&) = delete;
    DeviceData& operator=(const DeviceData&) = delete;

    const sys::uuid_t& id() const { return id_; }
    void setId(const sys::uuid_t& id) { id_ = id; }
    int32_t listPosition() const { return position_; }
    void setListPosition(int32_t position) { position_ = position; }

    // ---- Layers. Reads of a layer other than 2 or 4 read the stored layer.
    const DeviceConfiguration& configuration(uint32_t layer) const;
    const char16_t* getCameraName(uint32_t layer, bool* set = nullptr) const;
    const uint8_t* getMacAddress(uint32_t layer, bool* set = nullptr) const;
    uint32_t getIpAddress(uint32_t layer, bool* set = nullptr) const;
    uint32_t getSubnetMask(uint32_t layer, bool* set = nullptr) const;
    uint32_t getGateway(uint32_t layer, bool* set = nullptr) const;
    bool getDhcpEnabled(uint32_t layer) const;
    uint32_t getDnsServer(uint32_t layer, bool* set = nullptr) const;
    const char16_t* getNtpServer(uint32_t layer, bool* set = nullptr) const;
    uint8_t getNtpMode(uint32_t layer, bool* set = nullptr) const;
    bool hasMacAddress(uint32_t layer) const { return configuration(layer).isSet(ID); }
    bool isSet(uint32_t layer, uint32_t bit) const { return configuration(layer).isSet(bit); }
    // The account's password when set in that layer, else null.
    const char* getPassword(uint32_t layer, int account) const;

    // Setters: (value, target layers, overwrite 1 all / 0 only unset, notify).
    void setCameraName(const char16_t* text, uint32_t layers, int overwrite = 1, bool notify = true);
    void setMacAddress(const uint8_t* mac, uint32_t layers, int overwrite = 1, bool notify = true);
    void setIpAddress(uint32_t address, uint32_t layers, int overwrite = 1, bool notify = true);
    void setSubnetMask(uint32_t mask, uint32_t layers, int overwrite = 1, bool notify = true);
    void setGateway(uint32_t gateway, uint32_t layers, int overwrite = 1, bool notify = true);
    void setDhcpEnabled(bool on, uint32_t layers, int overwrite = 1, bool notify = true);
    void setDnsServer(uint32_t address, uint32_t layers, int overwrite = 1, bool notify = true);
    void setPassword(int account, const char* text, uint32_t layers, int overwrite = 1, bool notify = true);
    void setNtpServer(const char16_t* text, uint32_t layers, int overwrite = 1, bool notify = true);
    void setNtpMode(uint8_t mode, uint32_t layers, int overwrite = 1, bool notify = true);

    void markParametersSet(uint32_t bits, uint32_t layers);
    void clearParametersSet(uint32_t bits, uint32_t layers);
    void clearConfiguration(uint32_t layers);
    void copyConfiguration(uint32_t source, uint32_t targets, int onlySetParameters, int overwrite);
    void applyConfiguration(const DeviceConfiguration& record, uint32_t layers, int overwrite);
    void commitWorkingConfiguration();
    void revertWorkingConfiguration();
    void reset();
    void clearRetrievedData();
    // Takes over the other record's camera state and configuration (single-camera projects); its own id,
    // firmware version, lens flag, snapshot lines, calibration data, Relvane record and workflows stay.
    void copyStateFrom(const DeviceData& other);
    bool isPasswordVerified(int account) const;

    // ---- Login, WLAN, camera information.
    const char* getLoginUserName() const { return loginUser_; }
    const char* getLoginPassword() const { return loginPassword_; }
    void setLoginPassword(const char* text, bool persist);
    const char* getWlanPassphrase() const { return wlanPassphrase_; }
    void setWlanPassphrase(const char* text, bool persist);
    uint32_t getFirmwareVersion() const { return firmwareVersion_; }
    void setFirmwareVersion(uint32_t version);
    bool hasRecentFirmware() const { return firmwareVersion_ >= kFirmwareRecent; }
    const std::u16string& getSerialNumber() const { return serialNumber_; }
    void setSerialNumber(const char16_t* text);
    const std::u16string& getCommercialTypeNumber() const { return typeNumber_; }
    void setCommercialTypeNumber(const char16_t* text);
    const std::u16string& getProductName() const { return productName_; }
    void setProductName(const char16_t* text);
    uint32_t getLineCount() const { return lineCount_; }
    void setLineCount(uint32_t count, bool notify);
    uint32_t getDewarpableLens() const { return dewarpableLens_; }
    void setDewarpableLens(uint32_t flag);
    const std::vector<CalibrationRecord>& calibration() const { return calibration_; }
    void setCalibration(uint32_t line, const void* data, uint32_t size);
    bool findFeature(uint32_t key, uint32_t& value) const;
    bool hasFeature(uint32_t key, uint32_t value) const;
    // Returns whether the table changed.
    bool setFeature(uint32_t key, uint32_t value);
    bool removeFeature(uint32_t key);
    bool isWlanActive() const { return hasFeature(0, 2) && hasFeature(1, 2); }
    const SealState& getSealState() const { return seal_; }
    void setSealState(const SealState& record, bool notify);
    const RelvaneRegistration& getRelvaneRegistration() const { return relvane_; }
    void setRelvaneRegistration(const RelvaneRegistration& record, bool notify);
    const char* getMacText() const { return macText_; }
    WlanAccess& wlanAccess() { return wlan_; }
    const WlanAccess& wlanAccess() const { return wlan_; }
    const std::u16string& getInfoText(int side) const { return side == 2 ? infoWorking_ : infoStored_; }
    void setInfoText(const char16_t* text, int side);

    // The WLAN address, else the retrieved, else the stored IP address (0 when none); cached.
    uint32_t getConnectionAddress();
    static bool isAddressValid(uint32_t address) { return address != 0 && address != 0xFFFFFFFF; }
    // "https://[user[:password]@]host[:port]": the explicit remote address of the WLAN access with its port
    // and login, else the connection address with the camera's login. User and password are
    // percent-encoded. False, with an empty buffer, without an address or when the URL does not fit.
    bool buildDeviceUrl(char* buffer, uint32_t capacity, bool withCredentials);
    void closeConnection();
    void fillWorkflowTarget(cfg::VoqWorkflowTargetDesc& descriptor);

    // ---- State.
    EDeviceConnectionState getConnectionState() const { return connectionState_; }
    void setConnectionState(EDeviceConnectionState state);
    // Without telling the delegate or the observers: for records that are not evaluated (completed ones).
    void setConnectionStateQuietly(EDeviceConnectionState state) { connectionState_ = state; }
    EDeviceConfigurationState getConfigurationState() const { return configurationState_; }
    void setConfigurationState(EDeviceConfigurationState state, bool force);
    void markRebooting();
    void setStatus(uint32_t code, uint32_t action, bool force);
    // Tells the status observer to look again (a state flag it reads changed while the status stayed).
    void announceStatus();
    std::pair<uint32_t, uint32_t> getStatus();
    void setStateFlags(uint32_t bits, bool on);
    bool hasStateFlags(uint32_t bits) const { return (stateFlags_ & bits) == bits; }
    uint32_t getStateFlags() const { return stateFlags_; }
    void setRunningWorkflows(uint32_t bits, bool on);
    uint32_t getRunningWorkflows() const { return runningWorkflows_; }
    void setSearching(uint32_t channels, int kind, bool on);
    uint32_t getSearching() const { return searching_; }
    void setReachability(uint32_t bits, bool on);
    void clearReachability();
    uint32_t getReachability() const { return reachability_; }
    uint32_t getAvailableActions() const { return reachability_; }
    uint32_t getMismatch() const { return mismatch_; }
    void setMismatch(uint32_t bits) { mismatch_ = bits; }
    uint32_t getListKind() const { return listKind_; }
    void setListKind(uint32_t kind) { listKind_ = kind; }
    void setSnapshotTaken(bool flag) { snapshotTaken_ = flag; }
    // The cloud sync state of the device's saved file, as the project's store reports it; 4 asks for the
    // user's attention.
    uint8_t getSyncState() const { return syncState_; }
    void setSyncState(uint8_t state) { syncState_ = state; }
    // Lets the next gateway written to the stored layer replace the placeholder 0 even without overwrite.
    void markGatewayPending();
    bool hasSnapshot() const { return snapshotTaken_; }
    // Updates or appends the line's entry and marks the record dirty; a new entry or a changed time is
    // announced when notify is set.
    void setSnapshotTime(uint32_t line, uint64_t time, bool notify);
    bool getSnapshotTime(uint32_t line, uint64_t& time) const;
    void setSnapshotTimes(const std::vector<SnapshotTimeEntry>& list);
    const std::vector<SnapshotTimeEntry>& getSnapshotTimes() const { return snapshotTimes_; }
    void setConclusionTime(uint32_t seconds, int32_t offset) { conclusion_ = {seconds, offset}; }
    ConclusionTime getConclusionTime() const { return conclusion_; }
    // Two bits the project model uses to coalesce its own updates.
    uint32_t getModelUpdateFlags() const { return modelUpdateFlags_; }
    void setModelUpdateFlags(uint32_t flags) { modelUpdateFlags_ = flags; }
    PendingCertificate* getPendingCertificate() const { return pendingCertificate_; }
    // Returns the previous certificate when it was a different one.
    PendingCertificate* setPendingCertificate(PendingCertificate* certificate);
    bool isCheckAllowed() const { return listKind_ != 1 && !hasStateFlags(SF_ChecksDeferred); }

    // ---- Change tracking.
    bool isDirty() const { return dirty_; }
    void setDirty(bool value) { dirty_ = value; }
    void clearDirty() { dirty_ = false; }
    void markDirty();
    bool isPasswordChanged(int account) const { return passwordChanged_[account]; }
    void clearPasswordChanged(int account) { passwordChanged_[account] = false; }
    void markPasswordChanged(int account) { passwordChanged_[account] = true; }
    uint32_t getEditedParameters() const { return edited_; }
    void setEditedParameters(uint32_t bits, bool clear);
    // Whether the camera's clock is to be set from this computer's time with the next write: the
    // configuration-pending flag, which new cameras take from the project's defaults and the write reads.
    bool isClientTimeSyncPending() const { return isConfigurationPending(); }
    void setClientTimeSyncPending(bool pending) { setConfigurationPending(pending); }
    void setConfigurationPending(bool flag);
    bool isConfigurationPending() const;
    bool isConfigurationPendingFlag() const { return configurationPending_; }
    void scheduleParamsDidUpdateNotification();

    // ---- Workflow slots.
    void setWorkflow(uint32_t ident, cfg::VoqWorkflow* workflow);
    cfg::VoqWorkflow* getWorkflow(uint32_t ident) const {
        return ident < WorkflowCount ? workflows_[ident] : nullptr;
    }
    void clearWorkflow(cfg::VoqWorkflow* workflow);
    void cancelAllWorkflows();

    // ---- Observers (weak: the screen owns the callback).
    void setConnectionStateObserver(std::weak_ptr<ConnectionStateObserver> observer) {
        connectionObserver_ = std::move(observer);
    }
    void setConfigurationStateObserver(std::weak_ptr<ConfigurationStateObserver> observer) {
        configurationObserver_ = std::move(observer);
    }
    void setStatusObserver(std::weak_ptr<DeviceEventObserver> observer) {
        statusObserver_ = std::move(observer);
    }
    void setRelvaneObserver(std::weak_ptr<DeviceEventObserver> observer) {
        relvaneObserver_ = std::move(observer);
    }
    void setRebootCountdownObserver(std::weak_ptr<RebootCountdownObserver> observer) {
        rebootObserver_ = std::move(observer);
    }
    void notifyRebootCountdown(uint32_t secondsLeft, uint32_t secondsBefore);

private:
    static void runNotification(void* context, void* payload, uint64_t size);
    DeviceConfiguration& layerAt(int index) { return layers_[index]; }
    template<class Write, class Changed>
    void applySetter(uint32_t bit, uint32_t layers, int overwrite, bool notify, Write write, Changed changed);
    void rewriteMacText();

    IDeviceDataDelegate* delegate_;
    sys::uuid_t id_{};
    int32_t position_ = -1;
    DeviceConfiguration layers_[3];
    std::u16string infoStored_;
    std::u16string infoWorking_;
    char loginUser_[64] = "service";
    char loginPassword_[44] = {};
    char wlanPassphrase_[65] = {};
    uint32_t firmwareVersion_ = 0;
    std::u16string serialNumber_;
    std::u16string typeNumber_;
    std::u16string productName_;
    uint32_t lineCount_ = 0;
    uint32_t dewarpableLens_ = 0;
    std::vector<CalibrationRecord> calibration_;
    std::vector<std::pair<uint32_t, uint32_t>> features_;
    SealState seal_;
    RelvaneRegistration relvane_;
    char macText_[21] = "[no mac]";
    WlanAccess wlan_;

    EDeviceConnectionState connectionState_ = EDeviceConnectionState::Detached;
    EDeviceConfigurationState configurationState_ = EDeviceConfigurationState::NotFound;
    uint32_t stateFlags_ = 0;
    uint32_t reachability_ = 0;
    uint32_t searching_ = 0;
    uint32_t runningWorkflows_ = 0;
    uint32_t statusCode_ = 0;
    uint32_t statusAction_ = 0;
    uint32_t mismatch_ = 0;
    uint32_t listKind_ = 0;
    bool snapshotTaken_ = false;
    uint8_t syncState_ = 0;
    std::vector<SnapshotTimeEntry> snapshotTimes_;
    ConclusionTime conclusion_;
    uint32_t modelUpdateFlags_ = 0;
    PendingCertificate* pendingCertificate_ = nullptr;
    bool configurationPending_ = false;
    uint32_t cachedAddress_ = 0;
    bool dirty_ = false;
    bool passwordChanged_[3] = {};
    uint32_t edited_ = 0;
    uint32_t pendingBits_ = 0;
    bool notificationPending_ = false;
    cfg::VoqWorkflow* workflows_[WorkflowCount] = {};
    std::weak_ptr<ConnectionStateObserver> connectionObserver_;
    std::weak_ptr<RebootCountdownObserver> rebootObserver_;
    std::weak_ptr<ConfigurationStateObserver> configurationObserver_;
    std::weak_ptr<DeviceEventObserver> statusObserver_;
    std::weak_ptr<DeviceEventObserver> relvaneObserver_;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};

} // namespace model
