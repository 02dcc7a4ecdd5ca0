#pragma once
// What the project model talks to besides its device records: the device list screens, the configuration
// root, the project workspace (dialogs and navigation), the application's cloud error list, the user
// settings and the local import/export worker. Main thread.
//
// Completions handed to the workspace stay safe whatever happens before they are called: a completion
// whose slot was given a newer request, whose device left the project or whose model was destroyed does
// nothing.

#include "fendra_fwd.h"
#include "projects/project_device.h"
#include "sys/uuid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace model {

class DeviceData;

// Section 1 holds the active cameras, section 2 the completed ones; {-1, -1} is no row.
struct IndexPath {
    int32_t section = -1;
    int32_t row = -1;

    uint64_t packed() const {
        return static_cast<uint32_t>(section) | static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32;
    }
    static IndexPath unpack(uint64_t value) {
        return {static_cast<int32_t>(value & 0xFFFFFFFFu), static_cast<int32_t>(value >> 32)};
    }
    bool operator==(const IndexPath&) const = default;
};

class IProjectModelDevicesDelegate {
public:
    virtual ~IProjectModelDevicesDelegate() = default;
    virtual void devicesDidReload() = 0;
    virtual void selectionDidClear() = 0;
    virtual void selectRow(IndexPath path) = 0;
    virtual void rowInserted(IndexPath path, bool animated) = 0;
    virtual void rowDidUpdate(IndexPath path) = 0;
    virtual void rowRemoved(IndexPath path) = 0;
};

class IProjectConfigDelegate {
public:
    virtual ~IProjectConfigDelegate() = default;
    virtual void selectedDeviceDidUpdate(DeviceData* device) = 0;
    virtual void selectionDidClear() = 0;
    virtual void selectedDeviceIsCompleted() = 0;
};

// The record handed to the workspace to join a camera's own WLAN.
struct AccessPointRecord {
    uint8_t mac[6] = {};
    char16_t networkName[33] = {};
    char16_t passphrase[65] = {};
    uint64_t reserved = 0;
    uint32_t kind = 1;
};

// How the image settings reach the camera: transport 2 and viaWlan 1 over the camera's own WLAN.
struct ImageSettingsOptions {
    uint32_t line = 1;
    uint32_t transport = 0;
    uint32_t reserved = 0;
    uint32_t viaWlan = 0;
};

// The camera address with the login credentials, for the image settings.
struct CameraAddress {
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
};

// The two hints that the user can switch off.
enum class HintKind : uint32_t { WlanConnection = 0, Reopen = 1 };

using AnswerCompletion = std::function<void(int32_t answer)>;
using TextCompletion = std::function<void(const char* text)>;
// The texts a QR-code scan read, or the MAC addresses of the cameras a network scan chose; answers 1 when a
// camera's MAC address is already in the project.
using ScanCompletion = std::function<int32_t(const std::vector<std::u16string>& results)>;
// The camera added by its IP address; answers as a scan completion.
using DeviceCompletion = std::function<int32_t(DeviceData* device)>;

// The camera a WLAN flow joined: its MAC address and what the user chose (0 add with the project defaults, 1
// add and take the camera's settings, 2 configure the camera the project already holds); answers as a scan
// completion.
using WlanCompletion = std::function<int32_t(const uint8_t* mac, uint32_t flags)>;

// How the workspace shows a message of the model: a passing notification or a dialog.
enum class HostMessageMode : uint32_t { Notification = 0, Dialog = 1 };

// What the message says. A notification: CameraDeleted (the camera name in `text`) or SnapshotTaken (the line
// number in `value`). A dialog: CameraDeleted (the camera name), the four project remote actions (their
// values are the cloud store's action numbers 1 to 4), CloudSync (the cloud sync dialog of `entry`) or
// MacAddressInUse (a camera with the MAC address of `entry` is already in the project, with "Show camera").
enum class HostMessageKind : uint32_t {
    CameraDeleted = 0,
    ProjectDeleted = 1,
    ProjectNotMatching = 2,
    ProjectUpdated = 3,
    AppUpdateRequired = 4,
    CloudSync = 5,
    SnapshotTaken = 6,
    MacAddressInUse = 7,
};

// The project workspace.
class IConfigurationHost {
public:
    virtual ~IConfigurationHost() = default;
    virtual void connectToAccessPoint(uint32_t mode, const AccessPointRecord& record, uint32_t flags) = 0;
    virtual void openImageSettings(const CameraAddress& address, const ImageSettingsOptions& options) = 0;
    virtual void openLineEntry(uint32_t number) = 0;
    virtual void askLoginPassword(TextCompletion completion) = 0;
    // Answer 1 yes, 0 no.
    virtual void askTurnOffWlan(DeviceData* device, AnswerCompletion completion) = 0;
    virtual void leaveSingleCameraDevice() = 0;
    // A kind that the mode does not show does nothing.
    virtual void showMessage(HostMessageMode mode, HostMessageKind kind, const char16_t* text, int32_t value,
                             const project::Device* entry, AnswerCompletion completion) = 0;
    // The completion receives the user's choice, 0 or 1.
    virtual void showFileConflict(const project::Device& local, const project::Device& remote,
                                  AnswerCompletion completion) = 0;
    virtual void disconnectWlan(uint32_t first, uint32_t second, int32_t parameter) = 0;
    // A hint alert: `doNotShowAgain` when the user switches the hint off, `confirm` when the alert's button
    // is pressed (it closes the alert).
    virtual void showHint(HintKind kind, std::function<void()> doNotShowAgain,
                          std::function<void()> confirm) = 0;
    // A camera's saved file could not be written; the previous file is kept and the change stays unsaved.
    virtual void deviceSaveFailed(const sys::uuid_t&) {}
    // Whether the changed project defaults go to the cameras that do not use them yet: an alert with OK
    // and Cancel; `onOk` runs when OK is pressed.
    virtual void askToApplyDefaults(std::function<void()>) {}

