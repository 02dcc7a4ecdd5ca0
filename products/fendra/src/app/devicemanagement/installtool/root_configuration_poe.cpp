// The configuration root's side of the installation tools: it shows a tool's configuration screen in place
// of the camera configuration, and the introduction the first time it creates that screen.

#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/installtool/configure_poe_device_controller.h"
#include "devicemanagement/installtool/poe_intro_dialog.h"
#include "model/project_model.h"

void RootConfigurationController::setPoeServices(cfg::DeviceDiscoveryManager* discovery,
                                                 sys::TaskQueueManaged* mainQueue,
                                                 model::IUserSettings* settings) {
    poeDiscovery_ = discovery;
    poeMainQueue_ = mainQueue;
    poeSettings_ = settings;
}

void RootConfigurationController::showPoeDevice(devicemanagement::PoeDevice* tool) {
    if (tool == nullptr) {
        if (poeController_ && isTopShown() && getTopViewController() == poeController_.get()) {
            replaceTopViewController(noDeviceController_, 0);
        }
        return;
    }
    // The camera selection ends: the tool takes the configuration area.
    if (model_ != nullptr && model_->getSelectedDevice() != nullptr) {
        model_->closeDevice(model_->getSelectedDevice());
    }
    selectedDevice_ = nullptr;
    bool introductionDue = false;
    if (!poeController_) {
        devicemanagement::PoeScreenContext context;
        context.host = host_.host();
        context.model = model_;
        context.discovery = poeDiscovery_;
        context.notifications = host_.notifications;
        context.mainQueue = poeMainQueue_;
        poeController_ = std::make_shared<devicemanagement::ConfigurePoeDeviceController>(context);
        introductionDue = poeSettings_ != nullptr;
    }
    if (getTopViewController() != poeController_.get() &&
        (getTopViewController() == nullptr || isTopShown())) {
        replaceTopViewController(poeController_, 0);
    }
    model::IConfigurationHost* host = host_.host();
    poeController_->onShowInstallationTools = [host] {
        if (host != nullptr) {
            host->showInstallationTools();
        }
    };
    poeController_->setDataSource(poeSource_);
    poeController_->setDevice(tool);
    host_.revealConfiguration(true);
    if (introductionDue) {
        if (std::shared_ptr<devicemanagement::UIInstallToolDialog> dialog =
                devicemanagement::makeInstallToolIntroduction(*poeSettings_)) {
            dialog->show(false);
        }
    }
}
