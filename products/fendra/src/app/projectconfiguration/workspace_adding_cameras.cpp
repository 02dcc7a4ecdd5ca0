#include "projectconfiguration/workspace_adding_cameras.h"

#include "common/modalworkflowbasedialog.h"
#include "helper/conversion_helpers.h"
#include "model/device_data.h"
#include "model/project_model.h"
#include "projectconfiguration/workspace_alerts.h"
#include "projectconfiguration/workspace_popover_options.h"
#include "ui/popover_controller.h"

#include <cstring>

namespace {

constexpr UISize kWsAddingMenuSize{400, 600};

} // namespace

WorkspaceAddingCameras::WorkspaceAddingCameras(model::ProjectModel& model, model::IConfigurationHost& host,
                                               const ui::UIPopoverOptions& popoverOptions,
                                               WorkspaceAlerts& alerts, utils::AliveFlag::Watch alive,
                                               CheckCameraWlan checkCameraWlan)
    : model_(model), host_(host), popoverOptions_(popoverOptions), alerts_(alerts), alive_(std::move(alive)),
      checkCameraWlan_(std::move(checkCameraWlan)) {}

WorkspaceAddingCameras::~WorkspaceAddingCameras() = default;

// The list's add button slides the menu in over the list; it closes when a camera is selected or inserted,
// or with the toolbar's Back button.
std::shared_ptr<ui::UIViewController> WorkspaceAddingCameras::makeListMenu() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!addingScreens_) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_;
    return addingScreens_->makeStartMenu(
        model_, host_, [] {},
        [this, alive](const char16_t* text) {
            if (alive.alive()) {
                alerts_.showNotification(text);
            }
        });
}

bool WorkspaceAddingCameras::isMenuShown() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addMenuPopover_.lock();
    return popover != nullptr && popover->isPresented();
}

void WorkspaceAddingCameras::closeMenu() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addMenuPopover_.lock()) {
        popover->dismiss(1);
    }
}

void WorkspaceAddingCameras::startFlow(std::function<void()>& pending, std::function<void()> flow,
                                       bool checkWlan) {
    pending = std::move(flow);
    if (checkWlan && checkCameraWlan_ && checkCameraWlan_(pending, nullptr)) {
        return; // runs once the user has left the camera's access point
    }
    std::function<void()> run = pending;
    run();
}

void WorkspaceAddingCameras::presentAddingScreen(const std::shared_ptr<ModalWorkflowController>& screen,
                                                 std::function<void()> onClose,
                                                 std::int32_t messageAreaMode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(screen, 3, messageAreaMode);
    const utils::AliveFlag::Watch alive = alive_;
    dialog->cancelHandler = [this, alive, onClose] {
        if (alive.alive()) {
            closeAddingScreen();
            if (onClose) {
                onClose();
            }
        }
    };
    const ui::UIPopoverOptions options = workspace::sizedPopoverOptions(popoverOptions_, {800, 800});
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(dialog, &options);
    addingDialog_ = dialog;
    addingPopover_ = popover;
    popover->present(false);
}

std::shared_ptr<ui::UIViewController> WorkspaceAddingCameras::showAddCameras() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!addingScreens_) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_;
    std::shared_ptr<ui::UIViewController> menu = addingScreens_->makeStartMenu(
        model_, host_,
        [this, alive] {
            if (!alive.alive()) {
                return;
            }
            if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addMenuPopover_.lock()) {
                if (popover->isPresented()) {
                    popover->dismiss(1);
                }
            }
        },
        [this, alive](const char16_t* text) {
            if (alive.alive()) {
                alerts_.showNotification(text);
            }
        });
    if (!menu) {
        return nullptr;
    }
    const ui::UIPopoverOptions options = workspace::sizedPopoverOptions(popoverOptions_, kWsAddingMenuSize);
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(menu, &options);
    addMenuPopover_ = popover;
    popover->present(false);
    return menu;
}

void WorkspaceAddingCameras::closeAddingScreen() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = addingPopover_.lock()) {
        if (popover->isPresented()) {
            popover->dismiss(1);
        }
    }
}

void WorkspaceAddingCameras::showDuplicateOfText(const std::u16string& text) {
    std::uint8_t mac[6] = {};
    if (helper::parseMacAddressLoose(text.c_str(), mac)) {
        alerts_.showDuplicateAlert(mac);
    }
}

