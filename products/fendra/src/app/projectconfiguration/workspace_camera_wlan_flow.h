#pragma once

#include "devicemanagement/wifi/wifi_camera_selection.h"
#include "fendra_fwd.h"
#include "model/project_model_host.h"
#include "sys/thread_checker.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>
#include <memory>

// The computer's WLAN as an open project meets it: the question to leave a camera's own access point
// before a flow that uses the local network, the notice that leaving it failed, and the flow that adds a
// camera over its own access point (in the adding frame, with its QR scan pushed onto that frame).
//
// Thread: main thread only.

class WorkspaceCameraWlanFlow final {
public:
    // The "do not show again" key of the failed-disconnect notice in the user settings.
    static constexpr char kDisconnectFailedKey[] = "319859EB-EBB7-4E05-B8ED-3B65EFA409CB";

    // `wifiLink` (may be null: no WLAN flows) is the Wi-Fi connection module as the model sees it; it is
    // also the first camera WLAN. `settings` (may be null: nothing is remembered) keeps "do not show again".
    // `alive` watches the workspace.
    WorkspaceCameraWlanFlow(model::ProjectModel& model,
                            std::shared_ptr<devicemanagement::ModelWifiLink> wifiLink, UserSettings* settings,
                            WorkspaceAddingCameras& adding, WorkspaceAlerts& alerts,
                            utils::AliveFlag::Watch alive);
    ~WorkspaceCameraWlanFlow();

    WorkspaceCameraWlanFlow(const WorkspaceCameraWlanFlow&) = delete;
    WorkspaceCameraWlanFlow& operator=(const WorkspaceCameraWlanFlow&) = delete;

    void setCameraWlan(std::shared_ptr<CameraWlan> wlan) { cameraWlan_ = std::move(wlan); }

    // False when the computer is not joined to a camera's access point; else asks to leave it and runs
    // `pending` once it has (`cancelled` when the user keeps it).
    bool checkCameraWlanConnection(std::function<void()> pending, std::function<void()> cancelled);
    // A disconnect that did not complete: tells the user to leave the network in the system settings,
    // unless the user asked not to be told again.
    void showWlanDisconnectFailedAlert();
    void addWlanCamera(std::int32_t mode, const model::AccessPointRecord& record,
                       model::WlanCompletion completion);

private:
    // The WLAN adding flow's QR scan (the flow's scan provider): pushed onto the flow's dialog.
    devicemanagement::WifiQrScanProvider wlanQrScan();

    model::ProjectModel& model_;
    std::shared_ptr<devicemanagement::ModelWifiLink> wifiLink_;
    UserSettings* settings_ = nullptr;
    WorkspaceAddingCameras& adding_;
    WorkspaceAlerts& alerts_;
    utils::AliveFlag::Watch alive_;
    std::shared_ptr<CameraWlan> cameraWlan_;
    std::unique_ptr<UserSettingsKeys> hintKeys_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
