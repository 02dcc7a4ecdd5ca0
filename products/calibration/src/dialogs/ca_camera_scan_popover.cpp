#include "dialogs/ca_camera_scan_popover.h"

#include "siteselection/network_scan_item.h"
#include "siteselection/network_scan_view_controller.h"
#include "ui/button.h"
#include "ui/popover_controller.h"

namespace {

constexpr int kCamScanPopoverArrows = 26;
constexpr int kCamScanKinds = 3; // cameras and encoders

} // namespace

void CaCameraScanPopover::show(ui::UIButton& anchor, std::function<void(const char16_t*)> chosen) {
    KV_ASSERT_OWNER_THREAD(thread_);
    close();
    list_ = std::make_shared<siteselection::NetworkScanViewController>(discovery_, false, 0, 0);
    list_->setStartFlags(siteselection::StartScan | siteselection::ShowKnownDevices);
    list_->setKindFilter(kCamScanKinds);
    list_->setItemSelectedCallback(
        [this, chosen = std::move(chosen)](const std::u16string&,
                                           const std::shared_ptr<siteselection::NetworkScanItem>& item) {
            if (!item) {
                return;
            }
            // The address is copied first: closing releases the list that owns the item.
            const std::u16string address = item->address;
            close();
            if (chosen) {
                chosen(address.c_str());
            }
        });
    ui::UIPopoverViewOptions options;
    options.permittedArrows = kCamScanPopoverArrows;
    options.anchorView = anchor.weak_from_this();
    auto popover = std::make_shared<ui::UIPopoverController_2>(list_, &options);
    popover_ = popover;
    popover->present(false);
}

void CaCameraScanPopover::close() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (std::shared_ptr<ui::UIPopoverController_2> popover = popover_.lock()) {
        popover->dismissModalViewController(1);
    }
    popover_.reset();
}

std::function<void(ui::UIButton&, std::function<void(const char16_t*)>)>
makeCameraScanHook(const std::shared_ptr<CaCameraScanPopover>& popover) {
    std::weak_ptr<CaCameraScanPopover> weak = popover;
    return [weak](ui::UIButton& anchor, std::function<void(const char16_t*)> chosen) {
        if (auto shown = weak.lock()) {
            shown->show(anchor, std::move(chosen));
        }
    };
}
