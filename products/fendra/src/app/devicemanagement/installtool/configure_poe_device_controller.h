#pragma once
// The configuration screen of one portable installation tool: pick and join a tool, sign in to it, compare
// its LAN and DHCP settings with a reference (a chosen camera, the project's default network or values the
// user types), recommend settings that fit and push them to the tool. The tool records, their WLAN, the
// sign-in and the web requests belong to the tool manager; the screen only drives them through
// IPoeDataSource and PoeDevice and listens to them. updateView is the one place where the views are brought
// in line with the data. Main thread only; create it with std::make_shared.

#include "devicemanagement/installtool/poe_settings_delegate.h"
#include "devicemanagement/installtool/poe_types.h"
#include "fendra_fwd.h"
#include "sys/sys_fwd.h"
#include "ui/view_controller.h"
#include "utils/alive_flag.h"
#include "utils/fixed_function.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <memory>
#include <string>

namespace devicemanagement {

class IPoeDataSource;
class PoeActionPanel;
class PoeReconnectWaitingView;
class PoeSettingsView;
enum class PoeDeviceEvent : std::int32_t;

enum PoeConfigMode : std::int32_t { PCM_Camera = 0, PCM_Project = 1, PCM_Custom = 2 };

// Codes of what the action panel offers (its main and drawer buttons hand them back to performAction).
enum PoeActionState : std::int32_t {
    PAS_None = 0,
    PAS_NotFound = 1,
    PAS_Connect = 2,
    PAS_Disconnect = 3,
    PAS_SignIn = 4,
    PAS_NoCamera = 5,
    PAS_Apply = 6,
    PAS_Revert = 7,
    PAS_ShowCameraInProject = 8,
    PAS_ShowCamera = 9,
    PAS_AddCamera = 10,
    PAS_ConnectToCamera = 11,
    PAS_ShowProjectSettings = 12
};

struct PoeNetworkRecord {
    std::uint32_t present = 0; // 1 IP address, 2 subnet mask, 4 DHCP start, 8 DHCP end
    PoeNetworkSettings settings;
    std::uint32_t issues = 0;
};

struct PoeCameraSelection {
    std::uint32_t ipAddress = 0; // network byte order, as all addresses here
    std::uint32_t subnetMask = 0;
    std::uint32_t gateway = 0;
    bool usesDhcp = false;
    std::uint8_t mac[6] = {}; // all zero: no camera chosen
};

struct PoeScreenContext {
    model::IConfigurationHost* host = nullptr;
    model::ProjectModel* model = nullptr;
    cfg::DeviceDiscoveryManager* discovery = nullptr;
    NotificationsManager* notifications = nullptr;
    // Where edits defer their refresh; null refreshes at once.
    sys::TaskQueueManaged* mainQueue = nullptr;
};

class ConfigurePoeDeviceController final : public ui::UIViewController, public IPoeSettingsDelegate {
public:
    static constexpr float kStatusViewHeight = 80;

    explicit ConfigurePoeDeviceController(PoeScreenContext context);
    ~ConfigurePoeDeviceController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void onViewLayout(UISize size, UISize previousSize) override;

    void setDataSource(IPoeDataSource* source);
    void setDevice(PoeDevice* tool);
    PoeDevice* device() const { return device_; }
    void setMode(std::int32_t mode);
    std::int32_t mode() const { return mode_; }
    void setCamera(const model::NetworkScanItem& item, const std::u16string& name);
    bool handleSettingsViewTextFieldDidChange(std::uint32_t key, const char16_t* text);
    void performAction(std::int32_t code);
    void applySettings();
    void updateView();
    void showReconnectCountdown(std::int32_t seconds);

    // ---- IPoeSettingsDelegate (configure_poe_device_views.cpp)
    void poeModeChosen(std::int32_t mode) override;
    void poeToolChosen(std::int32_t index) override;
    void poeShowInstallationToolsChosen() override;
    void poeApplyChosen() override;
    void poeActionChosen(std::int32_t code) override;

    // Called for the settings view's "Show installation tools" button.
    utils::FixedFunction<void(), 16> onShowInstallationTools;

    PoeSettingsView* settingsView() const { return settingsView_.get(); }
    PoeActionPanel* actionPanel() const { return actionPanel_.get(); }
    DeviceStatusView* statusView() const { return statusView_.get(); }
    PoeReconnectWaitingView* waitingView() const { return waitingView_.get(); }
    const PoeNetworkRecord& record(std::int32_t mode) const { return records_[mode]; }
    // The tool's message (a PoeMessage id) shown last in the notification centre, 0 for none.
    std::int32_t shownNotice() const { return notice_; }

private:
    void onDataSourceEvent(PoeDeviceEvent kind, PoeDevice* tool);
    void pickCamera();
    void connectTool(bool confirmed);
    void releaseDevice();
    void checkCamera(std::int32_t& state);
    void checkProject(std::int32_t& state);
    void checkCustom(std::int32_t& state, std::int32_t& drawer);
    void showToolValues(bool editable);
    void showRecommendation(std::uint32_t toolAddress, std::uint32_t subnet, std::uint32_t start,
                            std::uint32_t end);
    void updateStatusView(std::int32_t state, std::int32_t drawer);
    void showToolNotice();
    static void onProjectSettingsSaved(void* observer, void* data);
    static void onDeferredRefresh(void* context, void* payload, std::uint64_t size);

    PoeScreenContext context_;
    PoeNetworkRecord records_[3];
    std::uint32_t minimumSubnetMask_ = 0;
    PoeCameraSelection camera_;
    std::u16string cameraName_;
    std::int32_t mode_ = INT32_MAX;
    IPoeDataSource* dataSource_ = nullptr;
    PoeDevice* device_ = nullptr;
    std::int32_t notice_ = PoeMessage::None;
    std::shared_ptr<DeviceStatusView> statusView_;
    std::shared_ptr<DeviceActionPanelParent> panelParent_;
    std::shared_ptr<PoeSettingsView> settingsView_;
    std::shared_ptr<PoeActionPanel> actionPanel_;
    std::shared_ptr<PoeReconnectWaitingView> waitingView_;
    utils::AliveFlag alive_;
};

} // namespace devicemanagement