    // ---- What the screens of an open project ask of the workspace. The model's own requests above are the
    // same operations in the model's terms (openImageSettings shows the live view, openLineEntry the
    // calibration, askLoginPassword the service password, askTurnOffWlan the WLAN question,
    // leaveSingleCameraDevice the device list, showFileConflict the camera file conflict, disconnectWlan
    // the check for a camera's WLAN). Completions are called at most once, on the main thread, and may be
    // empty where stated.

    // Shows the configuration pane (with the preview panel on wide windows); false does nothing.
    virtual void revealConfiguration(bool reveal) { (void)reveal; }
    // Adding cameras. A completion answers 1 when the camera's MAC address is already in the project (the
    // workspace then offers to show that camera), any other value shows nothing. Empty completions are
    // allowed.
    virtual void scanQrCode(int32_t mode, ScanCompletion completion, bool skipWlanCheck) {
        (void)mode, (void)completion, (void)skipWlanCheck;
    }
    virtual void scanNetwork(int32_t mode, int32_t option, ScanCompletion completion) {
        (void)mode, (void)option, (void)completion;
    }
    virtual void
    importDeviceList(std::function<void(int32_t added, int32_t skipped, int32_t failed)> completion) {
        (void)completion;
    }
    virtual void searchByIpAddress(int32_t mode, DeviceCompletion completion, const char16_t* preset) {
        (void)mode, (void)completion, (void)preset;
    }
    // Over a camera's own access point: mode 0 joins the camera of the record, 1 adds cameras, 2 only picks
    // a camera (its MAC address) without joining it.
    virtual void addWlanCamera(int32_t mode, const AccessPointRecord& record, WlanCompletion completion) {
        (void)mode, (void)record, (void)completion;
    }
    // The list of the portable installation tools; the camera defaults tab of the project settings; the
    // export screen.
    virtual void showInstallationTools() {}
    virtual void showCameraDefaults() {}
    virtual void showExport() {}
    // True when the computer is on a camera's own access point and the user was asked to leave it first:
    // `pending` then runs once the disconnect succeeded, `cancelled` when the user declined.
    virtual bool checkCameraWlanConnection(std::function<void()> pending, std::function<void()> cancelled) {
        (void)pending, (void)cancelled;
        return false;
    }
    // Leaves the device list's delete mode.
    virtual void endDeviceListEditing() {}
};

// One entry of the application's cloud error list. Code 1: a MAC address used by two cameras, with the
// MAC as "%02X-%02X-%02X-%02X-%02X-%02X" in `text`.
struct CloudError {
    int32_t code = 0;
    sys::uuid_t projectId{};
    sys::uuid_t itemId{};
    std::u16string text;
};

class ICloudErrorList {
public:
    virtual ~ICloudErrorList() = default;
    virtual void addError(const CloudError& entry) = 0;
    virtual void removeProjectErrorsWithCode(const sys::uuid_t& project, int32_t code) = 0;
    virtual void removeItemError(const sys::uuid_t& project, const sys::uuid_t& item, int32_t code) = 0;
    virtual const std::vector<CloudError>& getErrors() const = 0;
    virtual bool hasItemErrorWithCode(const sys::uuid_t& project, const sys::uuid_t& item,
                                      int32_t code) const = 0;
};

// The user settings the model reads: the switched-off hints (16-byte keys) and the single-camera option to
// synchronise the camera's time along with the configuration.
class IUserSettings {
public:
    virtual ~IUserSettings() = default;
    virtual bool hasKey(const sys::uuid_t& key) const = 0;
    // Stores the key with an empty value and saves the settings.
    virtual void storeKey(const sys::uuid_t& key) = 0;
    virtual bool syncCameraTimeWithConfiguration() const = 0;
};

// The local import/export worker: state 0 a job started, 1 a job ended.
using LocalJobListener = void (*)(void* context, int32_t state, int32_t result, const sys::uuid_t& project);

class ILocalImportExport {
public:
    virtual ~ILocalImportExport() = default;
    virtual void addListener(LocalJobListener listener, void* context) = 0;
    virtual void removeListener(LocalJobListener listener, void* context) = 0;
};

// The application's services that the model takes at creation; any of them may be missing.
struct ProjectModelEnvironment {
    ICloudErrorList* cloudErrors = nullptr;
    IUserSettings* settings = nullptr;
    ILocalImportExport* importExport = nullptr;
    // Where the connection manager's device notifications (8: no service access) go.
    NotificationsManager* notifications = nullptr;
    // The user's answer to the message that the project was deleted in the cloud, for the projects manager.
    std::function<void(int32_t answer)> answerProjectRemoteAction;
};

} // namespace model
