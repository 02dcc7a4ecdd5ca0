#pragma once
// The configuration screen of one portable installation tool: pick and join a tool, sign in to it, compare
// its LAN and DHCP settings with a reference (a chosen camera, the project's default network or values the
// user types), recommend settings that fit and push them to the tool. The tool records, their WLAN, the
// sign-in and the web requests belong to the tool manager; the screen only drives them through
// IPoeDataSource and PoeDevice and listens to them. updateView is the one place where the views are brought
// in line with the data. Main thread only; create it with std::make_shared.

#include "devicemanagement/installtool/poe_screen_codes.h"
#include "devicemanagement/installtool/poe_settings_delegate.h"
#include "devicemanagement/installtool/poe_types.h"
#include "fendra_fwd.h"
#include "sys/sys_fwd.h"
#include "ui/view_controller.h"
#include "utils/alive_flag.h"
#include "utils/fixed_function.h"
#include "video/video_fwd.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace devicemanagement {

class IPoeDataSource;
class PoeActionPanel;
class PoeReconnectWaitingView;
class PoeSettingsView;
enum class PoeDeviceEvent : std::int32_t;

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
    void setMode(PoeConfigMode mode);
    // The mode chosen; none before the screen first appears.
    std::optional<PoeConfigMode> mode() const { return mode_; }
    void setCamera(const model::NetworkScanItem& item, const std::u16string& name);
    bool handleSettingsViewTextFieldDidChange(std::uint32_t key, const char16_t* text);
    void performAction(PoeActionState code);
    void applySettings();
    void updateView();
    void showReconnectCountdown(std::int32_t seconds);

    // ---- IPoeSettingsDelegate (configure_poe_device_views.cpp)
    void poeModeChosen(PoeConfigMode mode) override;
    void poeToolChosen(std::int32_t index) override;
    void poeShowInstallationToolsChosen() override;
    void poeApplyChosen() override;
    void poeActionChosen(PoeActionState code) override;

    // Called for the settings view's "Show installation tools" button.
    utils::FixedFunction<void(), 16> onShowInstallationTools;

    PoeSettingsView* settingsView() const { return settingsView_.get(); }
    PoeActionPanel* actionPanel() const { return actionPanel_.get(); }
    DeviceStatusView* statusView() const { return statusView_.get(); }
    PoeReconnectWaitingView* waitingView() const { return waitingView_.get(); }
    const PoeNetworkRecord& record(PoeConfigMode mode) const { return records_[poeConfigModeIndex(mode)]; }
    // The tool's message (a PoeMessage id) shown last in the notification centre, 0 for none.
    std::int32_t shownNotice() const { return notice_; }

private:
    void onDataSourceEvent(PoeDeviceEvent kind, PoeDevice* tool);
    void pickCamera();
    void connectTool(bool confirmed);
    void releaseDevice();
    void checkCamera(PoeActionState& state);
    void checkProject(PoeActionState& state);
    void checkCustom(PoeActionState& state, PoeActionState& drawer);
    void showToolValues(bool editable);
    void showRecommendation(std::uint32_t toolAddress, std::uint32_t subnet, std::uint32_t start,
                            std::uint32_t end);
    void updateStatusView(PoeActionState state, PoeActionState drawer);
    void showToolNotice();
    static void onProjectSettingsSaved(void* observer, void* data);
    static void onDeferredRefresh(void* context, void* payload, std::uint64_t size);

    PoeNetworkRecord& recordOf(PoeConfigMode mode) { return records_[poeConfigModeIndex(mode)]; }

    PoeScreenContext context_;
    std::array<PoeNetworkRecord, kPoeConfigModeCount> records_;
    std::uint32_t minimumSubnetMask_ = 0;
    PoeCameraSelection camera_;
    std::u16string cameraName_;
    std::optional<PoeConfigMode> mode_;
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
