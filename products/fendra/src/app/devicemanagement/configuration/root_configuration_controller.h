#pragma once
// The configuration area beside the device list: a navigation controller without bar that shows exactly one
// screen, swapped in place without animation: "No camera selected" while nothing is selected, the
// single-device configuration while a camera is. The project model tells it of selections as its selection
// listener. A replacement is skipped while the shown screen is still appearing or disappearing.
//
// Main thread only. Create it with std::make_shared and call attach() once it lives in its shared pointer.

#include "devicemanagement/configuration/configuration_host_link.h"
#include "devicemanagement/installtool/poe_data_source.h"
#include "fendra_fwd.h"
#include "model/project_model_host.h"
#include "sys/sys_fwd.h"
#include "ui/navigation_controller.h"
#include "ui/ui_fwd.h"
#include "video/video_fwd.h"

#include <memory>

// The icon stands above the text, the two centred together in the area as it is resized.
class NoDeviceSelectedController : public ui::UIViewController {
public:
    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;

private:
    std::shared_ptr<ui::UILabel> icon_;
    std::shared_ptr<ui::UILabel> text_;
};

class RootConfigurationController : public ui::UINavigationController,
                                    public model::IProjectConfigDelegate,
                                    public devicemanagement::IPoeConfigDelegate {
public:
    RootConfigurationController(ConfigurationHostLink host, model::ProjectModel* model);
    ~RootConfigurationController() override;

    // Shows "No camera selected" and becomes the model's selection listener.
    void attach();

    // ---- model::IProjectConfigDelegate
    void selectedDeviceDidUpdate(model::DeviceData* device) override;
    void selectionDidClear() override;
    void selectedDeviceIsCompleted() override;

    // ---- devicemanagement::IPoeConfigDelegate: an installation tool's configuration screen in place of
    // the camera's (the introduction comes with the screen's first showing until the user switches it off).
    void setPoeDataSource(devicemanagement::IPoeDataSource* source) override { poeSource_ = source; }
    void showPoeDevice(devicemanagement::PoeDevice* tool) override;
    // What the tool screen needs beyond the host and the model; each may stay null.
    void setPoeServices(cfg::DeviceDiscoveryManager* discovery, sys::TaskQueueManaged* mainQueue,
                        model::IUserSettings* settings);
    const std::shared_ptr<devicemanagement::ConfigurePoeDeviceController>& poeController() const {
        return poeController_;
    }

    const std::shared_ptr<ConfigureSingleDeviceController>& singleDeviceController() const {
        return singleDeviceController_;
    }
    const std::shared_ptr<NoDeviceSelectedController>& noDeviceController() const {
        return noDeviceController_;
    }
    model::DeviceData* selectedDevice() const { return selectedDevice_; }
    // The panel beside the configuration that follows the selection (not owned; null for none).
    void setCompanion(IConfigurationCompanion* companion) {
        companion_ = companion;
        companionDevice_ = nullptr;
    }

private:
    bool isTopShown() const;

    ConfigurationHostLink host_;
    model::ProjectModel* model_ = nullptr;
    model::DeviceData* selectedDevice_ = nullptr;
    std::shared_ptr<NoDeviceSelectedController> noDeviceController_;
    std::shared_ptr<ConfigureSingleDeviceController> singleDeviceController_;
    devicemanagement::IPoeDataSource* poeSource_ = nullptr;
    std::shared_ptr<devicemanagement::ConfigurePoeDeviceController> poeController_;
    cfg::DeviceDiscoveryManager* poeDiscovery_ = nullptr;
    sys::TaskQueueManaged* poeMainQueue_ = nullptr;
    model::IUserSettings* poeSettings_ = nullptr;
    IConfigurationCompanion* companion_ = nullptr;
    model::DeviceData* companionDevice_ = nullptr;
};
