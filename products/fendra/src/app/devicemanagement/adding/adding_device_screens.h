#pragma once

#include "fendra_fwd.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The screens through which the workspace adds cameras (QR code, network scan, address search, device
// list import). The adding-devices screens plug in by implementing the factories; the workspace wraps the
// step it receives in a modal workflow frame, presents it and handles what follows (the duplicate-camera
// alert, the periodic checks, the WLAN question). A factory answers null when the program has no such
// screen; the request then shows nothing.
//
// Result handlers are called on the main thread, at most once; the screen is closed by the workspace.
//
// Main thread only.

class AddingDeviceScreens {
public:
    // Scan results as texts (a QR code's text; a scanned camera's MAC address).
    using ScanResults = std::function<void(const std::vector<std::u16string>& results)>;
    using FoundDevice = std::function<void(model::DeviceData* device)>;
    using ImportResult = std::function<void(std::int32_t added, std::int32_t skipped, std::int32_t failed)>;

    virtual ~AddingDeviceScreens() = default;
    virtual std::shared_ptr<ModalWorkflowController> makeQrCodeScan(model::ProjectModel& model,
                                                                    std::int32_t mode, ScanResults done) = 0;
    // `multiple`: several cameras may be selected; `option` bit 1 the scan's option of the caller.
    virtual std::shared_ptr<ModalWorkflowController>
    makeNetworkScan(model::ProjectModel& model, bool multiple, std::int32_t option, ScanResults done) = 0;
    virtual std::shared_ptr<ModalWorkflowController> makeAddressSearch(model::ProjectModel& model,
                                                                       std::int32_t mode,
                                                                       const char16_t* preset,
                                                                       FoundDevice done) = 0;
    virtual std::shared_ptr<ModalWorkflowController> makeDeviceListImport(model::ProjectModel& model,
                                                                          ImportResult done) = 0;
    // The menu of the ways to add cameras, whose entries ask `host` for the screens above. `entryChosen`
    // runs before an entry opens its screen (the workspace closes the menu), `notify` shows a message in
    // the notification centre. Null when the program has no menu.
    virtual std::shared_ptr<ui::UIViewController> makeStartMenu(model::ProjectModel& model,
                                                                model::IConfigurationHost& host,
                                                                std::function<void()> entryChosen,
                                                                std::function<void(const char16_t*)> notify) {
        (void)model, (void)host, (void)entryChosen, (void)notify;
        return nullptr;
    }
};
