#pragma once

// The network scan list in a popover next to a button, for picking a camera found on the network instead of
// typing its address: a row chosen hands the camera's address (the dotted IPv4 address, with ":port" when its
// HTTPS port is not 443) to the caller and closes the popover. Main thread only.

#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "video/video_fwd.h"

#include <functional>
#include <memory>

namespace siteselection {
class NetworkScanViewController;
}
class CaCameraScanPopover {
public:
    explicit CaCameraScanPopover(cfg::DeviceDiscoveryManager* discovery) : discovery_(discovery) {}

    // Opens the list anchored at `anchor` and starts a scan.
    void show(ui::UIButton& anchor, std::function<void(const char16_t* address)> chosen);
    void close();

    const std::shared_ptr<siteselection::NetworkScanViewController>& getList() const { return list_; }

private:
    cfg::DeviceDiscoveryManager* discovery_;
    std::shared_ptr<siteselection::NetworkScanViewController> list_;
    std::weak_ptr<ui::UIPopoverController_2> popover_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// The hook of CaDialogContext::showNetworkScan over a popover of its own.
std::function<void(ui::UIButton&, std::function<void(const char16_t*)>)>
makeCameraScanHook(const std::shared_ptr<CaCameraScanPopover>& popover);
