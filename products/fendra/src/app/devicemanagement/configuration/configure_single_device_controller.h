#pragma once
// The screen on which the one selected camera of the open project is configured: the camera data form,
// filled from the camera's working layer and kept up to date through three callbacks that the camera's
// record holds as weak references (a callback of a controller that is gone is never called).
//
// Edits come back from the form through its callbacks; the controller parses each one, writes it into the
// working layer and answers whether it accepted it (configure_single_device_input.cpp). A rejected entry is
// never written: its parameter is marked invalid in the record, and refreshes leave the field as typed.
// Applying the edits checks the MAC address and the IP address against the project's other cameras first.
//
// Main thread only. Create it with std::make_shared.

#include "devicemanagement/configuration/camera_configuration_menu_delegate.h"
#include "devicemanagement/configuration/config_mismatch_delegate.h"
#include "devicemanagement/configuration/configuration_host_link.h"
#include "devicemanagement/configuration/device_action_panel_delegate.h"
#include "devicemanagement/configuration/relvane_values.h"
#include "fendra_fwd.h"
#include "model/device_data.h"
#include "projects/project_types.h"
#include "projects/snapshot_image.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ConfigureSingleDeviceController : public ui::UIViewController,
                                        public IDeviceActionPanelDelegate,
                                        public ICameraConfigurationMenuDelegate,
                                        public IConfigMismatchDelegate {
public:
    ConfigureSingleDeviceController(ConfigurationHostLink host, model::ProjectModel* model);
    ~ConfigureSingleDeviceController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    // While shown, saved project settings rebuild what depends on them (time server notice, sync choice,
    // menu) for the shown camera.
    void viewDidAppear() override;
    void viewDidDisappear() override;

    // Shows a camera, or clears the screen when null.
    void setDevice(model::DeviceData* device);
    model::DeviceData* getDevice() const { return device_; }
    void scrollDataViewToTop();

    // ---- Input (what the form and the panel ask for).
    bool commitEditedValue(std::uint32_t parameter, ui::UITextField& field);
    void onDhcpToggled(bool staticAddressShown);
    void proposeSubnetMask(std::uint32_t parameter);
    void onMacAddressEntered(const std::uint8_t* mac);
    void onButtonPressed(std::uint32_t parameter);
    void onSyncToClientTimeToggled(bool checked);
    void onParameterToggled(std::uint32_t parameter, bool on);
    void applyEditedConfiguration();
    void discardEditedConfiguration();
    // Ends the final review; with `turnOffWlan` the project first asks to switch the camera's WLAN off.
    void confirmDone(bool turnOffWlan = false);
    void cancelDone();
    void performAction(std::uint32_t action, const std::int32_t* argument);
    // Shows the status and detail codes on the action panel with what it needs of the shown camera.
    void showPanelStatus(std::uint32_t status, std::uint32_t detail);
    // The camera's login password (UTF-8) as typed in the panel's password question; the camera tried, as
    // the token its failed login is told with, or null without one.
    const void* submitLoginPassword(const char* password);
    // The status banner describes the detail code instead of the status code while an overlay is open.
    void updateStatusView(bool useDetail);
    // Shows the selected camera on the menu's cards; nothing without one.
    void refreshMenu();
    // Pages: 1 overview, 2 basic setup, 8 Relvane registration. Requests: 4 image settings and 16 calibration
    // of the video line `line` points to.
    void showPage(std::uint32_t number, const std::int32_t* line, bool animated);
    std::uint32_t page() const { return page_; }
    static constexpr std::uint32_t kOverviewPage = 1;
    static constexpr std::uint32_t kBasicSetupPage = 2;
    static constexpr std::uint32_t kRelvanePage = 8;
    model::ProjectModel* projectModel() const { return model_; }
    bool isSingleCameraProject() const;
    bool isRegularProject() const;
    // The snapshots the project keeps of the shown camera.
    std::vector<project::SnapshotEntry> deviceSnapshots() const;

    // ---- The comparison of the project's and the camera's values (the mismatch overlay), which always
    // concerns the project's selected camera.
    model::DeviceData* selectedDevice() const;
    // The selected camera takes the project's values.
    void writeProjectValuesToSelected();
    // The project takes the selected camera's values.
    void importCameraValuesToSelected();
    NotificationsManager* notifications() const { return host_.notifications; }

    // ---- IDeviceActionPanelDelegate (configure_single_device_panel.cpp)
    void actionPanelOverlayShown(bool shown) override;
    void actionPanelActionChosen(std::uint32_t code) override;
    void actionPanelRevertChosen() override;
    void actionPanelAcceptChosen() override;
    void actionPanelDoneChosen(bool turnOffWlan) override;
    void actionPanelCancelChosen() override;
    void actionPanelBackToOverviewChosen() override;
    const void* actionPanelPasswordSubmitted(const char* password) override;
    NotificationsManager* actionPanelNotifications() const override;
    std::shared_ptr<ConfigurationOverlayView> makeConfigMismatchOverlay(UISize size,
                                                                        std::int32_t tag) override;

    // ---- ICameraConfigurationMenuDelegate (configure_single_device_panel.cpp)
    void cameraMenuEntryChosen(std::uint32_t entry, const std::int32_t* line) override;

    // ---- IConfigMismatchDelegate (configure_single_device_panel.cpp)
    std::optional<ConfigMismatchValues> configMismatchValues() const override;
    void configMismatchWriteChosen() override;
    void configMismatchImportChosen() override;

    // ---- Relvane registration.
    // Switches the camera's link to the portal on (1) or off (0).
    void setSocketKnockerMode(std::uint32_t mode);
    // Registers the camera with a portal account (UTF-8 texts).
    void registerWithRelvane(const char* email, const char* password);
    // The project settings on their camera defaults, where the portal account is entered.
    void showCameraDefaults();

    // ---- Discovery of the camera's hardware ID.
    void showDiscoverOptions(ui::UIView* anchor);
    void onDiscoverOptionChosen(std::uint32_t option);
    bool ipSearchResult(model::DeviceData* found);
    bool networkScanResult(const std::vector<model::NetworkScanItem>& items, std::uint32_t flags);
    bool qrCodeResult(const std::vector<std::string>& texts);
    bool wlanScanResult(const std::uint8_t* mac);
    const std::shared_ptr<DiscoverOptionsController>& discoverOptions() const { return discoverOptions_; }

    DeviceDataView* dataView() const { return dataView_.get(); }
    DeviceStatusView* statusView() const { return statusView_.get(); }
    DeviceActionPanelParent* contentArea() const { return actionPanelParent_.get(); }
    DeviceActionPanel* actionPanel() const { return actionPanel_.get(); }
    CameraConfigurationHead* head() const { return head_.get(); }
    CameraConfigurationMenu* menu() const { return menu_.get(); }
    StatusPresentationView* topArea() const { return statusPresentationView_.get(); }
    RelvaneStatusView* relvaneStatusView() const { return relvaneStatusView_.get(); }
    RelvaneDataView* relvaneDataView() const { return relvaneDataView_.get(); }
    // The height of the status banner above the form.
    static constexpr float kHeadHeight = 80;
    // The MAC-change or IP-ambiguity question while it is shown, else null.
    std::shared_ptr<ui::UIDialog> pendingQuestion() const;

private:
    bool takeFoundMac(const std::uint8_t* mac);
    void onConfigurationStateChanged(model::DeviceData* device);
    void onStatusChanged(model::DeviceData* device);
    void onRelvaneStatusChanged();
    void refreshRelvane();
    // What the Relvane page shows of the shown camera and the project's portal account.
    std::optional<RelvaneValues> readRelvanePage() const;
    void createRelvaneViews(UISize size);
    void updateDataView(model::DeviceData& device);
    void updateForStatus(model::DeviceData& device);
    // The banner: with useDetail the camera's detail code, else its status code (the detail code when the
    // status is 0).
    void showStatus(model::DeviceData& device, bool useDetail);
    void updatePasswordField(model::DeviceData& device, std::uint32_t parameter);
    void updateTimeServerField(model::DeviceData& device);
    void updateAddressField(model::DeviceData& device, std::uint32_t parameter, std::uint32_t bit,
                            std::uint32_t address);
    void forgetDevice();
    void updateHead(model::DeviceData& device);
    bool isOverlayShown() const;
    void installFormCallbacks();
    void commit();
    void askBeforeCommit(ui::TextId titleId, ui::TextId messageId, ui::TextId okId, bool resetData);

    ConfigurationHostLink host_;
    model::ProjectModel* model_ = nullptr;
    model::DeviceData* device_ = nullptr;
    std::shared_ptr<model::ConfigurationStateObserver> stateCallback_;
    std::shared_ptr<model::DeviceEventObserver> statusCallback_;
    std::shared_ptr<model::DeviceEventObserver> relvaneCallback_;
    std::shared_ptr<model::RebootCountdownObserver> countdownCallback_;
    std::shared_ptr<StatusPresentationView> statusPresentationView_;
    std::shared_ptr<CameraConfigurationHead> head_;
    std::shared_ptr<CameraConfigurationMenu> menu_;
    std::uint32_t page_ = 0;
    static void onProjectSettingsSaved(void* observer, void* data);

    // The page to go back to after a camera forced the basic setup page: one for the process, so that a
    // screen made for the next camera returns there too.
    static std::uint32_t rememberedPage_;
    // The page the installer was on when the camera's password question took the screen to basic setup; the
    // screen goes back to it once the camera has let the program in. 0 while no question took it there.
    std::uint32_t pageBeforeSetup_ = 0;
    std::shared_ptr<DeviceStatusView> statusView_;
    std::shared_ptr<DeviceActionPanelParent> actionPanelParent_;
    std::shared_ptr<DeviceDataView> dataView_;
    std::shared_ptr<DeviceActionPanel> actionPanel_;
    std::shared_ptr<RelvaneStatusView> relvaneStatusView_;
    std::shared_ptr<RelvaneDataView> relvaneDataView_;
    std::weak_ptr<ui::UIDialog> question_;
    std::shared_ptr<DiscoverOptionsController> discoverOptions_;
    std::weak_ptr<ui::UIViewController> discoverPopover_;
    DiscoveryCompletions completions_;
};