AddingDeviceScreens::ScanResults
WorkspaceAddingCameras::scanResultsHandler(model::ScanCompletion completion) {
    const utils::AliveFlag::Watch alive = alive_;
    return [this, alive, completion](const std::vector<std::u16string>& results) {
        if (!alive.alive()) {
            return;
        }
        closeAddingScreen();
        // Only a single result can name the camera that is already in the project.
        if (completion && completion(results) == 1 && results.size() == 1) {
            showDuplicateOfText(results[0]);
        }
    };
}

void WorkspaceAddingCameras::scanQrCode(std::int32_t mode, model::ScanCompletion completion,
                                        bool skipWlanCheck) {
    KV_ASSERT_OWNER_THREAD(thread_);
    startFlow(
        pendingQrScan_,
        [this, mode, completion] {
            if (!addingScreens_) {
                return;
            }
            std::shared_ptr<ModalWorkflowController> screen =
                addingScreens_->makeQrCodeScan(model_, mode, scanResultsHandler(completion));
            if (screen) {
                // The scan reports what it sees in the frame's message area.
                presentAddingScreen(screen, nullptr, 1);
            }
        },
        !skipWlanCheck);
}

void WorkspaceAddingCameras::scanNetwork(std::int32_t mode, std::int32_t option,
                                         model::ScanCompletion completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    startFlow(
        pendingNetworkScan_,
        [this, mode, option, completion] {
            if (!addingScreens_) {
                return;
            }
            // The periodic checks of the cameras rest while the scan is open.
            const utils::AliveFlag::Watch alive = alive_;
            auto resume = [this, alive] {
                if (alive.alive()) {
                    model_.setConnectionManagerFlags(1, true);
                }
            };
            AddingDeviceScreens::ScanResults results = scanResultsHandler(completion);
            std::shared_ptr<ModalWorkflowController> screen = addingScreens_->makeNetworkScan(
                model_, mode == 1, option & 1, [results, resume](const std::vector<std::u16string>& found) {
                    results(found);
                    resume();
                });
            if (screen) {
                model_.setConnectionManagerFlags(1, false);
                presentAddingScreen(screen, resume);
            }
        },
        true);
}

void WorkspaceAddingCameras::searchByIpAddress(std::int32_t mode, model::DeviceCompletion completion,
                                               const char16_t* preset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const utils::AliveFlag::Watch alive = alive_;
    const std::u16string presetText = preset != nullptr ? std::u16string(preset) : std::u16string();
    const bool hasPreset = preset != nullptr;
    startFlow(
        pendingSearchByIp_,
        [this, alive, mode, completion, presetText, hasPreset] {
            if (!addingScreens_) {
                return;
            }
            std::shared_ptr<ModalWorkflowController> screen = addingScreens_->makeAddressSearch(
                model_, mode, hasPreset ? presetText.c_str() : nullptr,
                [this, alive, completion](model::DeviceData* device) {
                    if (!alive.alive()) {
                        return;
                    }
                    closeAddingScreen();
                    // The MAC address is taken before the completion may change the device.
                    std::uint8_t mac[6] = {};
                    if (device != nullptr) {
                        if (const std::uint8_t* retrieved = device->getMacAddress(4)) {
                            std::memcpy(mac, retrieved, sizeof(mac));
                        }
                    }
                    if (completion && completion(device) == 1) {
                        alerts_.showDuplicateAlert(mac);
                    }
                });
            if (screen) {
                presentAddingScreen(screen, nullptr);
            }
        },
        true);
}

void WorkspaceAddingCameras::importDeviceList(
    std::function<void(std::int32_t added, std::int32_t skipped, std::int32_t failed)> completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!addingScreens_) {
        return;
    }
    const utils::AliveFlag::Watch alive = alive_;
    std::shared_ptr<ModalWorkflowController> screen = addingScreens_->makeDeviceListImport(
        model_, [this, alive, completion](std::int32_t added, std::int32_t skipped, std::int32_t failed) {
            if (!alive.alive()) {
                return;
            }
            closeAddingScreen();
            if (completion) {
                completion(added, skipped, failed);
            }
        });
    if (screen) {
        presentAddingScreen(screen, nullptr);
    }
}
